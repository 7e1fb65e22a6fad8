// The converter's reduced JPEG decode: for a table of option sets,
// watermarks included, the reduced road gives the full road's size and
// nearly its pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "converter_roads_helpers.h"
#include "pictures/converter_settings.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

namespace fs = std::filesystem;
using converter_roads::ConvertOnBothRoads;
using converter_roads::ExpectBothRoads;
using converter_roads::MeanDifference;
using converter_roads::Outputs;
using converter_roads::Photo;

namespace {

struct Case {
    const char* what;
    const wchar_t* options;
    void (*setUp)(CConverterSettings&, const fs::path& logo);
};

void Plain(CConverterSettings&, const fs::path&) {}

void Watermarks(CConverterSettings& s, const fs::path& logo) {
    std::wcsncpy(s.textLayer.text, L"Vellumtide\rwatermark", std::size(s.textLayer.text) - 1);
    s.textLayer.font.lfHeight = -60;
    s.textLayer.textColor = 0xFFFFFF;
    s.textLayer.opaque = 1;
    s.textLayer.backColor = 0x000000;
    s.textLayer.opacity = 50;
    s.textLayer.position = 2;
    s.textLayer.offsetX = -40;
    s.textLayer.offsetY = 30;
    std::wcsncpy(s.imageLayer.imagePath, logo.wstring().c_str(), std::size(s.imageLayer.imagePath) - 1);
    s.imageLayer.position = 4;
    s.imageLayer.offsetX = 100;
    s.imageLayer.offsetY = 80;
    s.imageLayer.opacity = 0;
}

const Case kCases[] = {
    {"width with aspect", L"-w 300 -aspect", Plain},
    {"small width, Lanczos", L"-w 150 -aspect -interpolation 6", Plain},
    {"height priority", L"-h 120 -aspect -heightPriority", Plain},
    {"smart crop", L"-w 160 -h 160 -smartCrop", Plain},
    {"box without aspect", L"-w 200 -h 300", Plain},
    {"canvas", L"-w 200 -h 200 -aspect -cw 260 -ch 240 -cc #FF0000", Plain},
    {"not smaller", L"-w 250 -aspect -notSmaller", Plain},
    {"watermarks", L"-w 400 -aspect", Watermarks},
    {"watermarks, turned and grey", L"-w 300 -h 300 -aspect -switchSides",
     [](CConverterSettings& s, const fs::path& logo) {
         Watermarks(s, logo);
         s.rotation = 90;
         s.grayscale = 1;
     }},
};

TEST(ConverterReducedDecode, SameSizeAndNearlyTheSamePixelsAsTheFullRoad) {
    vt_test::TempDir dir;
    CxImage photo = Photo(2400, 1800);
    photo.SetJpegQuality(95);
    ASSERT_TRUE(photo.Save(dir / "photo.jpg", CX_FORMAT_JPG));
    CxImage logo = Photo(160, 120);
    logo.AlphaCreate();
    for (unsigned x = 0; x < 40; ++x) logo.AlphaSet(x, 60, 0);
    ASSERT_TRUE(logo.Save(dir / "logo.png", CX_FORMAT_PNG));
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // 4 MiB cannot hold the full 2400x1800 picture (12.4 MiB).
        const Outputs out = ConvertOnBothRoads(dir / "photo.jpg", dir.path(), c.options, std::to_wstring(n++), 64, 4,
                                               [&](CConverterSettings& s) { c.setUp(s, dir / "logo.png"); });
        ASSERT_EQ(out.reduced.GetWidth(), out.full.GetWidth());
        ASSERT_EQ(out.reduced.GetHeight(), out.full.GetHeight());
        // Plain pictures differ by about 0.1 to 0.3, watermarked ones by about
        // 0.6; a watermark placed for the full size on the reduced picture
        // gives about 1.7.
        EXPECT_LT(MeanDifference(out.full, out.reduced), 1.0);
    }
}

TEST(ConverterReducedDecode, AJpegFoundByItsContentKeepsItsStoredOrientation) {
    // A JPEG without an extension is read by its content, which takes no
    // EXIF orientation: both roads keep the picture as stored (landscape),
    // though its block says "turn right".
    vt_test::TempDir dir;
    CxImage photo = Photo(2400, 1800);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(photo.Encode(jpeg, CX_FORMAT_JPG));
    const std::uint8_t app1[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    jpeg.insert(jpeg.begin() + 2, std::begin(app1), std::end(app1));
    vt_test::WriteFile(dir / "camera", std::string(jpeg.begin(), jpeg.end()));
    ExpectBothRoads(ConvertOnBothRoads(dir / "camera", dir.path(), L"-w 300 -aspect", L"", 64, 4), 300, 225, 1.0);
}

}  // namespace
