#pragma once
// The codec table: one entry per file format, each in a file of its own.
// A decoder reads a whole file held in memory into `img` (a fresh picture
// whose frame, JPEG scale and frame-retrieval settings are already set) and
// checks every size against the bytes it has before it allocates.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform_imaging/cx_image.h"

namespace imaging::codec {

/// What a decoder reports besides the picture.
struct DecodeExtra {
    int exifOrientation = 0;  ///< JPEG: 1..8, or 0 when none/invalid
};

using SniffFn = bool (*)(const std::uint8_t* data, std::size_t size);
using DecodeFn = bool (*)(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra& extra,
                          std::string& error);
using EncodeFn = bool (*)(const CxImage& img, std::vector<std::uint8_t>& out, std::string& error);
using EncodeMultiFn = bool (*)(CxImage* const* images, int count, std::vector<std::uint8_t>& out,
                               std::string& error);

struct Codec {
    std::uint32_t id;
    const char* name;
    SniffFn sniff;            ///< magic bytes; null when the format has none
    DecodeFn decode;          ///< null when not readable
    EncodeFn encode;          ///< null when not writable
    EncodeMultiFn encodeMulti;  ///< null when the format holds one picture
};

/// The codec for a type id, or null.
const Codec* Find(std::uint32_t id);
/// Codecs in the order id 0 tries them.
std::span<const Codec* const> ProbeOrder();

// One declaration per codec file.
extern const Codec kBmp;
extern const Codec kJpeg;
extern const Codec kIco;
extern const Codec kGif;
extern const Codec kPng;
extern const Codec kTiff;
extern const Codec kMng;
extern const Codec kTga;
extern const Codec kPcx;
extern const Codec kWbmp;
extern const Codec kWmf;
extern const Codec kJp2;
extern const Codec kJpc;
extern const Codec kPgx;
extern const Codec kPnm;
extern const Codec kRas;
extern const Codec kSka;
extern const Codec kRaw;
extern const Codec kWebp;

/// Shared text for a file that ends before its picture does.
inline constexpr const char* kTruncated = "file is truncated";
/// Shared text for a declared size that cannot be right.
inline constexpr const char* kBadSize = "invalid picture size";

/// What a failed AllocPixels of `img` reports: the memory limit, or a bad size.
inline const char* AllocError(const CxImage& img) {
    return std::string_view(img.GetLastError()) == kCxMemoryLimitText ? kCxMemoryLimitText : kBadSize;
}

/// True when w x h is a picture size any reader may allocate.
inline bool SizeOk(std::uint64_t w, std::uint64_t h) {
    return w > 0 && h > 0 && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF && w * h <= kCxMaxPixels;
}

}  // namespace imaging::codec
