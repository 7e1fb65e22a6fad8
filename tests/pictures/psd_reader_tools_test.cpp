// PSD documents of every colour mode and depth the reader takes, made by
// ImageMagick (raw and RLE), read and compared with the pixels ImageMagick
// made them from. ImageMagick writes no multichannel, duotone or Lab
// document: those are its RGB and greyscale documents with the mode field
// changed (the Lab one holding Lab samples, relabelled as RGB before it is
// written), which is all that tells them apart here.

#include <gtest/gtest.h>

#include "imaging_test_helpers.h"
#include "picture_test_helpers.h"
#include "pictures/psd_reader.h"
#include "test_support.h"

namespace fs = std::filesystem;
using picture_test::kConvert;
using picture_test::Tool;

namespace {

struct PsdCase {
    const char* name;
    std::vector<std::string> options;  ///< ImageMagick options between source and output
    int mode;                          ///< colour mode the document must declare
    int patchMode;                     ///< mode written over it, or -1
    const char* reference;             ///< "src" (the scene) or "self" (the same options into a PNG)
    double bound;                      ///< mean absolute difference allowed
};

void PatchMode(const fs::path& file, int mode) {
    std::string bytes = vt_test::ReadFile(file);
    ASSERT_GE(bytes.size(), 26u);
    bytes[24] = 0;
    bytes[25] = static_cast<char>(mode);
    vt_test::WriteFile(file, bytes);
}

int ModeOf(const fs::path& file, int* depth) {
    const std::string b = vt_test::ReadFile(file);
    if (b.size() < 26) return -1;
    *depth = (static_cast<unsigned char>(b[22]) << 8) | static_cast<unsigned char>(b[23]);
    return (static_cast<unsigned char>(b[24]) << 8) | static_cast<unsigned char>(b[25]);
}

TEST(PsdFromImageMagick, EveryModeAndDepthRawAndRle) {
    vt_test::TempDir dir;
    CxImage scene = picture_test::Scene(96, 64);
    ASSERT_TRUE(scene.Save(dir / "src.png", CX_FORMAT_PNG));
    const PsdCase cases[] = {
        {"bitmap 1-bit", {"-threshold", "50%", "-type", "bilevel", "-depth", "1"}, 0, -1, "self", 0},
        {"greyscale 8-bit", {"-colorspace", "gray", "-depth", "8"}, 1, -1, "self", 0.6},
        {"greyscale 16-bit", {"-colorspace", "gray", "-depth", "16"}, 1, -1, "self", 0.6},
        {"indexed 8-bit", {"-colors", "32", "-type", "palette", "-depth", "8"}, 2, -1, "self", 0},
        {"RGB 8-bit", {"-depth", "8"}, 3, -1, "src", 0},
        {"RGB 16-bit", {"-depth", "16"}, 3, -1, "src", 0},
        {"CMYK 8-bit", {"-colorspace", "cmyk", "-depth", "8"}, 4, -1, "src", 1.5},
        {"CMYK 16-bit", {"-colorspace", "cmyk", "-depth", "16"}, 4, -1, "src", 1.5},
        {"multichannel 8-bit", {"-depth", "8"}, 3, 7, "src", 0},
        {"multichannel 16-bit", {"-depth", "16"}, 3, 7, "src", 0},
        {"duotone 8-bit", {"-colorspace", "gray", "-depth", "8"}, 1, 8, "self", 0.6},
        {"duotone 16-bit", {"-colorspace", "gray", "-depth", "16"}, 1, 8, "self", 0.6},
        {"Lab 8-bit", {"-colorspace", "Lab", "-set", "colorspace", "sRGB", "-depth", "8"}, 3, 9, "src", 4},
        {"Lab 16-bit", {"-colorspace", "Lab", "-set", "colorspace", "sRGB", "-depth", "16"}, 3, 9, "src", 4},
    };
    int n = 0;
    for (const PsdCase& c : cases) {
        for (const bool raw : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (raw ? " raw" : " RLE"));
            const std::string base = "doc" + std::to_string(n++);
            std::vector<std::string> make = {kConvert, "src.png"};
            make.insert(make.end(), c.options.begin(), c.options.end());
            if (raw) make.insert(make.end(), {"-compress", "none"});
            make.push_back(base + ".psd");
            ASSERT_TRUE(Tool(make, dir.path()));
            int depth = 0;
            const int mode = ModeOf(dir / (base + ".psd"), &depth);
            ASSERT_EQ(mode, c.mode);
            EXPECT_EQ(depth, c.mode == 0 ? 1 : c.options.back() == "16" ? 16 : 8);
            if (c.patchMode >= 0) PatchMode(dir / (base + ".psd"), c.patchMode);

            CxImage reference;
            if (std::string(c.reference) == "self") {
                std::vector<std::string> png = {kConvert, "src.png"};
                png.insert(png.end(), c.options.begin(), c.options.end());
                png.insert(png.end(), {"-depth", "8", "-type", "truecolor", base + ".png"});
                ASSERT_TRUE(Tool(png, dir.path()));
                ASSERT_TRUE(reference.Load(dir / (base + ".png"), CX_FORMAT_PNG));
                reference.IncreaseBpp(24);
            } else {
                reference = scene;
            }
            CxImage img;
            ASSERT_TRUE(LoadPsdImage((dir / (base + ".psd")).wstring(), &img));
            ASSERT_EQ(img.GetWidth(), 96u);
            ASSERT_EQ(img.GetHeight(), 64u);
            EXPECT_LE(imaging_test::MeanDiff(img, reference), c.bound);
            // The top row stays on top.
            const RGBQUAD top = img.GetPixelColorTop(40, 0, false), want = reference.GetPixelColorTop(40, 0, false);
            EXPECT_NEAR(top.rgbRed, want.rgbRed, 12);
            EXPECT_NEAR(top.rgbBlue, want.rgbBlue, 12);
        }
    }
}

}  // namespace
