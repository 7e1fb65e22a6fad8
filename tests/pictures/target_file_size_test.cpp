// The target-file-size search with a made-up size function, so that the
// quality bisection, the scale trials, their order and the fallback can be
// followed exactly; then the real encoder on a flat picture.

#include "pictures/target_file_size.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform_imaging/cx_image.h"

namespace {

struct Trial {
    std::uint32_t w, h;
    int quality;
};

/// A size that grows with the pixels and the quality: w x h x q / divisor.
struct Sizer {
    double divisor;
    std::vector<Trial> calls;
    int operator()(CxImage* image, std::uint8_t q) {
        image->SetJpegQuality(q);
        calls.push_back({image->GetWidth(), image->GetHeight(), q});
        return static_cast<int>(static_cast<double>(image->GetWidth()) * image->GetHeight() * q / divisor);
    }
};

pictures::detail::JpegSizer Use(Sizer& s) {
    return [&s](CxImage* image, std::uint8_t q) { return s(image, q); };
}

CxImage Picture(std::uint32_t w, std::uint32_t h) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24, CX_FORMAT_JPG));
    img.Clear(RGBQUAD{90, 140, 200, 0});
    return img;
}

/// The distinct sizes the scale search tried, in order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> TrialSizes(const Sizer& s, std::uint32_t fullW) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (const Trial& t : s.calls)
        if (t.w != fullW && (sizes.empty() || sizes.back() != std::pair{t.w, t.h})) sizes.emplace_back(t.w, t.h);
    return sizes;
}

TEST(TargetFileSize, QualityAloneWhenTheMinimumFits) {
    const struct { unsigned maxBytes; int quality; } cases[] = {
        {1200 * 80 + 5, 80},   // 400 x 300 at q: 1200 x q bytes
        {1200 * 60, 60},       // exactly the minimum
        {1200 * 100, 95},      // 100 would fit, 95 is the ceiling
        {1200 * 61 - 1, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        CxImage img = Picture(400, 300);
        Sizer s{100.0, {}};
        EXPECT_TRUE(pictures::detail::FitJpegToFileSize(&img, c.maxBytes, 60, INTERP_BILINEAR, Use(s)));
        EXPECT_EQ(img.GetJpegQuality(), c.quality);
        EXPECT_EQ(img.GetWidth(), 400u);  // the size never changes
        EXPECT_EQ(img.GetHeight(), 300u);
        EXPECT_LE(s.calls.size(), 8u);  // the minimum, then a bisection of 60..95
    }
}

TEST(TargetFileSize, QualitySearchFindsTheHighestFittingQuality) {
    CxImage img = Picture(10, 10);
    for (unsigned limit = 0; limit <= 110; limit += 5) {
        SCOPED_TRACE(limit);
        Sizer s{1.0 * 100 / 100, {}};  // 10 x 10 x q: 100 q bytes
        bool found = true;
        const std::uint8_t q = pictures::detail::FindJpegQualityForSize(&img, limit * 100, 20, 90, &found, Use(s));
        EXPECT_EQ(found, limit >= 20);
        EXPECT_EQ(q, limit < 20 ? 20 : std::min(limit, 90u));
    }
    // A failing encoder: nothing found, the minimum returned.
    bool found = true;
    EXPECT_EQ(pictures::detail::FindJpegQualityForSize(&img, 1000000, 60, 95, &found,
                                                      [](CxImage*, std::uint8_t) { return -1; }),
              60);
    EXPECT_FALSE(found);
}

TEST(TargetFileSize, NothingHappensWithoutALimitOrAPicture) {
    CxImage img = Picture(40, 30);
    img.SetJpegQuality(77);
    Sizer s{1.0, {}};
    EXPECT_FALSE(pictures::detail::FitJpegToFileSize(&img, 0, 60, INTERP_BILINEAR, Use(s)));
    EXPECT_EQ(img.GetJpegQuality(), 77);
    EXPECT_EQ(img.GetWidth(), 40u);
    EXPECT_TRUE(s.calls.empty());
    CxImage empty;
    EXPECT_FALSE(pictures::detail::FitJpegToFileSize(&empty, 1000, 60, INTERP_BILINEAR, Use(s)));
    EXPECT_FALSE(FitJpegToFileSize(nullptr, 1000, 60, INTERP_BILINEAR));
}

TEST(TargetFileSize, ScaleBisectionKeepsTheLargestFittingTrial) {
    // 4000 x 3000 at quality 60 fits only up to 1,000,000 pixels.
    CxImage img = Picture(4000, 3000);
    Sizer s{600.0, {}};
    const unsigned maxBytes = 100000;
    ASSERT_TRUE(pictures::detail::FitJpegToFileSize(&img, maxBytes, 60, INTERP_NEAREST_NEIGHBOUR, Use(s)));
    const auto sizes = TrialSizes(s, 4000);
    ASSERT_EQ(sizes.size(), 12u);
    EXPECT_EQ(sizes[0], (std::pair<std::uint32_t, std::uint32_t>{2000, 1500}));  // one half first
    EXPECT_EQ(sizes[1], (std::pair<std::uint32_t, std::uint32_t>{1000, 750}));   // it failed: one quarter
    EXPECT_EQ(sizes[2], (std::pair<std::uint32_t, std::uint32_t>{1500, 1125}));  // that fitted: three eighths
    // The kept picture is the largest trial that fits, at its best quality.
    std::uint64_t largestFitting = 0;
    for (const auto& [w, h] : sizes)
        if (std::uint64_t{w} * h * 60 / 600 <= maxBytes) largestFitting = std::max(largestFitting, std::uint64_t{w} * h);
    EXPECT_EQ(std::uint64_t{img.GetWidth()} * img.GetHeight(), largestFitting);
    EXPECT_LE(std::uint64_t{img.GetWidth()} * img.GetHeight() * img.GetJpegQuality() / 600, maxBytes);
    EXPECT_GT(std::uint64_t{img.GetWidth()} * img.GetHeight() * (img.GetJpegQuality() + 1) / 600, maxBytes);
    // Within 1/4096 of the exact scale sqrt(1/12): 1154.7 x 866.0.
    EXPECT_NEAR(img.GetWidth(), 1154.7, 2.0);
}

TEST(TargetFileSize, ALimitNothingFitsEndsAtSixteenPixels) {
    const struct { std::uint32_t w, h, outW, outH; std::size_t trials; } cases[] = {
        {4000, 3000, 21, 16, 8},  // the eighth trial is 16 x 16: the search stops early
        {3000, 4000, 16, 21, 8},
        {10, 8, 16, 16, 1},  // never shrunk, but no side below 16
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        CxImage img = Picture(c.w, c.h);
        Sizer s{1.0, {}};  // a byte per pixel and quality step: nothing fits 10 bytes
        EXPECT_FALSE(pictures::detail::FitJpegToFileSize(&img, 10, 60, INTERP_NEAREST_NEIGHBOUR, Use(s)));
        EXPECT_EQ(img.GetWidth(), c.outW);
        EXPECT_EQ(img.GetHeight(), c.outH);
        EXPECT_EQ(img.GetJpegQuality(), 60);
        EXPECT_EQ(TrialSizes(s, c.w).size(), c.trials);
    }
}

TEST(TargetFileSize, RealEncoderOnAFlatPicture) {
    CxImage img = Picture(640, 480);
    const int at60 = GetJpegEncodedSize(&img, 60);
    ASSERT_GT(at60, 0);
    EXPECT_EQ(img.GetJpegQuality(), 60);  // the quality stays set
    ASSERT_TRUE(FitJpegToFileSize(&img, static_cast<unsigned>(at60) * 3, 60, INTERP_BICUBIC2));
    EXPECT_EQ(img.GetWidth(), 640u);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(img.Encode(out, CX_FORMAT_JPG));
    EXPECT_LE(out.size(), static_cast<std::size_t>(at60) * 3);
}

}  // namespace
