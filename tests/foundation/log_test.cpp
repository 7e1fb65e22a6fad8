/*
 * Checks the log writer against real files in a temporary folder, along with the helpers that
 * choose its path and derive the program name. The fixture points the log at a fresh file before
 * each of its tests and sets the path again afterwards, so that path is state shared with the code
 * under test. Lines go in through WriteLog or WriteLogF and the raw bytes are read back, which
 * makes the byte order mark, line ends and rotation visible. The path tests call ResolveLogPath
 * directly with folders that are writable, read-only or absent.
 */
#include "foundation/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "platform/strings.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace QmLogReport;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = m_tmp / "quillmarsh.log";
        detail::SetLogFilePathForTesting(platform::Utf8ToWide(m_file.string()));
    }
    void TearDown() override { detail::SetLogFilePathForTesting(L""); }

    std::string Contents() const { return vt_test::ReadFile(m_file); }

    vt_test::TempDir m_tmp;
    fs::path m_file;
};

std::size_t CountLines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

TEST(LogFormat, GoldenLineWithFixedClock) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 126 and 0 must print as 2026 and 01.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(detail::FormatLogLine(t, L"vellumtide", L"3.2", L"app.start", L"pid=1 \u00e9"),
              L"2026-01-05 07:08:09 | vellumtide 3.2 | app.start | pid=1 \u00e9\n");
    // Null texts leave their fields empty but keep the separators, so the line still has four
    // fields.
    EXPECT_EQ(detail::FormatLogLine(t, L"p", L"3.2", nullptr, nullptr), L"2026-01-05 07:08:09 | p 3.2 |  | \n");
}

TEST_F(LogTest, NewFileStartsWithBomAndLinesEndWithCrLf) {
    WriteLog(L"app.start", L"caf\u00e9");
    WriteLog(nullptr, nullptr);
    const std::string s = Contents();
    ASSERT_EQ(s.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(s.find("\xEF\xBB\xBF", 3), std::string::npos);  // one mark only
    EXPECT_NE(s.find(" | app.start | caf\xC3\xA9\r\n"), std::string::npos);
    EXPECT_NE(s.find(" |  | \r\n"), std::string::npos);
    EXPECT_EQ(CountLines(s), 2u);
}

// The two halves depend on each other: the first write leaves the file one line over the limit,
// and that same file then triggers the rotation. The size is compared before a line is added, so a
// file exactly at the limit may still grow past it.
TEST_F(LogTest, RotatesOnlyPastOneMebibyte) {
    // Exactly 1 MiB: appended to.
    vt_test::WriteFile(m_file, std::string(kLogRotateSize, 'x'));
    WriteLog(L"a", L"at-limit");
    EXPECT_FALSE(fs::exists(m_file.string() + ".1"));
    EXPECT_GT(fs::file_size(m_file), kLogRotateSize);

    // Now one line over: moved to ".1", replacing an older one.
    vt_test::WriteFile(m_file.string() + ".1", "old");
    const auto bigSize = fs::file_size(m_file);
    WriteLog(L"a", L"after");
    // The size was taken before the write, so equality shows that the whole file was moved first
    // and the new line went elsewhere.
    EXPECT_EQ(fs::file_size(m_file.string() + ".1"), bigSize);
    const std::string fresh = Contents();
    EXPECT_EQ(fresh.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(fresh.find("| a | after\r\n"), std::string::npos);
    EXPECT_EQ(CountLines(fresh), 1u);
}

TEST_F(LogTest, WriteLogFCutsAt1023AndIgnoresNullFormat) {
    const std::wstring longText(2000, L'y');
    WriteLogF(L"cut", L"%s", longText.c_str());
    WriteLogF(L"none", nullptr);
    const std::string s = Contents();
    // The line end directly after the 1023 letters shows that only the message is cut and the line
    // stays complete.
    EXPECT_NE(s.find("| cut | " + std::string(1023, 'y') + "\r\n"), std::string::npos);
    EXPECT_EQ(s.find("none"), std::string::npos);
    WriteLogF(L"fmt", L"n=%d s=%s", 5, L"w");
    EXPECT_NE(Contents().find("| fmt | n=5 s=w\r\n"), std::string::npos);
}

// Each line carries its thread and line number, so the files that remain can be checked for torn,
// doubled and missing lines once the writers have joined.
TEST_F(LogTest, EightThreadsLoseAndTearNoLine) {
    // Large enough to rotate several times while threads write.
    constexpr int kThreads = 8, kLines = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // t is captured by value; by reference, the threads would read the loop variable while
            // it changes.
            for (int i = 0; i < kLines; ++i) WriteLogF(L"t", L"thread=%d line=%d", t, i);
        });
    for (auto& th : threads) th.join();

    std::set<std::pair<int, int>> seen;
    std::size_t lines = 0;
    for (const fs::path& f : {fs::path(m_file.string() + ".1"), m_file}) {
        std::string s = Contents();
        if (f != m_file) s = vt_test::ReadFile(f);
        std::size_t pos = 0;
        while ((pos = s.find("| t | thread=", pos)) != std::string::npos) {
            int t = -1, i = -1;
            ASSERT_EQ(std::sscanf(s.c_str() + pos, "| t | thread=%d line=%d\r\n", &t, &i), 2);
            const std::size_t end = s.find("\r\n", pos);
            ASSERT_NE(end, std::string::npos);
            // sscanf does not notice wrong text after the second number, so the line is rebuilt
            // from the parsed values and compared in full. With t=3 and i=41 it must be exactly "|
            // t | thread=3 line=41".
            EXPECT_EQ(s.substr(pos, end - pos), "| t | thread=" + std::to_string(t) + " line=" + std::to_string(i));
            // The set drops repeats while the counter does not, so equal totals later mean that no
            // line appears twice.
            seen.emplace(t, i);
            ++lines;
            pos = end;
        }
    }
    // Earlier generations were replaced by rotation; the lines of the two files
    // kept must be whole and appear once.
    // Within the two files kept, each thread's lines run without a gap up to its last line.
    EXPECT_EQ(seen.size(), lines);
    ASSERT_FALSE(seen.empty());
    for (int t = 0; t < kThreads; ++t) {
        // A thread that finished early may have had all its lines rotated away.
        auto first = seen.lower_bound({t, 0});
        // With no line left for thread 3, lower_bound lands on a later thread's entry or at the
        // end, hence both tests.
        if (first == seen.end() || first->first != t) continue;
        const int from = first->second;
        // If the oldest line kept is 7200, then 7200 to 9999 must all be present.
        for (int i = from; i < kLines; ++i) EXPECT_TRUE(seen.count({t, i})) << "thread " << t << " line " << i;
    }
}

TEST(LogPath, BesideTheExecutableWhenWritable) {
    vt_test::TempDir tmp;
    const std::wstring p = detail::ResolveLogPath(tmp / "vellumtide", tmp / "data", L"Vellumtide");
    EXPECT_EQ(p, platform::Utf8ToWide((tmp / "quillmarsh.log").string()));
    EXPECT_TRUE(fs::exists(tmp / "quillmarsh.log"));  // created empty at resolution
}

TEST(LogPath, FallsBackToTheDataFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "root can write a read-only folder";
    vt_test::TempDir tmp;
    fs::create_directory(tmp / "ro");
    fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(detail::ResolveLogPath(tmp / "ro" / "exe", tmp.path(), L""),
              platform::Utf8ToWide((tmp / "Quillmarsh" / "Product" / "quillmarsh.log").string()));
    fs::permissions(tmp / "ro", fs::perms::owner_all);
}

TEST(LogPath, FallbackCases) {
    vt_test::TempDir tmp;
    // Folder missing: the file cannot open there.
    EXPECT_EQ(detail::ResolveLogPath(tmp / "missing" / "exe", tmp.path(), L"Vellumtide"),
              platform::Utf8ToWide((tmp / "Quillmarsh" / "Vellumtide" / "quillmarsh.log").string()));
    // Without an application name the folder is "Product".
    EXPECT_EQ(detail::ResolveLogPath(tmp / "missing" / "exe", tmp.path(), L""),
              platform::Utf8ToWide((tmp / "Quillmarsh" / "Product" / "quillmarsh.log").string()));
    // The test never makes these folders itself; resolving the path creates them.
    EXPECT_TRUE(fs::is_directory(tmp / "Quillmarsh" / "Product"));
    // A path too long for the log name beside it.
    const fs::path deep = tmp / std::string(250, 'd') / "exe";
    EXPECT_EQ(detail::ResolveLogPath(deep, tmp.path(), L"App"),
              platform::Utf8ToWide((tmp / "Quillmarsh" / "App" / "quillmarsh.log").string()));
    // No place at all.
    EXPECT_EQ(detail::ResolveLogPath(tmp / "missing" / "exe", fs::path(), L"App"), L"");
}

// The name starts after the last slash and ends before the last dot, unless that dot is its first
// character, as in ".hidden".
TEST(LogPath, ExeBaseNameRules) {
    EXPECT_EQ(detail::ExeBaseNameOf(L"/opt/v/vellumtide"), L"vellumtide");
    EXPECT_EQ(detail::ExeBaseNameOf(L"/opt/v/my.app.bin"), L"my.app");
    EXPECT_EQ(detail::ExeBaseNameOf(L"/opt/v/.hidden"), L".hidden");
    EXPECT_EQ(detail::ExeBaseNameOf(L"plain.exe"), L"plain");
    EXPECT_EQ(GetExeBaseName(), L"foundation_tests");
    EXPECT_EQ(GetAppVersion(), L"3.2");
}

TEST_F(LogTest, LogFolderEndsWithSeparator) {
    EXPECT_EQ(GetLogFolder(), platform::Utf8ToWide(m_tmp.path().string()) + L"/");
}
