#pragma once
// The separable resampler behind Resample2 (and the kernels Rotate2 uses):
// fixed channel counts, source rows padded by the overflow method so that
// every output reads one contiguous run of taps, vector arithmetic, and
// output rows split in bands over the platform's thread pool.

#include <cstdint>
#include <vector>

#include "platform_imaging/cx_image.h"

namespace imaging {

struct Kernel {
    double radius;
    double (*f)(double);
};

/// The kernel of an interpolation method (bilinear for unknown values).
Kernel KernelFor(InterpolationMethod m);

/// Maps a source index outside [0, n) by the overflow method; -1 means the
/// fill colour.
std::int64_t MapIndex(std::int64_t i, std::int64_t n, OverflowMethod of);

/// Resamples w x h pixels, 24-bit BGR rows top-down with an optional alpha
/// plane (null when none), to nw x nh. A shrink stretches the kernel over
/// the covered source pixels. `fill` (blue, green, red, alpha) is what a tap
/// outside the picture reads for the fill-colour overflows. The result goes
/// to `outBgr` (nw x nh x 3) and, with alpha, `outAlpha` (nw x nh).
void ResampleSeparable(const std::uint8_t* bgr, const std::uint8_t* alpha, std::uint32_t w, std::uint32_t h,
                       std::uint32_t nw, std::uint32_t nh, const Kernel& k, OverflowMethod of, const float fill[4],
                       std::vector<std::uint8_t>& outBgr, std::vector<std::uint8_t>& outAlpha);

}  // namespace imaging
