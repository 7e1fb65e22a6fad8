#pragma once
// The maker-services thread: once, right after it starts, it asks whether
// an offer can be shown and tells the main window; then it checks the
// maker's version page (the address of "APP_UPDATE_URL") at most once every
// 86,400 seconds and tells the main window about a newer version. It pauses
// 300,000 ms between passes and ends after a check that finds
// `disableUpdates` set, or when it is stopped (the program closes).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace services {

/// A newer version exists: wParam 1 when its whole-number part is greater
/// than the program's, else 0; the payload holds the version text.
inline constexpr unsigned WM_NEW_VERSION_FOUND = 0xD721;
/// An offer is available: wParam 0, no payload.
inline constexpr unsigned WM_PROMO_AVAILABLE = 0xD722;

inline constexpr std::int64_t kUpdateCheckInterval = 86400;
inline constexpr std::chrono::milliseconds kUpdatePause{300000};
/// Capacity of a version buffer, and the longest version text kept.
inline constexpr std::size_t kVersionBufferSize = 4096;
inline constexpr std::size_t kMaxVersionLength = 9;

/// Delivers a message to the main window: false when there is none. The
/// receiver owns the payload. Called on the maker-services thread.
using MainWindowSender =
    std::function<bool(unsigned message, std::intptr_t wParam, std::shared_ptr<std::wstring> text)>;

/// Installs the main window's sender (an empty one: no main window). Any thread.
void SetMainWindowSender(MainWindowSender sender);

/// Sends through the installed sender; false when there is no main window.
bool SendToMainWindow(unsigned message, std::intptr_t wParam, std::shared_ptr<std::wstring> text);

/// Tells the main window that an offer is available (WM_PROMO_AVAILABLE);
/// with no window to take it, the next sender installed gets it once.
void AnnounceOfferAvailable();

/// A version text as the standard wide-string-to-double conversion reads
/// it in the C locale: leading white space skipped, the longest number
/// prefix taken, 0 when there is none.
double ParseVersionNumber(const std::wstring& text);

/// Fetches the version page with HttpGetText and copies its first nine
/// characters (after trimming) and a terminating zero into `version`
/// (kVersionBufferSize characters); nothing when `version` is null.
void GetLatestVersion(wchar_t* version);

/// The same as a string (empty when the fetch failed).
std::wstring GetLatestVersionText();

/// The thread's entry: runs UpdateCheckLoop, catching whatever escapes it.
unsigned UpdateThreadProc(void* parameter);

/// The loop described above; returns 0 when it ends.
unsigned UpdateCheckLoop(void* parameter);

/// Starts the thread once per process; its id (0 when it could not start).
unsigned StartUpdateThread();

/// Stops the thread (a pause or a request in progress ends at once) and
/// waits for it. Safe when none runs.
void StopUpdateThread();

/// True while the thread runs.
bool UpdateThreadRunning();

/// The pause between passes and the clock (seconds since 1970) of the
/// loop; tests shorten the one and move the other. Empty values restore
/// the defaults.
struct UpdateLoopTiming {
    std::chrono::milliseconds pause = kUpdatePause;
    std::function<std::int64_t()> now;
};
void SetUpdateLoopTiming(UpdateLoopTiming timing);

namespace detail {

/// Forgets that the first pass ran (a test starts a new "process").
void ResetFirstPassForTesting();

}  // namespace detail
}  // namespace services
