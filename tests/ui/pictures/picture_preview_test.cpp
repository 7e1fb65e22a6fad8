// The preview command's conversion, without a window: for a table of
// option sets the previewed picture is what the per-file batch routine
// writes for the same settings, and, where the command line can say the
// same, what the command-line converter writes.

#include "ui/picture_preview.h"

#include <gtest/gtest.h>

#include <fstream>

#include "imaging_test_helpers.h"
#include "pictures/converter_settings.h"
#include "pictures/picture_batch.h"
#include "platform/strings.h"
#include "test_support.h"
#include "ui/command_line_conversion.h"
#include "ui/command_line_options.h"
#include "ui_picture_helpers.h"

namespace fs = std::filesystem;
using namespace vt_ui;

namespace {

// The width goes in as percent and the height as pixels, so a copy that used one unit for both
// sides would fail on one of the two percent flags.
TEST(PicturePreview, TheResizePageGoesIntoTheSettingsAsAConversionReadsIt) {
    CConverterSettings s;
    ResizePageValues page;
    page.width = 50;
    page.height = 640;
    page.widthUnit = kUnitPercent;
    page.heightUnit = kUnitPixels;
    CopyResizePageToSettings(page, s);
    EXPECT_EQ(s.resizeWidth, 50);
    EXPECT_EQ(s.resizeHeight, 640);
    EXPECT_EQ(s.widthInPercent, 1);
    EXPECT_EQ(s.heightInPercent, 0);
    EXPECT_EQ(s.targetSizeMode, 0);
    // The width combo at KB is target-size mode, the width the size in KB.
    page.widthUnit = kUnitKilobytes;
    // The same settings object is filled a second time, so the copy has to switch targetSizeMode
    // from 0 to 1. The 50 that was a percentage before now arrives in targetSizeKB.
    CopyResizePageToSettings(page, s);
    EXPECT_EQ(s.targetSizeMode, 1);
    EXPECT_EQ(s.targetSizeKB, 50);
}

// One row of the table. A null tweak keeps the default settings, and a null converterLine skips
// the comparison with the command-line converter.
struct Case {
    const char* name;
    const char* source;            // a file the fixture writes
    ResizePageValues page;
    void (*tweak)(CConverterSettings&);
    const wchar_t* formatText;     // the format box's text
    const wchar_t* converterLine;  // the same options on the command line, or null
    // A width of 0 skips the check of both sides. The row with a target file size uses it and is
    // held to its byte limit instead.
    unsigned width, height;        // the previewed size
};

ResizePageValues Page(unsigned w, unsigned h, int wu, int hu, ResizeOptions o) {
    ResizePageValues p;
    p.width = w;
    p.height = h;
    p.widthUnit = wu;
    p.heightUnit = hu;
    p.options = o;
    return p;
}

// The flags are positional. As the rows below use them, the first keeps the aspect, the second is
// the smart crop, the third switches the sides and the fourth forbids enlarging; the fifth stays
// false throughout.
const ResizeOptions kAspect{true, false, false, false, false};

// Members are built in the order written, and both environment overrides take their value from
// tmp, so tmp must stay declared above them. Destruction runs in reverse, so the overrides end
// before the directories they point to.
class PreviewTable : public ::testing::Test {
protected:
    void SetUp() override {
        CxImage scene = ui_picture_test::Scene(400, 300);
        ASSERT_TRUE(scene.Save(dir / "land.png", CX_FORMAT_PNG));
        ASSERT_TRUE(scene.Save(dir / "land.jpg", CX_FORMAT_JPG));
        ASSERT_TRUE(scene.Save(dir / "land.dat", CX_FORMAT_PNG));  // no picture extension
        CxImage portrait = ui_picture_test::Scene(300, 400);
        ASSERT_TRUE(portrait.Save(dir / "tall.png", CX_FORMAT_PNG));
        // A GIF whose left half is the transparent index.
        CxImage gif = imaging_test::Indexed(120, 80, 8);
        // Columns 0 to 59 of 120 get index 3, which is then declared transparent, so a pixel such
        // as (20, 40) is see-through.
        for (unsigned y = 0; y < 80; ++y)
            for (unsigned x = 0; x < 60; ++x) gif.SetIndex(x, y, 3);
        gif.SetTransIndex(3);
        ASSERT_TRUE(gif.Save(dir / "clear.gif", CX_FORMAT_GIF));
        fs::create_directories(dir / "batch");
        // The converter's output keeps the source's file name, so it needs a directory of its own
        // apart from the sources.
        fs::create_directories(dir / "conv");
    }
    vt_test::TempDir dir;
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpEnv{"TMPDIR", tmp.path().string()};
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (tmp.path() / "cfg").string()};
};

TEST_F(PreviewTable, ThePreviewIsWhatTheConversionsWrite) {
    const Case cases[] = {
        {"pixels, keep aspect", "land.png", Page(200, 150, kUnitPixels, kUnitPixels, kAspect), nullptr, L"",
         L"-w 200 -h 150 -aspect", 200, 150},
        {"percent on both sides", "land.png", Page(50, 50, kUnitPercent, kUnitPercent, kAspect), nullptr, L"", nullptr,
         200, 150},
        {"smart crop to a square", "land.png", Page(100, 100, kUnitPixels, kUnitPixels, {false, true, false, false, false}),
         nullptr, L"", L"-w 100 -h 100 -smartCrop", 101, 100},
        {"portrait with switched sides", "tall.png", Page(200, 150, kUnitPixels, kUnitPixels, {true, false, true, false, false}),
         nullptr, L"", nullptr, 112, 150},
        {"do not enlarge", "land.png", Page(800, 600, kUnitPixels, kUnitPixels, {true, false, false, true, false}), nullptr,
         L"", L"-w 800 -h 600 -aspect -notSmaller", 400, 300},
        {"on a red canvas", "land.png", Page(200, 150, kUnitPixels, kUnitPixels, kAspect),
         [](CConverterSettings& s) {
             s.canvasUse = 1;
             s.canvasWidth = 500;
             s.canvasHeight = 400;
             // The red sits in the low byte here, while the command line of this row writes the
             // same colour as #FF0000.
             s.canvasColor = 0x0000FF;
         },
         L"", L"-w 200 -h 150 -aspect -cw 500 -ch 400 -cc #FF0000", 500, 400},
        {"grey and turned right", "land.png", Page(200, 150, kUnitPixels, kUnitPixels, kAspect),
         [](CConverterSettings& s) {
             s.grayscale = 1;
             // The expected 200 x 266 has the proportions of the turned 300 x 400 picture: 200 *
             // 400 / 300 = 266.67, cut to 266.
             s.rotation = 90;
         },
         L"", L"-w 200 -h 150 -aspect", 200, 266},
        {"target file size of 6 KB", "land.jpg", Page(6, 1024, kUnitKilobytes, kUnitKilobytes, kAspect), nullptr, L"",
         nullptr, 0, 0},
        {"GIF saved as JPEG", "clear.gif", Page(120, 80, kUnitPixels, kUnitPixels, kAspect), nullptr, L"JPG", nullptr,
         120, 80},
        {"a name without a picture extension", "land.dat", Page(200, 150, kUnitPixels, kUnitPixels, kAspect), nullptr,
         L"", nullptr, 200, 150},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from fresh settings, so no tweak carries over into the next one.
        CConverterSettings settings;
        if (c.tweak) c.tweak(settings);
        // The page is copied after the tweak, so for a field that both set, the page's value would
        // win.
        CopyResizePageToSettings(c.page, settings);
        const std::wstring source = (dir / c.source).wstring();
        // This one format number drives the preview and both later loads, so all three pictures
        // are read as the same type.
        const int format = PreviewOutputFormat(source, c.formatText, settings);

        CxImage shown;
        ASSERT_TRUE(MakePreviewPicture(source, settings, c.page.options, format, shown));
        ASSERT_TRUE(shown.IsValid());
        if (c.width != 0) {
            EXPECT_EQ(shown.GetWidth(), c.width);
            EXPECT_EQ(shown.GetHeight(), c.height);
        }

        // The batch routine with the same settings and boxes.
        BatchContext context;
        // The format text and the resize options travel beside the settings, so the batch has to
        // be given them separately to match the preview call.
        context.formatText = c.formatText;
        context.resize = c.page.options;
        CPictureBatch batch(settings, context, nullptr);
        // The running number gives every row its own output file, so no row can read back the
        // result of an earlier one.
        const fs::path written = ui_picture_test::Numbered(dir / "batch", "out", n++, ".img");
        ASSERT_TRUE(batch.ProcessOneFile(source, written.wstring()));
        // The page copy turned this mode on because the width unit is KB; the width of 6 allows at
        // most 6 * 1024 = 6144 bytes.
        if (settings.targetSizeMode) {
            EXPECT_LE(fs::file_size(written), 6u * 1024u);
        }
        CxImage expected;
        // The .img ending says nothing about the type, so the format is passed explicitly.
        ASSERT_TRUE(expected.Load(written, static_cast<std::uint32_t>(format)));
        // No difference is tolerated, even for JPEG output, so the preview has to show the losses
        // of the encoding as well.
        EXPECT_EQ(imaging_test::MaxDiff(shown, expected, false), 0);

        if (c.converterLine != nullptr) {
            CCommandLineOptions options;
            const std::wstring line = L"-in \"" + source + L"\" -out \"" + (dir / "conv").wstring() + L"\" " + c.converterLine;
            options.Parse(line);
            CConverterSettings converterSettings;
            // The resize values reach the converter through the parsed line only, but grey and
            // rotation are not on that line and come from the tweak.
            if (c.tweak) c.tweak(converterSettings);
            std::wstring error;
            ASSERT_TRUE(ConvertCommandLinePicture(options, converterSettings, error, false)) << platform::WideToUtf8(error);
            CxImage converted;
            ASSERT_TRUE(converted.Load(dir / "conv" / fs::path(c.source).filename(), static_cast<std::uint32_t>(format)));
            EXPECT_EQ(imaging_test::MaxDiff(shown, converted, false), 0);
        }
    }
}

TEST_F(PreviewTable, AGifShowsWhiteAndAFileThatDoesNotDecodeShowsNothing) {
    // The GIF's transparent half comes out white in the JPEG.
    CConverterSettings plain;
    CxImage flat;
    ASSERT_TRUE(MakePreviewPicture((dir / "clear.gif").wstring(), plain, kAspect, 3, flat));
    const RGBQUAD c = flat.GetPixelColorTop(20, 40, false);
    // The limit is 245 instead of 255 to leave room for JPEG rounding.
    EXPECT_GT(c.rgbRed, 245);
    EXPECT_GT(c.rgbGreen, 245);
    EXPECT_GT(c.rgbBlue, 245);

    // Nothing decodes: no preview, and nothing left behind.
    std::ofstream(dir / "broken.png") << "no picture";
    CxImage none;
    EXPECT_FALSE(MakePreviewPicture((dir / "broken.png").wstring(), plain, kAspect, 4, none));
    EXPECT_FALSE(none.IsValid());
    // No such file was written, so this covers a source that cannot be opened, where broken.png
    // exists but has the wrong content.
    EXPECT_FALSE(MakePreviewPicture((dir / "missing.dat").wstring(), plain, kAspect, 3, none));
}

}  // namespace
