// TGA: colour-mapped, true-colour and grey, plain or run-length encoded;
// writes plain colour-mapped, 24-bit or 32-bit (alpha) files.

#include <algorithm>

#include "codecs/byte_io.h"
#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Reads and writes TGA pictures. Decode validates the header through ReadHeader, loads any colour
// map with ReadColour, and expands or copies the pixels into a raw buffer in file order. A second
// pass places each pixel according to the origin bits and stores it as an index, a grey level or a
// colour. Encode works on a copy of the picture and writes it uncompressed, top row first.
struct Header {
    unsigned idLength, mapType, type, mapStart, mapLength, mapDepth, width, height, bpp, descriptor;
};

// With no Sniff function in kTga, these plausibility tests are what tells a TGA from other data.
// Fields are read in file order, so the sequence of reads must not change.
bool ReadHeader(ByteReader& in, Header& h) {
    h.idLength = in.U8(); h.mapType = in.U8(); h.type = in.U8();
    h.mapStart = in.U16le(); h.mapLength = in.U16le(); h.mapDepth = in.U8();
    // The x and y origin are read past and ignored.
    in.U16le(); in.U16le();
    h.width = in.U16le(); h.height = in.U16le(); h.bpp = in.U8(); h.descriptor = in.U8();
    if (!in.ok() || h.mapType > 1 || h.width == 0 || h.height == 0) return false;
    const unsigned base = h.type & 7;
    // Accepts the base types 1 to 3 and the same plus 8 for run-length data. Type 10 gives base 2
    // and passes; type 18 also gives base 2 but equals neither 2 nor 10.
    if (h.type != base && h.type != base + 8) return false;
    if (base == 1) return h.mapType == 1 && (h.bpp == 8 || h.bpp == 16) && h.mapLength > 0 &&
                          (h.mapDepth == 15 || h.mapDepth == 16 || h.mapDepth == 24 || h.mapDepth == 32);
    if (base == 2) return h.bpp == 15 || h.bpp == 16 || h.bpp == 24 || h.bpp == 32;
    if (base == 3) return h.bpp == 8 || h.bpp == 16;
    return false;
}

RGBQUAD ReadColour(const std::uint8_t* p, unsigned bits) {
    if (bits == 15 || bits == 16) {
        const unsigned v = p[0] | (p[1] << 8);
        // Repeats the top bits at the bottom so that the full range is reached: 31 becomes 255 and
        // 16 becomes 132.
        auto five = [](unsigned x) { return static_cast<std::uint8_t>((x << 3) | (x >> 2)); };
        return RGBQUAD{five(v & 31), five((v >> 5) & 31), five((v >> 10) & 31), static_cast<std::uint8_t>(bits == 16 && !(v & 0x8000) ? 255 : 255)};
    }
    return RGBQUAD{p[0], p[1], p[2], static_cast<std::uint8_t>(bits == 32 ? p[3] : 255)};
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    ByteReader in(data, size);
    Header h;
    if (!ReadHeader(in, h)) { error = "not a TGA file"; return false; }
    const unsigned base = h.type & 7;
    const bool rle = h.type >= 8;
    // 15-bit pixels occupy two bytes.
    const unsigned bytesPer = (h.bpp + 7) / 8;
    const std::uint64_t pixels = std::uint64_t{h.width} * h.height;
    if (!SizeOk(h.width, h.height)) { error = kBadSize; return false; }
    in.Skip(h.idLength);
    std::vector<RGBQUAD> map;
    // A true-colour file may carry a map too; it has to be read to reach the pixels.
    if (h.mapType == 1) {
        const unsigned mb = (h.mapDepth + 7) / 8;
        const std::uint8_t* p = in.Take(std::size_t{h.mapLength} * mb);
        if (!p) { error = kTruncated; return false; }
        for (unsigned i = 0; i < h.mapLength; ++i) map.push_back(ReadColour(p + i * mb, h.mapDepth));
    }
    // Every pixel takes at least one byte, or one byte per 128 with runs.
    if ((!rle && in.left() < pixels * bytesPer) || (rle && in.left() * 128 < pixels)) { error = kTruncated; return false; }
    // Indices are kept only if the map fits a 256-entry palette at its offset. A start of 200 with
    // 100 entries does not, so such a picture is expanded to 24 bits.
    const bool indexed = base == 1 && h.bpp == 8 && h.mapStart + map.size() <= 256;
    const bool grey = base == 3 && h.bpp == 8;
    if (!img.AllocPixels(h.width, h.height, indexed || grey ? 8 : 24)) { error = AllocError(img); return false; }
    img.SetType(CX_FORMAT_TGA);
    if (indexed) {
        // Slots outside the file's map stay black.
        std::vector<RGBQUAD> pal(256);
        for (std::size_t i = 0; i < map.size(); ++i) pal[h.mapStart + i] = RGBQUAD{map[i].rgbBlue, map[i].rgbGreen, map[i].rgbRed, 0};
        img.SetPalette(pal.data(), 256);
    }
    // The low four descriptor bits give the number of alpha bits. With 0 there, the fourth byte of
    // a 32-bit pixel is not taken as alpha.
    const bool alphaBits = (h.descriptor & 15) != 0 && (h.bpp == 32 || (base == 1 && h.mapDepth == 32));
    if (alphaBits) img.AlphaCreate();
    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(pixels) * bytesPer);
    if (rle) {
        std::size_t filled = 0;
        while (filled < raw.size()) {
            const std::uint8_t c = in.U8();
            if (!in.ok()) { error = kTruncated; return false; }
            // The low seven bits hold the count less one: 83 repeats one pixel 4 times, 02 is
            // followed by 3 literal pixels. The count is cut to the pixels still missing, so a run
            // cannot pass the buffer's end; at least one is always added, so the loop advances.
            const std::size_t n = std::min<std::size_t>((c & 0x7F) + 1u, (raw.size() - filled) / bytesPer);
            if (c & 0x80) {
                const std::uint8_t* p = in.Take(bytesPer);
                if (!p) { error = kTruncated; return false; }
                for (std::size_t k = 0; k < n; ++k, filled += bytesPer) std::copy_n(p, bytesPer, raw.begin() + static_cast<std::ptrdiff_t>(filled));
            } else {
                const std::uint8_t* p = in.Take(n * bytesPer);
                if (!p) { error = kTruncated; return false; }
                std::copy_n(p, n * bytesPer, raw.begin() + static_cast<std::ptrdiff_t>(filled));
                filled += n * bytesPer;
            }
        }
    } else {
        std::copy_n(in.Take(raw.size()), raw.size(), raw.begin());
    }
    for (std::uint32_t fy = 0; fy < h.height; ++fy) {
        // Files are bottom-up unless bit 0x20 is set: in a picture 100 high, file row 0 then
        // becomes row 99.
        const std::uint32_t y = topDown ? fy : h.height - 1 - fy;
        for (std::uint32_t fx = 0; fx < h.width; ++fx) {
            const std::uint32_t x = rightToLeft ? h.width - 1 - fx : fx;
            const std::uint8_t* p = &raw[(std::size_t{fy} * h.width + fx) * bytesPer];
            RGBQUAD c;
            if (base == 1) {
                const unsigned i = bytesPer == 2 ? p[0] | (p[1] << 8) : p[0];
                // The index is stored unshifted, because the palette was filled from mapStart on.
                if (indexed) { img.SetIndex(x, y, static_cast<std::uint8_t>(i)); }
                // Map entry 0 belongs to index mapStart. Indices outside the map become opaque
                // black.
                c = i >= h.mapStart && i - h.mapStart < map.size() ? map[i - h.mapStart] : RGBQUAD{0, 0, 0, 255};
            } else if (base == 3) {
                c = RGBQUAD{p[0], p[0], p[0], static_cast<std::uint8_t>(bytesPer == 2 ? p[1] : 255)};
                if (grey) img.SetIndex(x, y, p[0]);
            } else {
                c = ReadColour(p, h.bpp);
            }
            if (!indexed && !grey) img.SetPixelColorTop(x, y, c, false);
            if (alphaBits) img.AlphaSet(x, y, c.rgbReserved);
        }
    }
    if (alphaBits) img.AlphaStrip();
    return true;
}

bool Encode(const CxImage& src, std::vector<std::uint8_t>& out, std::string& error) {
    // The copy lets the depth be raised without touching the caller's picture. Indexed pixels with
    // alpha go to 24 bits, as the colour-mapped form written here has no place for alpha.
    CxImage img(src);
    if (img.IsIndexed() && img.AlphaIsValid()) img.IncreaseBpp(24);
    // The header holds width and height in 16 bits.
    if (img.GetWidth() > 65535 || img.GetHeight() > 65535) { error = kBadSize; return false; }
    const bool indexed = img.IsIndexed();
    const bool alpha = img.AlphaIsValid();
    const std::uint32_t w = img.GetWidth(), h = img.GetHeight();
    PutU8(out, 0);
    PutU8(out, indexed ? 1 : 0);
    PutU8(out, indexed ? 1 : 2);
    PutU16le(out, 0);
    PutU16le(out, indexed ? img.GetPaletteSize() : 0);
    PutU8(out, indexed ? 24 : 0);
    PutU16le(out, 0);
    PutU16le(out, 0);
    PutU16le(out, w);
    PutU16le(out, h);
    // Indexed pictures store one byte per pixel in memory whatever their depth, so they are
    // written as 8-bit indices.
    PutU8(out, indexed ? 8 : (alpha ? 32 : 24));
    // With alpha the byte is 0x28: top-down, 8 alpha bits.
    PutU8(out, 0x20 | (alpha ? 8 : 0));  // rows top-down
    if (indexed)
        for (std::uint32_t i = 0; i < img.GetPaletteSize(); ++i) {
            const RGBQUAD c = img.GetPaletteColor(static_cast<std::uint8_t>(i));
            PutU8(out, c.rgbBlue); PutU8(out, c.rgbGreen); PutU8(out, c.rgbRed);
        }
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = img.GetRow(y);
        const std::uint8_t* a = img.AlphaGetRow(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            if (indexed) { PutU8(out, s[x]); continue; }
            // Rows are held blue first, which is also the TGA order.
            PutBytes(out, s + x * 3, 3);
            if (alpha) PutU8(out, a[x]);
        }
    }
    return true;
}

}  // namespace

const Codec kTga{CX_FORMAT_TGA, "TGA", nullptr, Decode, Encode, nullptr};

}  // namespace imaging::codec
