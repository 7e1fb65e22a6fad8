#pragma once
// The program's one settings record, `g_settings`: the base part (language,
// theme, update and offer values) and the picture options, the two
// watermark layers and the mail-export choices. Code reads and writes the
// fields directly; a component that wants a change kept calls `Save`.

#include <cstdint>
#include <optional>

#include "foundation/framework_settings.h"

/// A font description with the fields and meanings of the original
/// platform's logical font record (height negative = em size in pixels).
struct FontSpec {
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    wchar_t lfFaceName[32] = {};
};

/// Colours are 0x00BBGGRR.
using ColorRef = std::uint32_t;

/// One watermark layer: `textLayer` draws text, `imageLayer` lays a picture.
struct WatermarkLayer {
    wchar_t text[1000] = {};  // lines end with '\r'; empty: no text layer
    std::int32_t align = 0;   // 0 left, 1 centre, 2 right
    wchar_t imagePath[262] = {};
    FontSpec font;
    std::int32_t pointSize = 0;
    ColorRef textColor = 0;
    std::uint8_t opacity = 0;  // percent
    std::uint8_t opaque = 0;
    ColorRef backColor = 0;
    std::int32_t position = 0;  // 0 top left .. 6 bottom right
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
};

class CConverterSettings : public CFrameworkSettings {
public:
    /// The base defaults, then those of the fields below.
    CConverterSettings();

    /// Loads the base part, then the mail-export values; a value that is
    /// missing or longer than four bytes leaves its field unchanged.
    void Load();

    /// Saves the base part, then "path" and the mail-export values, all
    /// under `CFrameworkSettings::SaveMutex()` (any thread may save).
    /// Returns 0, or a non-zero error code when the store cannot be written.
    long Save();

    std::int32_t rotation = 0;
    std::uint8_t flip = 0;
    std::uint8_t mirror = 0;
    std::uint8_t grayscale = 0;
    std::uint8_t normalize = 0;
    std::uint8_t sepia = 0;
    std::uint8_t autoRotateExif = 0;
    std::int32_t renameCase = 0;  // 0 keep, 1 lower, 2 upper
    wchar_t prefix[260] = {};
    wchar_t suffix[260] = {};
    std::int32_t usePrefix = 0;
    std::int32_t useSuffix = 0;
    std::uint16_t freeAngle = 0;
    std::int32_t freeInterpolation = 0;
    std::int32_t freeOverflow = 0;
    std::int32_t freeKeepSize = 0;
    std::int32_t freeFillMode = 0;
    std::int32_t canvasWidth = 1280;
    std::int32_t canvasHeight = 1024;
    ColorRef canvasColor = 0;
    std::int32_t canvasUse = 0;
    std::int32_t resizeWidth = 0;
    std::int32_t resizeHeight = 0;
    std::uint8_t widthInPercent = 0;
    std::uint8_t heightInPercent = 0;
    std::uint8_t targetSizeMode = 0;
    std::int32_t targetSizeKB = 0;
    std::uint8_t smartCrop = 0;
    std::uint8_t doNotEnlarge = 0;
    std::int32_t interpolation = 5;
    std::uint8_t jpegQuality = 90;
    std::uint16_t xDpi = 100;
    std::uint16_t yDpi = 100;
    std::uint16_t tifCompression = 1;
    std::uint16_t pngInterlace = 0;
    std::uint16_t gifCompression = 0;
    std::uint16_t jpegOptions = 0;
    /// Largest memory one picture may take once decoded, in MiB
    /// ("max_picture_memory_mb"); larger pictures are refused unread.
    std::uint32_t maxPictureMemoryMB = 1024;
    WatermarkLayer textLayer;
    WatermarkLayer imageLayer;
    std::int32_t pst_format = 0;  // 0 PDF, 1 HTML, 2 text
    std::int32_t pst_export_mode = 0;  // 0 ticked folders, 1 selected messages
    std::uint8_t pst_include_images = 1;
    std::uint8_t mail_page_break = 0;
    std::uint8_t pst_merge_single = 1;
    /// Renderer processes a batch PDF export runs at once (one per core up
    /// to this many); handed to the export as its renderer limit.
    std::int32_t pst_max_renderers = 8;
};

namespace platform {
class SettingsSnapshot;
}

namespace converter_settings_detail {
/// A stored number read into a four-byte buffer (little-endian, missing
/// bytes 0); nothing when the value is missing or longer than four bytes.
std::optional<std::uint32_t> ReadFourBytes(const platform::SettingsSnapshot& store, const wchar_t* name);

/// The process-wide record, constructed on first use (so that the first use,
/// not static initialisation, decides which settings store it reads).
CConverterSettings& Instance();
}  // namespace converter_settings_detail

/// The one process-wide settings record.
#define g_settings (::converter_settings_detail::Instance())
