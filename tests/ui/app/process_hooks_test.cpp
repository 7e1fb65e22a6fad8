// The process-wide hooks of the start-up: the engine's log lines and the
// first thrown exception reach the program log.

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/log.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "platform/strings.h"
#include "ui/process_hooks.h"
#include "test_support.h"
#include "ui/app.h"

namespace {

// Points the program log at a file in a temporary directory while a test runs and counts how often
// a text occurs in it. Each test creates it first, installs the hook under test, causes the event
// and then expects exactly one matching line, so both a lost and a doubled line fail.
struct LogFile {
    vt_test::TempDir dir;
    std::string path = (dir / "quillmarsh.log").string();
    LogFile() { QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide(path)); }
    ~LogFile() { QmLogReport::detail::SetLogFilePathForTesting(L""); }
    int Count(const std::string& needle) const {
        const std::string s = vt_test::ReadFile(path);
        int n = 0;
        // Moves on by one character, so overlapping matches count too: "aa" is found twice in
        // "aaa".
        for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
        return n;
    }
};

TEST(ProcessHooks, EngineAndMailPdfLinesReachTheProgramLog) {
    LogFile log;
    vt_test::ScopedEnv data("XDG_DATA_HOME", log.dir.path().string());
    // Must come before the two log calls, which reach the file through these sinks.
    vt_ui::InstallLogSinks();
    tallowgate::LogEvent("pst.open", "file=a.pst");
    tallowgate::LogMailPdf("render %d", 7);
    EXPECT_EQ(log.Count(" | tallowgate | pst.open | file=a.pst"), 1) << vt_test::ReadFile(log.path);
    EXPECT_EQ(log.Count(" | quorvane | render 7"), 1) << vt_test::ReadFile(log.path);
}

TEST(ProcessHooks, OnlyTheFirstThrowOfTheRunIsLogged) {
    LogFile log;
    CVellumtideApp::InstallThrowLogger();
    for (int i = 0; i < 2; ++i) {
        try {
            throw std::runtime_error("first");
        } catch (const std::exception&) {
        }
    }
    CVellumtideApp::InstallThrowLogger();  // a second call changes nothing
    // Throws a type outside std::exception as the third throw of the test. The count stays at 1,
    // so neither the repeat in the loop nor a new type adds a line.
    try {
        throw 5;
    } catch (int) {
    }
    EXPECT_EQ(log.Count(" | ui.throw | base="), 1) << vt_test::ReadFile(log.path);
}

}  // namespace
