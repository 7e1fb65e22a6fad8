#pragma once
// The picture converter's preview: the current file converted with the
// current options exactly as a conversion writes it (decode, effects, size,
// canvas, output options, output format, target file size), written to a
// private temporary file and read back, so that what the preview dialog
// shows is what the converter would save. No toolkit here.

#include <string>

#include "pictures/resize_chain.h"

class CxImage;
class CConverterSettings;

namespace vt_ui {

/// The unit combos of the resize page: percent, pixels, or kilobytes (the
/// target file size, read from the width).
enum ResizeUnit : int { kUnitPercent = 0, kUnitPixels = 1, kUnitKilobytes = 2 };

/// What the resize page holds.
struct ResizePageValues {
    unsigned width = 1280;
    unsigned height = 1024;
    int widthUnit = kUnitPixels;
    int heightUnit = kUnitPixels;
    ResizeOptions options{true, false, false, false, false};  ///< keep aspect on, as the page starts
};

/// Copies the page into the settings record as the conversions read it:
/// the sizes, the percent switches, and target-size mode (the width combo
/// at KB) with the width as the size in KB. (The check boxes travel as
/// ResizeOptions.)
void CopyResizePageToSettings(const ResizePageValues& page, CConverterSettings& settings);

/// The output format the converter gives `path` with the format box's
/// text `formatText` (the box's picture format, else the source's; JPEG
/// when that cannot be written).
int PreviewOutputFormat(const std::wstring& path, const std::wstring& formatText, const CConverterSettings& settings);

/// Converts `path` with `settings` and `options` into `outputFormat`
/// through a private temporary file and reads the result back into
/// `shown`. The readers run in thumbnail mode (HEIC, WebP and RAW come back
/// reduced); an unknown extension is read by content. False, with `shown`
/// empty, when the source gives no picture; a failed save or read-back
/// leaves `shown` as the read-back made it.
bool MakePreviewPicture(const std::wstring& path, const CConverterSettings& settings, const ResizeOptions& options,
                        int outputFormat, CxImage& shown);

}  // namespace vt_ui
