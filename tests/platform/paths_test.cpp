/*
 * Checks where the program looks for its own, the user's and temporary folders, using changed
 * environment variables and a scratch directory.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace fs = std::filesystem;

TEST(Paths, ExecutableAndProgramFolder) {
    const fs::path exe = platform::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.filename(), "platform_tests");
    EXPECT_EQ(platform::ProgramFolder(), exe.parent_path());
}

TEST(Paths, XdgFoldersFollowTheEnvironment) {
    vt_test::ScopedEnv cfg("XDG_CONFIG_HOME", "/x/cfg");
    // A relative XDG path doesn't count, so the data folder falls back to .local/share under HOME.
    vt_test::ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
    vt_test::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(platform::UserConfigFolder(), fs::path("/x/cfg"));
    EXPECT_EQ(platform::UserDataFolder(), fs::path("/home/someone/.local/share"));
}

TEST(Paths, PrivateFolderIsMadeOwnerOnlyAndLinksAreRefused) {
    vt_test::TempDir tmp;
    std::string error;
    const fs::path folder = tmp / "a" / "private";
    ASSERT_TRUE(platform::EnsurePrivateFolder(folder, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const fs::path link = tmp / "link";
    // The link leads to a folder that was just accepted, so the refusal can only be due to the
    // link itself.
    fs::create_directory_symlink(folder, link);
    EXPECT_FALSE(platform::EnsurePrivateFolder(link, error));
    EXPECT_NE(error.find("link"), std::string::npos);

    vt_test::ScopedEnv t("TMPDIR", tmp.path().string());
    EXPECT_EQ(platform::PrivateTempFolder().parent_path(), tmp.path());
}
