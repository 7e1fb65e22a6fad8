// BMP: 1/4/8/16/24/32 bits, RLE4/RLE8, bit-field masks; writes 1/4/8/24 bits,
// and 32 bits when the picture has alpha.

#include <algorithm>
#include <cmath>

#include "codecs/byte_io.h"
#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Values 3 and 6 both mean that channel masks describe the pixels. They differ only after a
// 40-byte header, where 6 makes Decode read a fourth mask, for alpha.
constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

bool Sniff(const std::uint8_t* d, std::size_t n) { return n >= 2 && d[0] == 'B' && d[1] == 'M'; }

// Converts pixels per metre to dots per inch, rounded: 2835 * 0.0254 = 72.009 gives 72. Zero or
// negative values, as in files that state no resolution, give 96.
int DpiFromPpm(std::int32_t ppm) { return ppm > 0 ? static_cast<int>(std::lround(ppm * 0.0254)) : 96; }

// One colour channel of a 16- or 32-bit pixel. MakeMask derives shift and bits from the mask, and
// Get isolates the channel and scales it to 0..255.
struct Mask {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    std::uint8_t Get(std::uint32_t v) const {
        // An absent channel reads as 0; this also keeps maxv from being 0 in the division below.
        if (!mask || !bits) return 0;
        const std::uint32_t x = (v & mask) >> shift;
        // Shifting a 32-bit value by 32 is undefined, so a full-width mask gets its maximum
        // directly.
        const std::uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        // Rounded scaling that maps the channel's maximum to 255: with 5 bits, 16 gives (16 * 255
        // + 15) / 31 = 132 and 31 gives 255. The product needs 64 bits because x may use all 32.
        return static_cast<std::uint8_t>(bits == 8 ? x : (static_cast<std::uint64_t>(x) * 255 + maxv / 2) / maxv);
    }
};

// Finds the lowest set bit, then counts the ones that follow it: 0x7C00 gives shift 10 and 5 bits.
// A zero mask must return early, since the search for a set bit would never end.
Mask MakeMask(std::uint32_t m) {
    Mask r;
    r.mask = m;
    if (!m) return r;
    while (!((m >> r.shift) & 1)) ++r.shift;
    std::uint32_t t = m >> r.shift;
    while (t & 1) { ++r.bits; t >>= 1; }
    return r;
}

// Runs the RLE byte pairs as a small state machine over the position x, y. It returns false only
// when a literal run is cut off; other early ends of the data count as success and keep the rows
// decoded so far.
bool DecodeRle(ByteReader& in, CxImage& img, bool rle4, bool topDown) {
    const std::uint32_t w = img.GetWidth();
    const std::uint32_t h = img.GetHeight();
    std::uint32_t x = 0, y = 0;  // y counts rows in file order
    // Pixels outside the picture are dropped but x still advances, so an overlong run can't write
    // out of bounds or wrap into the next row. File rows run bottom-up unless topDown is set.
    auto put = [&](std::uint8_t idx) {
        if (x < w && y < h) img.SetIndex(x, topDown ? y : h - 1 - y, idx);
        ++x;
    };
    while (in.left() >= 2) {
        const std::uint8_t count = in.U8();
        const std::uint8_t value = in.U8();
        // A nonzero count repeats the value. In RLE4 the two nibbles alternate, high one first:
        // count 5 with value 0x12 gives 1, 2, 1, 2, 1. A zero count makes the value an escape: 0
        // ends the row, 1 ends the picture, 2 moves the position, and 3 or more starts a literal
        // run.
        if (count) {
            for (unsigned i = 0; i < count; ++i)
                put(rle4 ? static_cast<std::uint8_t>((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            // The move is relative, right and then towards later file rows; the pixels jumped over
            // aren't written.
            x += in.U8();
            y += in.U8();
        } else {
            const unsigned n = value;
            // Two RLE4 pixels share a byte, rounded up: 5 pixels take 3 bytes.
            const unsigned bytes = rle4 ? (n + 1) / 2 : n;
            const std::uint8_t* p = in.Take(bytes);
            if (!p) return false;
            for (unsigned i = 0; i < n; ++i)
                put(rle4 ? static_cast<std::uint8_t>((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4)) : p[i]);
            // Literal runs are padded to an even byte count, so 3 data bytes are followed by one
            // filler byte. Without this skip the next pair would be read out of step.
            if (bytes & 1) in.Skip(1);
        }
        if (y >= h) return true;
    }
    return true;  // a missing end marker leaves the rest black
}

// Validates the headers before allocating, then loads the palette and converts the rows. On
// failure it sets error and returns false; a failure in the RLE data comes after img has been
// allocated and partly filled.
bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    ByteReader in(data, size);
    // 26 bytes are the 14-byte file header plus the smallest accepted info header, 12 bytes.
    if (!Sniff(data, size) || size < 26) { error = kTruncated; return false; }
    in.Skip(10);
    const std::uint32_t offBits = in.U32le();
    const std::uint32_t hdrSize = in.U32le();
    // 64 bits let the height be negated below even when it is the lowest 32-bit value.
    std::int64_t width, height;
    std::uint32_t bpp, compression = kBiRgb, colorsUsed = 0;
    std::int32_t xppm = 0, yppm = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::size_t paletteEntry = 4;
    // The short header has 16-bit dimensions, no compression field and 3-byte palette entries.
    if (hdrSize == 12) {
        width = in.U16le();
        height = static_cast<std::int16_t>(in.U16le());
        in.U16le();
        bpp = in.U16le();
        paletteEntry = 3;
    } else if (hdrSize >= 40 && hdrSize <= 1024) {
        width = in.I32le();
        height = in.I32le();
        in.U16le();
        bpp = in.U16le();
        compression = in.U32le();
        in.U32le();
        xppm = in.I32le();
        yppm = in.I32le();
        colorsUsed = in.U32le();
        in.U32le();
        // Longer headers hold the masks themselves. They are read whatever the compression is, but
        // used only for the bit-field kinds.
        if (hdrSize >= 52) { masks[0] = in.U32le(); masks[1] = in.U32le(); masks[2] = in.U32le(); }
        if (hdrSize >= 56) masks[3] = in.U32le();
    } else {
        error = "unsupported header";
        return false;
    }
    // The reader's failure flag is sticky, so one test covers all the header reads above.
    if (!in.ok()) { error = kTruncated; return false; }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || !SizeOk(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        error = kBadSize;
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) { error = "unsupported depth"; return false; }
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (hdrSize == 40) {  // masks follow the 40-byte header
            in.Seek(14 + 40);
            masks[0] = in.U32le(); masks[1] = in.U32le(); masks[2] = in.U32le();
            if (compression == kBiAlphaBitfields) masks[3] = in.U32le();
        }
        if (bpp != 16 && bpp != 32) { error = "unsupported compression"; return false; }
    } else if (compression == kBiRle8) {
        if (bpp != 8) { error = "unsupported compression"; return false; }
    } else if (compression == kBiRle4) {
        if (bpp != 4) { error = "unsupported compression"; return false; }
    } else if (compression != kBiRgb) {
        error = "unsupported compression";
        return false;
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, which gives 16 bytes, not 15.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * bpp + 31) / 32) * 4;
    const bool rle = compression == kBiRle4 || compression == kBiRle8;
    // The last row is counted without its padding, so files that omit those final bytes are
    // accepted. RLE data has no size known in advance and skips this test.
    const std::uint64_t need = offBits + stride * (h - 1) + (static_cast<std::uint64_t>(w) * bpp + 7) / 8;
    if (offBits >= size || (!rle && need > size)) {
        error = kTruncated;
        return false;
    }
    const bool indexed = bpp <= 8;
    // Depths above 8 bits all become 24-bit colour, with any alpha kept separately.
    if (!img.AllocPixels(w, h, indexed ? bpp : 24)) { error = AllocError(img); return false; }
    img.SetType(CX_FORMAT_BMP);
    img.SetXDPI(DpiFromPpm(xppm));
    img.SetYDPI(DpiFromPpm(yppm));
    if (indexed) {
        // A count of 0 means the full palette, and larger counts are capped at what the depth can
        // index.
        std::uint32_t n = colorsUsed ? std::min<std::uint32_t>(colorsUsed, 1u << bpp) : (1u << bpp);
        in.Seek(14 + hdrSize);
        std::vector<RGBQUAD> pal(1u << bpp);
        // Stops where the pixel data begins, so a short palette never takes pixels for colours;
        // the remaining entries stay black.
        for (std::uint32_t i = 0; i < n && in.pos() + paletteEntry <= offBits; ++i) {
            const std::uint8_t* p = in.Take(paletteEntry);
            if (!p) break;
            pal[i] = RGBQUAD{p[0], p[1], p[2], 0};
        }
        img.SetPalette(pal.data(), static_cast<std::uint32_t>(pal.size()));
    }
    in.Seek(offBits);
    if (rle) {
        if (!DecodeRle(in, img, compression == kBiRle4, topDown)) { error = kTruncated; return false; }
        return true;
    }
    Mask mr, mg, mb, ma;
    const bool fields = compression == kBiBitfields || compression == kBiAlphaBitfields;
    if (bpp == 16) {
        // Without bit fields, 16-bit pixels are 5-5-5 with no alpha.
        mr = MakeMask(fields ? masks[0] : 0x7C00);
        mg = MakeMask(fields ? masks[1] : 0x03E0);
        mb = MakeMask(fields ? masks[2] : 0x001F);
        ma = MakeMask(fields ? masks[3] : 0);
    } else if (bpp == 32) {
        mr = MakeMask(fields ? masks[0] : 0x00FF0000);
        mg = MakeMask(fields ? masks[1] : 0x0000FF00);
        mb = MakeMask(fields ? masks[2] : 0x000000FF);
        ma = MakeMask(fields ? masks[3] : 0xFF000000);
    }
    bool anyAlpha = false;
    if (ma.mask) img.AlphaCreate();
    for (std::uint32_t fy = 0; fy < h; ++fy) {
        const std::uint32_t y = topDown ? fy : h - 1 - fy;
        const std::uint64_t rowOff = offBits + stride * fy;
        // Only the last row can come up short, by its missing padding; byteAt returns 0 beyond
        // avail.
        const std::size_t avail = rowOff < size ? static_cast<std::size_t>(std::min<std::uint64_t>(stride, size - rowOff)) : 0;
        const std::uint8_t* row = data + (avail ? rowOff : 0);
        std::uint8_t* dst = img.GetRow(y);
        std::uint8_t* alpha = img.AlphaGetRow(y);
        auto byteAt = [&](std::size_t i) -> std::uint8_t { return i < avail ? row[i] : 0; };
        for (std::uint32_t x = 0; x < w; ++x) {
            switch (bpp) {
                case 1: dst[x] = (byteAt(x / 8) >> (7 - (x % 8))) & 1; break;
                case 4: dst[x] = (x & 1) ? (byteAt(x / 2) & 0x0F) : (byteAt(x / 2) >> 4); break;
                case 8: dst[x] = byteAt(x); break;
                case 24:
                    dst[x * 3] = byteAt(x * 3);
                    dst[x * 3 + 1] = byteAt(x * 3 + 1);
                    dst[x * 3 + 2] = byteAt(x * 3 + 2);
                    break;
                default: {
                    const std::uint32_t v = bpp == 16
                                                ? std::uint32_t{byteAt(x * 2)} | (std::uint32_t{byteAt(x * 2 + 1)} << 8)
                                                : std::uint32_t{byteAt(x * 4)} | (std::uint32_t{byteAt(x * 4 + 1)} << 8) |
                                                      (std::uint32_t{byteAt(x * 4 + 2)} << 16) | (std::uint32_t{byteAt(x * 4 + 3)} << 24);
                    dst[x * 3] = mb.Get(v);
                    dst[x * 3 + 1] = mg.Get(v);
                    dst[x * 3 + 2] = mr.Get(v);
                    if (alpha) {
                        alpha[x] = ma.Get(v);
                        // Tracked for the check after the loop, which drops an all-zero alpha only
                        // for plain uncompressed files. Bit-field files keep theirs.
                        anyAlpha = anyAlpha || alpha[x] != 0;
                    }
                }
            }
        }
        if (indexed) {
            const std::uint8_t maxIndex = static_cast<std::uint8_t>((1u << bpp) - 1);
            for (std::uint32_t x = 0; x < w; ++x) dst[x] = std::min(dst[x], maxIndex);
        }
    }
    // 32-bit files written without alpha leave the byte 0: treat them as opaque.
    if (img.AlphaIsValid() && (!anyAlpha && compression == kBiRgb)) img.AlphaDelete();
    if (img.AlphaIsValid()) img.AlphaStrip();
    return true;
}

// Writes an uncompressed, bottom-up file with a 40-byte header. Alpha is written only for pictures
// without a palette.
bool Encode(const CxImage& img, std::vector<std::uint8_t>& out, std::string&) {
    const std::uint32_t w = img.GetWidth(), h = img.GetHeight();
    const bool alpha = img.AlphaIsValid() && !img.IsIndexed();
    const std::uint32_t bpp = img.IsIndexed() ? img.GetBpp() : (alpha ? 32 : 24);
    const std::uint32_t stride = ((w * bpp + 31) / 32) * 4;
    const std::uint32_t palCount = img.IsIndexed() ? (1u << bpp) : 0;
    // Pixels follow the headers and a full palette: 14 + 40 + 256 * 4 = 1078 at 8 bits.
    const std::uint32_t offBits = 14 + 40 + palCount * 4;
    const std::uint64_t fileSize = offBits + std::uint64_t{stride} * h;
    out.reserve(static_cast<std::size_t>(fileSize));
    PutU8(out, 'B'); PutU8(out, 'M');
    PutU32le(out, static_cast<std::uint32_t>(fileSize));
    PutU32le(out, 0);
    PutU32le(out, offBits);
    PutU32le(out, 40);
    PutU32le(out, w);
    PutU32le(out, h);
    PutU16le(out, 1);
    PutU16le(out, bpp);
    PutU32le(out, kBiRgb);
    PutU32le(out, stride * h);
    // The inverse of DpiFromPpm: 96 dpi gives 3780 pixels per metre.
    PutU32le(out, static_cast<std::uint32_t>(std::lround(img.GetXDPI() / 0.0254)));
    PutU32le(out, static_cast<std::uint32_t>(std::lround(img.GetYDPI() / 0.0254)));
    PutU32le(out, palCount);
    PutU32le(out, 0);
    for (std::uint32_t i = 0; i < palCount; ++i) {
        const RGBQUAD c = img.GetPaletteColor(static_cast<std::uint8_t>(i));
        PutU8(out, c.rgbBlue); PutU8(out, c.rgbGreen); PutU8(out, c.rgbRed); PutU8(out, 0);
    }
    std::vector<std::uint8_t> row(stride);
    for (std::uint32_t fy = 0; fy < h; ++fy) {
        const std::uint32_t y = h - 1 - fy;
        const std::uint8_t* src = img.GetRow(y);
        const std::uint8_t* a = img.AlphaGetRow(y);
        // The 1- and 4-bit cases OR into the row, so the previous row's bits must be cleared; this
        // also zeroes the padding.
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t x = 0; x < w; ++x) {
            switch (bpp) {
                // The leftmost pixel goes into the highest bit, matching the shift in Decode.
                case 1: row[x / 8] |= static_cast<std::uint8_t>((src[x] & 1) << (7 - x % 8)); break;
                case 4: row[x / 2] |= static_cast<std::uint8_t>((x & 1) ? (src[x] & 0x0F) : (src[x] << 4)); break;
                case 8: row[x] = src[x]; break;
                case 24: std::copy_n(src + x * 3, 3, row.begin() + x * 3); break;
                default:
                    std::copy_n(src + x * 3, 3, row.begin() + x * 4);
                    row[x * 4 + 3] = a ? a[x] : 255;
            }
        }
        PutBytes(out, row.data(), row.size());
    }
    return true;
}

}  // namespace

const Codec kBmp{CX_FORMAT_BMP, "BMP", Sniff, Decode, Encode, nullptr};

}  // namespace imaging::codec
