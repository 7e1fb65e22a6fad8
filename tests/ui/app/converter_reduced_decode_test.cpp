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

#include "pictures/converter_settings.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"
#include "ui/command_line_conversion.h"
#include "ui/command_line_options.h"

namespace fs = std::filesystem;

namespace {

/// A photo-like picture: smooth shading with fine texture and hard edges.
CxImage Photo(unsigned w, unsigned h) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24, CX_FORMAT_JPG));
    for (unsigned y = 0; y < h; ++y) {
        std::uint8_t* row = img.GetRow(y);
        for (unsigned x = 0; x < w; ++x) {
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            const double texture = 18 * std::sin(x * 0.9) * std::cos(y * 0.7);
            const bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.04;
            row[x * 3] = static_cast<std::uint8_t>(std::clamp(60 + 150 * fy + texture, 0.0, 255.0));
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(disc ? 230.0 : 90 + 100 * fx + texture, 0.0, 255.0));
            row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(200 - 120 * fx * fy - texture, 0.0, 255.0));
        }
    }
    return img;
}

double MeanDifference(const CxImage& a, const CxImage& b) {
    double sum = 0;
    // Grey outputs keep one byte a pixel, colour ones three.
    const unsigned rowBytes = std::min(a.GetRowBytes(), b.GetRowBytes());
    for (unsigned y = 0; y < a.GetHeight(); ++y)
        for (unsigned x = 0; x < rowBytes; ++x) sum += std::abs(a.GetRow(y)[x] - b.GetRow(y)[x]);
    return sum / (static_cast<double>(rowBytes) * a.GetHeight());
}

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
        const std::wstring common = L"-in \"" + (dir / "photo.jpg").wstring() + L"\" -out \"" + dir.path().wstring() +
                                    L"\" -outformat png " + c.options + L" -suffix ";
        CxImage outputs[2];
        for (const bool reduced : {false, true}) {
            CConverterSettings settings;
            c.setUp(settings, dir / "logo.png");
            // 4 MiB cannot hold the full 2400x1800 picture (12.4 MiB): the
            // reduced road has to be taken.
            settings.maxPictureMemoryMB = reduced ? 4 : 64;
            const std::wstring suffix = std::to_wstring(n) + (reduced ? L"r" : L"f");
            CCommandLineOptions options;
            options.Parse(common + suffix);
            std::wstring error;
            ASSERT_TRUE(ConvertCommandLinePicture(options, settings, error, reduced)) << platform::WideToUtf8(error);
            ASSERT_TRUE(outputs[reduced].Load(dir / ("photo " + platform::WideToUtf8(suffix) + ".png"), CX_FORMAT_PNG));
        }
        ++n;
        ASSERT_EQ(outputs[1].GetWidth(), outputs[0].GetWidth());
        ASSERT_EQ(outputs[1].GetHeight(), outputs[0].GetHeight());
        // Plain pictures differ by about 0.1 to 0.3, watermarked ones by about
        // 0.6; a watermark placed for the full size on the reduced picture
        // gives about 1.7.
        EXPECT_LT(MeanDifference(outputs[0], outputs[1]), 1.0);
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
    CxImage outputs[2];
    for (const bool reduced : {false, true}) {
        CConverterSettings settings;
        settings.maxPictureMemoryMB = reduced ? 4 : 64;
        CCommandLineOptions options;
        options.Parse(L"-in \"" + (dir / "camera").wstring() + L"\" -out \"" + dir.path().wstring() +
                      L"\" -outformat png -w 300 -aspect -suffix " + (reduced ? L"r" : L"f"));
        std::wstring error;
        ASSERT_TRUE(ConvertCommandLinePicture(options, settings, error, reduced)) << platform::WideToUtf8(error);
        ASSERT_TRUE(outputs[reduced].Load(dir / (reduced ? "camera r.png" : "camera f.png"), CX_FORMAT_PNG));
        EXPECT_EQ(outputs[reduced].GetWidth(), 300u);
        EXPECT_EQ(outputs[reduced].GetHeight(), 225u);
    }
    EXPECT_LT(MeanDifference(outputs[0], outputs[1]), 1.0);
}

}  // namespace
