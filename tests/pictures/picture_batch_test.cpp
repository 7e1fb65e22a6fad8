// The per-file batch routine on a folder of mixed pictures made here: the
// destination names, the outputs in each format road, the prompts answered
// each way (also from several threads at once), EXIF and file times, and
// failures that leave every source and existing file as it was.

#include "pictures/picture_batch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "batch_test_helpers.h"
#include "imaging_test_helpers.h"
#include "pictures/converter_settings.h"
#include "pictures/exif_blocks.h"
#include "pictures/exif_metadata.h"
#include "pictures/raw_log.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "picture_test_helpers.h"
#include "test_support.h"
#include "platform/gcc_warnings.h"

namespace fs = std::filesystem;
using namespace batch_test;

namespace {

using imaging_test::Bgr;

// The sources get this old time, so an output that carries it can only have taken it from its
// source.
constexpr std::time_t kSourceTime = 1262349296;  // 2010-01-01 12:34:56 UTC

/// The folder of mixed pictures every batch test starts from.
struct MixedFolder {
    // Must stay the first member: in and out are initialised from it, in the order of declaration.
    vt_test::TempDir dir;
    fs::path in = dir / "in";
    fs::path out = dir / "out";

    // Uses EXPECT rather than ASSERT throughout, because a fatal assertion returns from the
    // function and cannot be used in a constructor.
    MixedFolder() {
        fs::create_directories(in);
        fs::create_directories(out);
        CxImage photo = picture_test::Scene(320, 240);
        EXPECT_TRUE(WriteJpegWithExif(photo, in / "photo.jpg"));
        EXPECT_TRUE(picture_test::Scene(300, 200).Save(in / "scan.png", CX_FORMAT_PNG));
        EXPECT_TRUE(Solid(100, 100, Bgr(20, 200, 60), CX_FORMAT_BMP).Save(in / "old.bmp", CX_FORMAT_BMP));
        // A GIF whose left half is transparent.
        CxImage logo;
        EXPECT_TRUE(logo.Create(120, 80, 8, CX_FORMAT_GIF));
        // Entry 1, the transparent one, is black. If transparency were ignored, the left half
        // would come out black and not the white that the JPEG test looks for.
        const RGBQUAD entries[] = {Bgr(220, 0, 0), Bgr(0, 0, 0)};
        logo.SetPalette(entries, 2);
        for (unsigned y = 0; y < 80; ++y)
            for (unsigned x = 0; x < 60; ++x) logo.SetIndex(x, y, 1);
        logo.SetTransIndex(1);
        EXPECT_TRUE(logo.Save(in / "logo.gif", CX_FORMAT_GIF));
        // Three GIF frames and three TIFF pages, each its own colour.
        CxImage frames[3] = {Solid(60, 40, Bgr(255, 0, 0)), Solid(60, 40, Bgr(0, 255, 0)), Solid(60, 40, Bgr(0, 0, 255))};
        CxImage pages[3] = {Solid(200, 150, Bgr(255, 0, 0)), Solid(200, 150, Bgr(0, 255, 0)), Solid(200, 150, Bgr(0, 0, 255))};
        CxImage* f[3] = {&frames[0], &frames[1], &frames[2]};
        CxImage* p[3] = {&pages[0], &pages[1], &pages[2]};
        for (CxImage* frame : f) frame->SetFrameDelay(20);
        EXPECT_TRUE(CxImage::Save(in / "anim.gif", f, 3, CX_FORMAT_GIF));
        EXPECT_TRUE(CxImage::Save(in / "pages.tif", p, 3, CX_FORMAT_TIF));
        // The explicit length of 16 is needed because the text contains zero bytes. It holds the
        // eight-byte PNG signature and the start of a header chunk that promises 13 bytes which
        // never come.
        vt_test::WriteFile(in / "broken.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        vt_test::WriteFile(in / "notes.jpg", "not a picture at all");
        // Comes last, since writing a file would set its time again.
        for (const auto& e : fs::directory_iterator(in)) EXPECT_TRUE(SetTimes(e.path(), kSourceTime));
    }
    // The order matters to callers that compare results by position: the two files that cannot be
    // decoded are the last two.
    std::vector<fs::path> Sources() const {
        return {in / "photo.jpg", in / "scan.png", in / "old.bmp", in / "logo.gif",
                in / "anim.gif",  in / "pages.tif", in / "broken.png", in / "notes.jpg"};
    }
};

// A height of 0 leaves the height to be worked out from the width when Aspect() is set as well:
// 320 x 240 at width 100 becomes 100 x 75.
CConverterSettings Width(int width) {
    CConverterSettings s;
    s.resizeWidth = width;
    s.resizeHeight = 0;
    s.xDpi = 0;  // the EXIF block then says 72
    return s;
}

ResizeOptions Aspect() { return ResizeOptions{.keepAspect = true}; }

// The frame has to be chosen before Load, which then decodes that one. Type 0 names no format, so
// the same helper serves JPEG, PNG, BMP, TIFF and GIF outputs.
std::pair<unsigned, unsigned> SizeOf(const fs::path& file, std::int32_t frame = 0) {
    CxImage img;
    img.SetFrame(frame);
    img.Load(file, 0);
    return {img.GetWidth(), img.GetHeight()};
}

// A set makes comparisons independent of the order in which the folder is listed.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const std::string& n : picture_test::FilesIn(folder)) names.insert(n);
    return names;
}

// Goes through the naming rules without converting anything: GetDestinationPath is called on paths
// that mostly do not exist. The second half uses a real folder, because keeping the folder
// structure creates directories.
TEST(PictureBatch, DestinationPaths) {
    vt_test::TempDir dir;
    struct Case {
        const char* name;
        std::wstring destination, format, source;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*setUp)(CConverterSettings&, BatchContext&);
        std::wstring path;
    };
    const auto none = [](CConverterSettings&, BatchContext&) {};
    const Case cases[] = {
        {"prefix and upper case; a format without an extension keeps the source's", L"/out", L"Keep format",
         L"/pics/a.jpg", [](CConverterSettings& s, BatchContext&) {
             // Upper case is applied after the prefix is added and reaches the extension too: x_
             // and a.jpg give X_A.JPG, while the folder /out stays as it is.
             s.usePrefix = 1;
             std::wcscpy(s.prefix, L"x_");
             s.renameCase = 2;
         },
         L"/out/X_A.JPG"},
        {"lower case changes the file name only", L"/Out/Dir/", L"PNG (*.png)", L"/Pics/My Photo.JPG",
         [](CConverterSettings& s, BatchContext&) {
             // The suffix is lowered together with the name, but the capitals in /Out/Dir/
             // survive, as they must where folder names are case-sensitive.
             s.useSuffix = 1;
             std::wcscpy(s.suffix, L"_Small");
             s.renameCase = 1;
         },
         L"/Out/Dir/my photo_small.png"},
        {"prefix and suffix only when switched on", L"/out", L"PNG (*.png)", L"/pics/a.jpg",
         [](CConverterSettings& s, BatchContext&) {
             // The texts are filled in but the two switches are not, and the expected a.png shows
             // that text alone has no effect.
             std::wcscpy(s.prefix, L"x_");
             std::wcscpy(s.suffix, L"_s");
         },
         L"/out/a.png"},
        {"overwrite originals: next to the source with the new extension", kOverwriteOriginals, L"PNG (*.png)",
         L"/pics/sub/b.jpg", none, L"/pics/sub/b.png"},
        {"overwrite originals, same format: the source itself", kOverwriteOriginals, L"JPG (*.jpg)", L"/pics/b.jpg", none,
         L"/pics/b.jpg"},
        {".web becomes .webp", L"/out", L"WebP (*.webp)", L"/pics/a.png", none, L"/out/a.webp"},
        {"four characters from the first dot", L"/out", L"JPEG (*.jpeg)", L"/pics/a.png", none, L"/out/a.jpe"},
        {"mail archive as PDF", L"/out", L"PDF", L"/mail/box.pst", none, L"/out/box.pdf"},
        {"mail archive as HTML", L"/out", L"PDF", L"/mail/box.OST",
         [](CConverterSettings& s, BatchContext&) { s.pst_format = 1; }, L"/out/box.html"},
        {"mail archive as text", L"/out", L"PDF", L"/mail/box.pst",
         [](CConverterSettings& s, BatchContext&) { s.pst_format = 2; }, L"/out/box.txt"},
        {"a name without an extension", L"/out", L"Keep", L"/pics/README", none, L"/out/README"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConverterSettings s;
        BatchContext context = Context(fs::path(platform::WideToUtf8(c.destination)), c.format);
        // Puts the exact text back in place of what the helper made from a path, so that a closing
        // slash or the special overwrite value reaches the batch as written in the table.
        context.destination = c.destination;
        c.setUp(s, context);
        const CPictureBatch batch(s, context, nullptr);
        EXPECT_EQ(platform::WideToUtf8(batch.GetDestinationPath(c.source)), platform::WideToUtf8(c.path));
    }

    // With the folder structure the source's folders go below the
    // destination and are created; ".." climbs out of nothing.
    BatchContext context = Context(dir / "out", L"PNG (*.png)");
    context.useFolderStructure = true;
    const CPictureBatch batch(CConverterSettings{}, context, nullptr);
    EXPECT_EQ(batch.GetDestinationPath(L"/pics/2024/a.jpg"), W(dir / "out/pics/2024/a.png"));
    EXPECT_TRUE(fs::is_directory(dir / "out/pics/2024"));
    // The first .. takes back pics, the second has nothing left to take back and is dropped, so
    // etc lands below out.
    EXPECT_EQ(batch.GetDestinationPath(L"/pics/../../etc/b.jpg"), W(dir / "out/etc/b.png"));
    EXPECT_EQ(batch.GetDestinationPath(L"rel/../../up/c.jpg"), W(dir / "out/up/c.png"));
    // This is where rel/../../up would have ended if the .. parts had been applied to the
    // destination itself.
    EXPECT_FALSE(fs::exists(dir / "up"));
}

// The id comes from the format text if that names a writable picture format, else from the
// source's extension, and JPEG (3) is the last resort. So ICO for a PNG source gives 3, as does an
// empty format for a CR2 source.
TEST(PictureBatch, OutputFormatIds) {
    const struct { const wchar_t* format; const wchar_t* source; int id; } cases[] = {
        {L"PNG (*.png)", L"/p/a.jpg", 4},   {L"TIFF (*.tif)", L"/p/a.jpg", 6}, {L"WebP (*.webp)", L"/p/a.jpg", 21},
        {L"PDF", L"/p/a.jpg", 3},           {L"PDF", L"/p/a.tif", 6},          {L"PDF", L"/p/a.gif", 2},
        {L"PDF", L"/p/a.psd", 3},  // PSD cannot be written: JPEG
        {L"", L"/p/a.cr2", 3},              {L"ICO", L"/p/a.png", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(std::wstring(c.format) + L" " + c.source));
        const CPictureBatch batch(CConverterSettings{}, Context("/out", c.format), nullptr);
        EXPECT_EQ(batch.GetOutputFormatId(c.source), c.id);
    }
    EXPECT_STREQ(GetMailOutputExtension(0), L".pdf");
    EXPECT_STREQ(GetMailOutputExtension(1), L".html");
    EXPECT_STREQ(GetMailOutputExtension(2), L".txt");
    // A value outside the three known ones falls back to PDF.
    EXPECT_STREQ(GetMailOutputExtension(7), L".pdf");
}

TEST(PictureBatch, FreeNamesAndExistingFiles) {
    vt_test::TempDir dir;
    vt_test::WriteFile(dir / "b.png", "x");
    EXPECT_EQ(MakeUniqueOutputPath(W(dir / "b.png")), W(dir / "b_new(1).png"));
    vt_test::WriteFile(dir / "b_new(1).png", "x");
    // The number counts up until a name is free: with b_new(1).png taken, the next is 2.
    EXPECT_EQ(MakeUniqueOutputPath(W(dir / "b.png")), W(dir / "b_new(2).png"));
    // Nothing is called noext here, and still a number is added. The function does not test the
    // path it is given, so callers should ask for a new name only once they know that the plain
    // one is taken.
    EXPECT_EQ(MakeUniqueOutputPath(W(dir / "noext")), W(dir / "noext_new(1)"));
    // Anything at a path exists: an unreadable file and a dangling link too.
    vt_test::WriteFile(dir / "locked.png", "x");
    ::chmod((dir / "locked.png").c_str(), 0);
    // A check that follows links would call this name free, and a later write could then go
    // through the link to its target.
    fs::create_symlink(dir / "nowhere", dir / "dangling.png");
    EXPECT_TRUE(FileExists(W(dir / "locked.png")));
    EXPECT_TRUE(FileExists(W(dir / "dangling.png")));
    EXPECT_FALSE(FileExists(W(dir / "missing.png")));
    EXPECT_FALSE(FileExists(L""));
    EXPECT_TRUE(CreateOutputFolder(W(dir / "a/b/c")));
    // Asking again for a folder that is already there counts as success.
    EXPECT_TRUE(CreateOutputFolder(W(dir / "a/b/c")));
    // Fails because b.png is a file and cannot have a folder below it.
    EXPECT_FALSE(CreateOutputFolder(W(dir / "b.png/sub")));
}

// Runs the whole folder through threads with resizing, prefix and upper case combined, then checks
// names, sizes, times, EXIF, transparency and the log. Sources with several frames give a single
// JPEG each.
TEST(PictureBatch, MixedFolderToJpeg) {
    MixedFolder f;
    vt_test::TempDir logs;
    // The log folder is a process-wide setting. It is put back right after the run, ahead of the
    // checks, so that no early return leaves it pointing into a deleted folder.
    pictures::detail::SetRawLogFolder(logs.path());
    CConverterSettings s = Width(100);
    s.usePrefix = 1;
    std::wcscpy(s.prefix, L"x_");
    s.renameCase = 2;
    BatchContext context = Context(f.out, L"JPG (*.jpg)");
    // Heights are cut, not rounded: 200 * 100 / 300 = 66.7 becomes 66. The 60 x 40 animation is
    // enlarged by the same rule to 100 x 66.
    context.resize = Aspect();
    ScriptedPrompter prompter;
    CPictureBatch batch(s, context, &prompter);
    const std::vector<unsigned> results = RunThreads(batch, f.Sources());
    pictures::detail::SetRawLogFolder({});
    EXPECT_EQ(results, (std::vector<unsigned>{0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_TRUE(prompter.Asked().empty());

    // Every picture as a JPEG named by the rules; nothing for the two that
    // do not decode, and nothing else left in the folder.
    const struct { const char* name; unsigned w, h; } outputs[] = {
        {"X_PHOTO.JPG", 100, 75}, {"X_SCAN.JPG", 100, 66}, {"X_OLD.JPG", 100, 100},
        {"X_LOGO.JPG", 100, 66},  {"X_ANIM.JPG", 100, 66}, {"X_PAGES.JPG", 100, 75},
    };
    std::set<std::string> expected;
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.name);
        expected.insert(o.name);
        CxImage img;
        ASSERT_TRUE(img.Load(f.out / o.name, CX_FORMAT_JPG));
        // The name alone would not show it, so the decoded type has to be JPEG as well.
        EXPECT_EQ(img.GetType(), static_cast<std::uint32_t>(CX_FORMAT_JPG));
        EXPECT_EQ(img.GetWidth(), o.w);
        EXPECT_EQ(img.GetHeight(), o.h);
        EXPECT_EQ(MTime(f.out / o.name), kSourceTime);  // the source's times
    }
    EXPECT_EQ(Names(f.out), expected);

    // The photo's EXIF block came along, its resolution now 72 dpi.
    std::vector<std::uint8_t> block;
    ASSERT_TRUE(ReadExifBlock(W(f.out / "X_PHOTO.JPG").c_str(), &block));
    // The expected block goes through the same normalising step as the output, so the two can be
    // compared byte for byte, not just field by field.
    std::vector<std::uint8_t> want = SourceExif();
    NormalizeExifBlock(want, 72);
    EXPECT_EQ(block, want);
    // Only JPEG sources carry one: the PNG's output has none.
    EXPECT_FALSE(ReadExifBlock(W(f.out / "X_SCAN.JPG").c_str(), &block));

    // The GIF's transparent half is white, its other half red.
    CxImage logo;
    ASSERT_TRUE(logo.Load(f.out / "X_LOGO.JPG", CX_FORMAT_JPG));
    // The halves meet at x = 50 in the 100 pixel wide output. Columns 20 and 80 lie well inside
    // each half, away from the blur that resampling and JPEG leave at the edge.
    const RGBQUAD clear = logo.GetPixelColorTop(20, 30, false), red = logo.GetPixelColorTop(80, 30, false);
    // Taking the smallest of the three channels demands that each is above 240, so a light tint
    // would fail too. The limits leave room for JPEG's losses.
    EXPECT_GT(std::min({clear.rgbRed, clear.rgbGreen, clear.rgbBlue}), 240);
    EXPECT_GT(red.rgbRed, 190);
    EXPECT_LT(red.rgbGreen, 40);

    // The two that failed left one line each in the raw-decoder log.
    const std::string log = vt_test::ReadFile(logs / "vlt_raw.log");
    EXPECT_NE(log.find("ProcessOneFile '" + (f.in / "broken.png").string() + "': decode failed (ret=0 valid=0), skip save"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ProcessOneFile '" + (f.in / "notes.jpg").string() + "': decode failed"), std::string::npos);
    // The sources are as they were.
    EXPECT_EQ(Names(f.in).size(), 8u);
    for (const fs::path& source : f.Sources()) EXPECT_EQ(MTime(source), kSourceTime);
}

// When a format with several pictures is kept, each page or frame has to be resized and written
// back in order. The single-picture sources run along to show that they keep their format as well.
TEST(PictureBatch, SameFormatKeepsPagesAndFrames) {
    MixedFolder f;
    CConverterSettings s = Width(30);
    s.tifCompression = 5;
    BatchContext context = Context(f.out, L"PDF");  // a mail format: each source keeps its own
    context.resize = Aspect();
    CPictureBatch batch(s, context, nullptr);
    const std::vector<fs::path> sources{f.in / "anim.gif", f.in / "pages.tif", f.in / "photo.jpg", f.in / "scan.png"};
    EXPECT_EQ(RunThreads(batch, sources), (std::vector<unsigned>{0, 0, 0, 0}));
    const RGBQUAD colours[3] = {Bgr(255, 0, 0), Bgr(0, 255, 0), Bgr(0, 0, 255)};
    for (const char* name : {"anim.gif", "pages.tif"}) {
        SCOPED_TRACE(name);
        CxImage first;
        ASSERT_TRUE(first.Load(f.out / name, 0));
        // Any one load reports the number of frames in the file; the pixels of the others need a
        // new load each, as in the loop below.
        ASSERT_EQ(first.GetNumFrames(), 3);
        for (int i = 0; i < 3; ++i) {
            CxImage page;
            page.SetFrame(i);
            ASSERT_TRUE(page.Load(f.out / name, 0));
            EXPECT_EQ(page.GetWidth(), 30u);
            // 60 x 40 at width 30 gives 20 rows, 200 x 150 gives 22.5, cut to 22. The name
            // starting with p picks out the TIFF.
            EXPECT_EQ(page.GetHeight(), 20u + (name[0] == 'p' ? 2u : 0u));
            // A resampled solid colour stays the same and neither format loses any, so the
            // comparison can be exact. Three different colours also show up swapped or repeated
            // pages.
            const RGBQUAD c = page.GetPixelColorTop(15, 10, false);
            EXPECT_EQ(c.rgbRed, colours[i].rgbRed);
            EXPECT_EQ(c.rgbGreen, colours[i].rgbGreen);
            EXPECT_EQ(c.rgbBlue, colours[i].rgbBlue);
        }
    }
    EXPECT_EQ(SizeOf(f.out / "photo.jpg"), (std::pair<unsigned, unsigned>{30, 22}));
    EXPECT_EQ(SizeOf(f.out / "scan.png"), (std::pair<unsigned, unsigned>{30, 20}));
    std::vector<std::uint8_t> block;
    EXPECT_TRUE(ReadExifBlock(W(f.out / "photo.jpg").c_str(), &block));
}

// The runs build on each other and share one output folder. Each run uses a width of its own, so
// the width of a file tells which run wrote it last.
TEST(PictureBatch, PromptsAnsweredEachWay) {
    MixedFolder f;
    const std::vector<fs::path> sources{f.in / "photo.jpg", f.in / "scan.png", f.in / "logo.gif", f.in / "old.bmp",
                                        f.in / "pages.tif"};
    // Runs one new batch with the scripted answers and returns the file names it asked about, in
    // order. A skipped file counts as success, so the result is 0 whatever the answer.
    const auto run = [&](int width, std::vector<int> answers, const std::vector<fs::path>& which) {
        ScriptedPrompter prompter(std::move(answers));
        BatchContext context = Context(f.out, L"JPG (*.jpg)");
        context.resize = Aspect();
        CPictureBatch batch(Width(width), context, &prompter);
        // Forgets any answer given for all files; within a run such an answer stays in force.
        batch.ResetAnswers();
        for (const fs::path& source : which) EXPECT_EQ(batch.ProcessFile(W(source)), 0u) << source;
        std::vector<std::string> asked;
        for (const std::wstring& a : prompter.Asked()) asked.push_back(fs::path(platform::WideToUtf8(a)).filename().string());
        return asked;
    };
    const auto width = [&](const char* name) { return SizeOf(f.out / name).first; };

    EXPECT_TRUE(run(100, {}, sources).empty());  // nothing exists yet: no prompt
    // Overwrite, rename, skip, then rename all: the last file follows unasked.
    EXPECT_EQ(run(50, {kOverwrite, kRename, kSkip, kRenameAll}, sources),
              (std::vector<std::string>{"photo.jpg", "scan.jpg", "logo.jpg", "old.jpg"}));
    // 50 marks this run and 100 the first one: photo was replaced, scan and old got a numbered
    // copy beside the first output, and logo was left alone.
    EXPECT_EQ(width("photo.jpg"), 50u);
    EXPECT_EQ(width("scan.jpg"), 100u);
    EXPECT_EQ(width("scan_new(1).jpg"), 50u);
    EXPECT_EQ(width("logo.jpg"), 100u);
    EXPECT_FALSE(fs::exists(f.out / "logo_new(1).jpg"));
    EXPECT_EQ(width("old_new(1).jpg"), 50u);
    // Never asked about: the rename-all answer given for old.jpg covers it.
    EXPECT_EQ(width("pages_new(1).jpg"), 50u);
    // Renamed once more, the next free number.
    EXPECT_EQ(run(40, {kRename}, {f.in / "scan.png"}), (std::vector<std::string>{"scan.jpg"}));
    EXPECT_EQ(width("scan_new(2).jpg"), 40u);

    // Skip all: one prompt, nothing written; a file that does not exist yet
    // is still converted.
    ASSERT_TRUE(picture_test::Scene(80, 60).Save(f.in / "fresh.png", CX_FORMAT_PNG));
    std::vector<fs::path> withFresh = sources;
    // Placed third, after photo.jpg has drawn the skip-all answer, so that the new name is met
    // while that answer is in force.
    withFresh.insert(withFresh.begin() + 2, f.in / "fresh.png");
    const std::set<std::string> before = Names(f.out);
    EXPECT_EQ(run(20, {kSkipAll}, withFresh), (std::vector<std::string>{"photo.jpg"}));
    EXPECT_EQ(width("photo.jpg"), 50u);
    EXPECT_EQ(width("scan.jpg"), 100u);
    EXPECT_EQ(width("fresh.jpg"), 20u);
    std::set<std::string> after = Names(f.out);
    // With the one expected newcomer taken out, the folder must list exactly what it did before.
    after.erase("fresh.jpg");
    EXPECT_EQ(after, before);

    // Overwrite all: one prompt, every file replaced in place.
    EXPECT_EQ(run(30, {kOverwriteAll}, sources), (std::vector<std::string>{"photo.jpg"}));
    for (const char* name : {"photo.jpg", "scan.jpg", "logo.jpg", "old.jpg", "pages.jpg"}) EXPECT_EQ(width(name), 30u) << name;
    // Overwriting goes to the plain name and leaves the numbered copies from earlier runs alone.
    EXPECT_EQ(width("scan_new(1).jpg"), 50u);

    // An answer outside the six, and no prompter at all, count as skip.
    EXPECT_EQ(run(10, {42}, {f.in / "photo.jpg"}).size(), 1u);
    CPictureBatch silent(Width(10), Context(f.out, L"JPG (*.jpg)"), nullptr);
    EXPECT_EQ(silent.ProcessFile(W(f.in / "photo.jpg")), 0u);
    EXPECT_EQ(width("photo.jpg"), 30u);
}

TEST(PictureBatch, ThreadsNeverShareOneName) {
    // Pairs of sources that land on one output name, all at once: the second
    // of each pair finds the name taken, and one "rename all" answers them all.
    vt_test::TempDir dir;
    fs::create_directories(dir / "out");
    std::vector<fs::path> sources;
    for (int i = 0; i < 8; ++i) {
        VT_STRING_WARNINGS_OFF
        const fs::path png = dir / ("a" + std::to_string(i) + ".png"), bmp = dir / ("a" + std::to_string(i) + ".bmp");
        VT_STRING_WARNINGS_ON
        ASSERT_TRUE(Solid(40, 30, Bgr(200, 10, 10)).Save(png, CX_FORMAT_PNG));
        // Differs from the PNG in nothing but extension and colour, so both want the same JPEG
        // name.
        ASSERT_TRUE(Solid(40, 30, Bgr(10, 10, 200)).Save(bmp, CX_FORMAT_BMP));
        sources.push_back(png);
        sources.push_back(bmp);
    }
    // There are eight clashes but a single scripted answer. Threads that reach a clash while the
    // question is open must take over the stored answer instead of asking again.
    ScriptedPrompter prompter({kRenameAll});
    CPictureBatch batch(CConverterSettings{}, Context(dir / "out", L"JPG (*.jpg)"), &prompter);
    // Sixteen zeros, one for each source: a renamed file is a success too.
    EXPECT_EQ(RunThreads(batch, sources), std::vector<unsigned>(16, 0));
    EXPECT_EQ(prompter.Asked().size(), 1u);
    EXPECT_TRUE(batch.ApplyToAll());
    EXPECT_EQ(batch.OverwriteChoice(), kRenameAll);
    std::set<std::string> expected;
    for (int i = 0; i < 8; ++i) {
        VT_STRING_WARNINGS_OFF
        expected.insert("a" + std::to_string(i) + ".jpg");
        expected.insert("a" + std::to_string(i) + "_new(1).jpg");
        VT_STRING_WARNINGS_ON
    }
    // An exact match rules out lost outputs, a needless _new(2) and leftover working files.
    EXPECT_EQ(Names(dir / "out"), expected);
    // Reading each file back shows that a name was not merely reserved but filled with a complete
    // picture.
    for (const std::string& name : expected) EXPECT_EQ(SizeOf(dir / "out" / name).first, 40u) << name;
}

// Here source and destination can be the same file, so the source must be read completely, EXIF
// and times included, before it is replaced.
TEST(PictureBatch, OverwritingOriginalsInPlace) {
    MixedFolder f;
    // Without an overwrite answer the source is not touched.
    const std::string photoBytes = vt_test::ReadFile(f.in / "photo.jpg");
    {
        ScriptedPrompter prompter({kSkip});
        CPictureBatch batch(Width(100), Context(kOverwriteOriginals, L"JPG (*.jpg)"), &prompter);
        EXPECT_EQ(batch.ProcessFile(W(f.in / "photo.jpg")), 0u);
        // The question names the source itself, because with an unchanged format that is the file
        // about to be replaced.
        EXPECT_EQ(prompter.Asked(), (std::vector<std::wstring>{W(f.in / "photo.jpg")}));
        EXPECT_EQ(vt_test::ReadFile(f.in / "photo.jpg"), photoBytes);
    }
    // One answer is enough: the batch keeps it for the three files after photo.jpg.
    ScriptedPrompter prompter({kOverwriteAll});
    BatchContext context = Context(kOverwriteOriginals, L"PDF");  // each keeps its format
    context.resize = Aspect();
    CPictureBatch batch(Width(100), context, &prompter);
    for (const char* name : {"photo.jpg", "pages.tif", "anim.gif", "scan.png"})
        EXPECT_EQ(batch.ProcessFile(W(f.in / name)), 0u) << name;
    // The JPEG keeps its EXIF block and its times; the pages and frames are
    // all there, each resampled.
    EXPECT_EQ(SizeOf(f.in / "photo.jpg"), (std::pair<unsigned, unsigned>{100, 75}));
    std::vector<std::uint8_t> block;
    ASSERT_TRUE(ReadExifBlock(W(f.in / "photo.jpg").c_str(), &block));
    EXPECT_NE(std::string(block.begin(), block.end()).find("VellumCam"), std::string::npos);
    EXPECT_EQ(MTime(f.in / "photo.jpg"), kSourceTime);
    EXPECT_EQ(MTime(f.in / "scan.png"), kSourceTime);
    for (const char* name : {"pages.tif", "anim.gif"}) {
        CxImage last;
        // Index 2 is the last of three, so this load fails if later frames were dropped when the
        // file was rewritten.
        last.SetFrame(2);
        ASSERT_TRUE(last.Load(f.in / name, 0)) << name;
        EXPECT_EQ(last.GetNumFrames(), 3) << name;
        EXPECT_EQ(last.GetWidth(), 100u) << name;
    }
    // Another format goes beside the source, which stays.
    BatchContext beside = Context(kOverwriteOriginals, L"PNG (*.png)");
    beside.resize = Aspect();
    // No prompter is needed, as old.png does not exist yet and nothing has to be asked.
    CPictureBatch png(Width(50), beside, nullptr);
    EXPECT_EQ(png.ProcessFile(W(f.in / "old.bmp")), 0u);
    EXPECT_EQ(SizeOf(f.in / "old.png").first, 50u);
    EXPECT_EQ(SizeOf(f.in / "old.bmp").first, 100u);
}

/// Runs `body` with files limited to `bytes`: a longer write fails part-way.
template <typename Body>
void WithFileSizeLimit(rlim_t bytes, Body&& body) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit returns an error to the caller; by default
    // the signal would end the whole test process.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Just the soft limit is lowered. The hard one stays, because a process without privileges
    // could not raise it again afterwards.
    small.rlim_cur = bytes;
    // On failure this returns before the body has run, so the body never runs without the limit in
    // force.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The body has to return normally, since the old limit is put back by the line after it. The
    // limit holds for the whole process, not just for the batch.
    body();
    ::setrlimit(RLIMIT_FSIZE, &old);
}

// Covers writes that stop part-way and destinations that cannot be opened. After each failure the
// result is 1 and the folder has to look as it did before.
TEST(PictureBatch, FailedWritesLoseNothing) {
    MixedFolder f;
    const std::string earlier = "an earlier file, kept";
    vt_test::WriteFile(f.out / "scan.bmp", earlier);
    const std::string oldBytes = vt_test::ReadFile(f.in / "old.bmp");
    // Two prompters because the answers differ: overwrite-all stays with the first batch for the
    // calls further down, while the in-place batch gets one answer for its one file.
    ScriptedPrompter prompter({kOverwriteAll}), again({kOverwrite});
    CPictureBatch batch(CConverterSettings{}, Context(f.out, L"BMP (*.bmp)"), &prompter);
    CPictureBatch inPlace(CConverterSettings{}, Context(kOverwriteOriginals, L"BMP (*.bmp)"), &again);
    // Every BMP here is more than 4 KB: each write stops part-way.
    WithFileSizeLimit(4096, [&] {
        EXPECT_EQ(batch.ProcessFile(W(f.in / "scan.png")), 1u);   // over an existing file
        EXPECT_EQ(batch.ProcessFile(W(f.in / "photo.jpg")), 1u);  // a new name
        EXPECT_EQ(inPlace.ProcessFile(W(f.in / "old.bmp")), 1u);  // over its own source
    });
    EXPECT_EQ(vt_test::ReadFile(f.out / "scan.bmp"), earlier);
    EXPECT_EQ(vt_test::ReadFile(f.in / "old.bmp"), oldBytes);
    EXPECT_EQ(MTime(f.in / "old.bmp"), kSourceTime);
    // The failed photo.jpg conversion had no earlier file to fall back on, so its name must be
    // gone entirely.
    EXPECT_EQ(Names(f.out), (std::set<std::string>{"scan.bmp"}));  // no half file, no reserved name
    EXPECT_EQ(Names(f.in).size(), 8u);

    // A destination taken by a folder, a missing folder, a read-only one.
    fs::create_directories(f.out / "photo.bmp");
    // Overwrite-all is still in force here, so the batch may try to replace the folder, and must
    // fail without removing it.
    EXPECT_EQ(batch.ProcessFile(W(f.in / "photo.jpg")), 1u);
    EXPECT_TRUE(fs::is_directory(f.out / "photo.bmp"));
    CPictureBatch missing(CConverterSettings{}, Context(f.out / "missing", L"BMP (*.bmp)"), &prompter);
    EXPECT_EQ(missing.ProcessFile(W(f.in / "scan.png")), 1u);
    // Without the folder structure option, a destination folder that is not there is an error and
    // is not created.
    EXPECT_FALSE(fs::exists(f.out / "missing"));
    if (::geteuid() != 0) {  // the owner of every file writes anywhere
        fs::create_directories(f.out / "locked");
        vt_test::WriteFile(f.out / "locked/scan.bmp", earlier);
        ::chmod((f.out / "locked").c_str(), 0555);
        ScriptedPrompter overwrite({kOverwrite});
        CPictureBatch locked(CConverterSettings{}, Context(f.out / "locked", L"BMP (*.bmp)"), &overwrite);
        // The old scan.bmp itself is writable, but its folder accepts no new entries. The failure
        // shows that the output is built as a separate file and not written straight into the old
        // one.
        EXPECT_EQ(locked.ProcessFile(W(f.in / "scan.png")), 1u);
        ::chmod((f.out / "locked").c_str(), 0755);
        EXPECT_EQ(vt_test::ReadFile(f.out / "locked/scan.bmp"), earlier);
        EXPECT_EQ(Names(f.out / "locked"), (std::set<std::string>{"scan.bmp"}));
    }
    // Once the room is there the same batch writes them.
    EXPECT_EQ(batch.ProcessFile(W(f.in / "scan.png")), 0u);
    EXPECT_EQ(SizeOf(f.out / "scan.bmp").first, 300u);
}

// The block is carried over both when a JPEG goes straight to JPEG and when the picture takes the
// general road. Each output's block must equal the source's after normalising to the expected
// resolution.
TEST(PictureBatch, ExifBlockOnEveryRoadIntoJpeg) {
    MixedFolder f;
    // xDpi is the setting and dpi the value expected in the block. They differ where the setting
    // is 0, which ends up as 72.
    const struct { const char* name; bool autoRotate; int xDpi, dpi; } cases[] = {
        {"JPEG to JPEG at 72 dpi", false, 0, 72},
        {"JPEG to JPEG at its own dpi", false, 200, 200},
        {"the general road, turned by its EXIF orientation", true, 0, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vt_test::TempDir out;
        CConverterSettings s;
        s.autoRotateExif = c.autoRotate ? 1 : 0;
        s.xDpi = static_cast<std::uint16_t>(c.xDpi);
        CPictureBatch batch(s, Context(out.path(), L"JPG (*.jpg)"), nullptr);
        ASSERT_EQ(batch.ProcessFile(W(f.in / "photo.jpg")), 0u);
        std::vector<std::uint8_t> block;
        ASSERT_TRUE(ReadExifBlock(W(out / "photo.jpg").c_str(), &block));
        std::vector<std::uint8_t> want = SourceExif();
        NormalizeExifBlock(want, c.dpi);
        EXPECT_EQ(block, want);
        EXPECT_EQ(MTime(out / "photo.jpg"), kSourceTime);
    }
}

TEST(PictureBatch, TheExifOrientationStaysUntilThePixelsAreTurned) {
    // A camera picture stored sideways (320 x 240) that its EXIF block turns
    // upright (orientation 6): an output whose pixels are still as stored
    // keeps the 6, one whose pixels were turned says 1.
    MixedFolder f;
    CxImage stored = picture_test::Scene(320, 240);
    // The last argument is the orientation stored in the block; the pixels stay 320 x 240.
    ASSERT_TRUE(WriteJpegWithExif(stored, f.in / "camera.jpg", 6));
    const struct {
        const char* name;
        void (*setUp)(CConverterSettings&);
        unsigned width, height;
        int orientation;
    } cases[] = {
        {"JPEG to JPEG, not turned", [](CConverterSettings&) {}, 320, 240, 6},
        {"turned by its EXIF orientation", [](CConverterSettings& s) { s.autoRotateExif = 1; }, 240, 320, 1},
        {"turned by the rotate page", [](CConverterSettings& s) { s.rotation = 90; }, 240, 320, 1},
        {"mirrored by the rotate page", [](CConverterSettings& s) { s.mirror = 1; }, 320, 240, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vt_test::TempDir out;
        CConverterSettings s;
        s.xDpi = 0;  // the EXIF block then says 72
        c.setUp(s);
        CPictureBatch batch(s, Context(out.path(), L"JPG (*.jpg)"), nullptr);
        ASSERT_EQ(batch.ProcessFile(W(f.in / "camera.jpg")), 0u);
        // Swapped sides prove a quarter turn. Mirroring leaves the size alone, so for that row the
        // orientation in the block is the telling check.
        EXPECT_EQ(SizeOf(out / "camera.jpg"), (std::pair<unsigned, unsigned>{c.width, c.height}));
        std::vector<std::uint8_t> block;
        ASSERT_TRUE(ReadExifBlock(W(out / "camera.jpg").c_str(), &block));
        std::vector<std::uint8_t> want = SourceExif(6);
        NormalizeExifBlock(want, 72);  // 72 dpi, orientation 1
        // Given a value, this call writes the orientation into the block. It has to follow the
        // normalising step, which sets 1 and would wipe out the 6 expected for the picture that
        // was not turned.
        GetExifOrientation(want.data(), want.size(), c.orientation);
        EXPECT_EQ(block, want);
    }
}

TEST(PictureBatch, TargetSizeHoldsWithTheExifBlock) {
    MixedFolder f;
    CConverterSettings s;
    s.targetSizeMode = 1;
    // The limit is 3 * 1024 = 3072 bytes for the complete file, so the EXIF block has to be
    // counted in when the picture data is fitted.
    s.targetSizeKB = 3;
    CPictureBatch batch(s, Context(f.out, L"JPG (*.jpg)"), nullptr);
    EXPECT_EQ(batch.ProcessFile(W(f.in / "photo.jpg")), 0u);  // JPEG to JPEG, with EXIF
    EXPECT_EQ(batch.ProcessFile(W(f.in / "scan.png")), 0u);
    EXPECT_LE(fs::file_size(f.out / "photo.jpg"), 3u * 1024);
    EXPECT_LE(fs::file_size(f.out / "scan.jpg"), 3u * 1024);
    std::vector<std::uint8_t> block;
    // The limit must not be met by leaving the block out.
    EXPECT_TRUE(ReadExifBlock(W(f.out / "photo.jpg").c_str(), &block));
}

}  // namespace
