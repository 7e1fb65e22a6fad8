// The outside converters through stand-in tools (shell scripts on PATH that
// record their arguments and working folder): command lines, private
// copies, the fallbacks, a missing tool, the time limit and output checks.
// Also the raw-decoder log and the copying of file times.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "exif_test_helpers.h"
#include "picture_test_helpers.h"
#include "pictures/exif_blocks.h"
#include "pictures/picture_loading.h"
#include "pictures/raw_log.h"
#include "platform/paths.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Each stand-in writes "$PWD" and its arguments to <record>/<name>.args and
// copies the prepared picture to its output argument; FAKE_MODE=sleep makes
// it hang, FAKE_MODE=link leaves a link instead of a file.
void WriteFakeTool(const fs::path& folder, const std::string& name, int outputArg, const std::string& picture,
                   bool refuseQuality = false) {
    // Writing an existing name truncates the file, so a test can call this again or open the same
    // path itself to replace a tool.
    std::ofstream f(folder / name);
    // The script records its working folder first and then one argument per line, so entry 0 of
    // Recorded is the folder and entry n is argument n. The redirection truncates, so after
    // several runs only the last one is on record.
    f << "#!/bin/sh\n"
      << "printf '%s\\n' \"$PWD\" \"$@\" > \"$FAKE_RECORD/" << name << ".args\"\n";
    // The refusal comes after the recording but before any output is written, so a call with -q
    // leaves an argument file and no picture.
    if (refuseQuality) f << "for a in \"$@\"; do [ \"$a\" = -q ] && exit 1; done\n";
    // outputArg becomes a shell position: 4 gives out=$4. It has to stay a single digit, because
    // the shell reads $10 as $1 followed by a 0. In sleep mode, exec puts sleep in the shell's own
    // process, so killing the tool leaves no child behind.
    f << "out=$" << outputArg << "\n"
      << "[ \"$FAKE_MODE\" = sleep ] && exec sleep 30\n"
      << "if [ \"$FAKE_MODE\" = link ]; then rm -f \"$out\"; ln -s \"" << picture << "\" \"$out\"; exit 0; fi\n"
      << "cat \"" << picture << "\" > \"$out\"\n";
    // Closing flushes the script and drops the write handle; the system can refuse to execute a
    // file that is still open for writing.
    f.close();
    fs::permissions(folder / name, fs::perms::owner_all);
}

// A missing record gives an empty list, which is how callers notice that a tool was not run at
// all.
std::vector<std::string> Recorded(const fs::path& record, const std::string& name) {
    std::ifstream in(record / (name + ".args"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// With a start position of 0, rfind can match only at the beginning, so it does not search the
// rest of the string.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Runs the loaders against scripts instead of real converters. The folders and environment
// overrides are members, so they exist before SetUp and are undone even when an assertion stops a
// test early.
class FakeConverters : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tools);
        fs::create_directories(record);
        // The width of 64 is what the tests look for afterwards: the sources are not pictures, so
        // it can only come from a tool's output.
        CxImage pic = picture_test::Scene(64, 48);
        ASSERT_TRUE(pic.Save(dir / "made.png", CX_FORMAT_PNG));
        ASSERT_TRUE(pic.Save(dir / "made.jpg", CX_FORMAT_JPG));
        const std::string png = (dir / "made.png").string(), jpg = (dir / "made.jpg").string();
        // The number is the position of the output name in each tool's command line: second for
        // heif-convert, fourth for avifdec after "--depth 8 input", third for dwebp and cwebp
        // after "input -o".
        WriteFakeTool(tools, "heif-convert", 2, jpg);
        WriteFakeTool(tools, "heif-thumbnailer", 2, png, true);
        WriteFakeTool(tools, "avifdec", 4, png);
        WriteFakeTool(tools, "dwebp", 3, png);
        WriteFakeTool(tools, "cwebp", 3, png);
        vt_test::WriteFile(dir / "source.heic", "not really a HEIC file");
        vt_test::WriteFile(dir / "source.avif", "not really an AVIF file");
        // The leading hyphen is deliberate: handed to a tool unchanged, this name would look like
        // an option.
        vt_test::WriteFile(dir / "-source.webp", "not really a WebP file");
        // The folder has to be set before the path is asked for, or log would name the default
        // file.
        pictures::detail::SetRawLogFolder(logs.path());
        log = pictures::detail::RawLogPath();
    }
    // Both settings live outside the fixture. The RawLog test begins by expecting the default
    // folder, so a folder left set here would fail it in the same process.
    void TearDown() override {
        pictures::detail::SetConverterTimeLimitMs(0);
        pictures::detail::SetRawLogFolder({});
    }

    std::string Log() const { return vt_test::ReadFile(log); }
    fs::path Private() const { return platform::PrivateTempFolder(); }

    // dir has to stay ahead of tools, record and the environment members, whose initialisers use
    // its path. Destruction runs in reverse, so the environment is restored before the folders go.
    vt_test::TempDir dir;
    vt_test::TempDir tmp;
    vt_test::TempDir logs;
    fs::path tools = dir / "tools";
    fs::path record = dir / "record";
    vt_test::ScopedEnv tmpEnv{"TMPDIR", tmp.path().string()};
    vt_test::ScopedEnv pathEnv{"PATH", (dir / "tools").string() + ":/usr/bin:/bin"};
    vt_test::ScopedEnv recordEnv{"FAKE_RECORD", (dir / "record").string()};
    fs::path log;
};

TEST_F(FakeConverters, ToolsGetPrivateCopiesByNameInTheirFolder) {
    // Each row is one expected command line. Names are given as prefixes because the rest of a
    // private copy's name is not fixed.
    const struct {
        const char* tool;
        std::wstring source;
        bool thumbnail;
        std::vector<std::string> pattern;  ///< argument prefixes ("" = any)
    } cases[] = {
        {"heif-convert", (dir / "source.heic").wstring(), false, {"heicX", "heicXout", "-q", "100"}},
        {"heif-thumbnailer", (dir / "source.heic").wstring(), true, {"heicX", "heicXout", ""}},
        {"avifdec", (dir / "source.avif").wstring(), false, {"--depth", "8", "avi", "avo"}},
        {"dwebp", (dir / "-source.webp").wstring(), true, {"wbp", "-o", "wbo", "-resize", "200", "0"}},
        {"dwebp", (dir / "-source.webp").wstring(), false, {"wbp", "-o", "wbo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + (c.thumbnail ? " thumbnail" : ""));
        CxImage img;
        ASSERT_TRUE(LoadImageFile(c.source, &img, c.thumbnail));
        EXPECT_EQ(img.GetWidth(), 64u);
        const std::vector<std::string> args = Recorded(record, c.tool);
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args[0], Private().string()) << "working folder";
        // The last run of the HEIC thumbnailer is the PNG attempt (the
        // stand-in refuses "-q" as the real one does): two arguments.
        const std::size_t expected = std::string(c.tool) == "heif-thumbnailer" ? 2 : c.pattern.size();
        // The extra entry is the working folder recorded ahead of the arguments.
        ASSERT_EQ(args.size(), expected + 1);
        for (std::size_t i = 0; i < expected; ++i) {
            EXPECT_TRUE(StartsWith(args[i + 1], c.pattern[i])) << args[i + 1];
            EXPECT_EQ(args[i + 1].find('/'), std::string::npos) << "bare names only";
        }
        EXPECT_EQ(picture_test::FilesIn(Private()), std::vector<std::string>{}) << "copies and outputs removed";
    }
    EXPECT_NE(Log().find("heif2image: jpg attempt exists=0"), std::string::npos) << Log();
}

TEST_F(FakeConverters, AHeicConverterJpegThatDoesNotDecodeFallsBackToItsPng) {
    // This converter writes a damaged JPEG, but a sound PNG when asked for one.
    {
        // Replaces the script from SetUp. The inner block closes the stream before the tool is
        // run.
        std::ofstream f(tools / "heif-convert");
        // The octal bytes are FF D8 FF, the start of a JPEG, so the file looks right at its head
        // and fails only when decoded.
        f << "#!/bin/sh\n"
          << "case \"$2\" in *.jpg) printf '\\377\\330\\377broken' > \"$2\" ;; *) cat '" << (dir / "made.png").string()
          << "' > \"$2\" ;; esac\n";
    }
    fs::permissions(tools / "heif-convert", fs::perms::owner_all);
    CxImage img;
    ASSERT_TRUE(LoadImageFile((dir / "source.heic").wstring(), &img, false));
    EXPECT_EQ(img.GetWidth(), 64u);
    // exists=1 shows that the output was there, so the fallback was caused by the failed decode
    // and not by a missing file.
    EXPECT_NE(Log().find("heif2image: jpg attempt exists=1"), std::string::npos) << Log();
    EXPECT_EQ(picture_test::FilesIn(Private()), std::vector<std::string>{});
}

TEST_F(FakeConverters, TheHeicConverterJpegIsTakenAsTurnedAlready) {
    // The converter applies the file's own rotation and copies its EXIF
    // block, orientation included, into the JPEG it writes: that
    // orientation is not to be applied again.
    CxImage pic = picture_test::Scene(64, 48);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(pic.Encode(jpeg, CX_FORMAT_JPG));
    // Tag 0x0112 is the orientation, stored as one SHORT (type 3). The value 6 asks for a quarter
    // turn, which would swap width and height.
    std::vector<std::uint8_t> block = exif_test::ExifBlock(false, {{0x0112, 3, 1, exif_test::Short(6, false)}});
    ASSERT_TRUE(InsertJpegApp1(jpeg, block));
    vt_test::WriteFile(dir / "made.jpg", std::string(jpeg.begin(), jpeg.end()));
    CxImage img;
    ASSERT_TRUE(LoadImageFile((dir / "source.heic").wstring(), &img, false));
    // Had the orientation been applied on loading, the 64 x 48 picture would be 48 wide. The value
    // 1 checked next keeps a later step from turning it.
    EXPECT_EQ(img.GetWidth(), 64u);
    EXPECT_EQ(img.nExifOrientation, 1);
}

TEST_F(FakeConverters, PngToWebpReplacesTheDestinationOnlyWithAnOutput) {
    const fs::path dest = dir / "out.webp";
    vt_test::WriteFile(dest, "old");
    ASSERT_TRUE(ConvertPngToWebp((dir / "made.png").wstring().c_str(), dest.wstring().c_str()));
    EXPECT_EQ(vt_test::ReadFile(dest), vt_test::ReadFile(dir / "made.png"));
    const std::vector<std::string> args = Recorded(record, "cwebp");
    ASSERT_EQ(args.size(), 4u);
    EXPECT_TRUE(StartsWith(args[1], "wci"));
    EXPECT_EQ(args[2], "-o");
    EXPECT_TRUE(StartsWith(args[3], "wco"));
    EXPECT_EQ(picture_test::FilesIn(Private()), std::vector<std::string>{});

    // Without the encoder nothing is made: a failure, the destination kept.
    fs::remove(tools / "cwebp");
    // PATH now holds the tools folder alone, so a cwebp installed on the machine cannot step in
    // for the removed one.
    vt_test::ScopedEnv bare("PATH", tools.string());
    // The first conversion replaced the contents, so the marker is written again for the check
    // that a failure keeps it.
    vt_test::WriteFile(dest, "old");
    EXPECT_FALSE(ConvertPngToWebp((dir / "made.png").wstring().c_str(), dest.wstring().c_str()));
    EXPECT_EQ(vt_test::ReadFile(dest), "old");
}

TEST_F(FakeConverters, AMissingToolFailsCleanlyAndIsLogged) {
    const vt_test::TempDir empty;
    // This hides the fixture's PATH with an empty folder until the test ends, so installed
    // converters are not found either.
    vt_test::ScopedEnv bare("PATH", empty.path().string());
    for (const wchar_t* name : {L"source.heic", L"source.avif", L"-source.webp"}) {
        CxImage img;
        EXPECT_FALSE(LoadImageFile((dir.path().wstring() + L"/" + name), &img, false));
        EXPECT_FALSE(img.IsValid());
    }
    const std::string text = Log();
    std::size_t count = 0;
    // The search starts at the first failure with error 2, then counts it and each later
    // CreateProcess failure. HEIC adds two because its JPEG and PNG attempts each start a tool.
    for (std::size_t at = text.find("RunCommand: CreateProcess failed err=2 exe='"); at != std::string::npos;
         at = text.find("RunCommand: CreateProcess failed", at + 1))
        ++count;
    EXPECT_EQ(count, 4u) << "twice for HEIC, once for AVIF and WebP:\n" << text;
    EXPECT_NE(text.find((platform::ProgramFolder() / "heif-convert").string()), std::string::npos)
        << "looked for beside the program when found nowhere";
    EXPECT_EQ(picture_test::FilesIn(Private()), std::vector<std::string>{});
}

TEST_F(FakeConverters, AToolPastItsTimeLimitIsKilled) {
    vt_test::ScopedEnv mode("FAKE_MODE", "sleep");
    pictures::detail::SetConverterTimeLimitMs(300);
    const auto start = std::chrono::steady_clock::now();
    CxImage img;
    EXPECT_FALSE(LoadImageFile((dir / "-source.webp").wstring(), &img, false));
    // Ten seconds leaves room for a slow machine yet stays well under the 30 that waiting for the
    // tool would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(Log().find("killed after"), std::string::npos) << Log();
    EXPECT_EQ(picture_test::FilesIn(Private()), std::vector<std::string>{});
}

TEST_F(FakeConverters, AnOutputThatIsALinkIsRefused) {
    // The link points at a sound PNG, so a loader that followed it would succeed; the failure
    // therefore shows the refusal itself.
    vt_test::ScopedEnv mode("FAKE_MODE", "link");
    CxImage img;
    EXPECT_FALSE(LoadImageFile((dir / "-source.webp").wstring(), &img, false));
    EXPECT_FALSE(LoadImageFile((dir / "source.avif").wstring(), &img, false));
    EXPECT_TRUE(fs::exists(dir / "made.png")) << "the link's target is not touched";
    EXPECT_EQ(picture_test::FilesIn(Private()), std::vector<std::string>{});
}

TEST(PictureLoading, NoPathOrAnUnknownNameLeavesTheImageAlone) {
    // The 8 x 6 picture is the witness: a failed load must not clear or resize what the caller
    // already has.
    CxImage img = picture_test::Scene(8, 6);
    EXPECT_FALSE(LoadImageFile(L"", &img));
    EXPECT_FALSE(LoadImageFile(L"/tmp/picture.xyz", &img));
    EXPECT_FALSE(LoadImageFile(L"/tmp/picture", &img));
    EXPECT_EQ(img.GetWidth(), 8u);
    EXPECT_FALSE(LoadImageFile(L"/no/such/file.png", nullptr));
    // The top byte is not part of the colour, so 0xFF000000 still counts as black, while a single
    // bit in the low byte does not.
    EXPECT_TRUE(IsBlackColor(0xFF000000u));
    EXPECT_FALSE(IsBlackColor(0x00000001u));
}

TEST(PictureLoading, AFifoIsRefusedNotWaitedFor) {
    vt_test::TempDir dir;
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpEnv("TMPDIR", tmp.path().string());
    for (const char* name : {"pipe.ico", "pipe.dng", "pipe.psd", "pipe.heic", "pipe.webp"}) {
        SCOPED_TRACE(name);
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here,
        // so a loader that simply opened it would hang the test. Mode 0600 lets the owner read it,
        // so permissions are not the reason for the refusal.
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
        CxImage img;
        EXPECT_FALSE(LoadImageFile((dir / name).wstring(), &img, false));
    }
}

TEST(RawLog, LinesCarryTimeAndWindowsStyleFormats) {
    EXPECT_EQ(pictures::detail::RawLogPath(), platform::ProgramFolder() / "vlt_raw.log");
    vt_test::TempDir logs;
    pictures::detail::SetRawLogFolder(logs.path());
    const fs::path log = pictures::detail::RawLogPath();
    EXPECT_EQ(log, logs / "vlt_raw.log");
    // %S takes a wide string and %I64d a 64-bit number; 1099511627776 is 2 to the 40th and would
    // not fit in 32 bits. %5.2s cuts "xyz" to "xy" and pads it to five characters, giving three
    // spaces after the one in the format.
    EXPECT_EQ(WriteRawLog("a %s b %S c %d %I64d %5.2s|%%", "narrow", L"wide \u00e9", 5, 1099511627776LL, "xyz"), 0);
    const std::string text = vt_test::ReadFile(log);
    // The 20 leading characters are a date and time of 19 plus a space, with a hyphen at index 4
    // after the year and a colon at index 13 after the hour.
    ASSERT_EQ(text.size(), 20u + std::string("a narrow b wide \u00e9 c 5 1099511627776    xy|%\n").size()) << text;
    EXPECT_EQ(text.substr(20), "a narrow b wide \u00e9 c 5 1099511627776    xy|%\n");
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[13], ':');
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder that cannot take the log: the private temporary folder does.
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpEnv("TMPDIR", tmp.path().string());
    // The folder was never created, so RawLogPath itself has to switch to the fallback before
    // anything is written.
    pictures::detail::SetRawLogFolder(logs / "missing");
    EXPECT_EQ(pictures::detail::RawLogPath(), platform::PrivateTempFolder() / "vlt_raw.log");
    WriteRawLog("to the fallback");
    EXPECT_NE(vt_test::ReadFile(platform::PrivateTempFolder() / "vlt_raw.log").find("to the fallback\n"), std::string::npos);
    pictures::detail::SetRawLogFolder({});
}

TEST(FileTimes, DestinationGetsTheSourceTimes) {
    vt_test::TempDir dir;
    vt_test::WriteFile(dir / "a", "1");
    vt_test::WriteFile(dir / "b", "2");
    // utimensat takes the access time first and the modification time second. The two differ, and
    // one has nanoseconds, so swapped or rounded times would show.
    const timespec past[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a").c_str(), past, 0), 0);
    ASSERT_TRUE(CopyFileTimes((dir / "a").wstring().c_str(), (dir / "b").wstring().c_str()));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_FALSE(CopyFileTimes((dir / "none").wstring().c_str(), (dir / "b").wstring().c_str()));
    EXPECT_FALSE(CopyFileTimes((dir / "a").wstring().c_str(), (dir / "none").wstring().c_str()));
}

}  // namespace
