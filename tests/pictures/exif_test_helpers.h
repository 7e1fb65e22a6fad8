#pragma once
// Byte builders for the EXIF tests: TIFF structures in either byte order,
// JPEG segments and HEIF boxes.

#include <cstdint>
#include <string>
#include <vector>

namespace exif_test {

using Bytes = std::vector<std::uint8_t>;

/// One IFD entry; `data` holds the value bytes already in the block's order
/// (at most 4 go inline, longer values are placed after the IFDs).
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    Bytes data;
};

/// Value bytes of 16- and 32-bit numbers in the given order.
Bytes Short(unsigned v, bool bigEndian);
Bytes Long(std::uint32_t v, bool bigEndian);
Bytes Rational(std::uint32_t num, std::uint32_t den, bool bigEndian);
Bytes Ascii(const std::string& s);

/// "Exif" 0 0 + a TIFF structure with IFD0 and, when given, IFD1 (with the
/// thumbnail's offset and length entries added when `thumbnail` is not empty).
Bytes ExifBlock(bool bigEndian, const std::vector<Entry>& ifd0, std::vector<Entry> ifd1 = {},
                const Bytes& thumbnail = {});

/// A JPEG segment: FF, marker, length, payload.
Bytes Segment(std::uint8_t marker, const Bytes& payload);
/// FF D8, the segments, then start-of-scan and end-of-image.
Bytes Jpeg(const std::vector<Bytes>& segments);

/// An ISO base media box (`full` adds version and flags).
Bytes Box(const char* type, const Bytes& payload, int fullVersion = -1);

/// A HEIF file: ftyp, meta (iinf, iloc), then mdat holding `item` (an EXIF
/// item: 4-byte TIFF offset, then the TIFF structure). `ilocVersion` 0..2,
/// `infeVersion` 2 or 3, `method` the construction method.
Bytes Heif(const Bytes& item, int ilocVersion, int infeVersion, int method = 0, int iinfVersion = 0);

void Append(Bytes& to, const Bytes& more);

}  // namespace exif_test
