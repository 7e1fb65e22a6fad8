/*
 * Walks a folder and reports each regular file through a callback, either on the caller's thread
 * or on a background thread per scan. FolderScanner keeps a record for each scan with its thread
 * and two flags: stop, which asks the walk to end, and finished, which says the thread may be
 * joined. The mutex guards the list of records.
 */
#include "ui/folder_scan.h"
#include "ui/wide_path.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace vt_ui {

void ScanFolder(const fs::path& folder, bool recurse, const std::atomic<bool>& stop,
                const std::function<void(const std::wstring&)>& onFile, std::chrono::milliseconds pause) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // Tested before each entry; nested calls share the same flag, so one request ends the walk
        // at every depth.
        if (ec || stop.load()) return;
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (entry.is_symlink(typeError)) {
            // A link to a folder is not followed; a link to a file is a file.
            if (entry.is_directory(typeError)) continue;
        } else if (entry.is_directory(typeError)) {
            if (recurse) ScanFolder(entry.path(), recurse, stop, onFile, pause);
            if (stop.load()) return;
            continue;
        }
        if (!entry.is_regular_file(typeError)) continue;
        onFile(PathWide(entry.path()));
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
}

FolderScanner::~FolderScanner() { StopAll(); }

void FolderScanner::Start(const fs::path& folder, bool recurse, std::function<void(const std::wstring&)> onFile,
                          std::function<void()> onDone) {
    std::lock_guard lock(m_mutex);
    // Scans that have ended are joined here, so their threads do not pile up.
    std::erase_if(m_scans, [](const std::unique_ptr<Scan>& old) {
        if (!old->finished.load()) return false;
        if (old->thread.joinable()) old->thread.join();
        return true;
    });
    auto scan = std::make_unique<Scan>();
    // The pointer stays good when the list grows or shrinks, because the vector moves the
    // unique_ptr and not the Scan.
    Scan* s = scan.get();
    ++m_running;
    s->thread = std::thread([this, s, folder, recurse, onFile = std::move(onFile), onDone = std::move(onDone)] {
        ScanFolder(folder, recurse, s->stop, onFile);
        --m_running;
        if (onDone) onDone();
        // Set last, after onDone: a callback that calls Start then finds its own scan unfinished,
        // and Start does not try to join the thread it runs on.
        s->finished = true;
    });
    m_scans.push_back(std::move(scan));
}

void FolderScanner::RequestStop() {
    std::lock_guard lock(m_mutex);
    for (auto& s : m_scans) s->stop = true;
}

// The list is taken out under the lock but joined without it, so a callback waiting for the mutex
// can finish. Must not be called from a scan's own callback, as a thread cannot join itself.
void FolderScanner::StopAll() {
    std::vector<std::unique_ptr<Scan>> scans;
    {
        std::lock_guard lock(m_mutex);
        scans.swap(m_scans);
    }
    for (auto& s : scans) s->stop = true;
    for (auto& s : scans)
        if (s->thread.joinable()) s->thread.join();
}

}  // namespace vt_ui
