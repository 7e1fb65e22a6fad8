#pragma once
// Colour reduction of 24-bit pixels to a palette of at most 256 entries.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform_imaging/cx_image.h"

namespace imaging {

/// Builds a palette of at most `maxColours` (1..256) entries for `n` BGR
/// pixels and the index of every pixel. A picture with no more colours than
/// that keeps them exactly; otherwise the palette comes from a median cut
/// whose entries are the mean colours of the pixels they stand for, and
/// every pixel takes its nearest entry. When `alpha` is given, pixels with
/// alpha below 128 take no part and get index 0.
void QuantizeBgr(const std::uint8_t* bgr, const std::uint8_t* alpha, std::size_t n, std::size_t maxColours,
                 std::vector<RGBQUAD>& palette, std::vector<std::uint8_t>& indexes);

}  // namespace imaging
