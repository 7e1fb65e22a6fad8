// HEIC/HEIF, AVIF and WebP through outside command-line converters.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "converter_files.h"
#include "pictures/exif_blocks.h"
#include "pictures/format_ids.h"
#include "pictures/picture_loading.h"
#include "pictures/raw_log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"

namespace {

using pictures::detail::CopyToPrivate;
using pictures::detail::MakePrivateFile;
using pictures::detail::RemoveQuietly;
using pictures::detail::UsableOutput;
using pictures::detail::WidePath;

// Atomic because the limit may be set while conversions on other threads read it. RunCommand reads
// it once per run, so a new limit counts from the next run on.
std::atomic<std::uint64_t> g_timeLimitMs{kConverterTimeLimitMs};

std::wstring Wide(const std::filesystem::path& p) { return platform::Utf8ToWide(p.string()); }

// The check for a regular file is needed beside the access test, since a folder can carry the
// execute permission too. With the error code a missing path gives false instead of an exception.
bool IsExecutableFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The tools run in the private temporary folder and get bare names there.
std::string NameOf(const std::filesystem::path& p) { return p.filename().string(); }

// Drops the old picture first, so that a failed load is not mistaken for success. The result of
// Load is not passed on; callers ask IsValid.
CxImage* LoadOutput(const std::filesystem::path& file, CxImage* image, std::uint32_t id) {
    image->Destroy();
    image->Load(file, id);
    return image;
}

}  // namespace

namespace pictures::detail {
// Zero does not mean "no limit": it brings back the default.
void SetConverterTimeLimitMs(std::uint64_t ms) { g_timeLimitMs = ms ? ms : kConverterTimeLimitMs; }
}  // namespace pictures::detail

// Looks beside the program first, so a bundled tool wins over an installed one, then through PATH
// from left to right.
std::filesystem::path FindConverterTool(const std::string& name) {
    const std::filesystem::path beside = platform::ProgramFolder() / name;
    if (IsExecutableFile(beside)) return beside;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            // Cuts off one entry per round. "/usr/bin::/opt" gives "/usr/bin", an empty entry that
            // is skipped, then "/opt"; without a further colon the rest becomes empty and the loop
            // ends.
            const std::size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            // An empty or relative entry would name the working folder: skipped.
            if (dir.empty() || dir.front() != '/') continue;
            const std::filesystem::path candidate = std::filesystem::path(dir) / name;
            if (IsExecutableFile(candidate)) return candidate;
        }
    }
    // Found nowhere: the path beside the program is still returned, so callers always have a full
    // path to run and log, and the failure appears in RunCommand.
    return beside;
}

// Reports nothing back: a failed start or a timeout only goes to the log. Callers judge a run by
// whether it left a usable output file.
void RunCommand(const std::filesystem::path& exe, const std::vector<std::string>& arguments,
                const std::filesystem::path& workFolder) {
    platform::ProcessRequest request;
    request.argv.push_back(Wide(exe));
    for (const std::string& a : arguments) request.argv.push_back(platform::Utf8ToWide(a));
    request.workFolder = Wide(workFolder);
    request.timeoutMs = g_timeLimitMs.load();
    request.captureStderr = true;  // the tools' chatter stays out of the program's own output
    platform::ProcessRunResult result;
    std::string error;
    if (!platform::RunProcess(request, result, error)) {
        // Asks for the file again just to get an error number for the log; 0 means the file is
        // executable and the start failed for another reason.
        const int err = ::access(exe.c_str(), X_OK) == 0 ? 0 : errno;
        WriteRawLog("RunCommand: CreateProcess failed err=%lu exe='%S'", static_cast<unsigned long>(err),
                    Wide(exe).c_str());
        return;
    }
    if (result.timedOut)
        WriteRawLog("RunCommand: '%S' killed after %u ms", Wide(exe).c_str(), static_cast<unsigned>(result.elapsedMs));
}

// Tries the converter's JPEG first and its PNG second, both from one private copy of the source.
// True means that image holds a valid picture.
bool heif2image(const wchar_t* path, CxImage* image, bool thumbnail, std::vector<std::uint8_t>* exifOut) {
    if (!image || !path) return false;
    const std::filesystem::path exe = FindConverterTool(thumbnail ? "heif-thumbnailer" : "heif-convert");
    const std::filesystem::path tmp = platform::PrivateTempFolder();
    WriteRawLog("heif2image '%S' thumb=%d: exe='%S' exeExists=%d tmpDir='%S'", path, thumbnail ? 1 : 0,
                Wide(exe).c_str(), IsExecutableFile(exe) ? 1 : 0, Wide(tmp).c_str());
    // Taken from the source itself, before any conversion, so the block may be filled even when
    // the function later returns false.
    if (exifOut) ReadHeicExifBlock(path, exifOut);

    const std::filesystem::path input = CopyToPrivate(WidePath(path), "heicX", ".heic");
    if (input.empty()) {
        WriteRawLog("heif2image: CopyFile to '%S' failed err=%lu", Wide(tmp).c_str(), static_cast<unsigned long>(errno));
        return false;
    }
    bool result = false;
    const std::filesystem::path jpg = MakePrivateFile("heicXout", ".jpg");
    if (!jpg.empty()) RunCommand(exe, {NameOf(input), NameOf(jpg), "-q", "100"}, tmp);
    const bool jpgMade = UsableOutput(jpg);
    WriteRawLog("heif2image: jpg attempt exists=%d out='%S'", jpgMade ? 1 : 0, Wide(jpg).c_str());
    if (jpgMade) {
        // The JPEG's EXIF orientation is not taken (below): a reduced decode
        // is planned for the picture as it comes.
        const CxImage::DecodeScaleChooser chooser = image->GetDecodeScaleChooser();
        // Passes 0 as the third argument whatever the decoder reports. An unset chooser is left
        // alone, because a wrapper around it would count as set.
        if (chooser) image->SetDecodeScaleChooser([chooser](std::uint32_t w, std::uint32_t h, int) { return chooser(w, h, 0); });
        LoadOutput(jpg, image, GetImageFormatId(jpg));
        // Puts the caller's own chooser back, so the wrapper does not outlast this load or affect
        // the PNG attempt.
        image->SetDecodeScaleChooser(chooser);
        // Only a fallback for a source that gave no block, and it must come before the JPEG is
        // removed.
        if (exifOut && exifOut->empty()) ReadExifBlock(Wide(jpg).c_str(), exifOut);
        RemoveQuietly(jpg);
        result = image->IsValid();
    }
    // A JPEG that is missing or gives no picture: the converter's PNG.
    if (!result) {
        const std::filesystem::path png = MakePrivateFile("heicXout", ".png");
        if (!png.empty()) RunCommand(exe, {NameOf(input), NameOf(png)}, tmp);
        if (UsableOutput(png)) {
            LoadOutput(png, image, GetImageFormatId(png));
            result = image->IsValid();
        }
        RemoveQuietly(png);
    }
    // Covers a JPEG that was made but not usable, which the branch above did not remove.
    RemoveQuietly(jpg);
    RemoveQuietly(input);
    // The converter has turned and mirrored the picture as the HEIF file
    // says (for HEIF only its own boxes count) and copies the EXIF block,
    // orientation included, into its JPEG: that orientation is not applied
    // again.
    if (result) image->nExifOrientation = 1;
    WriteRawLog("heif2image '%S' thumb=%d: result=%d valid=%d", path, thumbnail ? 1 : 0, result ? 1 : 0,
                image->IsValid() ? 1 : 0);
    return result;
}

namespace {

// One run of a converter from a private copy of `path` to a private output;
// the output name is handed back only when the converter made something.
bool ConvertToPng(const wchar_t* path, std::filesystem::path* outPng, const char* tool, const std::string& inPrefix,
                  const std::string& inSuffix, const std::string& outPrefix,
                  std::vector<std::string> (*arguments)(const std::string& in, const std::string& out, bool thumb),
                  bool thumbnail) {
    // Cleared before any test, so a name from an earlier call cannot pass for this result.
    if (outPng) outPng->clear();
    if (!path || !outPng) return false;
    const std::filesystem::path exe = FindConverterTool(tool);
    const std::filesystem::path input = CopyToPrivate(WidePath(path), inPrefix, inSuffix);
    if (input.empty()) return false;
    // The name must end in ".png": avifdec picks its output format by the extension.
    const std::filesystem::path out = MakePrivateFile(outPrefix, ".tmp.png");
    if (!out.empty()) RunCommand(exe, arguments(NameOf(input), NameOf(out), thumbnail), platform::PrivateTempFolder());
    RemoveQuietly(input);
    if (UsableOutput(out)) {
        *outPng = out;
    } else {
        RemoveQuietly(out);
    }
    // True says only that the source could be copied and a run was tried; success shows in outPng
    // not being empty.
    return true;
}

// Asks for 8 bits per channel, as AVIF may hold 10 or 12. The unnamed flag keeps the signature
// that ConvertToPng expects.
std::vector<std::string> AvifArguments(const std::string& in, const std::string& out, bool) {
    return {"--depth", "8", in, out};
}

std::vector<std::string> WebpArguments(const std::string& in, const std::string& out, bool thumb) {
    std::vector<std::string> a{in, "-o", out};
    // A height of 0 lets dwebp keep the proportions: 800 x 600 becomes 200 x 150.
    if (thumb) a.insert(a.end(), {"-resize", "200", "0"});
    return a;
}

}  // namespace

// On success the PNG belongs to the caller, who must delete it, as LoadAvifImage does.
bool ConvertAvifToPng(const wchar_t* path, std::filesystem::path* outPng) {
    return ConvertToPng(path, outPng, "avifdec", "avi", ".avif", "avo", AvifArguments, false);
}

bool ConvertWebpToPng(const wchar_t* path, std::filesystem::path* outPng, bool thumbnail) {
    return ConvertToPng(path, outPng, "dwebp", "wbp", ".webp", "wbo", WebpArguments, thumbnail);
}

bool LoadAvifImage(const wchar_t* path, CxImage* image, bool /*thumbnail*/) {
    if (!image) return false;
    std::filesystem::path png;
    ConvertAvifToPng(path, &png);
    if (png.empty()) return false;
    LoadOutput(png, image, CX_FORMAT_PNG);
    RemoveQuietly(png);
    return image->IsValid();
}

// Encodes into a private file and moves it over the destination only when it is usable, so a
// failed run leaves an existing destination as it was.
bool ConvertPngToWebp(const wchar_t* pngPath, const wchar_t* destination) {
    if (!pngPath || !destination) return false;
    const std::filesystem::path exe = FindConverterTool("cwebp");
    const std::filesystem::path input = CopyToPrivate(WidePath(pngPath), "wci", ".png");
    if (input.empty()) return false;
    const std::filesystem::path out = MakePrivateFile("wco", ".webp");
    if (!out.empty()) RunCommand(exe, {NameOf(input), "-o", NameOf(out)}, platform::PrivateTempFolder());
    bool ok = false;
    if (UsableOutput(out)) ok = platform::MoveFileReplacing(out, WidePath(destination));
    RemoveQuietly(input);
    // After a successful move nothing is left under this name; otherwise this clears the leftover.
    RemoveQuietly(out);
    return ok;
}
