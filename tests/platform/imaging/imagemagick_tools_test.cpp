// Pictures written by ImageMagick at test time decode to the same pixels as
// ImageMagick's own lossless rendering of them.

#include <gtest/gtest.h>

#include "imaging_test_helpers.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

using imaging_test::MaxDiff;


namespace {

// The full path is needed because Run starts the program through posix_spawn, which does not
// search PATH.
const std::string kConvert = "/usr/bin/convert";

// Each test gets a fresh directory holding one source picture, m_src. Make derives a file in the
// wanted format and a PNG reference from it, and the tests compare our decoding of the first with
// the second.
class FromImageMagick : public testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running, so a machine without the
        // tool reports skipped tests, not failures.
        if (!std::filesystem::exists(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
        m_src = (m_dir / "src.png").string();
        // A 24-bit row of 61 pixels is 183 bytes, not a multiple of 4, so row padding is
        // exercised. The gradient gives many colours, the rectangle and circle hard edges. No
        // shell is involved, so # needs no quoting.
        ASSERT_TRUE(imaging_test::Run({kConvert, "-size", "61x43", "gradient:#ff2000-#0040ff", "-fill", "#20e040", "-draw",
                         "rectangle 8,6 30,25", "-fill", "white", "-draw", "circle 45,30 52,36", "-depth", "8", m_src}));
    }

    // Writes the source as `name` with extra options, and ImageMagick's own
    // lossless rendering of that file as a PNG reference.
    std::pair<std::filesystem::path, std::filesystem::path> Make(const std::string& name,
                                                                 const std::vector<std::string>& options) {
        const std::filesystem::path out = m_dir / name;
        const std::filesystem::path ref = m_dir / (name + ".ref.png");
        // An option ending in ':' is the output coder prefix.
        std::vector<std::string> argv{kConvert, m_src};
        // The coder must be glued to the output path rather than passed as its own argument:
        // "BMP3:" and rle8.bmp become BMP3:<dir>/rle8.bmp. If several are given, the last one
        // wins.
        std::string prefix;
        for (const std::string& o : options) {
            if (!o.empty() && o.back() == ':') prefix = o;
            else argv.push_back(o);
        }
        argv.push_back(prefix + out.string());
        // The reference is rendered from the written file, not from m_src, so colour reduction and
        // lossy compression affect both sides and only the decoders are compared. EXPECT is used
        // because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(imaging_test::Run(argv)) << name;
        // -auto-orient: ImageMagick keeps bottom-up TGA rows as they are and only notes the orientation.
        EXPECT_TRUE(imaging_test::Run({kConvert, out.string() + "[0]", "-auto-orient", "-alpha", "off", "PNG24:" + ref.string()})) << name;
        return {out, ref};
    }

    vt_test::TempDir m_dir;
    std::string m_src;
};

// The load result is not checked here. A failed load leaves an invalid image, which MaxDiff
// reports as 256 and so exceeds every tolerance used in these tests.
CxImage Flat(const std::filesystem::path& p) {
    CxImage img;
    img.Load(p, CX_FORMAT_PNG);
    return img;
}

}  // namespace

TEST_F(FromImageMagick, EveryFormatItWritesDecodesAlike) {
    // The tolerance is the largest difference allowed in any channel of any pixel. Lossless
    // formats need 0, 16-bit samples get 1 for rounding to 8 bits, RGB565 gets 4 for widening its
    // short channels, and JPEG data gets more because decoders may round and upsample differently.
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::uint32_t type;
        int tolerance;
    } cases[] = {
        {"a.bmp", {}, CX_FORMAT_BMP, 0},
        {"a8.bmp", {"-colors", "200", "-type", "Palette"}, CX_FORMAT_BMP, 0},
        {"rle8.bmp", {"-colors", "200", "-type", "Palette", "-compress", "RLE", "BMP3:"}, CX_FORMAT_BMP, 0},
        {"a16.bmp", {"-define", "bmp:subtype=RGB565"}, CX_FORMAT_BMP, 4},
        {"a.gif", {}, CX_FORMAT_GIF, 0},
        {"a.jpg", {"-quality", "92"}, CX_FORMAT_JPG, 12},
        {"p.jpg", {"-interlace", "Plane"}, CX_FORMAT_JPG, 12},
        {"cmyk.jpg", {"-colorspace", "CMYK"}, CX_FORMAT_JPG, 16},
        {"g.jpg", {"-colorspace", "Gray"}, CX_FORMAT_JPG, 8},
        {"a.png", {}, CX_FORMAT_PNG, 0},
        {"i.png", {"-interlace", "PNG"}, CX_FORMAT_PNG, 0},
        {"p8.png", {"-colors", "50", "PNG8:"}, CX_FORMAT_PNG, 0},
        {"w48.png", {"-depth", "16", "PNG48:"}, CX_FORMAT_PNG, 1},
        {"a.tif", {}, CX_FORMAT_TIF, 0},
        {"lzw.tif", {"-compress", "LZW"}, CX_FORMAT_TIF, 0},
        {"zip.tif", {"-compress", "Zip"}, CX_FORMAT_TIF, 0},
        {"jpeg.tif", {"-compress", "JPEG"}, CX_FORMAT_TIF, 12},
        {"g4.tif", {"-monochrome", "-compress", "Group4"}, CX_FORMAT_TIF, 0},
        {"tile.tif", {"-define", "tiff:tile-geometry=16x16"}, CX_FORMAT_TIF, 0},
        {"w16.tif", {"-depth", "16"}, CX_FORMAT_TIF, 1},
        {"a.tga", {}, CX_FORMAT_TGA, 0},
        {"rle.tga", {"-compress", "RLE"}, CX_FORMAT_TGA, 0},
        {"a.pcx", {}, CX_FORMAT_PCX, 0},
        {"p.pcx", {"-colors", "100", "-type", "Palette"}, CX_FORMAT_PCX, 0},
        {"a.wbmp", {}, CX_FORMAT_WBMP, 0},
        {"a.ppm", {}, CX_FORMAT_PNM, 0},
        {"a.pgm", {}, CX_FORMAT_PNM, 0},
        {"a.pbm", {}, CX_FORMAT_PNM, 0},
        {"ascii.ppm", {"-compress", "None"}, CX_FORMAT_PNM, 0},
        {"w16.pgm", {"-depth", "16"}, CX_FORMAT_PNM, 1},
        {"a.ras", {}, CX_FORMAT_RAS, 0},
        {"p.ras", {"-colors", "60", "-type", "Palette"}, CX_FORMAT_RAS, 0},
        {"a.jp2", {}, CX_FORMAT_JP2, 0},
        {"a.j2k", {}, CX_FORMAT_JP2, 0},
        {"a.jpc", {}, CX_FORMAT_JPC, 0},
        {"a.pgx", {}, CX_FORMAT_PGX, 0},
        {"a.mng", {}, CX_FORMAT_MNG, 0},
        {"a.jng", {}, CX_FORMAT_MNG, 12},
        {"a.ico", {}, CX_FORMAT_ICO, 0},
        {"a.cur", {}, CX_FORMAT_ICO, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [file, ref] = Make(c.name, c.options);
        CxImage img;
        ASSERT_TRUE(img.Load(file, c.type)) << img.GetLastError();
        // Load can fall back to another codec by content, so success alone does not prove that the
        // intended reader handled the file.
        EXPECT_EQ(img.GetType(), c.type);
        const CxImage want = Flat(ref);
        ASSERT_TRUE(want.IsValid());
        // Alpha is left out because the reference was written with its alpha channel off.
        EXPECT_LE(MaxDiff(img, want, false), c.tolerance);
    }
}

TEST_F(FromImageMagick, WebpThroughItsOwnLoader) {
    for (const char* name : {"a.webp", "l.webp"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> opts;
        if (std::string(name) == "l.webp") opts = {"-define", "webp:lossless=true"};
        auto [file, ref] = Make(name, opts);
        CxImage img;
        EXPECT_FALSE(img.Load(file, 0)) << "WebP is not among the probed formats";
        ASSERT_TRUE(img.LoadWebp(file)) << img.GetLastError();
        // Empty options mean the lossy default, where decoders may differ; the lossless file must
        // match exactly.
        EXPECT_LE(MaxDiff(img, Flat(ref), false), opts.empty() ? 24 : 0);
    }
}

TEST_F(FromImageMagick, AnimatedGifAndMultipageTiff) {
    const auto frames = m_dir / "anim.gif";
    const auto pages = m_dir / "pages.tif";
    // The three frames are the source, its negative and its upside-down copy. They differ clearly,
    // so decoding the wrong frame cannot pass. The parentheses are separate arguments, as
    // ImageMagick expects them.
    for (const auto& out : {frames, pages})
        ASSERT_TRUE(imaging_test::Run({kConvert, "-delay", "25", m_src, "(", m_src, "-negate", ")", "(", m_src, "-flip", ")", out.string()}));
    for (const auto& [file, type] : {std::pair{frames, CX_FORMAT_GIF}, std::pair{pages, CX_FORMAT_TIF}}) {
        SCOPED_TRACE(file.string());
        for (int i = 0; i < 3; ++i) {
            CxImage img;
            // The frame must be chosen before Load, which decodes just that one but still reports
            // the full count of 3.
            img.SetFrame(i);
            ASSERT_TRUE(img.Load(file, type)) << img.GetLastError();
            EXPECT_EQ(img.GetNumFrames(), 3);
            // The second file reuses these names; each reference is written again just before it
            // is read, so no GIF frame is compared with a TIFF page.
            const auto ref = m_dir / ("frame" + std::to_string(i) + ".png");
            ASSERT_TRUE(imaging_test::Run({kConvert, file.string() + "[" + std::to_string(i) + "]", "-alpha", "off", "PNG24:" + ref.string()}));
            EXPECT_LE(MaxDiff(img, Flat(ref), false), 0) << i;
            if (type == CX_FORMAT_GIF) {
                // ImageMagick's -delay counts hundredths of a second, the unit GIF itself stores,
                // so 25 comes back unchanged.
                EXPECT_EQ(img.GetFrameDelay(), 25u);
            }
        }
    }
}

// The opposite direction: our encoders write, ImageMagick decodes, and the result is compared with
// the source picture.
TEST_F(FromImageMagick, OurFilesReadBackInImageMagick) {
    const CxImage src = Flat(m_src);
    for (const auto& [ext, type, tolerance] : {std::tuple{"bmp", CX_FORMAT_BMP, 0}, std::tuple{"png", CX_FORMAT_PNG, 0},
                                               std::tuple{"tif", CX_FORMAT_TIF, 0}, std::tuple{"tga", CX_FORMAT_TGA, 0},
                                               std::tuple{"pcx", CX_FORMAT_PCX, 0}, std::tuple{"jpg", CX_FORMAT_JPG, 0}}) {
        SCOPED_TRACE(ext);
        // Saving works on a copy, so src stays the untouched reference for every format in the
        // list.
        CxImage copy = src;
        const auto ours = m_dir / (std::string("ours.") + ext);
        ASSERT_TRUE(copy.Save(ours, type));
        const auto ref = m_dir / (std::string("ours-") + ext + ".png");
        ASSERT_TRUE(imaging_test::Run({kConvert, ours.string(), "-alpha", "off", "PNG24:" + ref.string()}));
        if (type == CX_FORMAT_JPG) {
            // Both decoders agree on our file, which stays close to the source.
            CxImage ourDecode;
            ASSERT_TRUE(ourDecode.Load(ours, type));
            EXPECT_LE(MaxDiff(ourDecode, Flat(ref), false), 12);
            // The mean is used because JPEG can miss by a lot at the hard edges of the drawn
            // shapes while the picture as a whole stays close.
            EXPECT_LE(imaging_test::MeanDiff(src, Flat(ref)), 8.0);
        } else {
            EXPECT_LE(MaxDiff(src, Flat(ref), false), tolerance);
        }
    }
}
