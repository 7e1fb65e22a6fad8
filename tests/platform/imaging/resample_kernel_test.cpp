// The resampler's kernels and their shape: each interpolation method's
// kernel at hand-computed points, and every smooth method on pictures with
// detail (one-pixel stripes, a single dot) against a direct two-dimensional
// resampling in double precision, for shrinks by odd and even factors and
// for enlargements; nearest neighbour against the pixel under each centre.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging_test_helpers.h"
#include "platform/thread_pool.h"
#include "platform_imaging/cx_image.h"
#include "platform_imaging/resample_kernels.h"

using imaging_test::MaxDiff;

namespace {

struct KernelPoint {
    InterpolationMethod method;
    double radius;
    double at0, at05, at1, at15;  // the kernel at 0, 0.5, 1 and 1.5
};

// Worked out by hand from each kernel's formula.
const KernelPoint kKernelPoints[] = {
    {INTERP_BILINEAR, 1.0, 1.0, 0.5, 0.0, 0.0},
    {INTERP_BSPLINE, 2.0, 2.0 / 3, 2.875 / 6, 1.0 / 6, 0.125 / 6},
    {INTERP_BICUBIC, 2.0, 1.0, 0.625, 0.0, -0.125},
    {INTERP_BICUBIC2, 2.0, 1.0, 0.5625, 0.0, -0.0625},
    {INTERP_LANCZOS, 3.0, 1.0, 0.607927, 0.0, -0.135095},
    {INTERP_BOX, 0.5, 1.0, 1.0, 0.0, 0.0},
    {INTERP_HERMITE, 1.0, 1.0, 0.5, 0.0, 0.0},
    {INTERP_HAMMING, 1.0, 1.0, 0.343775, 0.0, 0.0},
    {INTERP_SINC, 4.0, 1.0, 0.636620, 0.0, -0.212207},
    {INTERP_BLACKMAN, 2.0, 1.0, 0.492458, 0.0, -0.212207 * (0.42 + 0.5 * std::cos(0.75 * 3.14159265358979) + 0.08 * std::cos(1.5 * 3.14159265358979))},
    {INTERP_GAUSSIAN, 1.5, 1.0, 0.606531, 0.135335, 0.011109},
    {INTERP_QUADRATIC, 1.5, 0.75, 0.5, 0.125, 0.0},
    {INTERP_MITCHELL, 2.0, 16.0 / 18, 0.5347222, 1.0 / 18, -0.0347222},
    {INTERP_CATROM, 2.0, 1.0, 0.5625, 0.0, -0.0625},
    {INTERP_HANNING, 1.0, 1.0, 0.318310, 0.0, 0.0},
    {INTERP_POWER, 1.0, 1.0, 0.75, 0.0, 0.0},
};

TEST(ResampleKernels, EachMethodKeepsItsKernel) {
    for (const KernelPoint& k : kKernelPoints) {
        SCOPED_TRACE(testing::Message() << "method " << k.method);
        EXPECT_DOUBLE_EQ(imaging::KernelRadius(k.method), k.radius);
        EXPECT_NEAR(imaging::KernelValue(k.method, 0.0), k.at0, 1e-5);
        EXPECT_NEAR(imaging::KernelValue(k.method, 0.5), k.at05, 1e-5);
        EXPECT_NEAR(imaging::KernelValue(k.method, -0.5), k.at05, 1e-5);  // symmetric
        EXPECT_NEAR(imaging::KernelValue(k.method, 1.0), k.at1, 1e-5);
        EXPECT_NEAR(imaging::KernelValue(k.method, 1.5), k.at15, 1e-5);
        // The Gaussian is cut by the taps' reach, not by its formula.
        if (k.method != INTERP_GAUSSIAN) {
            EXPECT_EQ(imaging::KernelValue(k.method, k.radius + 0.01), 0.0);
        }
    }
    // Bessel: pi/4 at 0, J1(pi/2)/1 x sinc(0.5/3.2383) at 0.5, nothing past its radius.
    EXPECT_NEAR(imaging::KernelValue(INTERP_BESSEL, 0.0), 0.785398, 1e-5);
    EXPECT_NEAR(imaging::KernelValue(INTERP_BESSEL, 0.5), std::cyl_bessel_j(1.0, 3.14159265358979 / 2) *
                                                              std::sin(3.14159265358979 * 0.5 / 3.2383) /
                                                              (3.14159265358979 * 0.5 / 3.2383),
                1e-5);
    EXPECT_EQ(imaging::KernelValue(INTERP_BESSEL, 3.3), 0.0);
}

/// The resampling written out directly: every output pixel is the sum over
/// the covered source rectangle of the products of the two axes' weights,
/// the kernel stretched by the shrink factor, edges repeated.
struct Axis {
    std::vector<std::vector<std::pair<int, double>>> taps;  // per output: (source index, weight)
};

Axis ReferenceAxis(int in, int out, InterpolationMethod m) {
    Axis a;
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(scale, 1.0);
    const double support = imaging::KernelRadius(m) * stretch;
    for (int d = 0; d < out; ++d) {
        const double centre = (d + 0.5) * scale - 0.5;
        std::vector<std::pair<int, double>> taps;
        double sum = 0;
        for (int i = static_cast<int>(std::floor(centre - support)); i <= static_cast<int>(std::ceil(centre + support)); ++i) {
            const double w = imaging::KernelValue(m, (i - centre) / stretch);
            if (w == 0) continue;
            taps.emplace_back(std::clamp(i, 0, in - 1), w);
            sum += w;
        }
        if (taps.empty()) taps.emplace_back(std::clamp(static_cast<int>(std::floor(centre + 0.5)), 0, in - 1), sum = 1);
        for (auto& t : taps) t.second /= sum;
        a.taps.push_back(std::move(taps));
    }
    return a;
}

CxImage ReferenceResample(const CxImage& src, int nw, int nh, InterpolationMethod m) {
    const Axis ax = ReferenceAxis(static_cast<int>(src.GetWidth()), nw, m);
    const Axis ay = ReferenceAxis(static_cast<int>(src.GetHeight()), nh, m);
    CxImage out;
    out.Create(static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh), 24);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            double acc[3] = {0, 0, 0};
            for (const auto& [sy, wy] : ay.taps[static_cast<std::size_t>(y)])
                for (const auto& [sx, wx] : ax.taps[static_cast<std::size_t>(x)]) {
                    const std::uint8_t* p = src.GetRow(static_cast<std::uint32_t>(sy)) + sx * 3;
                    for (int c = 0; c < 3; ++c) acc[c] += wx * wy * p[c];
                }
            std::uint8_t* d = out.GetRow(static_cast<std::uint32_t>(y)) + x * 3;
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0l, 255l));
        }
    return out;
}

/// One-pixel stripes: columns alternate black and white, rows add a slow
/// green ramp so that both axes carry detail.
CxImage Stripes(std::uint32_t w, std::uint32_t h) {
    CxImage img;
    img.Create(w, h, 24);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.GetRow(y) + x * 3;
            p[0] = x % 2 ? 255 : 0;
            p[1] = static_cast<std::uint8_t>(y % 2 ? 40 + y : 200);
            p[2] = static_cast<std::uint8_t>((x * 13 + y * 7) % 256);
        }
    return img;
}

/// A single white dot on black.
CxImage Dot(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) {
    CxImage img;
    img.Create(w, h, 24);
    std::uint8_t* p = img.GetRow(y) + x * 3;
    p[0] = p[1] = p[2] = 255;
    return img;
}

struct ShapeCase {
    const char* what;
    CxImage (*make)();
    int nw, nh;
};

const ShapeCase kShapeCases[] = {
    {"stripes shrunk by 3", [] { return Stripes(36, 27); }, 12, 9},
    {"stripes shrunk by 2", [] { return Stripes(36, 28); }, 18, 14},
    {"stripes shrunk by 4 and 5", [] { return Stripes(40, 30); }, 10, 6},
    {"stripes shrunk by 2.4", [] { return Stripes(36, 24); }, 15, 10},
    {"stripes enlarged by 2.5", [] { return Stripes(12, 10); }, 30, 25},
    {"dot shrunk by 3", [] { return Dot(33, 33, 16, 16); }, 11, 11},
    {"dot shrunk by 4", [] { return Dot(32, 32, 13, 18); }, 8, 8},
    {"dot enlarged by 3", [] { return Dot(7, 7, 3, 3); }, 21, 21},
};

TEST(ResampleShape, SmoothMethodsMatchTheDirectResamplingOnDetail) {
    for (int m = INTERP_BILINEAR; m <= INTERP_POWER; ++m) {
        const auto method = static_cast<InterpolationMethod>(m);
        for (const ShapeCase& c : kShapeCases) {
            SCOPED_TRACE(testing::Message() << "method " << m << ", " << c.what);
            const CxImage src = c.make();
            CxImage ours = src;
            ASSERT_TRUE(ours.Resample2(c.nw, c.nh, method, OVERFLOW_REPEAT, nullptr, true));
            const CxImage expected = ReferenceResample(src, c.nw, c.nh, method);
            // Single against double precision: at most one step apart.
            EXPECT_LE(MaxDiff(ours, expected, false), 1);
        }
    }
}

TEST(ResampleShape, NearestNeighbourTakesThePixelUnderEachCentre) {
    // Output pixel d reads source pixel floor((d + 0.5) * in / out).
    for (const ShapeCase& c : kShapeCases) {
        SCOPED_TRACE(c.what);
        const CxImage src = c.make();
        CxImage ours = src;
        ASSERT_TRUE(ours.Resample2(c.nw, c.nh, INTERP_NEAREST_NEIGHBOUR, OVERFLOW_REPEAT, nullptr, true));
        CxImage expected;
        expected.Create(static_cast<std::uint32_t>(c.nw), static_cast<std::uint32_t>(c.nh), 24);
        const auto at = [](int d, std::uint32_t in, int out) {
            return static_cast<std::uint32_t>(std::floor((d + 0.5) * in / out));
        };
        for (int y = 0; y < c.nh; ++y)
            for (int x = 0; x < c.nw; ++x)
                std::copy_n(src.GetRow(at(y, src.GetHeight(), c.nh)) + at(x, src.GetWidth(), c.nw) * 3, 3,
                            expected.GetRow(static_cast<std::uint32_t>(y)) + x * 3);
        EXPECT_EQ(MaxDiff(ours, expected, false), 0);
    }
}

TEST(ResampleShape, AlphaIsFilteredLikeTheColours) {
    // The alpha plane takes the four-channel road: it must come out as the
    // colour channels do from the same values.
    CxImage src = Stripes(30, 21);
    src.AlphaCreate();
    for (std::uint32_t y = 0; y < src.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < src.GetWidth(); ++x) src.AlphaSet(x, y, src.GetRow(y)[x * 3]);
    for (const InterpolationMethod m : {INTERP_LANCZOS, INTERP_BILINEAR, INTERP_MITCHELL}) {
        for (const auto& [nw, nh] : {std::pair{10, 7}, std::pair{45, 30}}) {
            CxImage ours = src;
            ASSERT_TRUE(ours.Resample2(nw, nh, m, OVERFLOW_REPEAT, nullptr, true));
            ASSERT_TRUE(ours.AlphaIsValid());
            const CxImage expected = ReferenceResample(src, nw, nh, m);
            EXPECT_LE(MaxDiff(ours, expected, false), 1) << m;
            for (std::uint32_t y = 0; y < ours.GetHeight(); ++y)
                for (std::uint32_t x = 0; x < ours.GetWidth(); ++x)
                    ASSERT_EQ(ours.AlphaGet(x, y), ours.GetRow(y)[x * 3]) << m << " at " << x << "," << y;
        }
    }
}

TEST(ResampleShape, ThreadedBandsGiveTheSameBytesAsOneThread) {
    const CxImage src = Stripes(900, 700);
    for (const auto& [nw, nh] : {std::pair{301, 233}, std::pair{1500, 1100}}) {
        platform::SetParallelThreads(1);
        CxImage single = src;
        ASSERT_TRUE(single.Resample2(nw, nh, INTERP_LANCZOS));
        platform::SetParallelThreads(8);
        CxImage threaded = src;
        ASSERT_TRUE(threaded.Resample2(nw, nh, INTERP_LANCZOS));
        EXPECT_EQ(MaxDiff(single, threaded), 0) << nw;
    }
    platform::SetParallelThreads(0);
}

}  // namespace
