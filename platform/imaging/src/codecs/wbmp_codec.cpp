// WBMP type 0: one bit per pixel, 1 = white.

#include "codecs/byte_io.h"
#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Each byte adds seven bits, highest first, and a set top bit means another follows: 0x81 0x00
// gives 1, then 1 << 7 = 128. A fifth byte that still asks for more is refused.
bool ReadVarInt(ByteReader& in, std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t b = in.U8();
        if (!in.ok()) return false;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    ByteReader in(data, size);
    std::uint32_t type = 1, w = 0, h = 0;
    if (!ReadVarInt(in, type) || type != 0 || in.U8() != 0 || !ReadVarInt(in, w) || !ReadVarInt(in, h)) {
        error = "not a WBMP file";
        return false;
    }
    if (!SizeOk(w, h)) { error = kBadSize; return false; }
    const std::size_t stride = (w + 7) / 8;
    // Checked before allocating, so every Take in the row loop has its bytes.
    if (in.left() < stride * h) { error = kTruncated; return false; }
    if (!img.AllocPixels(w, h, 1)) { error = AllocError(img); return false; }
    img.SetType(CX_FORMAT_WBMP);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = in.Take(stride);
        std::uint8_t* d = img.GetRow(y);
        // The leftmost pixel is the top bit: x = 10 reads row[1] shifted right by 5.
        for (std::uint32_t x = 0; x < w; ++x) d[x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
    return true;
}

}  // namespace

const Codec kWbmp{CX_FORMAT_WBMP, "WBMP", nullptr, Decode, nullptr, nullptr};

}  // namespace imaging::codec
