/*
 * Resizes BGR pictures in two separable passes, with an optional alpha plane carried as a fourth
 * channel. MakeAxisTaps first turns the kernel into a start position and a fixed number of
 * normalised weights per output column and row, and these tables go into one Job that the bands
 * share. Each band pads a source row, filters it horizontally into floats, adds weighted rows
 * vertically and rounds to bytes only at the end. ShrinkBand walks source rows and EnlargeBand
 * walks output rows, so that filtered rows are reused in both directions. MapIndex decides what
 * positions beyond an edge read.
 */
#include "resample_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/thread_pool.h"
#include "platform_imaging/resample_kernels.h"

namespace imaging {
namespace {

using std::numbers::pi;

double Sinc(double x) {
    // The quotient would be 0/0 at the centre, so its limit is returned there.
    if (std::fabs(x) < 1e-9) return 1.0;
    const double a = pi * x;
    return std::sin(a) / a;
}

// The two-parameter cubic family: b = 1, c = 0 gives the B-spline, which blurs since its centre is
// only 2/3, while b = 0 makes the curve 1 at 0 and 0 at the other whole numbers.
double Cubic(double x, double b, double c) {
    x = std::fabs(x);
    if (x < 1)
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
    if (x < 2)
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6;
    return 0;
}

// Interpolating cubic with slope a at x = 1. It is 1 at 0 and 0 at 1 and 2 for any a, so a sample
// that falls exactly on a source pixel keeps its value.
double Keys(double x, double a) {
    x = std::fabs(x);
    if (x <= 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
    if (x < 2) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
    return 0;
}

using v4f = float __attribute__((vector_size(16)));
using v8f = float __attribute__((vector_size(32)));
using v8u8 = std::uint8_t __attribute__((vector_size(8)));
using v8i = std::int32_t __attribute__((vector_size(32)));

/// Taps of one axis: every output reads `n` consecutive source positions
/// from `start` (positions outside the picture included; weights past an
/// output's own support are 0).
struct AxisTaps {
    // The longest run that any output of the axis needs; shorter runs are filled up with zero
    // weights so that the inner loops have a fixed length.
    std::int64_t n = 0;
    std::vector<std::int64_t> start;
    std::vector<float> weight;  // outputs x n
    std::int64_t lo = 0;        // smallest position read (at most 0)
    std::int64_t hi = 0;        // one past the largest (at least the size)
};

// Example: 4 pixels to 2 with the bilinear kernel gives scale 2 and support 2. Output 0 has its
// centre at 0.5 and reads positions -1..2 with raw weights 0.25, 0.75, 0.75, 0.25, which become
// 0.125, 0.375, 0.375, 0.125. Output 1 starts at 1, so n is 4, lo is -1 and hi is 5.
AxisTaps MakeAxisTaps(std::int64_t inSize, std::int64_t outSize, const Kernel& k) {
    const double scale = static_cast<double>(inSize) / static_cast<double>(outSize);
    // On a shrink the kernel widens by the scale, so that source pixels between two output centres
    // still contribute; on an enlargement it keeps its own width.
    const double support = scale > 1 ? k.radius * scale : k.radius;
    const double fscale = scale > 1 ? 1.0 / scale : 1.0;
    std::vector<std::int64_t> first(static_cast<std::size_t>(outSize));
    std::vector<std::vector<double>> weights(static_cast<std::size_t>(outSize));
    AxisTaps t;
    for (std::int64_t d = 0; d < outSize; ++d) {
        // Pixel centres lie at half positions, hence the two halves: without them the picture
        // would shift against the source when the scale is not 1.
        const double centre = (static_cast<double>(d) + 0.5) * scale - 0.5;
        const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
        const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
        std::vector<double>& w = weights[static_cast<std::size_t>(d)];
        std::int64_t begin = lo;
        double sum = 0;
        for (std::int64_t i = lo; i <= hi; ++i) {
            const double wgt = k.f(static_cast<double>(i - centre) * fscale);
            // Only zeros before the first useful weight are dropped, moving the start along. A
            // zero inside the run must stay, because weights are matched to positions by their
            // order.
            if (w.empty() && wgt == 0) {
                begin = i + 1;
                continue;
            }
            w.push_back(wgt);
            sum += wgt;
        }
        while (!w.empty() && w.back() == 0) w.pop_back();
        if (w.empty()) {  // a kernel narrower than the spacing: nearest
            begin = static_cast<std::int64_t>(std::floor(centre + 0.5));
            w.push_back(1.0);
            sum = 1;
        }
        // Dividing by the sum keeps flat areas at their brightness, whatever the kernel's own
        // scale or the phase of the output.
        for (double& v : w) v /= sum;
        first[static_cast<std::size_t>(d)] = begin;
        t.n = std::max<std::int64_t>(t.n, static_cast<std::int64_t>(w.size()));
    }
    t.start = std::move(first);
    t.weight.assign(static_cast<std::size_t>(outSize * t.n), 0.0f);
    // The padded row always holds the whole source row as well.
    t.lo = 0;
    t.hi = inSize;
    for (std::int64_t d = 0; d < outSize; ++d) {
        const auto& w = weights[static_cast<std::size_t>(d)];
        std::transform(w.begin(), w.end(), t.weight.begin() + d * t.n, [](double v) { return static_cast<float>(v); });
        t.lo = std::min(t.lo, t.start[static_cast<std::size_t>(d)]);
        // The full n counts here, not the output's own run, because HorizontalRow also loads the
        // positions whose weight is 0 and they must lie inside the padded row.
        t.hi = std::max(t.hi, t.start[static_cast<std::size_t>(d)] + t.n);
    }
    return t;
}

// Copying with memcpy allows any float address, where a direct vector read would need 16-byte
// alignment.
v4f Load4(const float* p) {
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// out[i] = in[i] as floats, for len a multiple of 8.
__attribute__((target_clones("avx2", "default"))) void BytesToFloats(const std::uint8_t* in, float* out,
                                                                      std::size_t len) {
    for (std::size_t i = 0; i < len; i += 8) {
        v8u8 b;
        std::memcpy(&b, in + i, sizeof b);
        const v8f f = __builtin_convertvector(b, v8f);
        std::memcpy(out + i, &f, sizeof f);
    }
}

/// One output row of the horizontal pass: `padded` holds source positions
/// tx.lo.. with C channels as floats (and slack at its end); `out` gets
/// nw x C floats (and one float of slack).
template <int C>
void HorizontalRow(const float* padded, const AxisTaps& tx, std::size_t nw, float* out) {
    // With three channels each load and store still covers four floats. The surplus lane holds a
    // neighbour's value and is overwritten by the next pixel, so x must ascend; the last pixel's
    // surplus lands in the slack.
    const std::int64_t n = tx.n;
    for (std::size_t x = 0; x < nw; ++x) {
        const float* p = padded + (tx.start[x] - tx.lo) * C;
        const float* w = tx.weight.data() + static_cast<std::int64_t>(x) * n;
        v4f acc = {0, 0, 0, 0};
        for (std::int64_t j = 0; j < n; ++j) acc += w[j] * Load4(p + j * C);
        std::memcpy(out + x * C, &acc, sizeof acc);
    }
}

// acc[i] += weight * row[i] for i < len (len a multiple of 8).
__attribute__((target_clones("avx2", "default"))) void AddWeightedRow(float* acc, const float* row, float weight,
                                                                       std::size_t len) {
    for (std::size_t i = 0; i < len; i += 8) {
        v8f a, r;
        std::memcpy(&a, acc + i, sizeof a);
        std::memcpy(&r, row + i, sizeof r);
        a += weight * r;
        std::memcpy(acc + i, &a, sizeof a);
    }
}

// out[i] = the byte nearest to row[i] clamped to 0..255 (len a multiple of 8).
__attribute__((target_clones("avx2", "default"))) void RowToBytes(const float* row, std::uint8_t* out,
                                                                   std::size_t len) {
    const v8f zero = {0, 0, 0, 0, 0, 0, 0, 0};
    const v8f top = zero + 255.0f;
    const v8f half = zero + 0.5f;
    for (std::size_t i = 0; i < len; i += 8) {
        v8f v;
        std::memcpy(&v, row + i, sizeof v);
        // Kernels with negative lobes can overshoot the byte range, so the clamp comes before the
        // conversion. That truncates, and adding a half first makes it round: 2.5 becomes 3, and
        // 255 becomes 255.5 and stays 255.
        v = v < zero ? zero : v;
        v = v > top ? top : v;
        const v8i q = __builtin_convertvector(v + half, v8i);
        for (int j = 0; j < 8; ++j) out[i + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(q[j]);
    }
}

// Gives the vector loops whole groups of eight: 900 becomes 904, and 904 stays as it is.
std::size_t RoundUp8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

/// What every band shares: the source, the taps and the destination.
struct Job {
    // Filled in completely before the bands start and only read by them afterwards; the pixels
    // behind outBgr and outAlpha are the part they write, each band its own rows.
    const std::uint8_t* bgr;
    const std::uint8_t* alpha;
    std::int64_t w, h;
    std::size_t nw;
    // 4 exactly when there is an alpha plane, otherwise 3; the alpha pointers are used only in the
    // 4 case.
    int C;
    OverflowMethod of;
    std::uint8_t fillBytes[4];
    AxisTaps tx, ty;
    std::size_t rowLen;  // nw x C, rounded up to 8
    // The fill colour as an already filtered row, used by the vertical pass for positions above or
    // below the picture. fillBytes serves the same purpose to the left and right.
    std::vector<float> fillRow;
    std::uint8_t* outBgr;
    std::uint8_t* outAlpha;
};

/// One band's buffers: the padded source row and the conversion row.
class Band {
public:
    explicit Band(const Job& job)
        : m_job(job),
          m_padded(RoundUp8(static_cast<std::size_t>(job.tx.hi - job.tx.lo) * static_cast<std::size_t>(job.C)) + 8),
          m_floats(m_padded.size()),
          m_bytes(job.rowLen) {}

    /// The horizontal pass of source row `y` (0 <= y < h) into `out`.
    void Horizontal(std::int64_t y, float* out) {
        const Job& j = m_job;
        const auto C = static_cast<std::size_t>(j.C);
        const std::uint8_t* row = j.bgr + static_cast<std::size_t>(y * j.w) * 3;
        const std::uint8_t* a = j.alpha ? j.alpha + static_cast<std::size_t>(y * j.w) : nullptr;
        // Writes one padded pixel for position pos from source column x, where a negative x, as
        // MapIndex returns it for the fill overflows, selects the fill colour.
        auto put = [&](std::int64_t pos, std::int64_t x) {
            std::uint8_t* d = m_padded.data() + static_cast<std::size_t>(pos - j.tx.lo) * C;
            if (x < 0) {
                std::memcpy(d, j.fillBytes, C);
                return;
            }
            std::memcpy(d, row + x * 3, 3);
            if (C == 4) d[3] = a[x];
        };
        for (std::int64_t pos = j.tx.lo; pos < 0; ++pos) put(pos, MapIndex(pos, j.w, j.of));
        if (C == 3) {
            // The row starts -lo pixels into the buffer, after the left padding. Without alpha the
            // layouts agree and one copy does; with alpha the two planes must be interleaved pixel
            // by pixel.
            std::memcpy(m_padded.data() + static_cast<std::size_t>(-j.tx.lo) * 3, row, static_cast<std::size_t>(j.w) * 3);
        } else {
            for (std::int64_t x = 0; x < j.w; ++x) put(x, x);
        }
        for (std::int64_t pos = j.w; pos < j.tx.hi; ++pos) put(pos, MapIndex(pos, j.w, j.of));
        // The last 8 floats are left at zero: they are the slack that HorizontalRow may load from.
        BytesToFloats(m_padded.data(), m_floats.data(), m_padded.size() - 8);
        if (C == 3)
            HorizontalRow<3>(m_floats.data(), j.tx, j.nw, out);
        else
            HorizontalRow<4>(m_floats.data(), j.tx, j.nw, out);
    }

    /// Output row `y` from its accumulated floats.
    void Write(std::size_t y, const float* acc) {
        const Job& j = m_job;
        // The conversion covers the rounded-up length and so goes through m_bytes. Writing
        // straight to the picture could spill into the next row, which may belong to another band.
        RowToBytes(acc, m_bytes.data(), j.rowLen);
        std::uint8_t* bgr = j.outBgr + y * j.nw * 3;
        if (j.C == 3) {
            std::memcpy(bgr, m_bytes.data(), j.nw * 3);
            return;
        }
        std::uint8_t* alpha = j.outAlpha + y * j.nw;
        for (std::size_t x = 0; x < j.nw; ++x) {
            std::memcpy(bgr + x * 3, &m_bytes[x * 4], 3);
            alpha[x] = m_bytes[x * 4 + 3];
        }
    }

private:
    // Held by reference, so the Job must outlive the band.
    const Job& m_job;
    // Must stay declared before m_floats, whose size is taken from it during construction.
    std::vector<std::uint8_t> m_padded;
    std::vector<float> m_floats;
    std::vector<std::uint8_t> m_bytes;
};

// The extra 8 floats take HorizontalRow's surplus lane: with 8 pixels of 3 channels rowLen is 24,
// yet the last store reaches index 24.
std::vector<float> NewRow(const Job& j) { return std::vector<float>(j.rowLen + 8, 0.0f); }

/// A shrink: each source row is filtered once and added to the few output
/// rows in flight that read it.
void ShrinkBand(const Job& j, std::size_t y0, std::size_t y1) {
    // With starts -1 and 1 and n = 4, output 0 gathers positions -1..2 and output 1 joins at
    // position 1. Output 0 is written after position 2 and output 1 after position 4. This relies
    // on starts that never decrease with y.
    Band band(j);
    const std::int64_t n = j.ty.n;
    std::vector<float> row = NewRow(j);
    std::vector<std::vector<float>> spare, active;  // active[i] belongs to output yLo + i
    std::size_t yLo = y0, yHi = y0;
    const std::int64_t first = j.ty.start[y0];
    const std::int64_t last = j.ty.start[y1 - 1] + n;
    for (std::int64_t pos = first; pos < last; ++pos) {
        while (yHi < y1 && j.ty.start[yHi] <= pos) {
            if (spare.empty()) spare.push_back(NewRow(j));
            // Buffers circulate between spare and active, so allocations stop once the largest
            // number of outputs in flight is reached. A reused one still holds an old sum and must
            // be cleared.
            active.push_back(std::move(spare.back()));
            spare.pop_back();
            std::fill(active.back().begin(), active.back().end(), 0.0f);
            ++yHi;
        }
        const std::int64_t src = MapIndex(pos, j.h, j.of);
        const float* filtered = j.fillRow.data();
        bool computed = false;
        for (std::size_t y = yLo; y < yHi; ++y) {
            const std::int64_t tap = pos - j.ty.start[y];
            if (tap >= n) continue;
            const float wgt = j.ty.weight[static_cast<std::size_t>(static_cast<std::int64_t>(y) * n + tap)];
            if (wgt == 0) continue;
            // Filtering waits for the first nonzero weight, so a row that no output uses costs
            // nothing. A negative src leaves filtered on the fill row.
            if (src >= 0 && !computed) {
                band.Horizontal(src, row.data());
                filtered = row.data();
                computed = true;
            }
            AddWeightedRow(active[y - yLo].data(), filtered, wgt, j.rowLen);
        }
        // The output's last tap has now been added. Leaving from the front while yLo advances
        // keeps active[i] matched to output yLo + i.
        while (yLo < yHi && j.ty.start[yLo] + n - 1 <= pos) {
            band.Write(yLo, active.front().data());
            spare.push_back(std::move(active.front()));
            active.erase(active.begin());
            ++yLo;
        }
    }
}

/// An enlargement (or the same height): neighbouring output rows read the
/// same few source rows, which stay filtered in a small cache.
void EnlargeBand(const Job& j, std::size_t y0, std::size_t y1) {
    Band band(j);
    const std::int64_t n = j.ty.n;
    struct Slot {
        std::int64_t row = -1;
        std::size_t lastUse = 0;
        // Tells an empty slot from one last used by output 0, since lastUse is 0 in both.
        bool used = false;
        std::vector<float> data;
    };
    std::vector<Slot> cache(static_cast<std::size_t>(n) + 1);
    for (Slot& s : cache) s.data = NewRow(j);
    std::vector<float> acc = NewRow(j);
    // Returns the filtered source row, computing it on a miss. An empty slot is taken first, then
    // the one unused for longest; slots already touched for output y are not replaced. src must
    // not be negative, because -1 marks an empty slot.
    auto filtered = [&](std::int64_t src, std::size_t y) -> const float* {
        Slot* victim = nullptr;
        for (Slot& s : cache) {
            if (s.row == src) {
                s.lastUse = y;
                return s.data.data();
            }
            if (!s.used || s.lastUse < y) {
                if (victim == nullptr || (victim->used && (!s.used || s.lastUse < victim->lastUse))) victim = &s;
            }
        }
        // At most n distinct rows per output, n + 1 slots: one is free.
        band.Horizontal(src, victim->data.data());
        victim->row = src;
        victim->lastUse = y;
        victim->used = true;
        return victim->data.data();
    };
    for (std::size_t y = y0; y < y1; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (std::int64_t tap = 0; tap < n; ++tap) {
            const float wgt = j.ty.weight[static_cast<std::size_t>(static_cast<std::int64_t>(y) * n + tap)];
            // Skipping zero weights also avoids filtering, and caching, a row that adds nothing.
            if (wgt == 0) continue;
            const std::int64_t src = MapIndex(j.ty.start[y] + tap, j.h, j.of);
            AddWeightedRow(acc.data(), src < 0 ? j.fillRow.data() : filtered(src, y), wgt, j.rowLen);
        }
        band.Write(y, acc.data());
    }
}

}  // namespace

double KernelRadius(InterpolationMethod m) { return KernelFor(m).radius; }

double KernelValue(InterpolationMethod m, double x) { return KernelFor(m).f(x); }

// The radius is in source pixels at scale 1. The curves need not sum to 1, because MakeAxisTaps
// normalises the weights. Captureless lambdas convert to the plain function pointer in Kernel.
Kernel KernelFor(InterpolationMethod m) {
    switch (m) {
        case INTERP_BILINEAR: return {1.0, [](double x) { x = std::fabs(x); return x < 1 ? 1 - x : 0.0; }};
        case INTERP_BSPLINE: return {2.0, [](double x) { return Cubic(x, 1.0, 0.0); }};
        case INTERP_BICUBIC: return {2.0, [](double x) { return Keys(x, -1.0); }};
        // At -0.5 this is the same curve as INTERP_CATROM.
        case INTERP_BICUBIC2: return {2.0, [](double x) { return Keys(x, -0.5); }};
        case INTERP_LANCZOS: return {3.0, [](double x) { return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0.0; }};
        case INTERP_BOX: return {0.5, [](double x) { return std::fabs(x) <= 0.5 ? 1.0 : 0.0; }};
        case INTERP_HERMITE:
            return {1.0, [](double x) { x = std::fabs(x); return x < 1 ? (2 * x - 3) * x * x + 1 : 0.0; }};
        case INTERP_HAMMING:
            return {1.0, [](double x) { return std::fabs(x) < 1 ? Sinc(x) * (0.54 + 0.46 * std::cos(pi * x)) : 0.0; }};
        case INTERP_SINC: return {4.0, [](double x) { return std::fabs(x) < 4 ? Sinc(x) : 0.0; }};
        case INTERP_BLACKMAN:
            return {2.0, [](double x) {
                        if (std::fabs(x) >= 2) return 0.0;
                        const double t = pi * x / 2;
                        return Sinc(x) * (0.42 + 0.5 * std::cos(t) + 0.08 * std::cos(2 * t));
                    }};
        case INTERP_BESSEL:
            return {3.2383, [](double x) {
                        // The limit at 0, where J1(t) approaches t/2 and the quotient would be
                        // 0/0.
                        if (std::fabs(x) < 1e-9) return pi / 4;
                        if (std::fabs(x) >= 3.2383) return 0.0;
                        return std::cyl_bessel_j(1.0, pi * std::fabs(x)) / (2 * std::fabs(x)) * Sinc(x / 3.2383);
                    }};
        // Has no cut-off of its own: it is still about 0.011 at 1.5, and the tap range in
        // MakeAxisTaps ends it.
        case INTERP_GAUSSIAN: return {1.5, [](double x) { return std::exp(-2.0 * x * x); }};
        case INTERP_QUADRATIC:
            return {1.5, [](double x) {
                        x = std::fabs(x);
                        if (x < 0.5) return 0.75 - x * x;
                        if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
                        return 0.0;
                    }};
        case INTERP_MITCHELL: return {2.0, [](double x) { return Cubic(x, 1.0 / 3, 1.0 / 3); }};
        case INTERP_CATROM: return {2.0, [](double x) { return Cubic(x, 0.0, 0.5); }};
        case INTERP_HANNING:
            return {1.0, [](double x) { return std::fabs(x) < 1 ? Sinc(x) * (0.5 + 0.5 * std::cos(pi * x)) : 0.0; }};
        case INTERP_POWER: return {1.0, [](double x) { x = std::fabs(x); return x < 1 ? 1 - x * x : 0.0; }};
        default: return {1.0, [](double x) { x = std::fabs(x); return x < 1 ? 1 - x : 0.0; }};
    }
}

// n must be at least 1. For n = 4, wrap takes -1 to 3 and 4 to 0, mirror takes -1 to 0 and 5 to 2,
// and the default repeats the edge pixel.
std::int64_t MapIndex(std::int64_t i, std::int64_t n, OverflowMethod of) {
    if (i >= 0 && i < n) return i;
    switch (of) {
        case OVERFLOW_WRAP: {
            std::int64_t r = i % n;
            // In C++ the remainder takes the sign of i, so a negative one is moved up by n.
            return r < 0 ? r + n : r;
        }
        case OVERFLOW_MIRROR: {
            const std::int64_t period = 2 * n;
            std::int64_t r = i % period;
            if (r < 0) r += period;
            // The second half of the period runs backwards and the edge pixel appears twice: 4
            // becomes 7 - 4 = 3 when n is 4.
            return r < n ? r : period - 1 - r;
        }
        case OVERFLOW_COLOR:
        case OVERFLOW_BACKGROUND:
        case OVERFLOW_TRANSPARENT: return -1;
        default: return std::clamp<std::int64_t>(i, 0, n - 1);
    }
}

void ResampleSeparable(const std::uint8_t* bgr, const std::uint8_t* alpha, std::uint32_t w, std::uint32_t h,
                       std::uint32_t nw, std::uint32_t nh, const Kernel& k, OverflowMethod of, const float fill[4],
                       std::vector<std::uint8_t>& outBgr, std::vector<std::uint8_t>& outAlpha) {
    Job j{};
    j.bgr = bgr;
    j.alpha = alpha;
    j.w = w;
    j.h = h;
    j.nw = nw;
    j.C = alpha != nullptr ? 4 : 3;
    j.of = of;
    // The clamp is needed because converting a float outside the byte range is undefined.
    for (int c = 0; c < 4; ++c) j.fillBytes[c] = static_cast<std::uint8_t>(std::clamp(fill[c], 0.0f, 255.0f));
    j.tx = MakeAxisTaps(w, nw, k);
    j.ty = MakeAxisTaps(h, nh, k);
    j.rowLen = RoundUp8(static_cast<std::size_t>(nw) * static_cast<std::size_t>(j.C));
    j.fillRow.assign(j.rowLen + 8, 0.0f);
    for (std::size_t i = 0; i < static_cast<std::size_t>(nw) * static_cast<std::size_t>(j.C); ++i)
        j.fillRow[i] = fill[i % static_cast<std::size_t>(j.C)];
    outBgr.assign(static_cast<std::size_t>(nw) * nh * 3, 0);
    if (alpha != nullptr)
        outAlpha.assign(static_cast<std::size_t>(nw) * nh, 0);
    else
        outAlpha.clear();
    // Taken only after the vectors have their final size, since assign may move their storage.
    j.outBgr = outBgr.data();
    j.outAlpha = outAlpha.empty() ? nullptr : outAlpha.data();
    // A band is worth a thread from about a quarter of a million taps.
    const std::size_t perRow = static_cast<std::size_t>(nw) * static_cast<std::size_t>(j.tx.n + j.ty.n) + 1;
    // For 1000 columns with 4 taps on each axis perRow is 8001, which gives bands of at least 32
    // rows; very wide pictures stop at 4.
    const std::size_t minRows = std::max<std::size_t>(4, (1u << 18) / perRow);
    // Only the height decides, as the two band functions differ just in the vertical pass. Bands
    // share no filtered rows, so neighbours may each filter the same source row near their border.
    const bool shrink = nh < h;
    platform::ParallelBands(nh, minRows, [&](std::size_t y0, std::size_t y1) {
        if (shrink)
            ShrinkBand(j, y0, y1);
        else
            EnlargeBand(j, y0, y1);
    });
}

}  // namespace imaging
