// The converter's reduced decodes of pictures that outside tools make: a
// JPEG 2000 (the finest resolution levels left out) and a HEIC (its
// converter's JPEG decoded reduced). The reduced road gives the full road's
// size and nearly its pixels, and costs a fraction of its memory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "converter_roads_helpers.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

namespace fs = std::filesystem;
using converter_roads::ConvertOnBothRoads;
using converter_roads::ExpectBothRoads;
using converter_roads::MeanDifference;
using converter_roads::Outputs;
using converter_roads::Photo;

namespace {

TEST(ConverterReducedJpeg2000, SameSizeAndNearlyTheSamePixelsAsTheFullRoad) {
    vt_test::TempDir dir;
    ASSERT_TRUE(Photo(1200, 900).Save(dir / "scene.png", CX_FORMAT_PNG));
    const std::string make = "/usr/bin/convert '" + (dir / "scene.png").string() + "' '" + (dir / "scene.jp2").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const struct { const char* what; const wchar_t* options; } cases[] = {
        {"half", L"-w 300 -aspect"},
        {"a quarter, Lanczos", L"-w 140 -aspect -interpolation 6"},
        {"smart crop", L"-w 160 -h 160 -smartCrop"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 8 MiB cannot hold the decoder's full picture (about 16 MiB).
        const Outputs out = ConvertOnBothRoads(dir / "scene.jp2", dir.path(), c.options, std::to_wstring(n++), 64, 8);
        ASSERT_EQ(out.reduced.GetWidth(), out.full.GetWidth());
        ASSERT_EQ(out.reduced.GetHeight(), out.full.GetHeight());
        EXPECT_LT(MeanDifference(out.full, out.reduced), 1.5);
    }
}

TEST(ConverterReducedHeic, TheConvertersTurnedPictureIsPlannedAsItComes) {
    // A HEIC whose EXIF block says "turn right": the converter's JPEG carries
    // that block, but HEIF shows its picture as stored (landscape).
    vt_test::TempDir dir;
    ASSERT_TRUE(Photo(1200, 900).Save(dir / "scene.jpg", CX_FORMAT_JPG));
    const std::string tag = "/usr/bin/exiftool -q -overwrite_original -Orientation#=6 '" + (dir / "scene.jpg").string() + "'";
    ASSERT_EQ(std::system(tag.c_str()), 0);
    const std::string make = "/usr/bin/heif-enc -q 90 -o '" + (dir / "scene.heic").string() + "' '" +
                             (dir / "scene.jpg").string() + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // The full road's 1200 x 900 picture does not fit 2 MiB.
    ExpectBothRoads(ConvertOnBothRoads(dir / "scene.heic", dir.path(), L"-w 200 -aspect", L"", 64, 2), 200, 150, 1.5);
}

}  // namespace
