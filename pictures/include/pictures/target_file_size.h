#pragma once
// Target file size: a picture made to fit a JPEG of at most a number of
// bytes, first by lowering the JPEG quality (95 down to a minimum), and when
// even the minimum is too large at full size, by shrinking the picture with
// a bisection of the scale, keeping the largest size that fits and the best
// quality at that size. The picture is changed in place and its JPEG
// quality set, so that the next JPEG save writes a file of the found size
// (with the same encoder options). Nothing is written to disk.

#include <cstdint>
#include <functional>

class CxImage;

/// Sets the picture's JPEG quality to `quality` (it stays set), encodes the
/// picture as JPEG in memory and returns the byte count; -1 when the
/// encoding fails.
int GetJpegEncodedSize(CxImage* image, std::uint8_t quality);

/// The highest quality in [minQuality, maxQuality] whose JPEG is at most
/// `maxBytes`, by bisection (the size is taken to grow with the quality).
/// `found` tells whether even `minQuality` fits; minQuality when nothing does.
std::uint8_t FindJpegQualityForSize(CxImage* image, unsigned maxBytes, std::uint8_t minQuality,
                                    std::uint8_t maxQuality, bool* found);

/// Makes `image` fit `maxBytes` as a JPEG. True when a size and quality were
/// found that fit. False when the picture is invalid or `maxBytes` is 0 (the
/// picture untouched), or when nothing fits: then the picture is reduced so
/// that its shorter side is 16 pixels (never enlarged, but no side below 16)
/// at `minQuality`, and the file may still pass the limit.
bool FitJpegToFileSize(CxImage* image, unsigned maxBytes, std::uint8_t minQuality, int interpolation);

namespace pictures::detail {
/// What measures one trial: the JPEG size of the picture at a quality
/// (setting that quality on it), -1 on failure.
using JpegSizer = std::function<int(CxImage* image, std::uint8_t quality)>;

std::uint8_t FindJpegQualityForSize(CxImage* image, unsigned maxBytes, std::uint8_t minQuality,
                                    std::uint8_t maxQuality, bool* found, const JpegSizer& sizer);
bool FitJpegToFileSize(CxImage* image, unsigned maxBytes, std::uint8_t minQuality, int interpolation,
                       const JpegSizer& sizer);
}  // namespace pictures::detail
