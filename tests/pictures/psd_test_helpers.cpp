/*
 * Serialises a Doc field by field into big-endian PSD bytes, each helper appending to the end of
 * the same buffer.
 */
#include "psd_test_helpers.h"

#include <cstring>

namespace psd_test {

void U16(Bytes& b, unsigned v) { b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}); }
void U32(Bytes& b, std::uint32_t v) { U16(b, v >> 16); U16(b, v & 0xFFFF); }
void Text(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }

Bytes Build(const Doc& d) {
    Bytes b;
    Text(b, d.signature.c_str());
    U16(b, 1);
    b.insert(b.end(), 6, 0);
    U16(b, d.channels);
    U32(b, d.height);
    U32(b, d.width);
    U16(b, d.depth);
    U16(b, d.mode);
    // Each length comes from the bytes themselves, so an empty section becomes four zero bytes and
    // nothing else.
    for (const Bytes* section : {&d.colorData, &d.resources, &d.layers}) {
        U32(b, static_cast<std::uint32_t>(section->size()));
        b.insert(b.end(), section->begin(), section->end());
    }
    U16(b, d.compression);
    b.insert(b.end(), d.data.begin(), d.data.end());
    return b;
}

}  // namespace psd_test
