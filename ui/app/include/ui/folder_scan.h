#pragma once
// The folder scan: walks a folder (and, with `recurse`, its subfolders,
// depth first) and hands every file's path to `onFile`. Links to folders
// are not followed, so a link loop cannot make the walk endless. Each scan
// has a stop flag of its own; a new scan never stops a running one.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt_ui {

/// Walks `folder` on the calling thread until done or `stop` is set;
/// pauses `pause` after each file.
void ScanFolder(const std::filesystem::path& folder, bool recurse, const std::atomic<bool>& stop,
                const std::function<void(const std::wstring&)>& onFile,
                std::chrono::milliseconds pause = std::chrono::milliseconds(5));

/// Runs scans on threads of their own and joins them on `StopAll`.
class FolderScanner {
public:
    FolderScanner() = default;
    ~FolderScanner();
    FolderScanner(const FolderScanner&) = delete;
    FolderScanner& operator=(const FolderScanner&) = delete;

    /// Starts one scan; `onFile` and `onDone` run on the scan's thread.
    void Start(const std::filesystem::path& folder, bool recurse, std::function<void(const std::wstring&)> onFile,
               std::function<void()> onDone);

    /// Scans started and not finished.
    int Running() const { return m_running.load(); }

    /// Scan threads held (running ones and ended ones not yet joined).
    std::size_t Held() {
        std::lock_guard lock(m_mutex);
        return m_scans.size();
    }

    /// Tells every running scan to stop at its next entry (does not wait).
    void RequestStop();

    /// Stops every scan and waits for their threads.
    void StopAll();

private:
    struct Scan {
        std::atomic<bool> stop{false};
        std::atomic<bool> finished{false};
        std::thread thread;
    };
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Scan>> m_scans;
    std::atomic<int> m_running{0};
};

}  // namespace vt_ui
