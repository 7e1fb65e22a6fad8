// PNM: P1..P6 (ASCII and binary bitmaps, greymaps and pixmaps, up to 16-bit
// samples); writes P5 for grey pictures and P6 otherwise.

#include <cctype>
#include <string>

#include "codecs/byte_io.h"
#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Reads and writes the PNM family in memory. Decode checks the signature with Sniff, parses the
// text header through ReadNumber, proves that enough bytes remain, and then allocates and fills
// the picture row by row. Binary samples come through a ByteReader. ASCII samples are parsed
// straight from the buffer and the reader is moved along behind them. Encode builds a short header
// and appends the samples at 8 bits.
bool Sniff(const std::uint8_t* d, std::size_t n) {
    return n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' && std::isspace(d[2]);
}

// Reads an unsigned decimal after whitespace and # comments; false at the end.
bool ReadNumber(const std::uint8_t* d, std::size_t n, std::size_t& pos, std::uint32_t& v) {
    while (pos < n) {
        if (d[pos] == '#') {
            while (pos < n && d[pos] != '\n' && d[pos] != '\r') ++pos;
        } else if (std::isspace(d[pos])) {
            ++pos;
        } else {
            break;
        }
    }
    if (pos >= n || !std::isdigit(d[pos])) return false;
    std::uint64_t x = 0;
    while (pos < n && std::isdigit(d[pos])) {
        x = x * 10 + static_cast<unsigned>(d[pos++] - '0');
        // Checked after each digit, so the 64-bit accumulator cannot wrap however long the digit
        // run is.
        if (x > 0xFFFFFFFFu) return false;
    }
    v = static_cast<std::uint32_t>(x);
    return true;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    if (!Sniff(data, size)) { error = "not a PNM file"; return false; }
    const int kind = data[1] - '0';
    std::size_t pos = 2;
    std::uint32_t w = 0, h = 0, maxv = 1;
    // P1 and P4 have no maximum in their header, so maxv keeps its initial 1 for them.
    if (!ReadNumber(data, size, pos, w) || !ReadNumber(data, size, pos, h) ||
        (kind != 1 && kind != 4 && !ReadNumber(data, size, pos, maxv))) {
        error = kTruncated;
        return false;
    }
    if (maxv == 0 || maxv > 65535) { error = "invalid sample range"; return false; }
    if (!SizeOk(w, h)) { error = kBadSize; return false; }
    const bool binary = kind >= 4;
    // Skip exactly one byte: a sample may itself have the value of a space or newline, and
    // skipping more would shift the picture.
    if (binary) ++pos;  // the single whitespace before the samples
    const bool bitmap = kind == 1 || kind == 4;
    const unsigned channels = kind == 3 || kind == 6 ? 3 : 1;
    const unsigned sampleBytes = maxv > 255 ? 2 : 1;
    const std::uint64_t pixels = std::uint64_t{w} * h;
    // The least number of bytes the samples can take. P4 rows are padded to whole bytes, so 10
    // pixels need 2. An ASCII grey or colour sample needs a separator and a digit, and pos still
    // stands on the first separator.
    const std::uint64_t need = bitmap ? (binary ? std::uint64_t{(w + 7) / 8} * h : pixels)
                                      : pixels * channels * (binary ? sampleBytes : 2);
    // Tested before allocating, so a tiny file that claims a huge picture is refused cheaply. The
    // skip above can put pos past the end, hence the first test, which keeps size - pos from
    // wrapping.
    if (pos > size || size - pos < need) { error = kTruncated; return false; }
    if (!img.AllocPixels(w, h, bitmap ? 1 : (channels == 1 ? 8 : 24))) { error = AllocError(img); return false; }
    img.SetType(CX_FORMAT_PNM);
    if (bitmap) {
        const RGBQUAD pal[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};  // 1 = black
        img.SetPalette(pal, 2);
    }
    // Maps 0..maxv to 0..255 with rounding: with maxv 15, a 7 gives (1785 + 7) / 15 = 119. Samples
    // above the maximum become 255.
    auto scale = [maxv](std::uint32_t v) { return static_cast<std::uint8_t>(v >= maxv ? 255 : (v * 255 + maxv / 2) / maxv); };
    ByteReader in(data, size);
    in.Seek(pos);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* d = img.GetRow(y);
        if (bitmap && binary) {
            const std::uint8_t* row = in.Take((w + 7) / 8);
            // The leftmost pixel is the highest bit of each byte.
            for (std::uint32_t x = 0; x < w; ++x) d[x] = (row[x / 8] >> (7 - x % 8)) & 1;
            continue;
        }
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t s[3] = {0, 0, 0};
            for (unsigned c = 0; c < channels; ++c) {
                if (binary) {
                    s[c] = sampleBytes == 2 ? in.U16be() : in.U8();
                } else {
                    std::size_t p = in.pos();
                    if (bitmap) {  // digits may run together
                        while (p < size && std::isspace(data[p])) ++p;
                        if (p >= size) { error = kTruncated; return false; }
                        s[c] = data[p] == '1';
                        ++p;
                    } else if (!ReadNumber(data, size, p, s[c])) {
                        error = kTruncated;
                        return false;
                    }
                    in.Seek(p);
                }
            }
            if (!in.ok()) { error = kTruncated; return false; }
            if (bitmap) d[x] = static_cast<std::uint8_t>(s[0] & 1);
            else if (channels == 1) d[x] = scale(s[0]);
            else { d[x * 3 + 2] = scale(s[0]); d[x * 3 + 1] = scale(s[1]); d[x * 3] = scale(s[2]); }
        }
    }
    return true;
}

bool Encode(const CxImage& img, std::vector<std::uint8_t>& out, std::string&) {
    // The stored bytes of an 8-bit grey row serve as P5 samples directly; other pictures are
    // looked up pixel by pixel.
    const bool grey = img.IsGrayScale() && img.GetBpp() == 8;
    const std::uint32_t w = img.GetWidth(), h = img.GetHeight();
    const std::string header = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    PutBytes(out, header.data(), header.size());
    for (std::uint32_t y = 0; y < h; ++y) {
        if (grey) {
            PutBytes(out, img.GetRow(y), w);
            continue;
        }
        for (std::uint32_t x = 0; x < w; ++x) {
            const RGBQUAD c = img.GetPixelColorTop(x, y, false);
            PutU8(out, c.rgbRed); PutU8(out, c.rgbGreen); PutU8(out, c.rgbBlue);
        }
    }
    return true;
}

}  // namespace

const Codec kPnm{CX_FORMAT_PNM, "PNM", Sniff, Decode, Encode, nullptr};

}  // namespace imaging::codec
