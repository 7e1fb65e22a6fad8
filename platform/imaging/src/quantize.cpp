/*
 * Reduces 24-bit BGR pixels to a palette of at most 256 colours and one index byte per pixel.
 * Pictures with few enough colours keep them exactly. Otherwise the pixels are counted in a coarse
 * colour histogram, its occupied cells are split into boxes by median cut, and the mean of each
 * box becomes a palette entry. The original pixels are then matched to the finished palette
 * through a search that caches candidates per histogram cell. Pixels with alpha below 128 have no
 * influence on the palette and get index 0.
 */
#include "quantize.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace imaging {
namespace {

// Six bits for each of three channels give 64 * 64 * 64 = 262144 cells.
constexpr unsigned kBinBits = 6;  // histogram cells of 4 x 4 x 4 colours
constexpr unsigned kBinShift = 8 - kBinBits;
constexpr unsigned kBinSide = 1u << kBinBits;

// Cell number with red in the high bits, then green, then blue. For blue 10, green 20 and red 200
// the parts are 2, 5 and 50, giving 50 * 4096 + 5 * 64 + 2 = 205122. NearestIndex::Fill takes this
// layout apart again, so the two must change together.
std::uint32_t BinOf(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[2] >> kBinShift) << (2 * kBinBits)) |
           (static_cast<std::uint32_t>(p[1] >> kBinShift) << kBinBits) | (p[0] >> kBinShift);
}

// A null alpha plane means that the whole picture is visible.
bool Visible(const std::uint8_t* alpha, std::size_t i) { return !alpha || alpha[i] >= 128; }

// Every colour, when there are at most maxColours of them.
bool ExactPalette(const std::uint8_t* bgr, const std::uint8_t* alpha, std::size_t n, std::size_t maxColours,
                  std::vector<RGBQUAD>& palette, std::vector<std::uint8_t>& indexes) {
    std::unordered_map<std::uint32_t, std::uint8_t> seen;
    palette.clear();
    indexes.assign(n, 0);
    // Keys use 24 bits, so this start value cannot match a colour. Remembering the last key saves
    // the map lookup along runs of equal pixels.
    std::uint32_t last = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!Visible(alpha, i)) continue;
        const std::uint8_t* p = bgr + i * 3;
        const std::uint32_t key = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        if (key != last) {
            auto it = seen.find(key);
            if (it == seen.end()) {
                // One colour too many. Palette and indexes are left partly filled, and QuantizeBgr
                // overwrites both. Checking before the insertion keeps the new index below 256.
                if (palette.size() == maxColours) return false;
                it = seen.emplace(key, static_cast<std::uint8_t>(palette.size())).first;
                palette.push_back(RGBQUAD{p[0], p[1], p[2], 0});
            }
            last = key;
            lastIndex = it->second;
        }
        indexes[i] = lastIndex;
    }
    // With no visible pixel the palette still gets one entry, so index 0 refers to something.
    if (palette.empty()) palette.push_back(RGBQUAD{});
    return true;
}

// One occupied histogram cell. The integer sums give exact averages for the final palette, while
// mean is what the cells are sorted and measured by.
struct Bin {
    std::uint64_t count = 0;
    std::array<std::uint64_t, 3> sum{};  // blue, green, red
    std::array<double, 3> mean{};
};

// A half-open range of the shared bins vector. Boxes do not overlap, so sorting inside one leaves
// the others valid.
struct Box {
    std::size_t begin = 0, end = 0;
    double error = 0;  // weighted squared spread of the bins' means
    int axis = 0;      // the channel of the largest spread
};

// Computes how far the bins of a box lie from its pixel-weighted mean. Two bins of one pixel with
// blue 0 and 10 have mean 5 and error 25 + 25 = 50. The range must hold at least one counted
// pixel, or the mean would divide by zero.
void Measure(const std::vector<Bin>& bins, Box& box) {
    std::uint64_t count = 0;
    std::array<double, 3> sum{};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        count += bins[i].count;
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<double>(bins[i].sum[c]);
    }
    std::array<double, 3> spread{};
    for (std::size_t i = box.begin; i < box.end; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = bins[i].mean[c] - sum[c] / static_cast<double>(count);
            spread[c] += static_cast<double>(bins[i].count) * d * d;
        }
    box.error = spread[0] + spread[1] + spread[2];
    box.axis = static_cast<int>(std::max_element(spread.begin(), spread.end()) - spread.begin());
}

// Repeatedly splits the box with the largest error until there are maxColours boxes or none can be
// split. Reorders bins, and expects them to be non-empty with their means filled in.
std::vector<RGBQUAD> MedianCut(std::vector<Bin>& bins, std::size_t maxColours) {
    std::vector<Box> boxes(1);
    boxes[0].end = bins.size();
    Measure(bins, boxes[0]);
    while (boxes.size() < maxColours) {
        Box* worst = nullptr;
        // A box with a single bin cannot be cut, and one with zero error would gain nothing from
        // it.
        for (Box& b : boxes)
            if (b.end - b.begin >= 2 && b.error > 0 && (!worst || b.error > worst->error)) worst = &b;
        if (!worst) break;
        const int axis = worst->axis;
        const auto first = bins.begin() + static_cast<std::ptrdiff_t>(worst->begin);
        const auto last = bins.begin() + static_cast<std::ptrdiff_t>(worst->end);
        std::sort(first, last, [axis](const Bin& a, const Bin& b) { return a.mean[axis] < b.mean[axis]; });
        std::uint64_t total = 0;
        for (auto it = first; it != last; ++it) total += it->count;
        // Cut where half of the pixels lie on each side, leaving both sides a bin.
        std::uint64_t run = 0;
        std::size_t cut = worst->begin + 1;
        // Stopping before the last bin guarantees the upper box one. With counts 5, 1, 1, 1 the
        // first bin already reaches half of 8, so the cut falls right after it.
        for (std::size_t i = worst->begin; i + 1 < worst->end; ++i) {
            run += bins[i].count;
            cut = i + 1;
            if (2 * run >= total) break;
        }
        Box upper{cut, worst->end, 0, 0};
        worst->end = cut;
        Measure(bins, *worst);
        Measure(bins, upper);
        // Comes last because growing the vector may move the boxes and leave worst dangling.
        boxes.push_back(upper);
    }
    std::vector<RGBQUAD> palette;
    for (const Box& b : boxes) {
        std::uint64_t count = 0;
        std::array<std::uint64_t, 3> sum{};
        for (std::size_t i = b.begin; i < b.end; ++i) {
            count += bins[i].count;
            for (int c = 0; c < 3; ++c) sum[c] += bins[i].sum[c];
        }
        // Adding half the count rounds to the nearest value: a sum of 11 over 4 pixels gives 13 /
        // 4 = 3.
        auto mean = [&](int c) { return static_cast<std::uint8_t>((sum[c] + count / 2) / count); };
        palette.push_back(RGBQUAD{mean(0), mean(1), mean(2), 0});
    }
    return palette;
}

// Squared distance; its largest value, 3 * 255 * 255 = 195075, fits easily in an int.
int Dist(const RGBQUAD& p, int b, int g, int r) {
    const int db = p.rgbBlue - b, dg = p.rgbGreen - g, dr = p.rgbRed - r;
    return db * db + dg * dg + dr * dr;
}

// Nearest palette entries, searched among the entries that can be nearest
// to some colour of the pixel's histogram cell (found once per cell).
class NearestIndex {
public:
    // The palette is held by reference, so it must outlive this object and stay unchanged, or the
    // cached candidates would no longer fit it.
    explicit NearestIndex(const std::vector<RGBQUAD>& palette)
        : m_palette(palette),
          m_start(std::size_t{kBinSide} * kBinSide * kBinSide, kUnset),
          m_end(m_start.size(), 0) {}

    std::uint8_t Find(const std::uint8_t* p) {
        const std::uint32_t bin = BinOf(p);
        if (m_start[bin] == kUnset) Fill(bin);
        std::uint8_t best = 0;
        int bestDist = -1;
        for (std::uint32_t k = m_start[bin]; k < m_end[bin]; ++k) {
            const std::uint8_t idx = m_candidates[k];
            const int d = Dist(m_palette[idx], p[0], p[1], p[2]);
            // Equal distances go to the lower index, so the choice does not depend on the order of
            // the candidates.
            if (bestDist < 0 || d < bestDist || (d == bestDist && idx < best)) {
                bestDist = d;
                best = idx;
            }
        }
        return best;
    }

private:
    static constexpr std::uint32_t kUnset = 0xFFFFFFFF;

    // Lists the entries that could win somewhere in the cell. The smallest farthest distance is a
    // bound some entry meets at any point of the cell, so entries whose nearest distance exceeds
    // it can be left out. The entry that sets the bound passes the test itself, so the list is not
    // empty for a non-empty palette.
    void Fill(std::uint32_t bin) {
        const int lo[3] = {static_cast<int>((bin & (kBinSide - 1)) << kBinShift),
                           static_cast<int>(((bin >> kBinBits) & (kBinSide - 1)) << kBinShift),
                           static_cast<int>((bin >> (2 * kBinBits)) << kBinShift)};
        const int hi[3] = {lo[0] + (1 << kBinShift) - 1, lo[1] + (1 << kBinShift) - 1, lo[2] + (1 << kBinShift) - 1};
        std::vector<int> nearest(m_palette.size()), farthest(m_palette.size());
        int limit = -1;
        for (std::size_t i = 0; i < m_palette.size(); ++i) {
            const RGBQUAD& e = m_palette[i];
            const int v[3] = {e.rgbBlue, e.rgbGreen, e.rgbRed};
            int dn = 0, df = 0;
            for (int c = 0; c < 3; ++c) {
                const int below = lo[c] - v[c], above = v[c] - hi[c];
                // Distance from the entry to the cell along one channel, zero inside it. For a
                // cell spanning 8 to 11, value 20 is 9 away at best and 12 at worst, while value
                // 10 gives 0 and 2; on that channel alone the limit is 4, and 81 rules out the
                // first.
                const int out = std::max({below, above, 0});
                const int far = std::max(std::abs(v[c] - lo[c]), std::abs(v[c] - hi[c]));
                dn += out * out;
                df += far * far;
            }
            nearest[i] = dn;
            farthest[i] = df;
            if (limit < 0 || df < limit) limit = df;
        }
        // Offsets rather than pointers mark the range, because the shared candidate list may move
        // as later cells append to it.
        m_start[bin] = static_cast<std::uint32_t>(m_candidates.size());
        for (std::size_t i = 0; i < m_palette.size(); ++i)
            if (nearest[i] <= limit) m_candidates.push_back(static_cast<std::uint8_t>(i));
        m_end[bin] = static_cast<std::uint32_t>(m_candidates.size());
    }

    const std::vector<RGBQUAD>& m_palette;
    std::vector<std::uint32_t> m_start;
    std::vector<std::uint32_t> m_end;
    std::vector<std::uint8_t> m_candidates;
};

}  // namespace

void QuantizeBgr(const std::uint8_t* bgr, const std::uint8_t* alpha, std::size_t n, std::size_t maxColours,
                 std::vector<RGBQUAD>& palette, std::vector<std::uint8_t>& indexes) {
    // Index bytes can address 256 entries, and at least one is needed for index 0.
    maxColours = std::clamp<std::size_t>(maxColours, 1, 256);
    if (ExactPalette(bgr, alpha, n, maxColours, palette, indexes)) return;

    std::vector<Bin> cells(std::size_t{kBinSide} * kBinSide * kBinSide);
    for (std::size_t i = 0; i < n; ++i) {
        if (!Visible(alpha, i)) continue;
        const std::uint8_t* p = bgr + i * 3;
        Bin& b = cells[BinOf(p)];
        ++b.count;
        for (int c = 0; c < 3; ++c) b.sum[c] += p[c];
    }
    std::vector<Bin> bins;
    for (Bin& b : cells) {
        // Empty cells are dropped, since they have no mean and would add nothing but work to the
        // sorting.
        if (!b.count) continue;
        for (int c = 0; c < 3; ++c) b.mean[c] = static_cast<double>(b.sum[c]) / static_cast<double>(b.count);
        bins.push_back(b);
    }
    // The full histogram is no longer needed once its occupied cells are copied, so its memory is
    // given back before the cut.
    cells.clear();
    cells.shrink_to_fit();
    palette = MedianCut(bins, maxColours);

    // Created after the palette is final, as it keeps a reference to it. Matching uses the full
    // pixel values, so colours sharing a cell can still get different entries.
    NearestIndex nearest(palette);
    indexes.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (Visible(alpha, i)) indexes[i] = nearest.Find(bgr + i * 3);
}

}  // namespace imaging
