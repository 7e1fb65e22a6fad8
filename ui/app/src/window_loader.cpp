#include "ui/window_road.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/log.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vt_ui {
namespace {

const WindowRoad* g_road = nullptr;
bool g_started = false;

bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display != nullptr && *display != 0) || (wayland != nullptr && *wayland != 0);
}

/// Loads the window library from the program's own folder (never by the
/// system's search, so no other copy of it can be picked up); null when it
/// is missing or does not load.
const WindowRoad* LoadWindowRoad() {
    const std::filesystem::path library = platform::ProgramFolder() / kWindowLibraryName;
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        QmLogReport::WriteLogF(L"ui.window", L"load failed: %s", platform::Utf8ToWide(why ? why : "").c_str());
        return nullptr;
    }
    using EntryFn = const WindowRoad* (*)();
    const auto entry = reinterpret_cast<EntryFn>(::dlsym(handle, "VellumtideWindowRoad"));
    const WindowRoad* road = entry != nullptr ? entry() : nullptr;
    if (road == nullptr) QmLogReport::WriteLogF(L"ui.window", L"load failed: no entry point");
    // The library stays loaded for the rest of the process.
    return road;
}

}  // namespace

void UseLinkedWindowRoad(const WindowRoad* road) {
    if (!g_started) g_road = road;
}

bool StartToolkit(int argc, char** argv) {
    if (g_started) return true;
    if (!HasDisplay()) return false;
    if (g_road == nullptr) g_road = LoadWindowRoad();
    if (g_road == nullptr) return false;
    g_started = g_road->startToolkit(argc, argv);
    return g_started;
}

bool ToolkitStarted() { return g_started; }

void StopToolkit() {
    if (!g_started) return;
    g_started = false;
    g_road->stopToolkit();
}

void ShowUsageMessage(const std::wstring& text) {
    if (!g_started) {
        std::fputs(platform::WideToUtf8(text).c_str(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return;
    }
    g_road->showMessage(text);
}

void SetUpWindowTheme() {
    if (g_started && g_road->setUpTheme != nullptr) g_road->setUpTheme();
}

void RunMainDialog(const std::wstring& commandLine) {
    if (g_started) g_road->runMainDialog(commandLine);
}

}  // namespace vt_ui
