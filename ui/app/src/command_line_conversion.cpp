#include "ui/command_line_conversion.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <cwctype>
#include <utility>

#include <sys/stat.h>

#include "pictures/converter_settings.h"
#include "pictures/effects.h"
#include "pictures/format_ids.h"
#include "pictures/path_parts.h"
#include "pictures/picture_loading.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "ui/app.h"
#include "ui/command_line_options.h"

namespace {

bool IsBlank(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

/// The value of a hexadecimal digit, or -1.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

/// Reads an integer as the C library's decimal conversion does (leading
/// blanks, a sign, then digits; no number reads as 0), without overflowing:
/// the magnitude stops growing once it passes `limit`.
long long ParseLeadingInteger(std::wstring_view text, long long limit) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        if (value <= limit) value = value * 10 + (text[i] - L'0');
    }
    return negative ? -value : value;
}

/// The texts of the converter's failures, one line each.
namespace texts {
constexpr const wchar_t* kNoInput = L"no input picture given (-in)";
constexpr const wchar_t* kNoOutputFolder = L"no output folder given (-out)";
constexpr const wchar_t* kCannotLoad = L"cannot load the picture ";
constexpr const wchar_t* kNotAFile = L"cannot load the picture: not a regular file: ";
constexpr const wchar_t* kCannotResample = L"cannot resample the picture to ";
constexpr const wchar_t* kCannotCrop = L"cannot crop the picture";
constexpr const wchar_t* kCannotPlace = L"cannot put the picture on a canvas of ";
constexpr const wchar_t* kCannotWrite = L"cannot write the picture ";
constexpr const wchar_t* kOutOfMemory = L"not enough memory to convert the picture";
constexpr const wchar_t* kUnexpected = L"the conversion failed unexpectedly";
}  // namespace texts

std::wstring Quoted(std::wstring_view path) { return L"\"" + std::wstring(path) + L"\""; }

std::wstring SizeText(unsigned w, unsigned h) { return std::to_wstring(w) + L"x" + std::to_wstring(h); }

/// Why the picture failed, from its last error text.
std::wstring Reason(const CxImage& image) {
    const std::wstring why = platform::Utf8ToWide(image.GetLastError());
    return why.empty() ? std::wstring() : L": " + why;
}

/// A name part from outside (a suffix, an extension): path separators and
/// ".." become "_", so that the part cannot leave the output folder.
std::wstring NamePart(std::wstring_view text) {
    std::wstring part(text);
    std::replace(part.begin(), part.end(), L'/', L'_');
    std::replace(part.begin(), part.end(), L'\\', L'_');
    for (std::size_t at = part.find(L".."); at != std::wstring::npos; at = part.find(L"..", at))
        part.replace(at, 2, L"_");
    return part;
}

/// Quarter turns the effects give the picture: odd when its sides swap.
/// Nothing when the effects rotate by a free angle (its size is not a
/// quarter-turn of the source's).
std::optional<int> EffectsQuarterTurns(const CConverterSettings& s) {
    if (s.autoRotateExif) return 0;  // the converter applied the EXIF turn already
    if (s.freeAngle != 0) return std::nullopt;
    int turns = 0;
    const int v = s.rotation;
    if (v > 0) {
        const int right = (v - 1) / 90 + 1;
        turns += right;
        if (90 * right > v) turns -= ((90 * right - v) - 1) / 90 + 1;
    } else if (v < 0) {
        turns -= (-v - 1) / 90 + 1;
    }
    return turns;
}

/// Where the converter decides the reduced decode: the whole geometry of
/// the conversion from the file's full size, as the full road computes it.
struct DecodePlan {
    bool used = false;            ///< a chooser call happened
    PictureSize full;             ///< the picture's full size, turned as EXIF says
    PictureSize afterEffects;     ///< `full` as the effects leave it
};

/// The largest reduction 2, 4 or 8 that leaves at least twice the target in
/// both directions (the target given in the file's stored orientation).
unsigned ReductionFor(PictureSize stored, PictureSize target) {
    for (const unsigned d : {8u, 4u, 2u}) {
        const unsigned w = (stored.width + d - 1) / d, h = (stored.height + d - 1) / d;
        if (w >= 2ull * target.width && h >= 2ull * target.height) return d;
    }
    return 1;
}

bool Convert(const CCommandLineOptions& options, CConverterSettings& settings, std::wstring& error,
             bool reducedDecode) {
    const std::wstring source = StripQuotes(options.GetValueOr(L"-in", 0, L""));
    if (source.empty()) {
        error = texts::kNoInput;
        return false;
    }
    if (StripQuotes(options.GetValueOr(L"-out", 0, L"")).empty()) {
        error = texts::kNoOutputFolder;
        return false;
    }
    const std::wstring output = BuildCommandLineOutputPath(options, source);

    unsigned w = 0, h = 0, cw = 0, ch = 0;
    if (!ReadSizeOption(options, L"-w", w, error) || !ReadSizeOption(options, L"-h", h, error) ||
        !ReadSizeOption(options, L"-cw", cw, error) || !ReadSizeOption(options, L"-ch", ch, error))
        return false;

    // Every reader of the program at full size; a name without a known
    // extension is read by content.
    const unsigned sourceId = GetImageFormatId(std::wstring_view(source));
    // A folder or a FIFO would be read for ever or as a huge file.
    struct stat st {};
    if (::stat(platform::WideToUtf8(source).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = texts::kNotAFile + Quoted(source);
        return false;
    }

    const SizeFlags flags{options.Has(L"-aspect"), options.Has(L"-switchSides"), options.Has(L"-heightPriority"),
                          options.Has(L"-smartCrop")};
    const bool notSmaller = options.Has(L"-notSmaller");
    CxImage image;
    image.SetDecodeMemoryLimit(std::uint64_t{settings.maxPictureMemoryMB} << 20);
    // A reader that can decode a reduced picture asks, once it knows the
    // full size, how much this conversion lets it reduce: the final resample
    // must still shrink by at least 2, and every size below is computed from
    // the full picture, so the output is the full road's.
    DecodePlan plan;
    const std::optional<int> turns = EffectsQuarterTurns(settings);
    if (reducedDecode && turns) {
        image.SetDecodeScaleChooser([&](std::uint32_t sw, std::uint32_t sh, int exif) -> unsigned {
            const bool exifSwaps = exif >= 5 && exif <= 8;
            plan.used = true;
            plan.full = exifSwaps ? PictureSize{sh, sw} : PictureSize{sw, sh};
            const bool effectsSwap = *turns % 2 != 0;
            plan.afterEffects = effectsSwap ? PictureSize{plan.full.height, plan.full.width} : plan.full;
            const PictureSize box = ResizeBox(w, h, flags.aspect, plan.full);
            const PictureSize target = ComputeTargetSize(box, plan.afterEffects, flags).size;
            if (!NeedsResample(target, plan.afterEffects, notSmaller)) return 1;
            const PictureSize stored = exifSwaps != effectsSwap ? PictureSize{target.height, target.width} : target;
            return ReductionFor({sw, sh}, stored);
        });
    }
    const bool read = sourceId == IMAGE_FORMAT_UNKNOWN ? image.Load(source.c_str(), sourceId)
                                                       : LoadImageFile(source, &image, false);
    if (!read || !image.IsValid()) {
        error = texts::kCannotLoad + Quoted(source) + Reason(image);
        return false;
    }
    image.SetDecodeScaleChooser(nullptr);
    const bool reduced = plan.used && image.GetDecodeScale() > 1;
    // A camera stores the picture as the sensor saw it and the way up in its
    // EXIF block; the output carries no EXIF block, so it is turned here.
    ApplyExifOrientation(image, image.nExifOrientation);
    image.nExifOrientation = 1;

    settings.smartCrop = flags.smartCrop;
    settings.doNotEnlarge = notSmaller;
    const PictureSize loaded = reduced ? plan.full : PictureSize{image.GetWidth(), image.GetHeight()};
    const PictureSize box = ResizeBox(w, h, flags.aspect, loaded);
    settings.resizeWidth = static_cast<std::int32_t>(box.width);
    settings.resizeHeight = static_cast<std::int32_t>(box.height);
    settings.interpolation = InterpolationFromOption(options.GetValueOr(L"-interpolation", 0, L"5"));
    settings.canvasWidth = static_cast<std::int32_t>(cw);
    settings.canvasHeight = static_cast<std::int32_t>(ch);
    settings.canvasUse = cw >= 1 && ch >= 1 ? 1 : 0;
    settings.canvasColor = ParseCanvasColor(StripQuotes(options.GetValueOr(L"-cc", 0, L"#ffffff")));

    // The effects run on the reduced picture at its scale, so watermarks
    // keep their proportions.
    const double scaleX = reduced ? static_cast<double>(image.GetWidth()) / loaded.width : 1.0;
    const double scaleY = reduced ? static_cast<double>(image.GetHeight()) / loaded.height : 1.0;
    ApplyEffects(&image, scaleX, scaleY, settings);
    settings.widthInPercent = 0;
    settings.heightInPercent = 0;

    const PictureSize current = reduced ? plan.afterEffects : PictureSize{image.GetWidth(), image.GetHeight()};
    const TargetGeometry target = ComputeTargetSize(box, current, flags);
    const ResizePlan resize{target.box, target.size, flags.smartCrop, notSmaller};
    const ResizeOutcome done = ApplyResizePlan(image, resize, current, settings);
    switch (done.failed) {
        case ResizeOutcome::kNone: break;
        case ResizeOutcome::kResample:
            error = texts::kCannotResample + SizeText(done.size.width, done.size.height) + Reason(image);
            return false;
        case ResizeOutcome::kCrop: error = texts::kCannotCrop + Reason(image); return false;
        case ResizeOutcome::kCanvas: error = texts::kCannotPlace + SizeText(cw, ch) + Reason(image); return false;
    }
    SetEncoderOptions(image, settings);

    // The picture goes to a temporary file renamed into place, so a failed
    // write leaves no half file (and an output that is the source intact).
    image.SetLastError("");
    if (!image.Save(std::filesystem::path(output), GetImageFormatId(std::wstring_view(output)))) {
        error = texts::kCannotWrite + Quoted(output) + Reason(image);
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(output, ec)) {
        error = texts::kCannotWrite + Quoted(output);
        return false;
    }
    return true;
}

}  // namespace

std::wstring StripQuotes(std::wstring_view text) {
    if (!text.empty() && text.front() == L'"') text.remove_prefix(1);
    if (!text.empty() && text.back() == L'"') text.remove_suffix(1);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return std::wstring(text);
}

std::vector<std::uint8_t> HexToBytes(std::wstring_view hex) {
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    int high = 0;
    int low = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (const int v = HexValue(hex[2 * i]); v >= 0) high = v;
        if (const int v = HexValue(hex[2 * i + 1]); v >= 0) low = v;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

std::uint32_t ParseCanvasColor(std::wstring_view value) {
    constexpr std::uint32_t kWhite = 0xFFFFFF;
    if (value.empty() || value.front() != L'#') return kWhite;
    const std::vector<std::uint8_t> rgb = HexToBytes(value.substr(1));
    // A short value has no blue (or green) byte: keep the default rather
    // than read past what was given.
    if (rgb.size() < 3) return kWhite;
    return static_cast<std::uint32_t>(rgb[2]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[0];
}

PictureSize ResizeBox(unsigned w, unsigned h, bool aspect, PictureSize picture) {
    if (w != 0 && h != 0) return {w, h};
    if (w == 0 && h != 0) return {aspect ? h : picture.width, h};
    if (w != 0) return {w, aspect ? w : picture.height};
    return {0, picture.height};
}

TargetGeometry ComputeTargetSize(PictureSize box, PictureSize picture, const SizeFlags& flags) {
    const unsigned pw = picture.width;
    const unsigned ph = picture.height;
    unsigned bw = box.width;
    unsigned bh = box.height;
    // Without -w and -h the box has no width and the picture keeps its size;
    // turning that box would make its height the new width.
    if (flags.switchSides && bw != 0 && bh != 0 && ((ph > pw && bw > bh) || (ph < pw && bh > bw))) std::swap(bw, bh);
    // Covering a box without a side would crop the picture to nothing. The
    // box is turned here already, so the chain does not switch sides again.
    ResizeOptions options;
    options.keepAspect = flags.aspect;
    options.smartCrop = flags.smartCrop && bw != 0 && bh != 0;
    options.heightPriority = flags.heightPriority;
    return {{bw, bh}, PlanResizeSize(picture, ResizeRequest{bw, bh}, options)};
}

int InterpolationFromOption(std::wstring_view value) {
    constexpr int kDefault = 5;
    const long long v = ParseLeadingInteger(StripQuotes(value), 100);
    return v >= 1 && v <= 18 ? static_cast<int>(v) : kDefault;
}

bool ReadSizeOption(const CCommandLineOptions& options, const wchar_t* option, unsigned& value, std::wstring& error) {
    const std::wstring text = StripQuotes(options.GetValueOr(option, 0, L"0"));
    const long long v = ParseLeadingInteger(text, INT_MAX);
    if (v < 0) {
        error = std::wstring(option) + L": a size cannot be negative: " + text;
        return false;
    }
    if (v > INT_MAX) {
        error = std::wstring(option) + L": the size is too large: " + text;
        return false;
    }
    value = static_cast<unsigned>(v);
    return true;
}

std::wstring BuildCommandLineOutputPath(const CCommandLineOptions& options, std::wstring_view inputPath) {
    const PathParts source = SplitPath(inputPath);
    std::wstring path = StripQuotes(options.GetValueOr(L"-out", 0, L""));
    if (path.empty() || path.back() != L'/') path += L'/';
    path += source.name;
    if (const std::wstring suffix = StripQuotes(options.GetValueOr(L"-suffix", 0, L"")); !suffix.empty()) {
        path += L' ';
        path += NamePart(suffix);
    }
    const std::wstring format = L"." + StripQuotes(options.GetValueOr(L"-outformat", 0, L""));
    path += GetImageFormatId(std::wstring_view(format)) == IMAGE_FORMAT_UNKNOWN ? source.extension
                                                                               : L"." + NamePart(format.substr(1, 3));
    return path;
}

bool ConvertCommandLinePicture(const CCommandLineOptions& options, CConverterSettings& settings, std::wstring& error,
                               bool reducedDecode) {
    try {
        return Convert(options, settings, error, reducedDecode);
    } catch (const std::bad_alloc&) {
        error = texts::kOutOfMemory;
    } catch (...) {
        error = texts::kUnexpected;
    }
    return false;
}

void CVellumtideApp::RunCommandLineConversion() {
    std::wstring error;
    if (ConvertCommandLinePicture(m_options, g_settings, error)) return;
    m_exitCode = 1;
    std::fprintf(stderr, "%s: %s\n", platform::WideToUtf8(ProgramFileName()).c_str(), platform::WideToUtf8(error).c_str());
}
