#include "codecs/codec.h"

#include <array>

namespace imaging::codec {
namespace {

// The order in which id 0 tries the codecs; camera RAW comes last.
const std::array kProbe{
    &kBmp, &kJpeg, &kIco, &kGif, &kPng, &kTiff, &kMng, &kTga, &kPcx, &kWbmp, &kWmf, &kJp2, &kJpc, &kSka, &kRaw,
};

// Readers reached by their own id only.
const std::array kById{&kPgx, &kPnm, &kRas};

}  // namespace

const Codec* Find(std::uint32_t id) {
    for (const Codec* c : kProbe)
        if (c->id == id) return c;
    for (const Codec* c : kById)
        if (c->id == id) return c;
    return nullptr;
}

std::span<const Codec* const> ProbeOrder() { return kProbe; }

}  // namespace imaging::codec
