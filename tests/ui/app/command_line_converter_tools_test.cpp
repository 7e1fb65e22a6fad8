// The program as a command-line converter, without a display: pictures made
// by ImageMagick go in, ImageMagick's identify checks what comes out.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

// POSIX leaves the declaration of environ to the program, and RunProgram reads it to build the
// child's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const kConvert = "/usr/bin/convert";
const char* const kIdentify = "/usr/bin/identify";

// The status is the exit code from 0 to 255, 128 plus the signal number for a killed program, or
// still -1 when the program could not be started.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs a program with `args`, without DISPLAY, with its settings, data and
/// temporary folders in `home`.
Result RunProgram(const std::vector<std::string>& args, const fs::path& home) {
    std::vector<std::string> env;
    // Each entry ends in "=", so the prefix test hits that exact variable and not a longer name
    // such as DISPLAY_X. The last three are dropped because they are set anew below; otherwise the
    // child would get two entries for one name.
    const char* const dropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "TMPDIR="};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (std::none_of(std::begin(dropped), std::end(dropped), [&](const char* d) { return v.rfind(d, 0) == 0; }))
            env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("TMPDIR=" + home.string());

    // Both streams go to files, not pipes, so a program that prints a lot cannot fill a pipe and
    // block while waitpid waits for it. Runs with the same home reuse these files; O_TRUNC clears
    // the last run's text, and Result holds copies that a later run cannot change.
    const fs::path outFile = home / "stdout.txt";
    const fs::path errFile = home / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    // These pointers borrow from args and env, so neither may change before the spawn. Both arrays
    // must end in a null pointer.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);

    Result r;
    pid_t pid = 0;
    // posix_spawn makes no PATH search, so args must not be empty and its first entry must be the
    // program's path. Failure comes back as a nonzero return value, not through errno.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A program killed by signal 11, for example, gives 139, so a crash never looks like a
        // clean exit.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = vt_test::ReadFile(outFile);
    r.err = vt_test::ReadFile(errFile);
    return r;
}

std::string Program() { return std::string(VT_BINARY_DIR) + "/ui/Vellumtide"; }

/// "FORMAT WIDTH HEIGHT" of a picture file, by ImageMagick.
std::string Identify(const fs::path& file, const fs::path& home) {
    // The format has no newline at its end, so callers can compare the whole output. On failure
    // the returned text matches no expected value and shows the cause in the test's message.
    const Result r = RunProgram({kIdentify, "-format", "%m %w %h", file.string()}, home);
    return r.status == 0 ? r.out : "identify failed: " + r.err;
}

// gtest builds a new fixture object for each test, so each has its own folder, source photo and
// program settings.
class ConverterProgram : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "out");
        // The expected sizes of the first test follow from this 4:3 picture. A failed ASSERT here
        // keeps the test body from running.
        ASSERT_EQ(RunProgram({kConvert, "-size", "1200x900", "gradient:red-blue", (dir / "photo.jpg").string()}, dir.path()).status, 0);
    }
    Result Convert(std::vector<std::string> args) {
        // RunProgram takes the first argument as the program to start. The list is a copy, so the
        // callers' case tables stay as they are.
        args.insert(args.begin(), Program());
        return RunProgram(args, dir.path());
    }
    vt_test::TempDir dir;
};

TEST_F(ConverterProgram, WritesTheNamedFileAtTheAskedSize) {
    const std::string in = (dir / "photo.jpg").string();
    const std::string out = (dir / "out").string();
    // Width 800 alone leaves the height at 900; with -aspect it becomes 900 * 800 / 1200 = 600.
    // The framed case fits 400x300 into its box, but the 500x500 canvas sets the final size.
    // Height 90 with priority gives a width of 1200 * 90 / 900 = 120.
    const struct { std::vector<std::string> options; const char* file; const char* identified; } cases[] = {
        {{"-w", "800", "-outformat", "png"}, "photo.png", "PNG 800 900"},
        {{"-w", "800", "-aspect", "-outformat", "png"}, "photo.png", "PNG 800 600"},
        {{"-w", "400", "-h", "400", "-aspect", "-cw", "500", "-ch", "500", "-cc", "#FF0000", "-suffix", "framed",
          "-outformat", "jpeg"}, "photo framed.jpe", "JPEG 500 500"},
        {{"-w", "300", "-h", "300", "-smartCrop", "-outformat", "bmp"}, "photo.bmp", "BMP3 300 300"},
        {{"-h", "90", "-aspect", "-heightPriority"}, "photo.jpg", "JPEG 120 90"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The first two cases both write photo.png, so without this the second could pass on the
        // first one's file.
        fs::remove(dir / "out" / c.file);
        std::vector<std::string> args = {"-in", in, "-out", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Convert(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(fs::exists(dir / "out" / c.file));
        EXPECT_EQ(Identify(dir / "out" / c.file, dir.path()), c.identified);
    }
}

TEST_F(ConverterProgram, SourcesOfTheProgramsOwnReadersConvert) {
    const fs::path home = dir.path();
    ASSERT_EQ(RunProgram({kConvert, "-size", "64x48", "gradient:red-blue", (dir / "pic.png").string()}, home).status, 0);
    const struct { const char* file; std::vector<std::string> make; } sources[] = {
        {"pic.webp", {kConvert, (dir / "pic.png").string(), (dir / "pic.webp").string()}},
        {"pic.psd", {kConvert, (dir / "pic.png").string(), "-depth", "8", (dir / "pic.psd").string()}},
        {"pic.heic", {"/usr/bin/heif-enc", "-q", "90", "-o", (dir / "pic.heic").string(), (dir / "pic.png").string()}},
        {"pic.avif", {"/usr/bin/avifenc", "-s", "10", (dir / "pic.png").string(), (dir / "pic.avif").string()}},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.file);
        // A tool that is absent or fails ends the test here as a failure; it is not skipped.
        ASSERT_EQ(RunProgram(s.make, home).status, 0);
        // All four sources share the stem "pic" and so the same output name.
        fs::remove(dir / "out" / "pic.jpe");
        const Result r = Convert({"-in", (dir / s.file).string(), "-out", (dir / "out").string(), "-outformat", "jpeg"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Identify(dir / "out" / "pic.jpe", home), "JPEG 64 48");
    }
}

TEST_F(ConverterProgram, AFailureGivesNoFileAStatusAndOneLine) {
    // The explicit length keeps the zero bytes, at which a plain C string would end after 5 bytes.
    // The 24 bytes include the literal's closing null and agree with the RIFF size field: 8 + 16.
    vt_test::WriteFile(dir / "pic.webp", std::string("RIFF\x10\0\0\0WEBPVP8 damaged", 24));
    const std::string out = (dir / "out").string();
    const struct { const char* name; std::vector<std::string> args; const char* mentions; } cases[] = {
        {"damaged webp source", {"-in", (dir / "pic.webp").string(), "-out", out, "-outformat", "png"}, "pic.webp"},
        {"negative width", {"-in", (dir / "photo.jpg").string(), "-out", out, "-w", "-5"}, "-w"},
        {"missing source", {"-in", (dir / "none.jpg").string(), "-out", out}, "none.jpg"},
        {"missing folder", {"-in", (dir / "photo.jpg").string(), "-out", (dir / "nowhere").string()}, "nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Convert(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // This must come before the next check: for an empty string, size() - 1 wraps round to
        // npos, which is also what find returns, and the two would compare equal.
        ASSERT_FALSE(r.err.empty());
        // The first newline has to be the last character, which rules out both a second line and
        // an unfinished one.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
    }
    // Checked once after all cases, since none of them may leave even a partial file.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

}  // namespace
