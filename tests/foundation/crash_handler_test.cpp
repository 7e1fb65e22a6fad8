/*
 * Checks what a dying process leaves behind and how dumps are named, listed and deleted. The
 * CrashHandlers tests start a separate probe program, because each death would otherwise end the
 * test run; they then judge its exit status, its log lines and the dump files beside the log. The
 * CrashDumps tests call the dump functions in this process, after pointing the log path into a
 * temporary folder, since dumps are looked for where the log is.
 */
#include "foundation/crash_handler.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "platform/strings.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// The defaults describe a probe that neither exited nor was signalled. A hung probe is reported
// with them, so the checks on exit code or signal fail as well.
struct ProbeResult {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

// Runs the probe in a child without core files, at most 30 s.
ProbeResult RunProbe(const std::string& mode, const fs::path& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The limit survives execl, so the probe inherits it and a fatal signal writes no core
        // file.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        execl(VT_CRASH_PROBE, VT_CRASH_PROBE, mode.c_str(), log.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. 127 differs from the codes the tests expect (3, 4 and 7),
        // and _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    ProbeResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG, waitpid returns 0 while the child still runs, which lets the loop watch the
    // deadline instead of blocking.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait blocks, but briefly: it collects the killed child so that no zombie stays
            // behind.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "probe hung in mode " << mode;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Goes by the name alone, so a directory called like a dump would count too. The order is that of
// the directory listing and means nothing.
std::vector<fs::path> DumpsIn(const fs::path& folder) {
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The size test comes before substr because size() - 4 would wrap round for a shorter
        // name.
        if (name.rfind("crash-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".dmp")
            dumps.push_back(entry.path());
    }
    return dumps;
}

// Splits at line feeds only, so each line keeps its carriage return; that is why the patterns in
// the tests end in \r. A last line without a line feed is still taken, as its end becomes the end
// of the text.
std::vector<std::string> CrashLines(const fs::path& log) {
    std::vector<std::string> lines;
    std::string text = vt_test::ReadFile(log);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(" | crash | ") != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(CrashHandlers, FatalKindsLogDumpAndExitWithThree) {
    struct Case {
        const char* mode;
        const char* message;
        const char* kind;
    };
    // The throw mode expects terminate because an exception nobody catches ends in std::terminate.
    // The message is pasted into a regular expression, so characters special to it would need
    // escaping; kind is compared as plain text.
    const Case cases[] = {
        {"abort", "kind=abort", "abort"},
        {"purecall", "kind=purecall", "purecall"},
        {"terminate", "kind=terminate", "terminate"},
        {"throw", "kind=terminate", "terminate"},
        {"thread-purecall", "kind=purecall", "purecall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        vt_test::TempDir dir;
        const fs::path log = dir / "quillmarsh.log";
        const ProbeResult r = RunProbe(c.mode, log);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, 3);
        const auto lines = CrashLines(log);
        // ASSERT stops here on a wrong count, since lines[0] is read next. Exactly one line also
        // means that one death is not logged twice, for instance as terminate and then as abort.
        ASSERT_EQ(lines.size(), 1u);
        // The byte order mark is optional in the pattern because the crash line may be the first
        // of the log file.
        EXPECT_THAT(lines[0], testing::MatchesRegex(
                                  "(\xEF\xBB\xBF)?[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\| crash_probe "
                                  "3\\.2 \\| crash \\| " + std::string(c.message) + "\r"));
        const auto dumps = DumpsIn(dir.path());
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_THAT(dumps[0].filename().string(), testing::MatchesRegex("crash-[0-9]{8}-[0-9]{6}\\.dmp"));
        const std::string dump = vt_test::ReadFile(dumps[0]);
        EXPECT_THAT(dump, StartsWith("VELLUMTIDE-CRASH-DUMP 1\nprogram: crash_probe 3.2\n"));
        EXPECT_THAT(dump, HasSubstr(std::string("\nkind: ") + c.kind + "\n"));
        EXPECT_THAT(dump, HasSubstr("\nbacktrace:\n0x"));
        EXPECT_THAT(dump, HasSubstr("crash_probe\n"));  // the program among the modules
        EXPECT_THAT(dump, testing::EndsWith("\nend\n"));
    }
}

TEST(CrashHandlers, UnclaimedFaultDumpsLogsAndEndsBySignal) {
    // On stack overflow the faulting stack has no room left, so a dump in that mode shows that the
    // handler ran on a stack of its own.
    for (const char* mode : {"null-write", "thread-null-write", "stack-overflow"}) {
        SCOPED_TRACE(mode);
        vt_test::TempDir dir;
        const fs::path log = dir / "quillmarsh.log";
        const ProbeResult r = RunProbe(mode, log);
        EXPECT_FALSE(r.exited);
        // After logging and dumping, the process still dies of the original signal, so whoever
        // waits for it sees the true cause rather than an exit code.
        EXPECT_EQ(r.signal, SIGSEGV);
        const auto lines = CrashLines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0],
                    testing::MatchesRegex(".*\\| crash \\| code=0xC0000005 at=crash_probe\\+0x[0-9a-f]+ dump=yes\r"));
        const auto dumps = DumpsIn(dir.path());
        ASSERT_EQ(dumps.size(), 1u);
        const std::string dump = vt_test::ReadFile(dumps[0]);
        EXPECT_THAT(dump, HasSubstr("\nkind: fault\nsignal: 11 code: "));
        EXPECT_THAT(dump, HasSubstr("\nexception: 0xC0000005\naddress: 0x"));
#if defined(__x86_64__)
        // These register names exist only on x86-64, so other processors skip the two checks.
        EXPECT_THAT(dump, HasSubstr("\nregisters:\nrax 0x"));
        EXPECT_THAT(dump, HasSubstr("\nrip 0x"));
#endif
        EXPECT_THAT(dump, testing::EndsWith("\nend\n"));
    }
}

// The probe sets its own SIGSEGV handler before the crash handlers are installed, and that handler
// leaves with code 7. Seeing 7 together with a log line and a dump proves the order: report first,
// then pass the fault on.
TEST(CrashHandlers, UnclaimedFaultGoesOnToTheEarlierHandler) {
    vt_test::TempDir dir;
    const fs::path log = dir / "quillmarsh.log";
    const ProbeResult r = RunProbe("segv-chained", log);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 7);
    const auto lines = CrashLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("code=0xC0000005 at=crash_probe+0x"));
    EXPECT_EQ(DumpsIn(dir.path()).size(), 1u);
}

TEST(CrashHandlers, FailedAllocationLogsAndThrows) {
    vt_test::TempDir dir;
    const fs::path log = dir / "quillmarsh.log";
    const ProbeResult r = RunProbe("oom", log);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 4);  // the probe caught std::bad_alloc
    const auto lines = CrashLines(log);
    ASSERT_EQ(lines.size(), 1u);
    // The number is 2 to the power of 60, the size the probe asks for.
    EXPECT_THAT(lines[0], HasSubstr("| crash | kind=oom bytes=1152921504606846976\r"));
    // A failed allocation is logged without a dump, as the program can catch the exception and
    // carry on.
    EXPECT_TRUE(DumpsIn(dir.path()).empty());
}

// The log's folder does not exist, so neither log nor dump has a place to go. The exit code must
// still be 3, and the handler must not create the folder.
TEST(CrashHandlers, WithoutALogFolderTheProcessStillEnds) {
    vt_test::TempDir dir;
    const ProbeResult r = RunProbe("abort", dir / "missing" / "quillmarsh.log");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(CrashDumps, SameSecondDumpsKeepSeparateNames) {
    vt_test::TempDir dir;
    QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide((dir / "quillmarsh.log").string()));
    std::vector<std::wstring> paths;
    // File names carry the time to the second, and three quick calls normally fall within one, so
    // the writer has to tell the names apart. The later count of three files also covers the first
    // and third path, which are not compared directly.
    for (int i = 0; i < 3; ++i) paths.push_back(QmLogReport::WriteDumpNow());
    for (const auto& p : paths) EXPECT_FALSE(p.empty());
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(paths[1], paths[2]);
    EXPECT_EQ(DumpsIn(dir.path()).size(), 3u);
    EXPECT_THAT(platform::WideToUtf8(QmLogReport::MakeDumpFilePath()),
                testing::MatchesRegex(".*/crash-[0-9]{8}-[0-9]{6}\\.dmp"));
}

TEST(CrashDumps, ListNewestFirstDeleteAll) {
    vt_test::TempDir dir;
    QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide((dir / "quillmarsh.log").string()));
    EXPECT_FALSE(QmLogReport::HasCrashDump());
    // The name pattern is "crash-*.dmp", so the bare "crash-.dmp" is a dump too.
    const char* names[] = {"crash-20240101-000000.dmp", "crash-20250101-000000.dmp", "crash-20230101-000000.dmp",
                           "crash-.dmp"};
    // Times go with the names by index: 3000 belongs to the 2025 file and 500 to the bare one. The
    // files are created in another order than the expected list, so creation order cannot pass for
    // newest first.
    const time_t times[] = {2000, 3000, 1000, 500};
    for (int i = 0; i < 4; ++i) {
        vt_test::WriteFile(dir / names[i], "x");
        // The second entry is the modification time. Setting it by hand keeps the order
        // independent of how fast the files are written.
        const timespec ts[2] = {{times[i], 0}, {times[i], 0}};
        utimensat(AT_FDCWD, (dir / names[i]).c_str(), ts, 0);
    }
    // A directory that fits the name pattern, and two files that do not, must be missing from the
    // list and survive the deletion.
    fs::create_directory(dir / "crash-20990101-000000.dmp");
    vt_test::WriteFile(dir / "crash-notes.txt", "x");
    vt_test::WriteFile(dir / "quillmarsh.log", "x");

    const std::wstring folder = platform::Utf8ToWide(dir.path().string()) + L"/";
    const std::vector<std::wstring> expected = {folder + L"crash-20250101-000000.dmp", folder + L"crash-20240101-000000.dmp",
                                                folder + L"crash-20230101-000000.dmp", folder + L"crash-.dmp"};
    EXPECT_EQ(QmLogReport::ListCrashDumps(), expected);
    EXPECT_EQ(QmLogReport::GetNewestCrashDump(), expected[0]);
    EXPECT_TRUE(QmLogReport::HasCrashDump());

    QmLogReport::DeleteCrashDumps();
    EXPECT_TRUE(QmLogReport::ListCrashDumps().empty());
    EXPECT_TRUE(fs::is_directory(dir / "crash-20990101-000000.dmp"));
    EXPECT_TRUE(fs::exists(dir / "crash-notes.txt"));
    EXPECT_TRUE(fs::exists(dir / "quillmarsh.log"));
}

TEST(CrashDumps, AddressesAndFileNames) {
    // An address inside a loaded module becomes the module name plus an offset, so this pattern
    // depends on the test program being called foundation_tests. An address in no module is
    // written as 16 hexadecimal digits, null included.
    const std::string inProgram = platform::WideToUtf8(
        QmLogReport::DescribeCodeAddress(reinterpret_cast<const void*>(&QmLogReport::GetFileNamePart)));
    EXPECT_THAT(inProgram, testing::MatchesRegex("foundation_tests\\+0x[0-9a-f]+"));
    EXPECT_EQ(QmLogReport::DescribeCodeAddress(reinterpret_cast<const void*>(0x10)), L"0x0000000000000010");
    EXPECT_EQ(QmLogReport::DescribeCodeAddress(nullptr), L"0x0000000000000000");

    struct Case {
        const wchar_t* path;
        const wchar_t* name;
    };
    // Both kinds of slash separate folders, and the last of either kind counts: x/y\z.dmp gives
    // z.dmp. A path ending in a slash has an empty name.
    const Case cases[] = {{L"", L""},          {L"C:\\logs\\a.dmp", L"a.dmp"}, {L"/var/log/b.dmp", L"b.dmp"},
                          {L"c.dmp", L"c.dmp"}, {L"x/y\\z.dmp", L"z.dmp"},     {L"/folder/", L""}};
    for (const Case& c : cases) EXPECT_EQ(QmLogReport::GetFileNamePart(c.path), c.name);
}

}  // namespace
