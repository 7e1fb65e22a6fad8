// The converter against hostile or careless input: a replaced output keeps
// its mode, a suffix stays a name part, only regular files are read, and a
// small file declaring a huge picture is refused before it costs memory.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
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

std::wstring Q(const fs::path& p) { return L"\"" + p.wstring() + L"\""; }

bool Convert(const std::wstring& line, std::wstring& error, CConverterSettings settings = {}) {
    CCommandLineOptions options;
    options.Parse(line);
    return ConvertCommandLinePicture(options, settings, error);
}

void WriteSmallPicture(const fs::path& path) {
    CxImage img;
    ASSERT_TRUE(img.Create(40, 30, 24));
    img.Clear(RGBQUAD{20, 80, 200, 0});
    ASSERT_TRUE(img.Save(path, CX_FORMAT_PNG));
}

TEST(ConverterHostileInput, AReplacedOutputKeepsItsMode) {
    vt_test::TempDir dir;
    WriteSmallPicture(dir / "p.png");
    fs::create_directory(dir / "out");
    vt_test::WriteFile(dir / "out/p.png", "old");
    ASSERT_EQ(::chmod((dir / "out/p.png").c_str(), 0600), 0);
    const mode_t mask = ::umask(022);
    std::wstring error;
    const bool ok = Convert(L"-in " + Q(dir / "p.png") + L" -out " + Q(dir / "out") + L" -w 20", error);
    ::umask(mask);
    ASSERT_TRUE(ok) << platform::WideToUtf8(error);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out/p.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(vt_test::ReadFile(dir / "out/p.png"), "old");
}

TEST(ConverterHostileInput, ASuffixCannotLeaveTheOutputFolder) {
    vt_test::TempDir dir;
    WriteSmallPicture(dir / "p.png");
    fs::create_directories(dir / "a/out/p ");  // lets "p /../.." resolve
    for (const wchar_t* suffix : {L"/../../x", L"..\\..\\y", L"../z"}) {
        SCOPED_TRACE(platform::WideToUtf8(suffix));
        std::wstring error;
        ASSERT_TRUE(Convert(L"-in " + Q(dir / "p.png") + L" -out " + Q(dir / "a/out") + L" -suffix \"" + suffix + L"\"", error))
            << platform::WideToUtf8(error);
    }
    // Every output is a file of the output folder itself.
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file() && e.path().filename() != "p.png") written.push_back(fs::relative(e.path(), dir.path()).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a/out/p _____x.png", "a/out/p ____y.png", "a/out/p __z.png"}));
    const CCommandLineOptions o = [] {
        CCommandLineOptions options;
        options.Parse(L"-in /p/q.jpg -out /o -outformat \"/../x.png\"");
        return options;
    }();
    EXPECT_EQ(BuildCommandLineOutputPath(o, L"/p/q.jpg").find(L"/o/q."), 0u);
    EXPECT_EQ(BuildCommandLineOutputPath(o, L"/p/q.jpg").find(L".."), std::wstring::npos);
}

TEST(ConverterHostileInput, OnlyARegularFileIsRead) {
    vt_test::TempDir dir;
    fs::create_directories(dir / "folder.png");
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    fs::create_directory(dir / "out");
    for (const char* name : {"folder.png", "fifo.png"}) {
        SCOPED_TRACE(name);
        std::wstring error;
        EXPECT_FALSE(Convert(L"-in " + Q(dir / name) + L" -out " + Q(dir / "out"), error));
        EXPECT_NE(error.find(L"not a regular file"), std::wstring::npos) << platform::WideToUtf8(error);
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
}

/// 1.1 KB: a BMP declaring 16384 x 16384 at 8 bits, run-length coded, whose
/// data ends at once.
std::vector<std::uint8_t> HugeBmp() {
    std::vector<std::uint8_t> b = {'B', 'M'};
    Put32(b, 14 + 40 + 1024 + 2, false);
    Put32(b, 0, false);
    Put32(b, 14 + 40 + 1024, false);
    Put32(b, 40, false);
    Put32(b, 16384, false);
    Put32(b, 16384, false);
    b.insert(b.end(), {1, 0, 8, 0});
    Put32(b, 1, false);  // RLE8
    for (int i = 0; i < 5; ++i) Put32(b, 0, false);
    b.resize(b.size() + 1024, 0x40);
    b.insert(b.end(), {0, 1});  // end of bitmap
    return b;
}

void PutChunk(std::vector<std::uint8_t>& b, const char* type, const std::vector<std::uint8_t>& data) {
    Put32(b, static_cast<std::uint32_t>(data.size()), true);
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    b.insert(b.end(), body.begin(), body.end());
    Put32(b, static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))), true);
}

std::vector<std::uint8_t> HugeMng() {
    std::vector<std::uint8_t> b = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> mhdr;
    for (std::uint32_t v : {8192u, 8192u, 1u, 0u, 0u, 0u, 1u}) Put32(mhdr, v, true);
    PutChunk(b, "MHDR", mhdr);
    std::vector<std::uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    text.resize(13000, 'x');
    PutChunk(b, "tEXt", text);
    PutChunk(b, "MEND", {});
    return b;
}

/// 40 KB: a PNG declaring 16384 x 16384 RGBA, its data junk.
std::vector<std::uint8_t> HugePng() {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    Put32(ihdr, 16384, true);
    Put32(ihdr, 16384, true);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(b, "IHDR", ihdr);
    std::vector<std::uint8_t> junk(40000);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    PutChunk(b, "IDAT", junk);
    PutChunk(b, "IEND", {});
    return b;
}

void Put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

/// 5 KB: a JPEG 2000 codestream declaring 8192 x 8192 in three components,
/// every packet empty (the decoder keeps 4 bytes a sample: 768 MiB).
std::vector<std::uint8_t> HugeJ2k() {
    std::vector<std::uint8_t> b = {0xFF, 0x4F, 0xFF, 0x51};
    Put16(b, 38 + 3 * 3);
    Put16(b, 0);
    for (std::uint32_t v : {8192u, 8192u, 0u, 0u, 8192u, 8192u, 0u, 0u}) Put32(b, v, true);
    Put16(b, 3);
    for (int c = 0; c < 3; ++c) b.insert(b.end(), {7, 1, 1});
    b.insert(b.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 5, 4, 4, 0, 1});  // COD: 5 levels, 5/3
    b.insert(b.end(), {0xFF, 0x5C});                                       // QCD: no quantisation
    Put16(b, 3 + 16);
    b.push_back(0x40);
    for (int i = 0; i < 16; ++i) b.push_back(8 << 3);
    b.insert(b.end(), {0xFF, 0x64});  // a comment that gives the file its size
    Put16(b, 4 + 5000);
    Put16(b, 1);
    b.insert(b.end(), 5000, 'x');
    b.insert(b.end(), {0xFF, 0x90, 0, 10, 0, 0});
    Put32(b, 0, true);  // the tile part runs to the end
    b.insert(b.end(), {0, 1, 0xFF, 0x93});
    b.insert(b.end(), 64, 0);  // empty packets
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

/// 13 KB: an MNG declaring frames of 8192 x 8192 (a 256 MiB canvas).
std::vector<std::uint8_t> HugeMng();

TEST(ConverterHostileInput, AHugeDeclaredPictureIsRefusedBeforeItCostsMemory) {
    vt_test::TempDir dir;
    fs::create_directory(dir / "out");
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        vt_test::WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
        return dir / name;
    };
    struct Case {
        const char* what;
        fs::path file;
        std::uint32_t limitMB;
    };
    // The BMP needs 256 MiB: refused under a limit of 64 MiB. The PNG needs
    // 2 GiB (its rows and the picture): refused by the default limit.
    // The JPEG 2000 decoder and the MNG canvas hold more than the picture.
    const Case cases[] = {{"bmp under a 64 MiB limit", write("huge.bmp", HugeBmp()), 64},
                          {"png under the default limit", write("huge.png", HugePng()), CConverterSettings().maxPictureMemoryMB},
                          {"jpeg 2000 under a 64 MiB limit", write("huge.j2k", HugeJ2k()), 64},
                          {"mng under a 64 MiB limit", write("huge.mng", HugeMng()), 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In a child of its own, so that its peak memory can be read.
        const pid_t pid = ::fork();
        if (pid == 0) {
            CConverterSettings settings;
            settings.maxPictureMemoryMB = c.limitMB;
            std::wstring error;
            const bool ok = Convert(L"-in " + Q(c.file) + L" -out " + Q(dir / "out"), error, settings);
            const bool refused = !ok && error.find(platform::Utf8ToWide(kCxMemoryLimitText)) != std::wstring::npos;
            ::_exit(refused ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        int status = -1;
        rusage usage{};
        ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not refused by the memory limit";
        // ru_maxrss counts KiB; the test process itself is well below this.
        EXPECT_LT(usage.ru_maxrss, 200 * 1024);
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

}  // namespace
