/*
 * Brings a picture's JPEG encoding under a byte limit by measuring real trial encodings. It
 * searches for the highest quality that fits at full size, and only when none does it searches for
 * the largest scale, repeating the quality search at each one. The public functions pass
 * GetJpegEncodedSize as the sizer, while the versions in detail accept any measuring function.
 * Both searches rely on the size growing with quality and scale.
 */
#include "pictures/target_file_size.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform_imaging/cx_image.h"

namespace {

constexpr std::uint8_t kMaxQuality = 95;
// Twelve halvings narrow the scale to 1/4096. Each trial costs one encoding at the lowest quality
// and, if that fits, about seven more.
constexpr int kScaleTrials = 12;
constexpr std::uint32_t kMinSide = 16;

/// A side scaled by `factor`, rounded, and at least the minimum side.
std::uint32_t ScaledSide(std::uint32_t side, double factor) {
    const double v = side * factor + 0.5;
    // Clamped before the cast, which would be undefined beyond 32 bits. The floor applies to each
    // side alone, so proportions can change: 2000x20 at 0.5 becomes 1000x16.
    return std::max(kMinSide, v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v));
}

bool ResampleTo(CxImage& image, std::uint32_t w, std::uint32_t h, int interpolation) {
    return image.Resample2(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                           static_cast<InterpolationMethod>(interpolation), OVERFLOW_REPEAT, nullptr, true);
}

}  // namespace

// Returns -1 on failure. The tried quality stays set on the image, so callers must set the one
// they want afterwards.
int GetJpegEncodedSize(CxImage* image, std::uint8_t quality) {
    if (!image) return -1;
    image->SetJpegQuality(quality);
    std::uint8_t* buffer = nullptr;
    std::int32_t size = 0;
    if (!image->Encode(buffer, size, CX_FORMAT_JPG)) return -1;
    CxImage::FreeMemory(buffer);
    return size;
}

std::uint8_t FindJpegQualityForSize(CxImage* image, unsigned maxBytes, std::uint8_t minQuality,
                                    std::uint8_t maxQuality, bool* found) {
    return pictures::detail::FindJpegQualityForSize(image, maxBytes, minQuality, maxQuality, found,
                                                    GetJpegEncodedSize);
}

bool FitJpegToFileSize(CxImage* image, unsigned maxBytes, std::uint8_t minQuality, int interpolation) {
    return pictures::detail::FitJpegToFileSize(image, maxBytes, minQuality, interpolation, GetJpegEncodedSize);
}

namespace pictures::detail {

std::uint8_t FindJpegQualityForSize(CxImage* image, unsigned maxBytes, std::uint8_t minQuality,
                                    std::uint8_t maxQuality, bool* found, const JpegSizer& sizer) {
    bool fits = false;
    std::uint8_t best = minQuality;
    // The sign is tested first because a failed encoding's -1 would turn into 4294967295; failure
    // counts as not fitting.
    const auto within = [&](int size) { return size >= 0 && static_cast<unsigned>(size) <= maxBytes; };
    // If the lowest quality is too large, no higher one is tried, and minQuality is returned with
    // `found` false.
    if (within(sizer(image, minQuality))) {
        fits = true;
        // Plain ints, since mid + 1 would wrap to 0 in eight bits at 255. From 10 to 95 the first
        // trial is 52; if it fits, the next is 74.
        int lo = minQuality;
        int hi = maxQuality;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            if (within(sizer(image, static_cast<std::uint8_t>(mid)))) {
                best = static_cast<std::uint8_t>(mid);
                lo = mid + 1;
            } else {
                if (mid == 0) break;
                hi = mid - 1;
            }
        }
    }
    if (found) *found = fits;
    return best;
}

bool FitJpegToFileSize(CxImage* image, unsigned maxBytes, std::uint8_t minQuality, int interpolation,
                       const JpegSizer& sizer) {
    if (!image || !image->IsValid() || maxBytes == 0) return false;
    bool found = false;
    const std::uint8_t q = FindJpegQualityForSize(image, maxBytes, minQuality, kMaxQuality, &found, sizer);
    if (found) {
        // The last quality tried is often not the chosen one, so it is set again.
        image->SetJpegQuality(q);
        return true;
    }

    // Even the lowest quality is too large at full size: bisect the scale
    // between 0 and 1, starting at one half.
    const CxImage source(*image);
    const std::uint32_t W = source.GetWidth();
    const std::uint32_t H = source.GetHeight();
    double lo = 0.0;
    double hi = 1.0;
    std::optional<CxImage> best;
    std::uint8_t bestQuality = minQuality;
    for (int trial = 0; trial < kScaleTrials; ++trial) {
        const double mid = (lo + hi) * 0.5;
        const std::uint32_t w = ScaledSide(W, mid);
        const std::uint32_t h = ScaledSide(H, mid);
        // Each trial starts from the untouched source, so losses from repeated resampling do not
        // add up.
        CxImage copy(source);
        ResampleTo(copy, w, h, interpolation);
        const std::uint8_t tq = FindJpegQualityForSize(&copy, maxBytes, minQuality, kMaxQuality, &found, sizer);
        if (found) {
            best = std::move(copy);
            bestQuality = tq;
            // Later trials use a larger scale than this one, so a later fit may replace it as the
            // best.
            lo = mid;
        } else {
            hi = mid;
        }
        // A smaller scale would only give the same picture again.
        if (w == kMinSide && h == kMinSide) break;
    }
    if (best) {
        *image = std::move(*best);
        image->SetJpegQuality(bestQuality);
        return true;
    }

    // Nothing fits: the shorter side goes to the minimum, never enlarged.
    const double m = std::min(1.0, std::max(static_cast<double>(kMinSide) / std::max(W, 1u),
                                            static_cast<double>(kMinSide) / std::max(H, 1u)));
    // For 2000x500 the factor is the larger of 0.008 and 0.032, which gives 64x16.
    CxImage smallest(source);
    ResampleTo(smallest, ScaledSide(W, m), ScaledSide(H, m), interpolation);
    *image = std::move(smallest);
    image->SetJpegQuality(minQuality);
    // False means the limit was not met, but the picture has already been replaced by the smallest
    // version.
    return false;
}

}  // namespace pictures::detail
