// The per-file batch routine: the prompt for an existing destination and
// the conversion of one file (multipage, JPEG to JPEG, every other case).

#include "pictures/picture_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "converter_files.h"
#include "foundation/crash_handler.h"
#include "pictures/exif_blocks.h"
#include "pictures/format_ids.h"
#include "pictures/picture_loading.h"
#include "pictures/psd_reader.h"
#include "pictures/raw_log.h"
#include "pictures/target_file_size.h"
#include "platform/replace_file.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using pictures::detail::FileTimes;
using pictures::detail::WidePath;

constexpr std::uint8_t kTargetMinQuality = 60;
constexpr int kDefaultExifDpi = 72;

bool IsAnswerForAll(int answer) { return answer == kOverwriteAll || answer == kRenameAll || answer == kSkipAll; }

/// Takes a free name for this batch, so that no other file of it picks the
/// same one; false when the name could not be made (it is then not ours).
bool Reserve(const std::wstring& path) {
    const int fd = ::open(WidePath(path.c_str()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

/// Removes a reserved name that no output filled.
void ReleaseReserved(const std::wstring& path) {
    const std::filesystem::path file = WidePath(path.c_str());
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)) &&
        std::filesystem::file_size(file, ec) == 0 && !ec)
        std::filesystem::remove(file, ec);
}

bool IsRegularSource(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(WidePath(path.c_str()), ec);
}

void LogDecodeFailure(const std::wstring& path, bool result) {
    WriteRawLog("ProcessOneFile '%S': decode failed (ret=%d valid=0), skip save", path.c_str(), result ? 1 : 0);
}

/// The finished output, renamed over the destination; then the source's times.
bool WriteOutput(const std::wstring& destination, const Bytes& bytes, const std::optional<FileTimes>& times) {
    if (!platform::WriteFileReplacing(WidePath(destination.c_str()),
                                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return false;
    if (times) pictures::detail::SetFileTimes(destination.c_str(), *times);
    return true;
}

/// The EXIF orientation an output keeps: 1 once the pixels were turned
/// (by the EXIF orientation or by the rotate page), else the orientation the
/// decoded pixels still need, so that the output shows the way the source
/// shows (a camera picture stored sideways is not left lying on its side).
int OutputOrientation(int decoded, const CConverterSettings& s) {
    const bool turned = s.autoRotateExif || s.rotation != 0 || s.flip || s.mirror || s.freeAngle != 0;
    return !turned && decoded >= 1 && decoded <= 8 ? decoded : 1;
}

/// A JPEG encoded in memory with the EXIF block carried over.
bool EncodeJpeg(CxImage& image, Bytes& block, int dpi, int orientation, const std::wstring& destination, Bytes& out) {
    if (!image.Encode(out, CX_FORMAT_JPG)) return false;
    if (!block.empty()) InjectExifBlock(out, block, dpi, destination.c_str(), orientation);
    return true;
}

}  // namespace

CPictureBatch::CPictureBatch(const CConverterSettings& settings, BatchContext context, IOverwritePrompter* prompter)
    : m_settings(settings), m_context(std::move(context)), m_prompter(prompter) {
    m_settings.smartCrop = m_context.resize.smartCrop ? 1 : 0;
    m_settings.doNotEnlarge = m_context.resize.doNotEnlarge ? 1 : 0;
}

void CPictureBatch::ResetAnswers() {
    std::lock_guard lock(m_lock);
    m_applyToAll = false;
}

int CPictureBatch::OverwriteChoice() const {
    std::lock_guard lock(m_lock);
    return m_overwriteChoice;
}

bool CPictureBatch::ApplyToAll() const {
    std::lock_guard lock(m_lock);
    return m_applyToAll;
}

unsigned CPictureBatch::ProcessFile(const std::wstring& source) {
    std::wstring destination;
    bool reserved = false;
    try {
        destination = GetDestinationPath(source);
        {
            // The prompt, the stored answer and the free name are decided
            // under the lock, and the name is taken before it is left, so
            // two files of the batch never land on one name unasked.
            std::lock_guard lock(m_lock);
            if (FileExists(destination)) {
                if (!m_applyToAll) m_overwriteChoice = m_prompter ? m_prompter->AskOverwrite(destination) : kSkip;
                const int answer = m_overwriteChoice;
                if (IsAnswerForAll(answer)) m_applyToAll = true;
                if (answer == kRename || answer == kRenameAll) {
                    destination = MakeUniqueOutputPath(destination);
                    reserved = Reserve(destination);
                } else if (answer != kOverwrite && answer != kOverwriteAll) {
                    return 0;  // skipped: nothing is written
                }
            } else {
                reserved = Reserve(destination);
            }
        }
        const bool ok = ProcessOneFile(source, destination);
        if (!ok && reserved) ReleaseReserved(destination);
        return ok ? 0 : 1;
    } catch (...) {
        if (reserved) ReleaseReserved(destination);
        return 1;
    }
}

bool CPictureBatch::ProcessOneFile(const std::wstring& source, const std::wstring& destination) {
    const CConverterSettings& s = m_settings;
    const ImageFormatId sourceId = GetImageFormatId(std::wstring_view(source));
    const ImageFormatId destId = GetImageFormatId(std::wstring_view(destination));
    const int outputId = GetOutputFormatId(source);
    const int exifDpi = s.xDpi ? s.xDpi : kDefaultExifDpi;
    const std::uint64_t memoryLimit = std::uint64_t{s.maxPictureMemoryMB} << 20;
    const unsigned targetBytes =
        s.targetSizeMode && s.targetSizeKB > 0
            ? static_cast<unsigned>(std::min<std::uint64_t>(std::uint64_t{static_cast<unsigned>(s.targetSizeKB)} * 1024, 0xFFFFFFFFu))
            : 0;
    // A FIFO or a device would block or never end.
    if (!IsRegularSource(source)) {
        LogDecodeFailure(source, false);
        return false;
    }
    // Read before anything is written: the source may be the destination.
    const std::optional<FileTimes> times = pictures::detail::ReadFileTimes(source.c_str());

    // The room a JPEG has once its EXIF segment (marker, length, block) is in.
    const auto jpegBudget = [&](const Bytes& block) -> unsigned {
        const std::uint64_t segment = block.empty() ? 0 : block.size() + 4;
        return targetBytes > segment ? static_cast<unsigned>(targetBytes - segment) : 1u;
    };

    // Multipage TIFF to TIFF and animated GIF to GIF: every page or frame.
    if ((sourceId == IMAGE_FORMAT_TIF && destId == IMAGE_FORMAT_TIF) ||
        (sourceId == IMAGE_FORMAT_GIF && destId == IMAGE_FORMAT_GIF)) {
        CxImage first;
        first.SetDecodeMemoryLimit(memoryLimit);
        first.Load(source.c_str(), CX_FORMAT_TIF);  // falls back to the content, which reads a GIF too
        if (!first.IsValid()) {
            LogDecodeFailure(source, false);
            return false;
        }
        const int count = std::max(first.GetNumFrames(), 1);
        std::vector<CxImage> pages(static_cast<std::size_t>(count));
        std::vector<CxImage*> pointers;
        for (int i = 0; i < count; ++i) {
            CxImage& page = pages[static_cast<std::size_t>(i)];
            page.SetDecodeMemoryLimit(memoryLimit);
            page.SetFrame(i);
            page.Load(source.c_str(), CX_FORMAT_TIF);
            // A page that does not decode would be missing from the output.
            if (!page.IsValid()) {
                LogDecodeFailure(source, false);
                return false;
            }
            RunResizeChain(&page, s, m_context.resize);
            pointers.push_back(&page);
        }
        std::uint32_t type = CX_FORMAT_UNKNOWN;
        if (outputId == IMAGE_FORMAT_TIF && destId == IMAGE_FORMAT_TIF) {
            for (CxImage* p : pointers) p->SetCodecOption(s.tifCompression, CX_FORMAT_TIF);
            type = CX_FORMAT_TIF;
        } else if (outputId == IMAGE_FORMAT_GIF && destId == IMAGE_FORMAT_GIF) {
            for (CxImage* p : pointers) p->SetCodecOption(s.gifCompression, CX_FORMAT_GIF);
            type = CX_FORMAT_GIF;
        }
        // An output format that is not the destination's encodes nothing,
        // and nothing is written.
        Bytes out;
        if (type == CX_FORMAT_UNKNOWN || !CxImage::Encode(out, pointers.data(), count, type)) return false;
        return WriteOutput(destination, out, std::nullopt);
    }

    // JPEG to JPEG, unless the EXIF orientation turns the picture.
    if (sourceId == IMAGE_FORMAT_JPG && destId == IMAGE_FORMAT_JPG && !s.autoRotateExif) {
        CxImage image;
        image.SetDecodeMemoryLimit(memoryLimit);
        if (std::FILE* f = std::fopen(WidePath(source.c_str()).c_str(), "rb")) {
            image.Decode(f, CX_FORMAT_JPG);
            std::fclose(f);
        }
        if (!image.IsValid()) {
            LogDecodeFailure(source, false);
            return false;
        }
        Bytes block;
        ReadExifBlock(source.c_str(), &block);
        const int orientation = OutputOrientation(image.nExifOrientation, s);
        RunResizeChain(&image, s, m_context.resize);
        if (targetBytes) FitJpegToFileSize(&image, jpegBudget(block), kTargetMinQuality, s.interpolation);
        Bytes out;
        return EncodeJpeg(image, block, exifDpi, orientation, destination, out) && WriteOutput(destination, out, times);
    }

    // Every other case: WebP and AVIF through a temporary PNG, then the
    // reader of the format.
    std::filesystem::path temporaryPng;
    if (sourceId == IMAGE_FORMAT_WEBP) ConvertWebpToPng(source.c_str(), &temporaryPng, false);
    if (sourceId == IMAGE_FORMAT_AVIF) ConvertAvifToPng(source.c_str(), &temporaryPng);
    struct RemoveOnExit {
        const std::filesystem::path& file;
        ~RemoveOnExit() { pictures::detail::RemoveQuietly(file); }
    } removeTemporary{temporaryPng};
    const std::wstring inUse = temporaryPng.empty() ? source : platform::Utf8ToWide(temporaryPng.string());
    const ImageFormatId inUseId = GetImageFormatId(std::wstring_view(inUse));

    CxImage image;
    image.SetDecodeMemoryLimit(memoryLimit);
    Bytes block;
    bool result = true;
    switch (inUseId) {
        case IMAGE_FORMAT_HEIC: heif2image(inUse.c_str(), &image, false, &block); break;
        case IMAGE_FORMAT_ICO: LoadIconImage(inUse, &image); break;
        case IMAGE_FORMAT_PSD: LoadPsdImage(inUse, &image); break;
        case IMAGE_FORMAT_RAW: result = raw2image(inUse.c_str(), &image, false); break;
        default: result = image.Load(inUse.c_str(), inUseId); break;
    }
    if (!image.IsValid()) {
        LogDecodeFailure(inUse, result);
        return false;
    }
    const int orientation = OutputOrientation(image.nExifOrientation, s);
    RunResizeChain(&image, s, m_context.resize);
    if (block.empty()) ReadExifBlock(source.c_str(), &block);

    // A GIF saved as JPEG is laid over white: its transparent pixels come out white.
    if (outputId == IMAGE_FORMAT_JPG && inUseId == IMAGE_FORMAT_GIF) LayOverWhite(image, s);

    if (outputId == IMAGE_FORMAT_WEBP) {
        // Through a PNG of our own in the private folder; no EXIF block.
        const std::filesystem::path png = pictures::detail::MakePrivateFile("wbt", ".png");
        const RemoveOnExit removePng{png};
        if (png.empty() || !image.Save(png, CX_FORMAT_PNG)) return false;
        if (!ConvertPngToWebp(platform::Utf8ToWide(png.string()).c_str(), destination.c_str())) return false;
        if (times) pictures::detail::SetFileTimes(destination.c_str(), *times);
        return true;
    }

    Bytes out;
    if (outputId == IMAGE_FORMAT_JPG) {
        if (targetBytes) FitJpegToFileSize(&image, jpegBudget(block), kTargetMinQuality, s.interpolation);
        if (!EncodeJpeg(image, block, exifDpi, orientation, destination, out)) return false;
    } else if (!image.Encode(out, static_cast<std::uint32_t>(outputId))) {
        return false;
    }
    return WriteOutput(destination, out, times);
}

void LayOverWhite(CxImage& image, const CConverterSettings& settings) {
    CxImage flat;
    flat.Create(image.GetWidth(), image.GetHeight(), 0xFFFF, 0);
    flat.FloodFill(0, 0, RGBQUAD{255, 255, 255, 0}, 0, 255, false, 255);
    flat.Mix(image, MixCopyOpaque, 0, 0, false, false);
    // A new picture has the kit's defaults: it takes the settings' options.
    SetEncoderOptions(flat, settings);
    image = std::move(flat);
}

unsigned ProcessFileThreadProc(FileJob job) {
    QmLogReport::InstallTerminateHandler();
    if (!job.batch) return 1;
    return job.batch->ProcessFile(job.source);
}
