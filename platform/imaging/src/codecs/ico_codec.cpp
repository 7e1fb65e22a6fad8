// ICO and CUR: each entry is a DIB with an AND mask, or a PNG. The frame
// setting picks the entry; the AND mask becomes alpha.

#include <cstring>

#include "codecs/byte_io.h"
#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Accepts type 1 (icon) and type 2 (cursor) with a count other than zero. The signature is weak,
// mostly zero bytes, so Decode still checks the directory.
bool Sniff(const std::uint8_t* d, std::size_t n) {
    return n >= 6 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 && (d[4] | d[5]) != 0;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra& extra, std::string& error) {
    if (!Sniff(data, size)) { error = "not an icon file"; return false; }
    ByteReader in(data, size);
    in.Skip(4);
    const unsigned count = in.U16le();
    // The directory has 16 bytes per entry: 3 icons need 48 bytes after the 6-byte header.
    if (!in.Has(std::size_t{count} * 16)) { error = kTruncated; return false; }
    const int want = img.GetFrame();
    if (want >= static_cast<int>(count)) { error = "no such icon"; return false; }
    in.Skip(static_cast<std::size_t>(want) * 16);
    // Skips the entry's size and colour fields, as the picture's own header is used instead. For
    // entry 2 the reader now stands at 6 + 32 + 8 = 46, where byte count and offset follow.
    in.Skip(8);
    const std::uint32_t bytes = in.U32le();
    const std::uint32_t offset = in.U32le();
    // The offset is tested first, so size - offset cannot wrap around.
    if (offset >= size || bytes > size - offset || bytes < 16) { error = kTruncated; return false; }
    const std::uint8_t* entry = data + offset;
    CxImage pic;
    if (kPng.sniff(entry, bytes)) {
        if (!kPng.decode(entry, bytes, pic, extra, error)) return false;
    } else {
        ByteReader dib(entry, bytes);
        const std::uint32_t hdr = dib.U32le();
        const std::int32_t w = dib.I32le();
        const std::int32_t h2 = dib.I32le();
        dib.U16le();
        const unsigned bpp = dib.U16le();
        const std::uint32_t compression = dib.U32le();
        dib.Skip(12);
        std::uint32_t used = dib.U32le();
        if (!dib.ok() || hdr < 40 || hdr > bytes || w <= 0 || h2 <= 1 || compression != 0) { error = "unsupported icon entry"; return false; }
        // The stored height counts the colour rows and the mask rows together: 64 means a picture
        // 32 high.
        const std::int32_t h = h2 / 2;
        if (!SizeOk(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) { error = kBadSize; return false; }
        if (bpp <= 8 && used == 0) used = 1u << bpp;
        const std::uint32_t paletteBytes = bpp <= 8 ? used * 4 : 0;
        // Rows are padded to 4 bytes. A width of 17 at 4 bits takes 12 bytes, and its 1-bit mask
        // row takes 4.
        const std::uint64_t xorStride = ((static_cast<std::uint64_t>(w) * bpp + 31) / 32) * 4;
        const std::uint64_t andStride = ((static_cast<std::uint64_t>(w) + 31) / 32) * 4;
        const std::uint64_t xorOff = hdr + std::uint64_t{paletteBytes};
        const std::uint64_t andOff = xorOff + xorStride * static_cast<std::uint64_t>(h);
        if (xorOff + xorStride * static_cast<std::uint64_t>(h) > bytes) { error = kTruncated; return false; }
        // Build a BMP file around the colour part and let the BMP reader decode it.
        std::vector<std::uint8_t> bmp;
        PutU8(bmp, 'B'); PutU8(bmp, 'M');
        PutU32le(bmp, static_cast<std::uint32_t>(14 + andOff));
        PutU32le(bmp, 0);
        PutU32le(bmp, static_cast<std::uint32_t>(14 + xorOff));
        PutBytes(bmp, entry, hdr);
        // Overwrites the height field, 8 bytes into the header behind the 14-byte file header,
        // with the halved value. Otherwise the BMP reader would expect the mask rows as colour.
        for (int i = 0; i < 4; ++i) bmp[14 + 8 + i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(h) >> (8 * i)) & 0xFF);
        PutBytes(bmp, entry + hdr, static_cast<std::size_t>(andOff - hdr));
        if (!kBmp.decode(bmp.data(), bmp.size(), pic, extra, error)) return false;
        // The mask is optional: an entry that ends before it stays opaque. A 32-bit picture with
        // valid alpha of its own ignores it.
        if (andOff + andStride * static_cast<std::uint64_t>(h) <= bytes && !(bpp == 32 && pic.AlphaIsValid())) {
            pic.AlphaCreate();
            bool any = false;
            for (std::int32_t fy = 0; fy < h; ++fy) {
                const std::uint8_t* row = entry + andOff + andStride * static_cast<std::uint64_t>(fy);
                // Mask rows are stored bottom up, so for a height of 32 row 0 belongs to y = 31.
                // The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
                const auto y = static_cast<std::uint32_t>(h - 1 - fy);
                for (std::int32_t x = 0; x < w; ++x)
                    if ((row[x / 8] >> (7 - x % 8)) & 1) {
                        pic.AlphaSet(static_cast<std::uint32_t>(x), y, 0);
                        any = true;
                    }
            }
            // A mask that clears no pixel carries no information, so the plane is dropped.
            if (!any) pic.AlphaDelete();
        }
    }
    // Read before Transfer replaces the contents of img, then set again.
    const int frame = img.GetFrame();
    img.Transfer(pic);
    img.SetFrame(frame);
    img.SetNumFrames(static_cast<std::int32_t>(count));
    img.SetType(CX_FORMAT_ICO);
    return true;
}

}  // namespace

const Codec kIco{CX_FORMAT_ICO, "ICO", Sniff, Decode, nullptr, nullptr};

}  // namespace imaging::codec
