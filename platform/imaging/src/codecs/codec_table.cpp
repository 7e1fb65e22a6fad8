#include "codecs/codec.h"

#include <array>

namespace imaging::codec {
namespace {

// The order in which id 0 tries the codecs.
const std::array kProbe{
    &kBmp, &kJpeg, &kGif, &kPng, &kTiff,
};

}  // namespace

const Codec* Find(std::uint32_t id) {
    for (const Codec* c : kProbe)
        if (c->id == id) return c;
    return nullptr;
}

std::span<const Codec* const> ProbeOrder() { return kProbe; }

}  // namespace imaging::codec
