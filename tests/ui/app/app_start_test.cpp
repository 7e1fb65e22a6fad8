// The program's start-up roads, run as a separate process without a display.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"
#include "ui/app.h"
#include "ui/single_instance.h"

namespace {

// Most tests here start the built program through a shell with the display variables removed, then
// judge it by its wait status, its output and the files it leaves. The rest call the usage text,
// the instance lock and the hand-over channel in this process. Isolated gives a run a private
// configuration and runtime folder. Where the test process and the program have to meet, or the
// lock or channel is used here directly, ScopedEnv points this process at the private runtime
// folder before the lock is taken or the server starts.
const std::string kExe = VT_BINARY_DIR "/ui/Vellumtide";

// The status is the raw wait status from pclose, to be read through WIFEXITED and WEXITSTATUS. It
// stays -1 when the shell could not be started.
struct RunResult {
    int status = -1;
    std::string out;
};

// Runs the program through the shell with the environment prefix given.
RunResult RunProgram(const std::string& env, const std::string& args, const std::string& exe = kExe) {
    // env removes variables before it applies assignments, so a DISPLAY=:77 in the prefix still
    // reaches the program. Single quotes keep a path with spaces in one piece, and standard error
    // is folded into the same text.
    RunResult r;
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " '" + exe + "' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf{};
    // The pipe is drained to its end before pclose, because a child that fills it would block
    // while this side waits for the child to end.
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    r.status = ::pclose(p);
    return r;
}

// The runtime folder is the temporary folder itself and the configuration goes into its cfg
// subfolder, which is not created here. The object must outlive its runs, since the folder goes
// with it.
struct Isolated {
    vt_test::TempDir dir;
    std::string Env() const {
        return "XDG_CONFIG_HOME='" + dir.path().string() + "/cfg' XDG_RUNTIME_DIR='" + dir.path().string() + "'";
    }
};

TEST(AppStart, UsageTextLineForLine) {
    const std::wstring text = BuildUsageText(L"Vellumtide");
    std::vector<std::wstring> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(L"\r\n", start);
        // On the last line end is npos, and substr cuts the huge length down to what is left, so
        // that line is stored before the loop ends. For "a\r\nb" the starts are 0 and 3. A text
        // ending in a line break would add an empty entry and fail the count of 24.
        lines.push_back(text.substr(start, end - start));
        if (end == std::wstring::npos) break;
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], L"Usage of command line converter:");
    EXPECT_EQ(lines[1], L"Vellumtide -in \"inputFile\" -out \"outputFolder\" [options]");
    EXPECT_EQ(lines[15],
              L"-cc Canvas Color:\tEnable the canvas resizing. Color of the canvas (In #RRGGBB format, #FF0000 - Red). "
              L"Default value is #FFFFFF - White.");
    EXPECT_EQ(lines[19], L"-------------");
    EXPECT_EQ(lines[23],
              L"3) Vellumtide -in \"c:\\in\\file.jpg\" -out \"d:\\results\" -aspect -w 800 -h 600 -cw 800 -ch 600 -cc #FFFFFF");
    EXPECT_EQ(text.back(), L'F');
    // A name holding a conversion is inserted as text.
    EXPECT_NE(BuildUsageText(L"a%dname").find(L"a%dname -in"), std::wstring::npos);
}

TEST(AppStart, ConversionRoadRunsWithoutADisplay) {
    Isolated env;
    // No such picture: the converter says so and fails, without a display.
    const RunResult r = RunProgram(env.Env(), "-in a.png -out dir");
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_NE(r.out.find("a.png"), std::string::npos) << r.out;
    // The word must be absent, so that the failure is known to come from the picture and not from
    // a toolkit that found no display.
    EXPECT_EQ(r.out.find("display"), std::string::npos) << r.out;
}

// The libraries a run of the program mapped, copied at its exit by the
// preloaded probe.
std::string MapsOfRun(const Isolated& env, const std::string& extraEnv, const std::string& args) {
    const std::filesystem::path maps = env.dir / "maps.txt";
    // A map left by an earlier run is removed first. If the probe then writes nothing, the result
    // is empty instead of the previous run's list.
    std::filesystem::remove(maps);
    RunProgram(env.Env() + " " + extraEnv + " LD_PRELOAD='" VT_MAPS_PROBE "' VT_MAPS_OUT='" + maps.string() + "'", args);
    return vt_test::ReadFile(maps);
}

TEST(AppStart, ConverterRoadAndUsageWithoutDisplayMapNoWindowLibrary) {
    Isolated env;
    CxImage picture;
    // The source is 64 pixels wide and the conversion asks for 32, so the program has to decode,
    // resize and encode before its libraries are listed.
    ASSERT_TRUE(picture.Create(64, 48, 24));
    const std::string source = (env.dir / "p.png").string();
    ASSERT_TRUE(picture.Save(std::filesystem::path(source), CX_FORMAT_PNG));
    std::filesystem::create_directories(env.dir / "out");
    const std::string convert = "-in '" + source + "' -out '" + (env.dir / "out").string() + "' -w 32 -aspect";
    struct Run {
        const char* what;
        std::string extraEnv, args;
    };
    // A conversion started from a desktop terminal has a display too.
    for (const Run& run : {Run{"conversion", "", convert}, Run{"conversion with DISPLAY", "DISPLAY=:77", convert},
                           Run{"usage", "", "-help"}}) {
        SCOPED_TRACE(run.what);
        const std::string maps = MapsOfRun(env, run.extraEnv, run.args);
        // An empty or foreign list would pass the searches below without proving anything, so the
        // program's own path must be in it first.
        ASSERT_NE(maps.find("/Vellumtide"), std::string::npos) << maps;  // the probe saw the program
        for (const char* library : {"libwx_", "libgtk-", "libgdk-", "libwebkit", "libvellumtide_window"})
            EXPECT_EQ(maps.find(library), std::string::npos) << library;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(env.dir / "out/p.png"));
}

TEST(AppStart, HelpShowsTheUsageText) {
    Isolated env;
    const RunResult r = RunProgram(env.Env(), "-help");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Text printed after the usage does not matter.
    EXPECT_EQ(r.out.rfind(platform::WideToUtf8(BuildUsageText(L"Vellumtide")), 0), 0u) << r.out;
}

TEST(AppStart, SecondCopyHandsAQuotedPathOverAndEnds) {
    Isolated env;
    // This process must use the child's runtime folder before Acquire and Start, or the child
    // would find neither the held lock nor the server.
    vt_test::ScopedEnv runtime("XDG_RUNTIME_DIR", env.dir.path().string());
    vt_ui::InstanceLock first;
    ASSERT_TRUE(first.Acquire());
    std::vector<std::wstring> received;
    std::mutex m;
    vt_ui::PipeServer server;
    std::string error;
    ASSERT_TRUE(server.Start([&](const std::wstring& t) {
        // The handler may run on a thread of the server, hence the mutex. The checks read the
        // vector without it, which relies on Stop having ended the deliveries.
        std::lock_guard lock(m);
        received.push_back(t);
    }, error)) << error;

    // The space in the name shows that the path arrives as one argument and is sent on whole.
    const std::string archive = (env.dir / "my mail.pst").string();
    vt_test::WriteFile(archive, "x");
    const RunResult r = RunProgram(env.Env(), "'" + archive + "'");
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    // Without tokens nothing is sent.
    RunProgram(env.Env(), "");
    server.Stop();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], platform::Utf8ToWide(archive));
}

TEST(AppStart, HandOverChannelKeepsMessagesAndRefusesLongPaths) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    std::vector<std::wstring> received;
    std::mutex m;
    vt_ui::PipeServer server;
    std::string error;
    ASSERT_TRUE(server.Start([&](const std::wstring& t) {
        std::lock_guard lock(m);
        received.push_back(t);
    }, error));
    // Short waits keep the last call of this test quick, where no server answers.
    const vt_ui::HandOverTiming fast{std::chrono::milliseconds(0), std::chrono::milliseconds(10), 5};
    EXPECT_TRUE(vt_ui::HandOverPath(L"/a/\u00fcber.pst", fast));
    // The limit lies between these two calls: 511 characters are delivered and 512 are refused.
    EXPECT_TRUE(vt_ui::HandOverPath(std::wstring(511, L'x'), fast));
    EXPECT_FALSE(vt_ui::HandOverPath(std::wstring(512, L'x'), fast));
    // A message may reach the handler after HandOverPath has returned, so this polls for about a
    // second at most (100 times 10 ms). The mutex is released before each sleep so that the
    // handler can append.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard lock(m);
            if (received.size() == 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.Stop();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], L"/a/\u00fcber.pst");
    EXPECT_EQ(received[1], std::wstring(511, L'x'));
    // No server: the client gives up after its tries.
    EXPECT_FALSE(vt_ui::HandOverPath(L"/x.pst", fast));
}

TEST(AppStart, CrashBeforeTheFirstLogLineLeavesItsLineAndDump) {
    namespace fs = std::filesystem;
    vt_test::TempDir dir;
    // The program runs from a folder of its own, so its log and dumps land there.
    const fs::path exe = dir / "Vellumtide";
    std::error_code ec;
    // A hard link is quick but cannot cross file systems; the copy is for that case.
    fs::create_hard_link(kExe, exe, ec);
    if (ec) fs::copy_file(kExe, exe, ec);
    ASSERT_FALSE(ec) << ec.message();
    // The settings store's lock is held here: creating the settings key on
    // the first start, before the start-up line, waits there (for a few
    // seconds at most) while the program is aborted.
    const fs::path store = dir / "cfg" / "quillmarsh" / "Harrowmere.reg";
    fs::create_directories(store.parent_path());
    const fs::path lockFile = store.string() + ".lock";
    // Close-on-exec matters to the check below: an inherited descriptor would show the lock file
    // among the program's open files before the program had opened it itself.
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // The lock belongs to this open file description, so the program's own open of the same file
    // has to wait for it.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    const pid_t pid = ::fork();
    // The core limit of zero keeps the abort from leaving a core file. If the exec fails, _exit
    // ends the child without running the destructors and test code it shares with the parent.
    if (pid == 0) {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The program (past its exec, which closed the inherited lock) waits
    // for the lock once it has the lock file open.
    auto waitsForTheLock = [&] {
        std::error_code ec;
        // Until the exec this link names the test binary. The expected path is made canonical
        // because the link holds a resolved path, while the temporary folder may be reached
        // through a symbolic link.
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != fs::canonical(exe, ec)) return false;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
            if (fs::read_symlink(fd.path(), ec) == lockFile) return true;
        return false;
    };
    bool waiting = false;
    // This waits about two seconds at most (1000 times 2 ms).
    for (int i = 0; i < 1000 && !waiting; ++i) {
        waiting = waitsForTheLock();
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // This is not an ASSERT, because the child must still be killed and reaped when the wait
    // failed.
    EXPECT_TRUE(waiting);
    ::kill(pid, SIGABRT);
    // The lock is closed only after the child has ended, so the program cannot get past its wait
    // and write the start-up line.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(lock);

    const std::string log = vt_test::ReadFile(dir / "quillmarsh.log");
    EXPECT_EQ(log.find(" | app.start | "), std::string::npos) << log;
    EXPECT_NE(log.find(" | crash | kind=abort"), std::string::npos) << log;
    int dumps = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("crash-", 0) == 0) ++dumps;
    EXPECT_EQ(dumps, 1);
    // The program must end by itself with status 3; death by the signal would make WIFEXITED
    // false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
}

TEST(AppStart, RunsAndSavesFromAFolderWithANonAsciiName) {
    namespace fs = std::filesystem;
    Isolated env;
    // The two escaped bytes are one letter in UTF-8. The second escape ends at the l, which is no
    // hexadecimal digit.
    const fs::path folder = env.dir / "m\xc3\xbcller";
    fs::create_directories(folder);
    const fs::path exe = folder / "Vellumtide";
    std::error_code ec;
    fs::create_hard_link(kExe, exe, ec);
    if (ec) fs::copy_file(kExe, exe, ec);
    ASSERT_FALSE(ec) << ec.message();
    // The usage, then no display: the exit still saves the settings record.
    const RunResult r = RunProgram(env.Env(), "-help", exe.string());
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << r.out;
    const std::string log = vt_test::ReadFile(folder / "quillmarsh.log");
    EXPECT_EQ(log.find(" | crash | "), std::string::npos) << log;
    const std::string store = vt_test::ReadFile(env.dir / "cfg" / "quillmarsh" / "Harrowmere.reg");
    // The log lies beside the program but the settings lie below the configuration folder. A known
    // setting name in the store shows that the save took place.
    EXPECT_NE(store.find("pst_merge_single"), std::string::npos) << store;
}

TEST(AppStart, OnlyOneCopyHoldsTheLock) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    vt_ui::InstanceLock a, b;
    EXPECT_TRUE(a.Acquire());
    // The first object still holds the lock, and a second one is refused even within the same
    // process.
    EXPECT_FALSE(b.Acquire());
}

}  // namespace
