#pragma once
// An in-memory archive and a recording view for the viewer tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mail_export/batch_export.h"
#include "ui/viewer_controller.h"

namespace vt_fake {

struct FakeFolder {
    int parent = -1;
    std::wstring name;
    int messages = 0;
};

class FakeArchive : public vt_ui::ViewerArchive {
public:
    explicit FakeArchive(std::vector<FakeFolder> folders, std::filesystem::path previewRoot = {});

    bool Open(const std::wstring& path, std::string& error) override;
    void Close() override;
    bool IsOpen() const override;
    std::wstring ArchivePath() const override;
    int FolderCount() const override;
    vt_ui::ViewerFolder Folder(int index) const override;
    int GetFolderMessageCount(int folder) override;
    bool LoadMessagePage(int folder, int start, int max, int& next, std::vector<vt_ui::ViewerMessage>& items,
                         std::string& error) override;
    int AppendFolderMessages(int folder, std::vector<vt_ui::ViewerMessage> items, int next) override;
    bool IsFolderFullyLoaded(int folder) const override;
    int GetLoadedMessageCount(int folder) const override;
    std::vector<int> GetFolderMessageIndices(int folder) const override;
    bool LoadAllFolderMessages(int folder, std::string& error) override;
    void ReleaseCachedFolder() override {}
    const vt_ui::ViewerMessage* Message(int index) const override;
    int MessageCount() const override;
    bool WritePreviewHtml(const vt_ui::ViewerMessage& info, std::wstring& htmlPath, std::wstring& folder,
                          std::string& error) override;
    bool ReadMessage(const vt_ui::ViewerMessage& info, tallowgate::PstMessage& message, std::string& error) override;
    bool ReadAttachments(const vt_ui::ViewerMessage& info,
                         const std::function<void(const tallowgate::XfaAttachment&)>& sink,
                         std::string& error) override;
    bool ExportMessages(const std::wstring& folder, const tallowgate::BatchExportOptions& options,
                        int& written) override;
    void DeletePreviewFolder(const std::wstring& folder) override;

    /// One call of the export as the fake received it.
    struct ExportCall {
        std::wstring folder;
        tallowgate::ExportFormat format = tallowgate::ExportFormat::Pdf;
        std::vector<int> indices;
        bool flat = false;
        bool merge = false;
        int maxRenderers = 0;
        std::intptr_t user = 0;
        std::vector<std::string> subjects;  // of the exported entries, in order
    };

    // Faults and pacing on demand.
    std::atomic<int> pageDelayMs{0};
    std::atomic<int> openDelayMs{0};
    std::atomic<int> previewDelayMs{0};
    std::atomic<int> failAtPosition{-1};  // a page starting there reads nothing
    std::atomic<bool> failOpen{false};
    std::atomic<int> pagesRead{0};
    std::atomic<int> previewsWritten{0};
    std::vector<std::string> previewSubjects;  // in the order written
    std::atomic<int> failLoadAllFolder{-1};    // reading this folder whole fails
    // The export: its calls, its answer, and a look at the window after each
    // progress call (done, total) as the real export makes them.
    std::vector<ExportCall> exports;
    bool exportSucceeds = true;
    int exportWritesAtMost = -1;  // fewer written than handed over; -1: all
    std::function<void(int done, int total)> afterProgress;

private:
    mutable std::mutex m_mutex;
    std::vector<FakeFolder> m_spec;
    bool m_open = false;
    std::vector<vt_ui::ViewerFolder> m_folders;
    std::vector<int> m_loaded;
    std::vector<std::vector<int>> m_indices;
    std::vector<vt_ui::ViewerMessage> m_messages;
    std::filesystem::path m_previewRoot;
    int m_previewNumber = 0;
    std::wstring m_path;
};

/// Posted results wait here until the test hands them to the controller.
class PostQueue {
public:
    vt_ui::PostFn Poster();
    /// Hands every queued result to `controller`; waits up to `ms` for more
    /// while `until` is false.
    void Drain(vt_ui::ViewerController& controller, const std::function<bool()>& until = nullptr, int ms = 5000);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<vt_ui::PostedResult> m_queue;
};

class RecordingView : public vt_ui::ViewerView {
public:
    void FillFolderTree() override { ++treeFills; }
    void RefreshFolderLabels() override { ++labelRefreshes; }
    void SelectFolderItem(int folder) override { selectedItem = folder; }
    void ClearRows() override { rows.clear(); }
    void AppendRows(const std::vector<int>& r) override { rows.insert(rows.end(), r.begin(), r.end()); }
    void ShowBusy(bool on, const std::wstring& text) override { busy = on; status = text; }
    void ShowError(const std::wstring& text) override { errors.push_back(text); }
    void SetStatus(const std::wstring& text) override { status = text; }
    void ShowPreviewPage(const std::wstring& path) override { shownPages.push_back(path); }
    void ShowBlankPreview() override { ++blanks; }
    void SetExportCount(int count) override { exportCount = count; }
    vt_ui::FilterCriteria CurrentFilter() const override { return filter; }
    bool FolderTicked(int folder) const override { return !unticked.count(folder); }
    int SelectedRowCount() const override { return selectedRows; }
    void StartPagingTimer(bool on) override { timer = on; }

    int treeFills = 0, labelRefreshes = 0, selectedItem = -1, blanks = 0, exportCount = -1, selectedRows = 0;
    bool busy = false, timer = false;
    std::wstring status;
    std::vector<int> rows;
    std::vector<std::wstring> errors, shownPages;
    vt_ui::FilterCriteria filter;
    std::set<int> unticked;
};

}  // namespace vt_fake
