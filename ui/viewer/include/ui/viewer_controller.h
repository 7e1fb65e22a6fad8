#pragma once
// The archive viewer without the toolkit: opening and closing an archive on
// a worker, the folder counter, the message pages loaded in runs near the
// end of the list, the filter, and the message preview on a worker. Every
// worker result is posted back with the generation it was asked at and is
// dropped when that generation has passed; every worker is joined.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/message_filter.h"
#include "ui/viewer_archive.h"

namespace vt_ui {

/// A posted result: message number, small argument, owned payload, generation.
struct PostedResult {
    unsigned message = 0;
    std::intptr_t wParam = 0;
    std::shared_ptr<void> payload;
    int generation = 0;
};

/// Queues a result to the user-interface thread (callable from any thread).
using PostFn = std::function<void(PostedResult)>;

/// What the controller asks of the window (user-interface thread only).
class ViewerView {
public:
    virtual ~ViewerView() = default;
    virtual void FillFolderTree() = 0;           // from the archive's folders
    virtual void RefreshFolderLabels() = 0;
    virtual void SelectFolderItem(int folder) = 0;  // caret and scroll, no notification
    virtual void ClearRows() = 0;
    virtual void AppendRows(const std::vector<int>& messageIndices) = 0;
    virtual void ShowBusy(bool on, const std::wstring& text) = 0;
    virtual void ShowError(const std::wstring& text) = 0;
    virtual void SetStatus(const std::wstring& text) = 0;
    virtual void ShowPreviewPage(const std::wstring& htmlPath) = 0;
    virtual void ShowBlankPreview() = 0;
    virtual void SetExportCount(int count) = 0;
    virtual FilterCriteria CurrentFilter() const = 0;
    virtual bool FolderTicked(int folder) const = 0;
    virtual int SelectedRowCount() const = 0;
    virtual void StartPagingTimer(bool on) = 0;
};

/// A page of message-list entries from the loader.
struct MessagePageResult {
    int folder = -1;
    int start = 0;
    int next = 0;
    std::vector<ViewerMessage> items;
    bool failed = false;
    std::string error;
};

struct PreviewResult {
    bool ok = false;
    std::wstring htmlPath;
    std::wstring tempFolder;
};

class ViewerController {
public:
    ViewerController(std::unique_ptr<ViewerArchive> archive, PostFn post, ViewerView& view);
    ~ViewerController();
    ViewerController(const ViewerController&) = delete;
    ViewerController& operator=(const ViewerController&) = delete;

    ViewerArchive& Archive() { return *m_archive; }
    const ViewerArchive& Archive() const { return *m_archive; }

    /// Routes a posted result to its handler (user-interface thread).
    void HandlePosted(const PostedResult& result);

    // Archive life.
    bool OpenArchive(const std::wstring& path);  // false when ignored
    bool Opening() const { return m_opening; }
    void CloseArchive();
    /// Folder mode: the export takes the ticked folders (no check boxes otherwise).
    static bool IsFolderMode();

    // Folders.
    int CurrentFolder() const { return m_currentFolder; }
    void SelectFolder(int folder);  // the user chose it
    void AutoSelectFolder(bool final);
    void StartFolderCount();
    void StopCountThread();

    // Messages.
    void StartMessageLoading(int folder);
    void StopMessageLoading();
    void ContinueMessageLoading();
    bool Loading() const { return m_loading; }
    /// The paging timer: more rows when the view is near the end of the list.
    void OnLoadTimer(long topRow, long rowsPerPage);
    void ApplyFilter();
    const std::vector<int>& Rows() const { return m_rows; }

    // Export count.
    int CountSelectedMessages() const;
    void UpdateExportCount();

    // Preview.
    void PreviewListMessage(int messageIndex);
    void CancelMessagePreview();
    void DeletePreviewFiles();
    const std::wstring& ShownPreviewFolder() const { return m_shownPreviewFolder; }

    /// Stops and joins every worker (the window is going).
    void Shutdown();

    /// Rows loaded per run of the loader.
    static constexpr int kPageSize = 100;

private:
    void OnFoldersLoaded(const PostedResult& r);
    void OnArchiveOpened();
    void OnFolderCounted(const PostedResult& r);
    void OnMessagePage(const PostedResult& r);
    void OnMessagesLoaded(const PostedResult& r);
    void OnPreviewReady(const PostedResult& r);
    void LoadFolderMessages(int folder);
    void ShowMessagePreview(int messageIndex);
    void StartPreviewThread(int messageIndex);
    void ClearPreviewIfGone();
    void JoinOpenThread();

    std::unique_ptr<ViewerArchive> m_archive;
    PostFn m_post;
    ViewerView& m_view;

    // The open archive's session; results of an earlier session are dropped.
    std::atomic<int> m_session{0};
    std::thread m_openThread;
    bool m_opening = false;
    std::wstring m_pendingPath;

    std::thread m_countThread;
    std::atomic<bool> m_countStop{false};

    std::thread m_loadThread;
    std::atomic<int> m_generation{0};
    std::atomic<bool> m_loadStop{false};
    bool m_loading = false;
    int m_loadingFolder = -1;
    // Where a run could not read on: the timer does not retry that spot.
    std::vector<int> m_failedAt;
    std::wstring m_runError;

    int m_currentFolder = -1;
    bool m_autoSelected = false;
    std::vector<int> m_rows;

    std::thread m_previewThread;
    int m_previewThreadGeneration = -1;  // the request the held thread renders
    int m_previewGeneration = 0;
    bool m_pending = false;
    int m_pendingMessage = -1;
    int m_previewMessage = -1;  // the message shown or asked for, -1 for none
    std::wstring m_shownPreviewFolder;
};

}  // namespace vt_ui
