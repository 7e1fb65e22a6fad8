/*
 * Makes the preview by running a picture through the conversion steps and an actual save. The
 * source is decoded, resized, given its output options, written to a temporary folder in the
 * output format and read back, so the preview shows the losses of that format too. Helpers carry
 * the resize page's values into the settings and find the output format.
 */
#include "ui/picture_preview.h"

#include <algorithm>
#include <cstdint>

#include "pictures/converter_settings.h"
#include "pictures/format_ids.h"
#include "pictures/picture_batch.h"
#include "pictures/picture_loading.h"
#include "pictures/target_file_size.h"
#include "platform/fresh_folder.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"

namespace vt_ui {

namespace {

// The lowest JPEG quality a target file size may take.
constexpr std::uint8_t kTargetMinQuality = 60;

// WebP output needs two steps and succeeds when both the PNG save and the encoder do.
bool SaveInFormat(CxImage& picture, const std::filesystem::path& file, int format, const std::filesystem::path& folder) {
    if (format != static_cast<int>(IMAGE_FORMAT_WEBP)) return picture.Save(file, static_cast<std::uint32_t>(format));
    // WebP the way a conversion writes it: a PNG through the outside encoder.
    const std::filesystem::path png = folder / "Preview.png";
    return picture.Save(png, CX_FORMAT_PNG) &&
           ConvertPngToWebp(platform::Utf8ToWide(png.string()).c_str(), platform::Utf8ToWide(file.string()).c_str());
}

void LoadInFormat(CxImage& shown, const std::filesystem::path& file, int format) {
    if (format == static_cast<int>(IMAGE_FORMAT_WEBP))
        shown.LoadWebp(file);
    else
        shown.Load(file, static_cast<std::uint32_t>(format));
}

}  // namespace

void CopyResizePageToSettings(const ResizePageValues& page, CConverterSettings& settings) {
    settings.resizeWidth = static_cast<std::int32_t>(page.width);
    settings.resizeHeight = static_cast<std::int32_t>(page.height);
    settings.widthInPercent = page.widthUnit == kUnitPercent ? 1 : 0;
    settings.heightInPercent = page.heightUnit == kUnitPercent ? 1 : 0;
    // The width box doubles as the file size: 300 with the kilobyte unit sets targetSizeMode and a
    // targetSizeKB of 300. The number is stored in both fields, and the mode tells which one
    // counts.
    settings.targetSizeMode = page.widthUnit == kUnitKilobytes ? 1 : 0;
    settings.targetSizeKB = static_cast<std::int32_t>(page.width);
}

int PreviewOutputFormat(const std::wstring& path, const std::wstring& formatText, const CConverterSettings& settings) {
    BatchContext context;
    context.formatText = formatText;
    // Asking the batch class keeps the preview's format in step with a real conversion.
    return CPictureBatch(settings, context, nullptr).GetOutputFormatId(path);
}

bool MakePreviewPicture(const std::wstring& path, const CConverterSettings& settings, const ResizeOptions& options,
                        int outputFormat, CxImage& shown) {
    // Cleared first, so a false return leaves no earlier picture behind. True means the source
    // went through the steps; whether the read back worked shows in shown.IsValid().
    shown.Destroy();
    const platform::FreshFolder folder("Preview");
    CxImage picture;
    // Megabytes become bytes by a shift of 20, so 256 gives 268435456. The value is widened first,
    // so 4096 and above don't overflow 32 bits.
    picture.SetDecodeMemoryLimit(std::uint64_t{settings.maxPictureMemoryMB} << 20);
    const ImageFormatId sourceId = GetImageFormatId(std::wstring_view(path));
    if (sourceId == IMAGE_FORMAT_UNKNOWN)
        picture.Load(path.c_str(), CX_FORMAT_UNKNOWN);
    else
        LoadImageFile(path, &picture, true);
    if (!picture.IsValid() || picture.GetWidth() == 0 || folder.path().empty()) return false;

    // Effects, size and canvas (not in target-size mode) and the output
    // options, as the conversion runs them.
    RunResizeChain(&picture, settings, options);

    // A GIF saved as JPEG is laid over white (with the output options).
    if (outputFormat == static_cast<int>(IMAGE_FORMAT_JPG) && sourceId == IMAGE_FORMAT_GIF) LayOverWhite(picture, settings);
    if (settings.targetSizeMode && settings.targetSizeKB > 0 && outputFormat == static_cast<int>(IMAGE_FORMAT_JPG)) {
        // 300 KB gives 307200 bytes. The product is made in 64 bits and capped, because the
        // fitting function is passed an unsigned: 4194304 KB would otherwise wrap to 0.
        const auto bytes = std::min<std::uint64_t>(std::uint64_t{static_cast<unsigned>(settings.targetSizeKB)} * 1024,
                                                   0xFFFFFFFFu);
        FitJpegToFileSize(&picture, static_cast<unsigned>(bytes), kTargetMinQuality, settings.interpolation);
    }
    // The extension names no format, so saving and loading both have to be told it.
    const std::filesystem::path file = folder.path() / "Preview.tmp";
    SaveInFormat(picture, file, outputFormat, folder.path());
    LoadInFormat(shown, file, outputFormat);
    return true;
}

}  // namespace vt_ui
