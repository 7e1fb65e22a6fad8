// The target file size on photographs made here by ImageMagick (a plasma
// fractal and a noisy gradient): for a table of targets the JPEG lands
// under the target and as close as the search's steps allow, and a target
// that nothing meets ends at the 16-pixel fallback.

#include "pictures/target_file_size.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "picture_test_helpers.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

namespace {

int EncodedAt(const CxImage& img, int quality) {
    CxImage copy(img);
    return GetJpegEncodedSize(&copy, static_cast<std::uint8_t>(quality));
}

TEST(TargetFileSizeOnPhotos, UnderTheTargetAndAsCloseAsTheStepsAllow) {
    if (!picture_test::HaveTool(picture_test::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
    vt_test::TempDir dir;
    const struct { const char* name; std::vector<std::string> args; } photos[] = {
        {"plasma", {"-seed", "7", "-size", "1200x900", "plasma:fractal", "-blur", "0x1"}},
        {"noisy gradient", {"-seed", "3", "-size", "1200x900", "gradient:navy-orange", "-attenuate", "0.5", "+noise", "Gaussian"}},
    };
    const unsigned targets[] = {600 * 1024, 150 * 1024, 40 * 1024, 12 * 1024, 3 * 1024, 400};
    std::ostringstream table;
    table << "photo, target: result, bytes, size, quality, closeness\n";
    for (const auto& photo : photos) {
        std::vector<std::string> argv{picture_test::kConvert};
        argv.insert(argv.end(), photo.args.begin(), photo.args.end());
        argv.push_back((dir / "photo.png").string());
        ASSERT_TRUE(picture_test::Tool(argv)) << photo.name;
        CxImage source;
        ASSERT_TRUE(source.Load(dir / "photo.png", CX_FORMAT_PNG));
        const int full95 = EncodedAt(source, 95);
        const int full60 = EncodedAt(source, 60);
        for (const unsigned target : targets) {
            SCOPED_TRACE(testing::Message() << photo.name << " target " << target);
            CxImage img(source);
            // Every trial measured by the real encoder, recorded by size.
            std::map<std::pair<std::uint32_t, std::uint32_t>, bool> fitsAt60;
            const auto sizer = [&](CxImage* image, std::uint8_t q) {
                const int size = GetJpegEncodedSize(image, q);
                if (q == 60) fitsAt60[{image->GetWidth(), image->GetHeight()}] = size >= 0 && static_cast<unsigned>(size) <= target;
                return size;
            };
            const bool fit = pictures::detail::FitJpegToFileSize(&img, target, 60, INTERP_BICUBIC2, sizer);
            const int quality = img.GetJpegQuality();
            const int bytes = EncodedAt(img, quality);
            std::string closeness;
            if (fit) {
                EXPECT_LE(bytes, static_cast<int>(target));
                if (img.GetWidth() == source.GetWidth()) {
                    // Full size: the next quality up is too large (or the ceiling).
                    if (quality < 95) {
                        EXPECT_GT(EncodedAt(img, quality + 1), static_cast<int>(target));
                    }
                    closeness = quality < 95 ? "q+1 too large" : "ceiling 95";
                    EXPECT_EQ(quality == 95, full95 <= static_cast<int>(target));
                } else {
                    // Scaled: the full size failed at the minimum, and the
                    // smallest failing trial is within the last step's width.
                    EXPECT_GT(full60, static_cast<int>(target));
                    if (quality < 95) {
                        EXPECT_GT(EncodedAt(img, quality + 1), static_cast<int>(target));
                    }
                    std::uint32_t failing = source.GetWidth();
                    for (const auto& [size, fits] : fitsAt60)
                        if (!fits && size.first > img.GetWidth()) failing = std::min(failing, size.first);
                    EXPECT_LE(failing - img.GetWidth(), source.GetWidth() / 2048 + 1);
                    closeness = "next trial " + std::to_string(failing) + " px too large";
                }
            } else {
                // Nothing fits: the shorter side is 16 at the minimum quality.
                EXPECT_EQ(std::min(img.GetWidth(), img.GetHeight()), 16u);
                EXPECT_EQ(img.GetWidth(), 21u);
                EXPECT_EQ(quality, 60);
                closeness = "fallback";
            }
            table << photo.name << ", " << target << ": " << (fit ? "fits" : "cannot") << ", " << bytes << ", "
                  << img.GetWidth() << "x" << img.GetHeight() << ", q" << quality << ", " << closeness << "\n";
        }
    }
    std::printf("%s", table.str().c_str());
}

}  // namespace
