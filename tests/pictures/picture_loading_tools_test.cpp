// Real pictures made here by outside tools (ImageMagick, heif-enc, avifenc,
// cwebp) and a DNG written with libtiff, each loaded at full size and as a
// thumbnail, compared with the scene they were made from.

#include <gtest/gtest.h>

#include "imaging_test_helpers.h"
#include "picture_test_helpers.h"
#include "pictures/picture_loading.h"
#include "platform/paths.h"
#include "test_support.h"

namespace fs = std::filesystem;
using picture_test::kConvert;
using picture_test::Tool;

namespace {

constexpr std::uint32_t kW = 160, kH = 120;

struct Case {
    const char* name;
    const char* file;
    std::vector<std::vector<std::string>> make;  ///< commands run in the folder ("src.png" is the scene)
    double fullBound;                             ///< mean absolute difference allowed at full size
    std::uint32_t thumbWidth;                     ///< expected thumbnail width (its height in proportion)
    double thumbBound;
};

class PictureTable : public ::testing::Test {
protected:
    void SetUp() override {
        scene = picture_test::Scene(kW, kH);
        ASSERT_TRUE(scene.Save(dir / "src.png", CX_FORMAT_PNG));
        preview = picture_test::Resized(scene, 80, 60);
    }
    vt_test::TempDir dir;
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpEnv{"TMPDIR", tmp.path().string()};
    CxImage scene, preview;
};

TEST_F(PictureTable, EveryReaderAtFullSizeAndAsThumbnail) {
    const Case cases[] = {
        {"ImageMagick JPEG", "a.jpg", {{kConvert, "src.png", "-quality", "95", "a.jpg"}}, 3, kW, 3},
        {"ImageMagick TIFF", "a.tif", {{kConvert, "src.png", "a.tif"}}, 0.01, kW, 0.01},
        {"ImageMagick ICO, two entries", "a.ico",
         {{kConvert, "src.png", "(", "-clone", "0", "-resize", "40x30", ")", "a.ico"}}, 0.5, kW, 0.5},
        {"ImageMagick PSD (RLE)", "a.psd", {{kConvert, "src.png", "-depth", "8", "a.psd"}}, 0.5, kW, 0.5},
        {"heif-enc HEIC", "a.heic", {{"heif-enc", "-q", "95", "-o", "a.heic", "src.png"}}, 6, kW, 6},
        {"avifenc AVIF", "a.avif", {{"avifenc", "-s", "10", "src.png", "a.avif"}}, 6, kW, 6},
        {"cwebp WebP", "a.webp", {{"cwebp", "-quiet", "-q", "95", "src.png", "-o", "a.webp"}}, 6, 200, 8},
        {"DNG with a preview (libtiff)", "a.dng", {}, 12, 80, 0.5},
    };
    imaging_test::WriteDng(dir / "a.dng", scene, &preview);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& command : c.make) ASSERT_TRUE(Tool(command, dir.path()));
        const std::wstring path = (dir / c.file).wstring();

        CxImage full;
        ASSERT_TRUE(LoadImageFile(path, &full, false));
        ASSERT_EQ(full.GetWidth(), kW);
        ASSERT_EQ(full.GetHeight(), kH);
        EXPECT_LT(imaging_test::MeanDiff(full, scene), c.fullBound);

        CxImage thumb;
        ASSERT_TRUE(LoadImageFile(path, &thumb, true));
        ASSERT_EQ(thumb.GetWidth(), c.thumbWidth);
        const std::uint32_t thumbHeight = c.thumbWidth * kH / kW;
        ASSERT_NEAR(thumb.GetHeight(), thumbHeight, 1);
        const CxImage& reference = c.thumbWidth == 80 ? preview : scene;
        EXPECT_LT(imaging_test::MeanDiff(thumb, picture_test::Resized(reference, thumb.GetWidth(), thumb.GetHeight())),
                  c.thumbBound);
    }
    // Every private copy and output is gone again.
    EXPECT_EQ(picture_test::FilesIn(platform::PrivateTempFolder()), std::vector<std::string>{});
}

}  // namespace
