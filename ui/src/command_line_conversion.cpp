/*
 * Holds the arithmetic and option parsing of the command-line picture conversion, apart from any
 * image work. Option text is read leniently, with defaults for bad colours and interpolation
 * modes, while ReadSizeOption reports bad sizes. ResizeBox completes the requested box and
 * ComputeTargetSize scales the picture to it; SmartCropRect and PlaceOnCanvas give the cut and the
 * position on a canvas. In the size functions a side of 0 means that it is not given.
 */
#include "ui/command_line_conversion.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <utility>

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

/// A quotient of sizes in single precision, cut toward zero.
unsigned ScaledSide(unsigned a, unsigned b, unsigned c) {
    if (c == 0) return 0;
    const float v = static_cast<float>(a) * static_cast<float>(b) / static_cast<float>(c);
    return static_cast<unsigned>(v);
}

}  // namespace

// Drops at most one quote at each end, paired or not, and only then the blanks, so a quote behind
// an outer blank stays.
std::wstring StripQuotes(std::wstring_view text) {
    if (!text.empty() && text.front() == L'"') text.remove_prefix(1);
    if (!text.empty() && text.back() == L'"') text.remove_suffix(1);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return std::wstring(text);
}

// Two digits make a byte and an odd last digit is ignored. An invalid digit repeats the last valid
// one in the same position: "12G4" gives 0x12 and 0x14.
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
    // Red goes into the lowest byte, so "#FF8000" becomes 0x0080FF.
    return static_cast<std::uint32_t>(rgb[2]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[0];
}

// Fills in a missing side: with aspect it copies the given one, so 0 x 600 becomes 600 x 600,
// otherwise it takes the picture's. If both are missing, the width stays 0 and the height is the
// picture's.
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
    // Turns the box to match the picture's orientation; a square picture or box leaves it as it
    // is.
    if (flags.switchSides && ((ph > pw && bw > bh) || (ph < pw && bh > bw))) std::swap(bw, bh);

    TargetGeometry g{{bw, bh}, {}};
    // Covering a box without a side would crop the picture to nothing.
    const bool smartCrop = flags.smartCrop && bw != 0 && bh != 0;
    if (smartCrop) {
        const float byHeight = pw && ph ? static_cast<float>(bh) / static_cast<float>(ph) : 0.0f;
        const float byWidth = pw && ph ? static_cast<float>(bw) / static_cast<float>(pw) : 0.0f;
        // The larger ratio wins, so the result covers the box. For 400 x 300 in 200 x 200 the
        // height ratio 0.67 beats 0.5 and gives 266 x 200, whose width can then be cropped.
        if (byHeight > byWidth) {
            g.size = {ScaledSide(pw, bh, ph), bh};
        } else {
            g.size = {bw, ScaledSide(ph, bw, pw)};
        }
    } else if (!flags.heightPriority) {
        // Width leads here: 800 x 600 in a 400 x 400 box becomes 400 x 300 with aspect, and
        // exactly 400 x 400 without.
        g.size = {bw, flags.aspect ? ScaledSide(ph, bw, pw) : bh};
    } else {
        g.size = {flags.aspect ? ScaledSide(pw, bh, ph) : bw, bh};
    }
    return g;
}

bool NeedsResample(PictureSize target, PictureSize picture, bool notSmaller) {
    if (target.width == 0 || target.height == 0) return false;
    // One side reaching the picture's own size is enough to leave the picture alone.
    if (notSmaller && (target.width >= picture.width || target.height >= picture.height)) return false;
    return target != picture;
}

// Centres the box on the picture: 266 x 200 with a 200 x 200 box gives a left margin of 33 and a
// third value of 233. A side no longer than the box gets no margin.
CropRect SmartCropRect(PictureSize picture, PictureSize box) {
    if (box.width == 0 || box.height == 0) return {0, 0, picture.width, picture.height};
    const auto margin = [](unsigned side, unsigned boxSide) {
        return side > boxSide ? static_cast<unsigned>(static_cast<float>(side - boxSide) * 0.5f) : 0u;
    };
    const unsigned left = margin(picture.width, box.width);
    const unsigned top = margin(picture.height, box.height);
    return {left, top, picture.width - left, picture.height - top};
}

CanvasPlacement PlaceOnCanvas(PictureSize picture, PictureSize canvas) {
    CanvasPlacement p{picture};
    if (canvas.width == 0 || canvas.height == 0) return p;
    const long long roomX = static_cast<long long>(canvas.width) - picture.width;
    const long long roomY = static_cast<long long>(canvas.height) - picture.height;
    // Room below 2 pixels on either axis triggers the fit, so a picture almost as large as the
    // canvas is scaled too. 800 x 600 on 400 x 400 becomes 400 x 300 with dy 50.
    if ((roomX < 2 || roomY < 2) && picture.width != 0 && picture.height != 0) {
        const double pw = picture.width;
        const double ph = picture.height;
        if (ph / canvas.height > pw / canvas.width) {
            p.fitted = {static_cast<unsigned>(canvas.height * pw / ph), canvas.height};
        } else {
            p.fitted = {canvas.width, static_cast<unsigned>(canvas.width * ph / pw)};
        }
        // A very flat picture must not fit to a side of 0.
        p.fitted.width = std::max(p.fitted.width, 1u);
        p.fitted.height = std::max(p.fitted.height, 1u);
    }
    p.dx = canvas.width > p.fitted.width ? (canvas.width - p.fitted.width) / 2 : 0;
    p.dy = canvas.height > p.fitted.height ? (canvas.height - p.fitted.height) / 2 : 0;
    return p;
}

int InterpolationFromOption(std::wstring_view value) {
    constexpr int kDefault = 5;
    const long long v = ParseLeadingInteger(StripQuotes(value), 100);
    // Text without a number reads as 0 and so also gets the default.
    return v >= 1 && v <= 18 ? static_cast<int>(v) : kDefault;
}

// A missing option reads as 0. On failure value stays untouched and error names the option and its
// text.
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
