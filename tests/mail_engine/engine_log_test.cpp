/*
 * Checks that a logged tag and text become one line that goes to a time-stamped file and to an
 * installed sink alike. The fixture points the logger at a file in its own temporary folder and
 * empties the list of seen lines. A test then installs a sink if it needs one, logs, and compares
 * the file without its stamps with what the sink recorded. Sink and log path are shared by the
 * whole process, so they have to be set before the first line and the sink taken out afterwards.
 */
#include "mail_engine/engine_log.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace tallowgate;

namespace {

// The sink runs on whichever thread logs, so g_seen is filled under this lock. Tests read it
// without the lock, which is sound only once their threads are joined.
std::mutex g_seenMutex;
std::vector<std::wstring> g_seen;

void RecordingSink(const wchar_t* tag, const wchar_t* line) {
    std::lock_guard lock(g_seenMutex);
    g_seen.push_back(std::wstring(tag) + L"::" + line);
}

void ReentrantSink(const wchar_t* tag, const wchar_t* line) {
    // RecordingSink has given its own lock back before the nested call, so a hang here could only
    // come from the logger.
    RecordingSink(tag, line);
    LogEvent("nested", "must be dropped");  // would deadlock without the guard
}

// Lines of the log file without their time stamps.
std::vector<std::string> FileLines(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::istringstream in(vt_test::ReadFile(file));
    std::string line;
    while (std::getline(in, line)) {
        // The stamp has a single blank inside and two at its end, so the first double blank is the
        // cut. Later ones, as in "a  b", belong to the text and stay.
        const auto cut = line.find("  ");
        out.push_back(cut == std::string::npos ? line : line.substr(cut + 2));
    }
    return out;
}

class EngineLog : public ::testing::Test {
protected:
    void SetUp() override {
        detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
        g_seen.clear();
    }
    void TearDown() override { SetLogSink(nullptr); }
    vt_test::TempDir dir;
};

}  // namespace

TEST_F(EngineLog, LineShapesReachSinkAndFile) {
    SetLogSink(RecordingSink);
    LogEvent(nullptr, nullptr);
    LogEvent("tree", "");
    LogEvent("", "text");
    LogEvent("seh", "a\r\nb\\ ");
    LogEvent("tag", " \\ \\");
    LogEvent("utf", "Gr\xc3\xbc\xc3\x9f" "e");
    LogEventW(L"wide", L"x\ny");
    const std::vector<std::string> expected = {"?",          "tree", " | text", "seh | a  b", "tag | ",
                                               "utf | Gr\xc3\xbc\xc3\x9f" "e", "wide | x y"};
    EXPECT_EQ(FileLines(dir.path() / "tallowgate.log"), expected);
    ASSERT_EQ(g_seen.size(), expected.size());
    EXPECT_EQ(g_seen[0], L"tallowgate::?");
    EXPECT_EQ(g_seen[5], L"tallowgate::utf | Gr\u00fc\u00dfe");
}

TEST_F(EngineLog, TimeStampHasNoLeadingZerosButTheYear) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so month 2 is printed as 3.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(detail::FormatLogStamp(t), "2024-3-5 7:8:9  ");
    const std::string raw = (LogEvent("x", "y"), vt_test::ReadFile(dir.path() / "tallowgate.log"));
    EXPECT_EQ(raw.back(), '\n');
    EXPECT_EQ(raw.find('\r'), std::string::npos);
}

TEST_F(EngineLog, EightThreadsLoseNoLineAndSinkOrderIsFileOrder) {
    SetLogSink(RecordingSink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) LogEvent("thr", (std::to_string(t) + ":" + std::to_string(i)).c_str());
        });
    }
    for (auto& th : threads) th.join();
    const auto lines = FileLines(dir.path() / "tallowgate.log");
    ASSERT_EQ(lines.size(), 1600u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 1600u);
    ASSERT_EQ(g_seen.size(), 1600u);
    // Line i must match entry i, which fails if another thread can get between writing the file
    // and calling the sink.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(g_seen[i], L"tallowgate::" + std::wstring(lines[i].begin(), lines[i].end()));
    }
}

TEST_F(EngineLog, SinkThatLogsAgainDoesNotDeadlock) {
    SetLogSink(ReentrantSink);
    LogEvent("outer", "line");
    EXPECT_EQ(FileLines(dir.path() / "tallowgate.log"), std::vector<std::string>{"outer | line"});
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(EngineLog, ResolvesBesideProgramElseFallbackFolder) {
    const std::wstring exe = (dir.path() / "prog").wstring() + L"/";
    std::filesystem::create_directories(dir.path() / "prog");
    const std::wstring fallback = (dir.path() / "data" / "Quillmarsh" / "Tallowgate").wstring() + L"/";
    EXPECT_EQ(detail::ResolveLogPathIn(exe, fallback), exe + L"tallowgate.log");
    // A program "folder" that is a file cannot take the log.
    vt_test::WriteFile(dir.path() / "notafolder", "x");
    EXPECT_EQ(detail::ResolveLogPathIn((dir.path() / "notafolder").wstring() + L"/", fallback),
              fallback + L"tallowgate.log");
    // Resolving to the fallback also creates its missing folders, so the log can be opened there.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "data" / "Quillmarsh" / "Tallowgate"));
    EXPECT_EQ(detail::ResolveLogPathIn(L"", L""), L"");
}

TEST_F(EngineLog, SinkStillGetsLinesWhenNoFileCanBeWritten) {
    SetLogSink(RecordingSink);
    // The parent folders do not exist, so the file cannot be opened; the sink must not depend on
    // that.
    detail::SetLogFilePathForTesting((dir.path() / "missing" / "sub" / "tallowgate.log").wstring());
    LogEvent("only", "sink");
    EXPECT_EQ(g_seen, std::vector<std::wstring>{L"tallowgate::only | sink"});
}
