// Sun raster: 1, 8, 24 and 32 bits, plain or run-length encoded, with or
// without a colour map.

#include <algorithm>

#include "codecs/byte_io.h"
#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Decodes Sun raster files into a picture; there is no encoder. Decode reads the big-endian
// header, takes the colour map, and expands or copies the pixel data into one raw buffer that
// keeps the file's padded rows. The palette is set next, and each row is then converted from that
// buffer, so the conversion does not care whether the data was compressed.
bool Sniff(const std::uint8_t* d, std::size_t n) { return n >= 4 && d[0] == 0x59 && d[1] == 0xA6 && d[2] == 0x6A && d[3] == 0x95; }

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    if (!Sniff(data, size)) { error = "not a Sun raster file"; return false; }
    ByteReader in(data, size);
    in.Skip(4);
    const std::uint32_t w = in.U32be(), h = in.U32be(), depth = in.U32be();
    // The data length field is passed over; the size is computed from the dimensions instead.
    in.U32be();
    const std::uint32_t type = in.U32be(), mapType = in.U32be(), mapLength = in.U32be();
    if (!in.ok()) { error = kTruncated; return false; }
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) { error = "unsupported depth"; return false; }
    if (type > 3 || mapType > 1) { error = "unsupported type"; return false; }
    if (!SizeOk(w, h)) { error = kBadSize; return false; }
    // Taken even when mapType is 0, because the pixels start after mapLength bytes either way.
    const std::uint8_t* map = in.Take(mapLength);
    if (!map) { error = kTruncated; return false; }
    // Rows are padded to 16 bits: 3 pixels at 24 bits are 9 bytes, stored as 10.
    const std::uint64_t stride = ((std::uint64_t{w} * depth + 15) / 16) * 2;
    const std::uint64_t need = stride * h;
    const bool rle = type == 2;
    // Three bytes expand to at most 256, so a factor of 128 never refuses a complete run-length
    // file, yet it bounds the allocation below.
    if ((!rle && in.left() < need) || (rle && in.left() * 128 < need)) { error = kTruncated; return false; }
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(need));
    if (rle) {
        std::size_t k = 0;
        while (k < raw.size()) {
            const std::uint8_t b = in.U8();
            if (!in.ok()) { error = kTruncated; return false; }
            // 0x80 is the escape byte. 80 00 stands for one literal 0x80, and 80 04 FF for five
            // bytes of FF, since the count is one less than the run. Runs may cross row ends, and
            // the last one is cut at the buffer's end.
            if (b != 0x80) { raw[k++] = b; continue; }
            const std::uint8_t n = in.U8();
            if (n == 0) { raw[k++] = 0x80; continue; }
            const std::uint8_t v = in.U8();
            if (!in.ok()) { error = kTruncated; return false; }
            for (unsigned i = 0; i <= n && k < raw.size(); ++i) raw[k++] = v;
        }
    } else {
        std::copy_n(in.Take(raw.size()), raw.size(), raw.begin());
    }
    const bool indexed = depth <= 8;
    if (!img.AllocPixels(w, h, indexed ? depth : 24)) { error = AllocError(img); return false; }
    img.SetType(CX_FORMAT_RAS);
    if (indexed) {
        const std::uint32_t n = 1u << depth;
        std::vector<RGBQUAD> pal(n);
        const std::uint32_t entries = mapType == 1 ? mapLength / 3 : 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (i < entries) {
                // The map is stored as planes: all reds, then all greens, then all blues.
                pal[i] = RGBQUAD{map[2 * entries + i], map[entries + i], map[i], 0};
            } else {
                // Entries without a map colour fall back to a grey ramp.
                auto v = static_cast<std::uint8_t>(depth == 1 ? (i ? 0 : 255) : i);  // 1-bit: 1 = black
                pal[i] = RGBQUAD{v, v, v, 0};
            }
        }
        img.SetPalette(pal.data(), n);
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = &raw[static_cast<std::size_t>(stride * y)];
        std::uint8_t* d = img.GetRow(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            if (depth == 1) { d[x] = (s[x / 8] >> (7 - x % 8)) & 1; continue; }
            if (depth == 8) { d[x] = s[x]; continue; }
            // 32-bit pixels carry an unused byte in front of the colour.
            const std::uint8_t* p = s + x * (depth / 8) + (depth == 32 ? 1 : 0);
            // Type 3 stores red first; the other types already have the picture's blue-first
            // order.
            if (type == 3) { d[x * 3] = p[2]; d[x * 3 + 1] = p[1]; d[x * 3 + 2] = p[0]; }
            else { d[x * 3] = p[0]; d[x * 3 + 1] = p[1]; d[x * 3 + 2] = p[2]; }
        }
    }
    return true;
}

}  // namespace

const Codec kRas{CX_FORMAT_RAS, "RAS", Sniff, Decode, nullptr, nullptr};

}  // namespace imaging::codec
