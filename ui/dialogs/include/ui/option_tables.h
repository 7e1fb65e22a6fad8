#pragma once
// The fixed tables of the option dialogs: which item of a combo box or
// which radio button stands for which settings value.

#include <array>
#include <cstdint>
#include <string>

namespace vt_ui {

/// One row of the TIFF compression combo: the item's text key (or its
/// fixed text when `key` is null) and the TIFF compression code.
struct TiffCompressionRow {
    const wchar_t* key;
    const wchar_t* text;
    std::uint16_t value;
};
const std::array<TiffCompressionRow, 7>& TiffCompressionRows();
/// The row of a stored code; -1 when no row has it.
int TiffCompressionRowOf(std::uint16_t value);

/// "INTERPOL1" to "INTERPOL18": item i stands for interpolation i + 1.
const std::array<const wchar_t*, 18>& InterpolationKeys();

/// The free rotation's interpolation combo: item keys and the stored
/// interpolation method of each item.
struct FreeInterpolationRow {
    const wchar_t* key;
    std::int32_t value;
};
const std::array<FreeInterpolationRow, 7>& FreeInterpolationRows();
/// The stored method of an item; 1 when no item (or no such item) is chosen.
std::int32_t FreeInterpolationValue(int index);

/// The free rotation's overflow combo: "OWERFLOW1" to "OWERFLOW7".
const std::array<const wchar_t*, 7>& OverflowKeys();
/// The overflow method of an item; 2 when no item is chosen.
std::int32_t FreeOverflowValue(int index);

/// The canvas presets of items 1 to 14 ("100 x 75" ... "1600 x 1050").
struct CanvasPreset {
    int width;
    int height;
};
const std::array<CanvasPreset, 14>& CanvasPresets();
std::wstring CanvasPresetText(const CanvasPreset& preset);

/// "OLDCASE", "LOWERCASE", "UPPERCASE": item i is `renameCase` i.
const std::array<const wchar_t*, 3>& RenameCaseKeys();

/// "TOP_LEFT" ... "BOTTOM_RIGHT": item i is watermark position i.
const std::array<const wchar_t*, 7>& WatermarkPositionKeys();

/// `jpegOptions` for the JPEG choices: 16 progressive or 1 baseline, plus 8
/// when optimised.
std::uint16_t JpegOptionsFor(bool progressive, bool optimize);

}  // namespace vt_ui
