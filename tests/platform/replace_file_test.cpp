/*
 * Checks writing and moving files by doing it in a fresh temporary folder and then looking at what
 * is left there. A test makes a call, checks the returned bool and reads the files back;
 * OtherEntries then shows whether a stray temporary file stayed behind. WithFileSizeLimit makes a
 * write fail partway without a full disk. That limit belongs to the whole process, so it is put
 * back before the result is returned.
 */
#include "platform/replace_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Names in `folder` other than those given.
std::vector<std::string> OtherEntries(const fs::path& folder, const std::vector<std::string>& expected) {
    // Directory order is unspecified, which does no harm here: the callers compare with an empty
    // list, and a leftover name shows up in the failure message.
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
    }
    return others;
}

// Runs `write` under a small file-size limit, so that the write itself
// fails, as on a full disk; its result.
bool WithFileSizeLimit(const std::function<bool()>& write) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. A 1000-byte
    // write gets at most 16 bytes out before it fails with EFBIG; without the ignored SIGXFSZ the
    // signal would end the test program instead.
    small.rlim_cur = 16;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = write();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    return ok;
}

}  // namespace

TEST(ReplaceFile, WritesWholeFilesAndRefusesWhatIsNotARegularFile) {
    vt_test::TempDir tmp;
    const fs::path target = tmp / "out.txt";
    ASSERT_TRUE(platform::WriteFileReplacing(target, "first"));
    ASSERT_TRUE(platform::WriteFileReplacing(target, "second"));
    EXPECT_EQ(vt_test::ReadFile(target), "second");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // With umask 022 the mode is 0644 and this gives 0044. The check needs a umask that leaves
    // group or others a read bit.
    EXPECT_NE(st.st_mode & 0044, 0u) << "an ordinary file follows the umask, not a private mode";

    fs::create_directory(tmp / "folder");
    EXPECT_FALSE(platform::WriteFileReplacing(tmp / "folder", "x"));
    EXPECT_TRUE(fs::is_directory(tmp / "folder"));
    EXPECT_FALSE(platform::WriteFileReplacing("/dev/null", "x"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(platform::WriteFileReplacing(tmp / "missing" / "out.txt", "x"));
    EXPECT_EQ(OtherEntries(tmp.path(), {"out.txt", "folder"}), std::vector<std::string>{});
}

TEST(ReplaceFile, FailedWriteLeavesTheOldFileAndNoPartialOne) {
    vt_test::TempDir tmp;
    const fs::path target = tmp / "out.txt";
    ASSERT_TRUE(platform::WriteFileReplacing(target, "old"));
    EXPECT_FALSE(WithFileSizeLimit([&] { return platform::WriteFileReplacing(target, std::string(1000, 'x')); }));
    EXPECT_EQ(vt_test::ReadFile(target), "old");
    EXPECT_EQ(OtherEntries(tmp.path(), {"out.txt"}), std::vector<std::string>{});
}

TEST(ReplaceFile, MovesWithinAndAcrossFileSystems) {
    vt_test::TempDir tmp;
    vt_test::WriteFile(tmp / "a.pdf", "AAA");
    vt_test::WriteFile(tmp / "b.pdf", "old");
    ASSERT_TRUE(platform::MoveFileReplacing(tmp / "a.pdf", tmp / "b.pdf"));
    EXPECT_FALSE(fs::exists(tmp / "a.pdf"));
    EXPECT_EQ(vt_test::ReadFile(tmp / "b.pdf"), "AAA");
    EXPECT_FALSE(platform::MoveFileReplacing(tmp / "a.pdf", tmp / "c.pdf")) << "the source is gone";
    fs::create_directory(tmp / "dir");
    EXPECT_FALSE(platform::MoveFileReplacing(tmp / "b.pdf", tmp / "dir"));
    EXPECT_TRUE(fs::exists(tmp / "b.pdf"));

    struct stat a {}, b {};
    // Rename cannot cross file systems, so the rest needs two different devices. The skip stands
    // here because the checks above do not depend on it.
    if (::stat("/dev/shm", &a) != 0 || ::stat(tmp.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    // This folder is shared and outside the temporary one, so the process id keeps parallel runs
    // apart.
    const fs::path shm = fs::path("/dev/shm") / ("vt-move-" + std::to_string(::getpid()));
    vt_test::WriteFile(shm, "BBB");
    ASSERT_TRUE(platform::MoveFileReplacing(shm, tmp / "b.pdf"));
    EXPECT_FALSE(fs::exists(shm));
    EXPECT_EQ(vt_test::ReadFile(tmp / "b.pdf"), "BBB");
    EXPECT_EQ(OtherEntries(tmp.path(), {"b.pdf", "dir"}), std::vector<std::string>{});
}

TEST(ReplaceFile, NewFileNeverTouchesWhatIsThere) {
    vt_test::TempDir tmp;
    const fs::path target = tmp / "new.bin";
    // The length is given because a C string would end at the NUL byte.
    ASSERT_TRUE(platform::WriteNewFile(target, std::string("a\0b", 3)));
    EXPECT_EQ(vt_test::ReadFile(target), std::string("a\0b", 3));
    // Cleared first, so that EEXIST below must come from this call.
    errno = 0;
    EXPECT_FALSE(platform::WriteNewFile(target, "other"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(vt_test::ReadFile(target), std::string("a\0b", 3));

    // A link, dangling or not, is taken: nothing is written through it.
    vt_test::WriteFile(tmp / "victim", "keep");
    fs::create_symlink(tmp / "victim", tmp / "link");
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");
    EXPECT_FALSE(platform::WriteNewFile(tmp / "link", "x"));
    EXPECT_FALSE(platform::WriteNewFile(tmp / "dangling", "x"));
    EXPECT_EQ(vt_test::ReadFile(tmp / "victim"), "keep");
    // Had the link been followed, this file would now exist.
    EXPECT_FALSE(fs::exists(tmp / "nowhere"));
    fs::create_directory(tmp / "folder");
    EXPECT_FALSE(platform::WriteNewFile(tmp / "folder", "x"));

    // A write that fails leaves no file behind.
    EXPECT_FALSE(WithFileSizeLimit([&] { return platform::WriteNewFile(tmp / "big.bin", std::string(1000, 'x')); }));
    EXPECT_FALSE(fs::exists(tmp / "big.bin"));
}
