/*
 * Builds the binary test data from the inside out: numbers become byte strings, these become IFD
 * entries, segments or boxes, and those become whole EXIF blocks, JPEG data or HEIF files. The
 * functions hold no state and return new vectors, except Append, which extends its first argument.
 * EXIF numbers follow the byte order the caller picks, whereas JPEG and HEIF lengths are
 * big-endian throughout. Offsets are worked out from part sizes before the bytes are written, so a
 * change in a layout has to be matched in the size calculation next to it.
 */
#include "exif_test_helpers.h"

namespace exif_test {

// GCC 12 at -O3 claims the inlined insert copies past a 6-byte vector's end
// (-Warray-bounds, -Wstringop-overread); it does not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
// The two arguments must be different vectors, since insert may not take its source range from the
// vector it is growing.
void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Keeps the low 16 bits. 0x0112 becomes 01 12 in big-endian and 12 01 in little-endian order.
Bytes Short(unsigned v, bool be) {
    return be ? Bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}
              : Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// Both halves are already in the right order inside, so only their sequence differs: 300 gives 00
// 00 01 2C or 2C 01 00 00.
Bytes Long(std::uint32_t v, bool be) {
    Bytes hi = Short(v >> 16, be), lo = Short(v & 0xFFFF, be);
    if (be) {
        Append(hi, lo);
        return hi;
    }
    Append(lo, hi);
    return lo;
}

Bytes Rational(std::uint32_t num, std::uint32_t den, bool be) {
    Bytes b = Long(num, be);
    Append(b, Long(den, be));
    return b;
}

// The closing zero is part of an EXIF text and of its count, which is why "Make" goes with a count
// of 5.
Bytes Ascii(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

Bytes ExifBlock(bool be, const std::vector<Entry>& ifd0, std::vector<Entry> ifd1, const Bytes& thumbnail) {
    Bytes tiff = be ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    Append(tiff, Short(42, be));
    Append(tiff, Long(8, be));
    // An IFD is a two-byte count, twelve bytes for an entry and a four-byte link to the next IFD,
    // so one entry makes 18 bytes.
    const std::size_t ifd0Size = 2 + ifd0.size() * 12 + 4;
    if (!thumbnail.empty()) {
        // Both entries have to be in the list before the size of IFD1 is taken. They go behind the
        // caller's entries, and nothing sorts the list afterwards.
        ifd1.push_back({0x0201, 4, 1, Long(0, be)});  // offset patched below
        ifd1.push_back({0x0202, 4, 1, Long(static_cast<std::uint32_t>(thumbnail.size()), be)});
    }
    const std::size_t ifd1Size = ifd1.empty() ? 0 : 2 + ifd1.size() * 12 + 4;
    std::size_t extra = 8 + ifd0Size + ifd1Size;
    Bytes values;
    // Works through references, so it uses the values of extra and values at the moment of the
    // call. Entries are written in the order given.
    auto writeIfd = [&](const std::vector<Entry>& entries, std::uint32_t next) {
        Append(tiff, Short(static_cast<unsigned>(entries.size()), be));
        for (const Entry& e : entries) {
            Append(tiff, Short(e.tag, be));
            Append(tiff, Short(e.type, be));
            Append(tiff, Long(e.count, be));
            // Short data sits at the front of the field with zeros behind it in both byte orders:
            // a big-endian SHORT 6 becomes 00 06 00 00.
            if (e.data.size() <= 4) {
                Bytes v = e.data;
                v.resize(4, 0);
                Append(tiff, v);
            } else {
                // Offsets count from the TIFF header. In a block of four IFD0 entries and nothing
                // else, the first long value goes to 8 + 54 = 62, and a second after eight bytes
                // to 70.
                Append(tiff, Long(static_cast<std::uint32_t>(extra + values.size()), be));
                Append(values, e.data);
            }
        }
        Append(tiff, Long(next, be));
    };
    writeIfd(ifd0, ifd1.empty() ? 0 : static_cast<std::uint32_t>(8 + ifd0Size));
    if (!ifd1.empty()) {
        // The thumbnail follows IFD1 directly. With one entry in IFD0 and three in IFD1 it starts
        // at 8 + 18 + 42 = 68.
        const std::size_t thumbAt = extra;
        for (Entry& e : ifd1)
            if (e.tag == 0x0201 && !thumbnail.empty()) e.data = Long(static_cast<std::uint32_t>(thumbAt), be);
        extra += thumbnail.size();
        writeIfd(ifd1, 0);
        Append(tiff, thumbnail);
    }
    Append(tiff, values);
    Bytes block{'E', 'x', 'i', 'f', 0, 0};
    Append(block, tiff);
    return block;
}

// The length covers itself and the payload, and is big-endian even around a little-endian EXIF
// block. It has 16 bits, so the payload may have 65,533 bytes at most.
Bytes Segment(std::uint8_t marker, const Bytes& payload) {
    Bytes b{0xFF, marker};
    Append(b, Short(static_cast<unsigned>(payload.size() + 2), true));
    Append(b, payload);
    return b;
}

Bytes Jpeg(const std::vector<Bytes>& segments) {
    Bytes b{0xFF, 0xD8};
    for (const Bytes& s : segments) Append(b, s);
    Append(b, Segment(0xDA, {1, 1, 0, 0, 63, 0}));
    Append(b, {0x12, 0x34, 0xFF, 0xD9});
    return b;
}

// The size field counts the whole box: eight bytes of size and type, four more for version and
// flags when there is a version, then the payload. The type must have four characters.
Bytes Box(const char* type, const Bytes& payload, int fullVersion) {
    Bytes b = Long(static_cast<std::uint32_t>(8 + payload.size() + (fullVersion >= 0 ? 4 : 0)), true);
    b.insert(b.end(), type, type + 4);
    if (fullVersion >= 0) Append(b, {static_cast<std::uint8_t>(fullVersion), 0, 0, 0});
    Append(b, payload);
    return b;
}

Bytes Heif(const Bytes& item, int ilocVersion, int infeVersion, int method, int iinfVersion) {
    const Bytes ftyp = Box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
    // A picture item (id 1) and the EXIF item (id 2).
    Bytes entries;
    for (int id : {1, 2}) {
        // Version 3 of infe widens the item id from 16 to 32 bits.
        Bytes infe = infeVersion == 3 ? Long(static_cast<std::uint32_t>(id), true) : Short(static_cast<unsigned>(id), true);
        Append(infe, Short(0, true));
        const char* type = id == 1 ? "hvc1" : "Exif";
        infe.insert(infe.end(), type, type + 4);
        infe.push_back(0);
        Append(entries, Box("infe", infe, infeVersion));
    }
    Bytes iinfPayload = iinfVersion == 0 ? Short(2, true) : Long(2, true);
    Append(iinfPayload, entries);
    const Bytes iinf = Box("iinf", iinfPayload, iinfVersion);

    // iloc with 4-byte offsets and lengths, a 4-byte base offset of 0;
    // the extent offset is patched once the layout is known.
    auto iloc = [&](std::uint32_t exifOffset) {
        Bytes p{0x44, static_cast<std::uint8_t>(ilocVersion == 0 ? 0x40 : 0x40)};
        Append(p, ilocVersion == 2 ? Long(2, true) : Short(2, true));
        for (int id : {1, 2}) {
            Append(p, ilocVersion == 2 ? Long(static_cast<std::uint32_t>(id), true) : Short(static_cast<unsigned>(id), true));
            // Version 0 of iloc has no such field, so `method` has no effect there.
            if (ilocVersion >= 1) Append(p, Short(id == 2 ? static_cast<unsigned>(method) : 0, true));
            Append(p, Short(0, true));   // data reference
            Append(p, Long(0, true));    // base offset
            Append(p, Short(1, true));   // one extent
            Append(p, Long(id == 2 ? exifOffset : 0, true));
            Append(p, Long(id == 2 ? static_cast<std::uint32_t>(item.size()) : 0, true));
        }
        return Box("iloc", p, ilocVersion);
    };
    Bytes metaPayload = Box("hdlr", {0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
    Append(metaPayload, iinf);
    const std::size_t ilocAt = metaPayload.size();
    // A first iloc with offset 0 gives the box its final size, as the offset takes four bytes
    // whatever its value.
    Append(metaPayload, iloc(0));
    const std::size_t metaSize = 12 + metaPayload.size();
    // The item begins after ftyp, the whole meta box and the eight-byte header of mdat. The 12 in
    // metaSize is the header of meta with its version and flags.
    const auto exifOffset = static_cast<std::uint32_t>(ftyp.size() + metaSize + 8);
    const Bytes patched = iloc(exifOffset);
    std::copy(patched.begin(), patched.end(), metaPayload.begin() + static_cast<std::ptrdiff_t>(ilocAt));
    Bytes file = ftyp;
    Append(file, Box("meta", metaPayload, 0));
    Append(file, Box("mdat", item));
    return file;
}

}  // namespace exif_test
