// The batch routine with sources and outputs that go through outside
// tools: WebP, HEIC and PSD sources made here, a WebP output, and no
// temporary file left behind.

#include "pictures/picture_batch.h"

#include <gtest/gtest.h>

#include "batch_test_helpers.h"
#include "picture_test_helpers.h"
#include "platform/paths.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace batch_test;

namespace {

// One generated scene becomes a PNG, outside tools turn it into the other sources, and the batch
// shrinks them to JPEG and then the PNG itself to WebP. cwebp, dwebp and convert are required, or
// the test is skipped.
TEST(PictureBatchTools, WebpHeicAndPsdSourcesAndAWebpOutput) {
    for (const char* tool : {"/usr/bin/cwebp", "/usr/bin/dwebp", picture_test::kConvert})
        if (!picture_test::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    vt_test::TempDir dir, tmp;
    // Set before any batch runs, so that the private temporary folder is made under tmp, where the
    // end of the test looks for it.
    vt_test::ScopedEnv tmpEnv("TMPDIR", tmp.path().string());
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    ASSERT_TRUE(picture_test::Scene(240, 160).Save(dir / "in/src.png", CX_FORMAT_PNG));
    ASSERT_TRUE(picture_test::Tool({"/usr/bin/cwebp", "-quiet", "-q", "95", "src.png", "-o", "web.webp"}, dir / "in"));
    ASSERT_TRUE(picture_test::Tool({picture_test::kConvert, "src.png", "-depth", "8", "layers.psd"}, dir / "in"));
    std::vector<fs::path> sources{dir / "in/web.webp", dir / "in/layers.psd"};
    // HEIC is optional: a missing or failing heif-enc only drops that source, leaving two instead
    // of three.
    const bool heic = picture_test::HaveTool("/usr/bin/heif-enc") &&
                      picture_test::Tool({"/usr/bin/heif-enc", "-q", "95", "-o", "phone.heic", "src.png"}, dir / "in");
    if (heic) sources.push_back(dir / "in/phone.heic");

    CConverterSettings s;
    // Only the width is given; with keepAspect the 240 x 160 scene is halved to 120 x 80.
    s.resizeWidth = 120;
    BatchContext context = Context(dir / "out", L"JPG (*.jpg)");
    context.resize.keepAspect = true;
    CPictureBatch toJpeg(s, context, nullptr);
    EXPECT_EQ(RunThreads(toJpeg, sources), std::vector<unsigned>(sources.size(), 0));
    for (const char* name : {"web.jpg", "layers.jpg", "phone.jpg"}) {
        if (std::string(name) == "phone.jpg" && !heic) continue;
        SCOPED_TRACE(name);
        CxImage out;
        ASSERT_TRUE(out.Load(dir / "out" / name, CX_FORMAT_JPG));
        EXPECT_EQ(out.GetWidth(), 120u);
        EXPECT_EQ(out.GetHeight(), 80u);
        // The output must carry its source's modification time. The first letter of the name picks
        // the source's extension: w for .webp, l for .psd, otherwise .heic.
        EXPECT_EQ(MTime(dir / "out" / name), MTime(dir / "in" / (fs::path(name).stem().string() +
                                                                   (name[0] == 'w' ? ".webp" : name[0] == 'l' ? ".psd" : ".heic"))));
    }

    // A WebP output through a PNG of the program's own.
    BatchContext webp = Context(dir / "out", L"WebP (*.webp)");
    webp.resize.keepAspect = true;
    CPictureBatch toWebp(s, webp, nullptr);
    EXPECT_EQ(toWebp.ProcessFile(W(dir / "in/src.png")), 0u);
    CxImage out;
    ASSERT_TRUE(out.LoadWebp(dir / "out/src.webp"));
    EXPECT_EQ(out.GetWidth(), 120u);
    EXPECT_EQ(out.GetHeight(), 80u);

    // Every temporary file of the converters and the batch is gone.
    const fs::path privateFolder = platform::PrivateTempFolder();
    // Checked first because FilesIn also returns an empty list for a folder that does not exist,
    // so emptiness alone would not show that the right place was searched.
    ASSERT_EQ(privateFolder.parent_path(), tmp.path());
    EXPECT_TRUE(picture_test::FilesIn(privateFolder).empty());
}

}  // namespace
