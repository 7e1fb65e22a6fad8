// PGX, the single-component test format of JPEG-2000: "PG ML|LM [+|-] bits
// width height" and raw samples, shown as 8-bit grey.

#include <cctype>

#include "codecs/byte_io.h"
#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Parses the text header of a PGX file by hand and scales its raw samples to 8-bit grey. Decode
// walks the header with the index p, checks depth, size and data length, and only then allocates
// the picture and reads the samples in the byte order the header names. There is no encoder, so
// the codec entry only reads.
bool Sniff(const std::uint8_t* d, std::size_t n) { return n >= 6 && d[0] == 'P' && d[1] == 'G' && d[2] == ' '; }

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    if (!Sniff(data, size)) { error = "not a PGX file"; return false; }
    std::size_t p = 3;
    auto skipSpace = [&] { while (p < size && data[p] == ' ') ++p; };
    skipSpace();
    if (p + 2 > size) { error = kTruncated; return false; }
    const bool bigEndian = data[p] == 'M' && data[p + 1] == 'L';
    if (!bigEndian && !(data[p] == 'L' && data[p + 1] == 'M')) { error = "not a PGX file"; return false; }
    p += 2;
    skipSpace();
    bool isSigned = false;
    if (p < size && (data[p] == '+' || data[p] == '-')) isSigned = data[p++] == '-';
    std::uint32_t v[3] = {0, 0, 0};
    for (std::uint32_t& x : v) {
        skipSpace();
        if (p >= size || !std::isdigit(data[p])) { error = kTruncated; return false; }
        std::uint64_t n = 0;
        while (p < size && std::isdigit(data[p])) {
            n = n * 10 + static_cast<unsigned>(data[p++] - '0');
            // Testing after each digit keeps the 64-bit n from overflowing, however long the
            // number is.
            if (n > 0xFFFFFFFFu) { error = kBadSize; return false; }
        }
        x = static_cast<std::uint32_t>(n);
    }
    const std::uint32_t bits = v[0], w = v[1], h = v[2];
    while (p < size && data[p] != '\n') ++p;
    // Steps over the newline. If there was none, p is now size + 1, which is why p > size is
    // tested before size - p below.
    ++p;
    if (bits == 0 || bits > 32) { error = "invalid sample depth"; return false; }
    if (!SizeOk(w, h)) { error = kBadSize; return false; }
    // Samples fill whole bytes, so 12 bits take two and 20 bits take four.
    const unsigned bytes = bits <= 8 ? 1 : (bits <= 16 ? 2 : 4);
    if (p > size || (size - p) / bytes < std::uint64_t{w} * h) { error = kTruncated; return false; }
    if (!img.AllocPixels(w, h, 8)) { error = AllocError(img); return false; }
    img.SetType(CX_FORMAT_PGX);
    ByteReader in(data, size);
    in.Seek(p);
    // The shift is done in 64 bits so that a depth of 32 works.
    const double maxv = static_cast<double>((std::uint64_t{1} << bits) - 1);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* d = img.GetRow(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t s = bytes == 1 ? in.U8() : bytes == 2 ? (bigEndian ? in.U16be() : in.U16le()) : (bigEndian ? in.U32be() : in.U32le());
            double value = static_cast<double>(s & static_cast<std::uint32_t>(maxv));
            // Moves signed samples up by half the range, wrapping at the top. At 8 bits, 0 becomes
            // 128, while -1 is read as 255, becomes 383 and wraps to 127; -128 ends at 0.
            if (isSigned) value += (maxv + 1) / 2;  // centre signed samples
            if (value > maxv) value -= maxv + 1;
            // Rounds to the nearest level: at 12 bits 2048 gives 127.53, stored as 128.
            d[x] = static_cast<std::uint8_t>(value * 255.0 / maxv + 0.5);
        }
    }
    return true;
}

}  // namespace

const Codec kPgx{CX_FORMAT_PGX, "PGX", Sniff, Decode, nullptr, nullptr};

}  // namespace imaging::codec
