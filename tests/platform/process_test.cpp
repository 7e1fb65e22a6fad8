#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::wstring> Shell(const std::string& script) {
    return {L"/bin/sh", L"-c", std::wstring(script.begin(), script.end())};
}

platform::ProcessRunResult RunShell(const std::string& script, int timeoutSeconds = 0, const std::wstring& folder = {}) {
    platform::ProcessRunResult result;
    std::string error;
    EXPECT_TRUE(platform::RunProcessCaptured(Shell(script), folder, timeoutSeconds, &result, &error)) << error;
    return result;
}

// True while /proc shows the process alive (a zombie awaiting its parent
// counts as gone: it holds no resources but its table entry).
bool ProcessAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

TEST(ProcessRunner, KeepsTheFirst4096BytesOfStandardErrorAndCountsAll) {
    // 1000 lines of 10 bytes: 10,000 bytes in all.
    const auto r = RunShell("i=0; while [ $i -lt 1000 ]; do printf '%09d\\n' $i; i=$((i+1)); done >&2");
    EXPECT_EQ(r.outputBytes, 10000u);
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%09d\n", i);
        expected += line;
    }
    EXPECT_EQ(r.output, expected.substr(0, 4096));
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_FALSE(r.timedOut);
}

TEST(ProcessRunner, ExitStatusAndStandardOutputIsNotCaptured) {
    struct Case {
        const char* script;
        std::uint32_t exitCode;
    };
    const Case cases[] = {
        {"echo only-stdout; exit 7", 7},
        {"exit 0", 0},
        {"kill -9 $$", 128 + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto r = RunShell(c.script);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.output.empty());
        EXPECT_EQ(r.outputBytes, 0u);
    }
}

TEST(ProcessRunner, TimeLimitKillsTheWholeGroupAndReapsTheChild) {
    vt_test::TempDir tmp;
    const fs::path pids = tmp / "pids";
    const auto r = RunShell("sleep 10 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() +
                       "'; echo started >&2; wait", 2);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_GE(r.elapsedMs, 2000u);
    EXPECT_LT(r.elapsedMs, 3000u);
    EXPECT_EQ(r.output, "started\n");

    std::ifstream in(pids);
    pid_t grandchild = 0;
    pid_t child = 0;
    in >> grandchild >> child;
    ASSERT_GT(grandchild, 0);
    ASSERT_GT(child, 0);
    // The child was reaped by the runner: it is no longer ours to wait for.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The grandchild was killed with the group; give its new parent a moment to reap it.
    for (int i = 0; i < 50 && ProcessAlive(grandchild); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ProcessAlive(grandchild));
}

TEST(ProcessRunner, NoLimitWaitsForTheChild) {
    const auto r = RunShell("sleep 1; echo done >&2", 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_GE(r.elapsedMs, 1000u);
    EXPECT_EQ(r.output, "done\n");
}

TEST(ProcessRunner, ProgramThatCannotStartGivesTheTextAndDefaults) {
    vt_test::TempDir tmp;
    const std::vector<std::vector<std::wstring>> argvs = {
        {L"/nonexistent/program"}, {L"vt-no-such-program-on-path"}, {(tmp / "not-executable").wstring()}, {}};
    vt_test::WriteFile(tmp / "not-executable", "#!/bin/sh\n");
    for (const auto& argv : argvs) {
        platform::ProcessRunResult r;
        r.exitCode = 5;
        r.output = "stale";
        r.outputBytes = 9;
        std::string error;
        EXPECT_FALSE(platform::RunProcessCaptured(argv, L"", 1, &r, &error));
        EXPECT_EQ(error, "CreateProcess failed.");
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_TRUE(r.output.empty());
        EXPECT_EQ(r.outputBytes, 0u);
    }
    // A working folder that does not exist cannot be entered either.
    platform::ProcessRunResult r;
    std::string error;
    EXPECT_FALSE(platform::RunProcessCaptured(Shell("true"), (tmp / "missing").wstring(), 0, &r, &error));
    EXPECT_EQ(error, "CreateProcess failed.");
}

TEST(ProcessRunner, RunsInTheWorkingFolderWithArgumentsPassedVerbatim) {
    vt_test::TempDir tmp;
    const fs::path folder = tmp / "with blank $(x)";
    fs::create_directories(folder);
    platform::ProcessRunResult r;
    std::string error;
    // Shell metacharacters in an argument reach the program as plain text.
    const std::vector<std::wstring> argv = {L"sh", L"-c", L"pwd >&2; printf '%s|' \"$@\" >&2", L"sh",
                                            L"a b", L"$(touch pwned)", L"'; rm -rf x"};
    ASSERT_TRUE(platform::RunProcessCaptured(argv, folder.wstring(), 0, &r, &error)) << error;
    EXPECT_EQ(r.output, folder.string() + "\na b|$(touch pwned)|'; rm -rf x|");
    EXPECT_FALSE(fs::exists(folder / "pwned"));
}

TEST(ProcessRunner, ChildSeesOnlyStandardDescriptorsWithNullInput) {
    // A descriptor the parent left inheritable must not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    // test -e is a shell builtin: it opens nothing that could be listed.
    const auto r = RunShell("i=0; while [ $i -lt 64 ]; do [ -e /proc/$$/fd/$i ] && printf '%s ' $i >&2; i=$((i+1)); "
                            "done; if read x; then echo got-input >&2; else echo eof >&2; fi");
    ::close(leaked);
    EXPECT_EQ(r.output, "0 1 2 eof\n");
}

TEST(ProcessRunner, EnvironmentEntriesReplaceTheCallers) {
    vt_test::ScopedEnv keep("VT_PROCESS_A", "parent");
    vt_test::ScopedEnv replace("VT_PROCESS_B", "parent");
    platform::ProcessRequest request;
    request.argv = Shell("printf '%s,%s,%s' \"$VT_PROCESS_A\" \"$VT_PROCESS_B\" \"$VT_PROCESS_C\" >&2");
    request.environment = {"VT_PROCESS_B=child", "VT_PROCESS_C=new"};
    platform::ProcessRunResult r;
    std::string error;
    ASSERT_TRUE(platform::RunProcess(request, r, error)) << error;
    EXPECT_EQ(r.output, "parent,child,new");
}

TEST(ProcessRunner, ChildrenOfSeveralThreadsKeepTheirOwnOutput) {
    // A pipe end leaking into another thread's child would mix the outputs
    // or keep a run waiting for that other child.
    constexpr int kThreads = 6;
    std::vector<platform::ProcessRunResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &results] {
            std::string error;
            const int pause = (i % 2 == 0) ? 1 : 0;
            platform::RunProcessCaptured(Shell("printf 'child-" + std::to_string(i) + "' >&2; sleep " +
                                               std::to_string(pause)),
                                         L"", 10, &results[i], &error);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].output, "child-" + std::to_string(i));
        EXPECT_LT(results[i].elapsedMs, (i % 2 == 0) ? 2500u : 900u) << "waited for another thread's child";
    }
}

// The combined mode: standard output and error in one stream, all of it
// kept however much the child writes, and the caller's standard input.
TEST(ProcessRunner, CombinedOutputKeepsEverythingAndTheChildReadsOurInput) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ASSERT_EQ(::dup2(fds[0], 0), 0);
    ::close(fds[0]);
    ASSERT_EQ(::write(fds[1], "from-stdin\n", 11), 11);
    ::close(fds[1]);

    platform::ProcessRequest request;
    // 300,000 bytes, far more than a pipe holds, then both streams in order.
    request.argv = Shell("head -c 300000 /dev/zero | tr '\\0' x; echo; echo to-err >&2; sleep 0.05; echo to-out; cat");
    request.mergeStdout = true;
    request.inheritStdin = true;
    request.outputLimit = 0;
    platform::ProcessRunResult r;
    std::string error;
    const bool started = platform::RunProcess(request, r, error);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(r.exitCode, 0u);
    ASSERT_EQ(r.output.size(), 300000u + 1 + 7 + 7 + 11);
    EXPECT_EQ(r.output.substr(0, 300000), std::string(300000, 'x'));
    EXPECT_EQ(r.output.substr(300000), "\nto-err\nto-out\nfrom-stdin\n");
}
