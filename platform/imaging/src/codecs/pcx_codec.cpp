// PCX: 1-bit, 16-colour planar, 256-colour and 24-bit files, run-length
// encoded; writes the same layouts.

#include <algorithm>

#include "codecs/byte_io.h"
#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Reads and writes run-length encoded PCX files. Decode checks the 128-byte header, expands one
// scan line at a time, all its planes together, and turns it into palette indices or BGR pixels;
// the palette comes from the header or, for 256 colours, from the end of the file. Encode builds
// the same header, gathers each row into planes and lets PutRun compress it. The length test here
// is also what allows Decode to read the whole header and subtract 128 from the size.
bool Sniff(const std::uint8_t* d, std::size_t n) { return n >= 128 && d[0] == 10 && d[2] == 1 && (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8); }

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    if (!Sniff(data, size)) { error = "not a PCX file"; return false; }
    ByteReader in(data, size);
    in.Skip(3);
    const unsigned bits = in.U8();
    const unsigned xmin = in.U16le(), ymin = in.U16le(), xmax = in.U16le(), ymax = in.U16le();
    const unsigned hdpi = in.U16le(), vdpi = in.U16le();
    const std::uint8_t* ega = in.Take(48);
    in.Skip(1);
    const unsigned planes = in.U8();
    const unsigned bytesPerLine = in.U16le();
    if (xmax < xmin || ymax < ymin) { error = kBadSize; return false; }
    // The corners are inclusive, so xmin = 0 and xmax = 639 make 640 pixels.
    const std::uint32_t w = xmax - xmin + 1, h = ymax - ymin + 1;
    const unsigned depth = bits * planes;
    // The last test refuses planes too short for the width, because the pixel loop indexes line by
    // x without checking. At 1 bit, 100 pixels need 13 bytes: 12 * 8 = 96 is too few.
    if (!(depth == 1 || depth == 4 || depth == 8 || depth == 24) || (planes == 3 && bits != 8) ||
        bytesPerLine * 8 < w * bits) {
        error = "unsupported layout";
        return false;
    }
    if (!SizeOk(w, h)) { error = kBadSize; return false; }
    const std::uint64_t scan = std::uint64_t{bytesPerLine} * planes;
    // A run byte pair expands to at most 63 bytes.
    if ((size - 128) * 32 < scan * h) { error = kTruncated; return false; }
    if (!img.AllocPixels(w, h, depth == 24 ? 24 : depth)) { error = AllocError(img); return false; }
    img.SetType(CX_FORMAT_PCX);
    if (hdpi) img.SetXDPI(static_cast<std::int32_t>(hdpi));
    if (vdpi) img.SetYDPI(static_cast<std::int32_t>(vdpi));
    in.Seek(128);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(scan));
    for (std::uint32_t y = 0; y < h; ++y) {
        std::size_t k = 0;
        // A byte with both top bits set is a count in its low six bits and the next byte is the
        // value: C5 07 gives five times 07. Runs may cross from one plane to the next, but what
        // reaches past the scan line is dropped. A count of 0 writes nothing.
        while (k < line.size()) {
            std::uint8_t c = in.U8();
            if (!in.ok()) { error = kTruncated; return false; }
            std::size_t run = 1;
            if ((c & 0xC0) == 0xC0) {
                run = c & 0x3F;
                c = in.U8();
                if (!in.ok()) { error = kTruncated; return false; }
            }
            for (; run && k < line.size(); --run) line[k++] = c;
        }
        std::uint8_t* d = img.GetRow(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            if (depth == 24) {
                // The red, green and blue lines follow one another, bytesPerLine apart, while the
                // picture stores blue first.
                d[x * 3 + 2] = line[x];
                d[x * 3 + 1] = line[bytesPerLine + x];
                d[x * 3] = line[2 * bytesPerLine + x];
            } else if (bits == 8) {
                d[x] = line[x];
            } else if (bits == 1) {
                unsigned v = 0;
                // Plane p supplies bit p of the index, leftmost pixel in the top bit. For x = 10
                // that is byte 1 shifted by 5; bits set in planes 0 and 2 give index 5.
                for (unsigned p = 0; p < planes; ++p) v |= ((line[p * bytesPerLine + x / 8] >> (7 - x % 8)) & 1u) << p;
                d[x] = static_cast<std::uint8_t>(v);
            } else {  // 2 or 4 bits in one plane
                const unsigned per = 8 / bits;
                d[x] = static_cast<std::uint8_t>((line[x / per] >> (8 - bits * (1 + x % per))) & ((1u << bits) - 1));
            }
        }
    }
    std::vector<RGBQUAD> pal(depth <= 8 ? (std::size_t{1} << depth) : 0);
    if (depth == 8) {
        // The 256-colour palette is found from the end of the file: a byte of 12, then 768 bytes
        // of colours. Without it the indices are shown as grey levels.
        if (size >= 769 && data[size - 769] == 12) {
            const std::uint8_t* p = data + size - 768;
            for (unsigned i = 0; i < 256; ++i) pal[i] = RGBQUAD{p[i * 3 + 2], p[i * 3 + 1], p[i * 3], 0};
        } else {
            for (unsigned i = 0; i < 256; ++i) pal[i] = RGBQUAD{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0};
        }
    } else if (depth == 1 && ega[0] == ega[1] && ega[3] == 0 && ega[4] == 0 && ega[5] == 0 && ega[0] == 0) {
        pal[0] = RGBQUAD{0, 0, 0, 0};
        pal[1] = RGBQUAD{255, 255, 255, 0};
    } else if (depth <= 4) {
        for (std::size_t i = 0; i < pal.size(); ++i) pal[i] = RGBQUAD{ega[i * 3 + 2], ega[i * 3 + 1], ega[i * 3], 0};
    }
    if (!pal.empty()) img.SetPalette(pal.data(), static_cast<std::uint32_t>(pal.size()));
    return true;
}

// Writes one scan line. The count has six bits, so 200 equal bytes become runs of 63, 63, 63 and
// 11. A lone byte below 0xC0 is written as it is, but from 0xC0 up it would read as a count, so C3
// becomes C1 C3.
void PutRun(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& line) {
    for (std::size_t i = 0; i < line.size();) {
        std::size_t run = 1;
        while (i + run < line.size() && run < 63 && line[i + run] == line[i]) ++run;
        if (run > 1 || (line[i] & 0xC0) == 0xC0) PutU8(out, 0xC0 | static_cast<unsigned>(run));
        PutU8(out, line[i]);
        i += run;
    }
}

bool Encode(const CxImage& src, std::vector<std::uint8_t>& out, std::string& error) {
    CxImage img(src);
    // An indexed picture with an alpha plane is widened in the local copy, leaving src as it was.
    if (img.IsIndexed() && img.AlphaIsValid()) img.IncreaseBpp(24);
    const std::uint32_t w = img.GetWidth(), h = img.GetHeight();
    if (w > 65535 || h > 65535) { error = kBadSize; return false; }
    const unsigned depth = img.IsIndexed() ? img.GetBpp() : 24;
    // Pictures of 16 colours are written as four planes of one bit, those of 24 bits as three
    // planes of eight.
    const unsigned bits = depth == 8 || depth == 24 ? 8 : 1;
    const unsigned planes = depth == 24 ? 3 : (depth == 4 ? 4 : 1);
    unsigned bytesPerLine = (w * bits + 7) / 8;
    // Rounds up to an even length: 100 pixels at 1 bit take 13 bytes, stored as 14.
    bytesPerLine += bytesPerLine & 1;
    out.assign(128, 0);
    out[0] = 10; out[1] = 5; out[2] = 1; out[3] = static_cast<std::uint8_t>(bits);
    auto put16 = [&](std::size_t at, unsigned v) { out[at] = static_cast<std::uint8_t>(v & 0xFF); out[at + 1] = static_cast<std::uint8_t>(v >> 8); };
    // xmin and ymin stay 0 from the fill, so the inclusive corner is one less than the size.
    put16(8, w - 1); put16(10, h - 1);
    put16(12, static_cast<unsigned>(img.GetXDPI())); put16(14, static_cast<unsigned>(img.GetYDPI()));
    if (depth <= 4)
        for (unsigned i = 0; i < (1u << depth); ++i) {
            const RGBQUAD c = img.GetPaletteColor(static_cast<std::uint8_t>(i));
            out[16 + i * 3] = c.rgbRed; out[17 + i * 3] = c.rgbGreen; out[18 + i * 3] = c.rgbBlue;
        }
    out[65] = static_cast<std::uint8_t>(planes);
    put16(66, bytesPerLine);
    put16(68, 1);
    std::vector<std::uint8_t> line(std::size_t{bytesPerLine} * planes);
    for (std::uint32_t y = 0; y < h; ++y) {
        // The bits below are only ever set, so the previous row must be cleared; this also zeroes
        // the padding.
        std::fill(line.begin(), line.end(), 0);
        const std::uint8_t* s = img.GetRow(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            if (depth == 24) {
                line[x] = s[x * 3 + 2];
                line[bytesPerLine + x] = s[x * 3 + 1];
                line[2 * bytesPerLine + x] = s[x * 3];
            } else if (depth == 8) {
                line[x] = s[x];
            } else {
                // The reverse of the plane loop in Decode: index 5 sets the pixel's bit in planes
                // 0 and 2.
                for (unsigned p = 0; p < planes; ++p)
                    if ((s[x] >> p) & 1) line[p * bytesPerLine + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        PutRun(out, line);
    }
    // Must be the last thing written, because Decode looks for it 769 bytes before the end.
    if (depth == 8) {
        PutU8(out, 12);
        for (unsigned i = 0; i < 256; ++i) {
            const RGBQUAD c = img.GetPaletteColor(static_cast<std::uint8_t>(i));
            PutU8(out, c.rgbRed); PutU8(out, c.rgbGreen); PutU8(out, c.rgbBlue);
        }
    }
    return true;
}

}  // namespace

const Codec kPcx{CX_FORMAT_PCX, "PCX", Sniff, Decode, Encode, nullptr};

}  // namespace imaging::codec
