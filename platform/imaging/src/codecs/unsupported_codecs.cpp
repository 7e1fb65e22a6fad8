// Formats with no reader on this system: recognised, then refused with a
// clear text.

#include <cstring>

#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Each length test stands before the byte reads it guards, so input shorter than four bytes gives
// false.
bool SniffWmf(const std::uint8_t* d, std::size_t n) {
    const bool placeable = n >= 4 && d[0] == 0xD7 && d[1] == 0xCD && d[2] == 0xC6 && d[3] == 0x9A;
    const bool plain = n >= 4 && (d[0] == 1 || d[0] == 2) && d[1] == 0 && d[2] == 9 && d[3] == 0;
    // The signature fills bytes 40 to 43, hence the minimum of 44. Byte 2 keeps this form apart
    // from the plain one, which needs 9 there.
    const bool emf = n >= 44 && d[0] == 1 && d[1] == 0 && d[2] == 0 && d[3] == 0 && std::memcmp(d + 40, " EMF", 4) == 0;
    return placeable || plain || emf;
}

bool DecodeWmf(const std::uint8_t*, std::size_t, CxImage&, DecodeExtra&, std::string& error) {
    error = "Windows metafiles (WMF, EMF) cannot be read on this system";
    return false;
}

bool DecodeSka(const std::uint8_t*, std::size_t, CxImage&, DecodeExtra&, std::string& error) {
    error = "SKA pictures cannot be read on this system";
    return false;
}

}  // namespace

const Codec kWmf{CX_FORMAT_WMF, "WMF", SniffWmf, DecodeWmf, nullptr, nullptr};
// With no sniff function given, nothing in this entry can recognise SKA by its content.
const Codec kSka{CX_FORMAT_SKA, "SKA", nullptr, DecodeSka, nullptr, nullptr};

}  // namespace imaging::codec
