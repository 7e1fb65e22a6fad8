#include "services/version_check.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <cwchar>
#include <future>
#include <mutex>
#include <thread>

#include "foundation/locale_manager.h"
#include "pictures/converter_settings.h"
#include "services/http_text.h"
#include "services/promo.h"
#include "services/web_links.h"

namespace services {
namespace {

std::mutex g_senderMutex;
MainWindowSender g_sender;
bool g_offerUnannounced = false;  // an offer found while no window received

std::mutex g_timingMutex;
UpdateLoopTiming g_timing;

// Set after the offer question of the first pass; once per process.
std::atomic<bool> g_firstPassDone{false};

struct UpdateThread {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
    std::atomic<bool> running{false};
    unsigned id = 0;

    void Stop();
    // The thread reads the settings record and the language texts: it ends
    // before they go at exit.
    ~UpdateThread() { Stop(); }
};

// The thread's own view of its state (it never goes through Thread(),
// which may be running its destructor at exit).
std::atomic<UpdateThread*> g_state{nullptr};

UpdateThread& Thread() {
    static UpdateThread state;
    static const bool known = (g_state = &state, true);
    (void)known;
    return state;
}

std::int64_t Now() {
    std::function<std::int64_t()> clock;
    {
        std::lock_guard lock(g_timingMutex);
        clock = g_timing.now;
    }
    return clock ? clock() : static_cast<std::int64_t>(std::time(nullptr));
}

// The pause between passes; false when the thread is being stopped.
bool Pause() {
    std::chrono::milliseconds pause;
    {
        std::lock_guard lock(g_timingMutex);
        pause = g_timing.pause;
    }
    UpdateThread& t = *g_state.load();
    std::unique_lock lock(t.mutex);
    return !t.wake.wait_for(lock, pause, [&] { return t.stop; });
}

bool StopRequested() {
    UpdateThread& t = *g_state.load();
    std::lock_guard lock(t.mutex);
    return t.stop;
}

void UpdateThread::Stop() {
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (!thread.joinable()) return;
    CancelServiceRequests(true);
    thread.join();
    CancelServiceRequests(false);
}

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

void SetMainWindowSender(MainWindowSender sender) {
    std::lock_guard lock(g_senderMutex);
    g_sender = std::move(sender);
    // The thread's first pass can end before the window is made: the window
    // still hears of the offer.
    if (g_sender && g_offerUnannounced) g_offerUnannounced = !g_sender(WM_PROMO_AVAILABLE, 0, nullptr);
}

void AnnounceOfferAvailable() {
    std::lock_guard lock(g_senderMutex);
    g_offerUnannounced = !(g_sender && g_sender(WM_PROMO_AVAILABLE, 0, nullptr));
}

bool SendToMainWindow(unsigned message, std::intptr_t wParam, std::shared_ptr<std::wstring> text) {
    // Held while sending, so that a window that takes its sender away is
    // sent nothing afterwards.
    std::lock_guard lock(g_senderMutex);
    return g_sender && g_sender(message, wParam, std::move(text));
}

double ParseVersionNumber(const std::wstring& text) {
    // The toolkit sets the user's locale; a version is always read the C way.
    return wcstod_l(text.c_str(), nullptr, CLocale());
}

std::wstring GetLatestVersionText() {
    const std::wstring page = HttpGetText(GetLocaleManager()->GetTextString(L"APP_UPDATE_URL"));
    return TrimSpace(page).substr(0, kMaxVersionLength);
}

void GetLatestVersion(wchar_t* version) {
    if (version == nullptr) return;
    const std::wstring text = GetLatestVersionText();
    std::wmemcpy(version, text.c_str(), text.size() + 1);
}

unsigned UpdateCheckLoop(void* /*parameter*/) {
    if (g_state == nullptr) Thread();
    const double own = ParseVersionNumber(kProgramVersion);
    while (!StopRequested()) {
        try {
            const std::int64_t now = Now();
            if (!g_firstPassDone) {
                CPromo promo;
                if (promo.IsAvailable()) AnnounceOfferAvailable();
                g_firstPassDone = true;
            }
            std::int64_t last = 0;
            {
                std::lock_guard lock(CFrameworkSettings::SaveMutex());
                last = g_settings.lastUpdate;
            }
            // now < last + interval, without overflow for any stored value.
            if (now - kUpdateCheckInterval < last) {
                if (!Pause()) break;
                continue;
            }
            const std::wstring version = GetLatestVersionText();
            bool disabled = false, onceMajor = false;
            {
                std::lock_guard lock(CFrameworkSettings::SaveMutex());
                if (!version.empty()) {
                    g_settings.lastUpdate = now;
                    g_settings.Save();
                }
                disabled = g_settings.disableUpdates != 0;
                onceMajor = g_settings.onceMajorUpdate != 0;
            }
            if (!version.empty()) {
                const double found = ParseVersionNumber(version);
                if (found > own && !(disabled && onceMajor)) {
                    const std::intptr_t major = std::trunc(found) > std::trunc(own) ? 1 : 0;
                    SendToMainWindow(WM_NEW_VERSION_FOUND, major, std::make_shared<std::wstring>(version));
                }
            }
            if (disabled) return 0;
            if (!Pause()) break;
        } catch (...) {
            if (!Pause()) break;
        }
    }
    return 0;
}

unsigned UpdateThreadProc(void* parameter) {
    try {
        return UpdateCheckLoop(parameter);
    } catch (...) {
        return 0;
    }
}

unsigned StartUpdateThread() {
    UpdateThread& t = Thread();
    if (t.running) return t.id;
    if (t.thread.joinable()) t.thread.join();
    {
        std::lock_guard lock(t.mutex);
        t.stop = false;
    }
    std::promise<unsigned> started;
    std::future<unsigned> id = started.get_future();
    t.running = true;
    try {
        t.thread = std::thread([&t, &started] {
            started.set_value(static_cast<unsigned>(::syscall(SYS_gettid)));
            UpdateThreadProc(nullptr);
            t.running = false;
        });
    } catch (const std::system_error&) {
        t.running = false;
        return 0;
    }
    t.id = id.get();
    return t.id;
}

void StopUpdateThread() { Thread().Stop(); }

bool UpdateThreadRunning() { return Thread().running; }

void SetUpdateLoopTiming(UpdateLoopTiming timing) {
    std::lock_guard lock(g_timingMutex);
    g_timing = std::move(timing);
}

namespace detail {

void ResetFirstPassForTesting() { g_firstPassDone = false; }

}  // namespace detail
}  // namespace services
