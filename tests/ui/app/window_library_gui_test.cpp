// The program loads its window library on the window road: with a display,
// the usage message box comes from the loaded library.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

TEST(WindowLibraryGui, UsageWithADisplayLoadsTheWindowLibrary) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    vt_test::TempDir dir;
    const std::string exe = VT_BINARY_DIR "/ui/Vellumtide";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        ::execl(exe.c_str(), exe.c_str(), "-help", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // The message box waits for a click: look at the running program's map.
    const std::string mapsFile = "/proc/" + std::to_string(pid) + "/maps";
    std::string maps;
    bool loaded = false;
    for (int i = 0; i < 1000 && !loaded; ++i) {
        maps = vt_test::ReadFile(mapsFile);
        loaded = maps.find("libvellumtide_window.so") != std::string::npos && maps.find("libwx_gtk3u_core") != std::string::npos;
        if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(loaded) << maps;
}

}  // namespace
