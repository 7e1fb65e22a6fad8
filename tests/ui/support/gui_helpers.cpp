#include "gui_helpers.h"

#include <dlfcn.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "foundation/log.h"
#include "platform/strings.h"
#include "test_support.h"
#include "ui/window_road.h"

namespace vt_gui {

bool StartToolkitForTest() {
    // The log (and so the crash dumps the window looks for) of this test
    // process lives in a folder of its own.
    static vt_test::TempDir logFolder;
    QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide((logFolder / "quillmarsh.log").string()));
    static char name[] = "ui_gui_tests";
    static char* argv[] = {name, nullptr};
    return vt_ui::StartToolkit(1, argv);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (loop.Pending()) loop.Dispatch();
        if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
        loop.ProcessIdle();
        if (done && done()) return true;
        if (std::chrono::steady_clock::now() >= end) return !done;
        wxMilliSleep(5);
    }
}

std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

void Pump(int ms) { PumpUntil(nullptr, ms); }

bool Screenshot(const std::string& file) {
    const std::string cmd = "/usr/bin/import -window root '" + file + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool ScreenshotOf(const std::string& file, const wxWindow* window) {
    if (window == nullptr) return false;
    const wxRect r = window->GetScreenRect();
    const std::string crop = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
                             "+" + std::to_string(r.y);
    const std::string cmd = "/usr/bin/import -window root -crop " + crop + " +repage '" + file + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::string ShotPath(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path folder = (ec ? std::filesystem::current_path() : exe.parent_path()) / "screenshots";
    std::filesystem::create_directories(folder, ec);
    return (folder / name).string();
}

bool PressButtonAt(int screenX, int screenY, int button, int clicks) {
    // libX11 and libXtst through their C entry points: the display, the
    // pointer warp and the fake button events of the XTest extension.
    static void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    static void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr || xtst == nullptr) return false;
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using FlushFn = int (*)(void*);
    using MotionFn = int (*)(void*, int, int, int, unsigned long);
    using ButtonFn = int (*)(void*, unsigned, int, unsigned long);
    auto open = reinterpret_cast<OpenFn>(::dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseFn>(::dlsym(x11, "XCloseDisplay"));
    auto flush = reinterpret_cast<FlushFn>(::dlsym(x11, "XFlush"));
    auto motion = reinterpret_cast<MotionFn>(::dlsym(xtst, "XTestFakeMotionEvent"));
    auto press = reinterpret_cast<ButtonFn>(::dlsym(xtst, "XTestFakeButtonEvent"));
    if (!open || !close || !flush || !motion || !press) return false;
    void* display = open(nullptr);
    if (display == nullptr) return false;
    motion(display, -1, screenX, screenY, 0);
    flush(display);
    Pump(50);
    for (int i = 0; i < clicks; ++i) {
        press(display, static_cast<unsigned>(button), 1, 0);
        press(display, static_cast<unsigned>(button), 0, 0);
        flush(display);
        Pump(30);
    }
    close(display);
    return true;
}

}  // namespace vt_gui
