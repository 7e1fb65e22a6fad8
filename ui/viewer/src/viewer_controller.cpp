/*
 * Runs the work behind a mail archive window: opening, folder counting, page loading and preview
 * rendering each get a worker thread, while the view is touched only outside those threads. A
 * worker passes its outcome to m_post, and HandlePosted later routes it to a handler. A posted
 * result can outlive its work, so it carries a number that the handler checks against m_session,
 * m_generation or the preview generations. The usual path is OpenArchive, OnArchiveOpened, folder
 * counts, AutoSelectFolder and SelectFolder, then page runs that OnLoadTimer continues as the list
 * is scrolled. Workers are joined before the archive is closed.
 */
#include "ui/viewer_controller.h"

#include <algorithm>
#include <system_error>

#include "pictures/converter_settings.h"
#include "platform/strings.h"
#include "ui/control_ids.h"
#include "ui/viewer_text.h"
#include "ui/ui_text.h"

namespace vt_ui {

ViewerController::ViewerController(std::unique_ptr<ViewerArchive> archive, PostFn post, ViewerView& view)
    : m_archive(std::move(archive)), m_post(std::move(post)), m_view(view) {}

// The workers call m_archive, so they are joined first; the preview folder is deleted through the
// archive object before that is closed.
ViewerController::~ViewerController() {
    Shutdown();
    DeletePreviewFiles();
    m_archive->Close();
}

// Joins the four workers but leaves the archive open. A second call finds no joinable thread and
// so has nothing to wait for.
void ViewerController::Shutdown() {
    CancelMessagePreview();
    StopMessageLoading();
    StopCountThread();
    JoinOpenThread();
}

// Mode 0 exports the ticked folders; any other value exports the rows selected in the list.
bool ViewerController::IsFolderMode() { return g_settings.pst_export_mode == 0; }

// The generation in a result means different things: the session for folder messages, the load run
// for message pages, the render number for previews. Each handler compares it with its own
// counter, so it has to run on the thread that owns the view.
void ViewerController::HandlePosted(const PostedResult& r) {
    switch (r.message) {
        case kMsgFoldersLoaded: OnFoldersLoaded(r); break;
        case kMsgFolderCounted: OnFolderCounted(r); break;
        case kMsgMessagePage: OnMessagePage(r); break;
        case kMsgMessagesLoaded: OnMessagesLoaded(r); break;
        case kMsgPreviewReady: OnPreviewReady(r); break;
        default: break;
    }
}

// ---- Archive life -------------------------------------------------------

void ViewerController::JoinOpenThread() {
    if (m_openThread.joinable()) m_openThread.join();
}

// True means that the request was taken, not that the archive could be read: a failed open is
// reported later through ShowError. A second call while an open is still running is refused.
bool ViewerController::OpenArchive(const std::wstring& path) {
    if (!IsArchivePath(path) || m_opening) return false;
    CloseArchive();
    m_pendingPath = path;
    m_opening = true;
    m_view.ShowBusy(true, UiText(L"PST_LOADING_FOLDERS", L"Opening file, reading folders..."));
    // Read after CloseArchive, which raises m_session; taken earlier, the number would be stale
    // and OnFoldersLoaded would drop the result.
    const int session = m_session.load();
    try {
        m_openThread = std::thread([this, path, session] {
            auto error = std::make_shared<std::string>();
            const bool ok = m_archive->Open(path, *error);
            m_post({kMsgFoldersLoaded, ok ? 1 : 0, error, session});
        });
    } catch (const std::system_error&) {
        // No thread could be started, so the archive is opened right here and the caller waits for
        // it.
        m_opening = false;
        m_view.ShowBusy(false, L"");
        std::string error;
        if (m_archive->Open(path, error))
            OnArchiveOpened();
        else
            m_view.ShowError(platform::Utf8ToWide(error));
    }
    return true;
}

void ViewerController::OnFoldersLoaded(const PostedResult& r) {
    // CloseArchive has run since this was posted: it joined the thread and reset m_opening, so
    // nothing is left to do.
    if (r.generation != m_session.load()) return;
    // Posting is the thread's last statement, so this join waits only for the thread to end.
    JoinOpenThread();
    m_opening = false;
    m_view.ShowBusy(false, L"");
    if (r.wParam != 0) {
        OnArchiveOpened();
    } else {
        const auto* error = static_cast<const std::string*>(r.payload.get());
        m_view.ShowError(platform::Utf8ToWide(error != nullptr ? *error : std::string()));
    }
}

void ViewerController::OnArchiveOpened() {
    m_view.FillFolderTree();
    m_autoSelected = false;
    // One entry per folder: the position at which reading failed, or -1 for no failure.
    m_failedAt.assign(static_cast<std::size_t>(std::max(0, m_archive->FolderCount())), -1);
    UpdateExportCount();
    StartFolderCount();
    m_view.StartPagingTimer(true);
}

// Stops the workers, then empties the archive, the view and the state kept here. OpenArchive also
// comes through here, so a new archive starts without rows, preview or failure marks from the last
// one.
void ViewerController::CloseArchive() {
    m_view.StartPagingTimer(false);
    CancelMessagePreview();
    StopMessageLoading();
    StopCountThread();
    JoinOpenThread();
    if (m_opening) {
        m_opening = false;
        m_view.ShowBusy(false, L"");
    }
    // Results from the joined open and count threads may still be queued; the raised number makes
    // their handlers ignore them.
    ++m_session;
    m_archive->Close();
    // The view reads the folders from the archive, so the tree is filled after Close.
    m_view.FillFolderTree();
    m_view.ClearRows();
    m_rows.clear();
    m_currentFolder = -1;
    m_autoSelected = false;
    m_failedAt.clear();
    m_previewMessage = -1;
    DeletePreviewFiles();
    m_view.ShowBlankPreview();
    UpdateExportCount();
}

// ---- Folders ------------------------------------------------------------

void ViewerController::StartFolderCount() {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier count is
    // stopped and joined first.
    StopCountThread();
    if (m_archive->FolderCount() <= 0) return;
    m_countStop = false;
    const int session = m_session.load();
    try {
        m_countThread = std::thread([this, session] {
            const int count = m_archive->FolderCount();
            for (int i = 0; i < count; ++i) {
                // Checked between folders, so StopCountThread may wait for the count of one folder
                // to finish.
                if (m_countStop) return;
                // The returned number is not used here; labels and totals take it from
                // Folder(i).messageCount when the posted message is handled.
                m_archive->GetFolderMessageCount(i);
                m_post({kMsgFolderCounted, 0, nullptr, session});
            }
            // A wParam of 1 marks the end of the count and lets AutoSelectFolder fall back to an
            // empty folder.
            if (!m_countStop) m_post({kMsgFolderCounted, 1, nullptr, session});
        });
    } catch (const std::system_error&) {
        // The counts stay unknown until a folder's messages are read.
    }
}

void ViewerController::StopCountThread() {
    if (!m_countThread.joinable()) return;
    m_countStop = true;
    m_countThread.join();
}

void ViewerController::OnFolderCounted(const PostedResult& r) {
    if (r.generation != m_session.load()) return;
    m_view.RefreshFolderLabels();
    UpdateExportCount();
    AutoSelectFolder(r.wParam != 0);
}

// Picks a folder once, unless one is already chosen. While counting goes on it takes the first
// folder known to hold messages: with counts 0, 0, 12 it waits for the third and picks index 2.
void ViewerController::AutoSelectFolder(bool final) {
    if (m_autoSelected || m_currentFolder >= 0) return;
    const int count = m_archive->FolderCount();
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0; ++i)
        if (m_archive->Folder(i).messageCount > 0) chosen = i;
    if (chosen < 0) {
        if (!final) return;
        // Counting is over and no folder has messages: the first folder that has a parent is
        // taken, or else folder 0.
        for (int i = 0; i < count && chosen < 0; ++i)
            if (m_archive->Folder(i).parent >= 0) chosen = i;
        if (chosen < 0 && count > 0) chosen = 0;
    }
    if (chosen < 0 || chosen >= count) return;
    m_autoSelected = true;
    // The view suppresses its own selection handling during this call, so SelectFolder has to be
    // called separately to load the rows.
    m_view.SelectFolderItem(chosen);
    SelectFolder(chosen);
}

void ViewerController::SelectFolder(int folder) {
    // The old run is stopped before m_currentFolder changes, so that its pages cannot be added to
    // the new folder's rows.
    StopMessageLoading();
    m_autoSelected = true;
    m_currentFolder = folder;
    LoadFolderMessages(folder);
    UpdateExportCount();
}

// ---- Messages -----------------------------------------------------------

void ViewerController::LoadFolderMessages(int folder) {
    m_view.ClearRows();
    m_rows.clear();
    if (folder < 0) {
        ClearPreviewIfGone();
        return;
    }
    // Messages loaded on an earlier visit appear at once; a run is started only for the remainder.
    ApplyFilter();
    if (!m_archive->IsFolderFullyLoaded(folder)) StartMessageLoading(folder);
}

// Rebuilds m_rows from the messages the archive already holds. It can run during a load: pages
// still queued are not in the archive yet, and OnMessagePage adds their rows later.
void ViewerController::ApplyFilter() {
    m_view.ClearRows();
    m_rows.clear();
    if (m_currentFolder < 0) return;
    const FilterCriteria criteria = m_view.CurrentFilter();
    for (int index : m_archive->GetFolderMessageIndices(m_currentFolder)) {
        const ViewerMessage* m = m_archive->Message(index);
        if (m != nullptr && MatchesFilter(criteria, *m)) m_rows.push_back(index);
    }
    m_view.AppendRows(m_rows);
    ClearPreviewIfGone();
}

void ViewerController::ClearPreviewIfGone() {
    if (m_previewMessage < 0 || std::find(m_rows.begin(), m_rows.end(), m_previewMessage) != m_rows.end()) return;
    // The previewed message is no longer a row: as with no selection.
    m_previewMessage = -1;
    // Joined before the files are deleted; the raised generation keeps a finished render from
    // being shown afterwards.
    CancelMessagePreview();
    m_view.ShowBlankPreview();
    DeletePreviewFiles();
}

// Reads on from where the folder's loaded messages end. Callers make sure that no load thread is
// left: either StopMessageLoading has run, or m_loading is false because OnMessagesLoaded joined
// the last one.
void ViewerController::StartMessageLoading(int folder) {
    const int g = ++m_generation;
    m_runError.clear();
    m_loadStop = false;
    m_loadingFolder = folder;
    const int start = m_archive->GetLoadedMessageCount(folder);
    m_loading = true;
    m_view.ShowBusy(true, UiText(L"PST_LOADING_MESSAGES", L"Loading messages..."));
    try {
        m_loadThread = std::thread([this, g, folder, start] {
            const int total = m_archive->GetFolderMessageCount(folder);
            int pos = start, read = 0;
            // True at once for an empty folder or one already read to its end; the loop is then
            // skipped and just the closing page is posted.
            bool complete = pos >= total;
            while (pos < total) {
                // A run ends once it has read at least kPageSize messages, so short pages lead to
                // further reads. The stop flag is seen between pages, not within one.
                if (m_loadStop || read >= kPageSize) break;
                auto page = std::make_shared<MessagePageResult>();
                page->folder = folder;
                page->start = pos;
                int next = pos;
                std::string error;
                m_archive->LoadMessagePage(folder, pos, kPageSize, next, page->items, error);
                page->next = next;
                read += static_cast<int>(page->items.size());
                // A page without items still counts as progress when the position moved, so
                // entries that yield nothing are stepped over.
                if (next > pos || !page->items.empty()) {
                    m_post({kMsgMessagePage, 0, page, g});
                    pos = next;
                    complete = pos >= total;
                } else {
                    // No progress: the run ends, and the window shows why.
                    page->failed = true;
                    page->error = error;
                    m_post({kMsgMessagePage, 0, page, g});
                    break;
                }
            }
            // A closing page without items brings the end position to AppendFolderMessages, even
            // when this run read nothing.
            if (complete && !m_loadStop) {
                auto last = std::make_shared<MessagePageResult>();
                last->folder = folder;
                last->start = last->next = pos;
                m_post({kMsgMessagePage, 0, last, g});
            }
            // Posted after a stop too, but by then the generation has been raised and
            // OnMessagesLoaded ignores it.
            m_post({kMsgMessagesLoaded, g, nullptr, g});
        });
    } catch (const std::system_error&) {
        m_loading = false;
        int next = m_archive->GetLoadedMessageCount(folder);
        const int total = m_archive->GetFolderMessageCount(folder);
        // Without a thread the folder is read here to its end, not just one page, until the
        // position stops moving and no items come.
        while (next < total) {
            std::vector<ViewerMessage> items;
            std::string error;
            const int before = next;
            m_archive->LoadMessagePage(folder, next, kPageSize, next, items, error);
            if (next <= before && items.empty()) break;
            m_archive->AppendFolderMessages(folder, std::move(items), next);
        }
        ApplyFilter();
        m_view.ShowBusy(false, L"");
    }
}

// Pages posted but not yet handled are dropped through the raised generation. They were never
// appended to the archive, so the next run reads them again from the loaded count.
void ViewerController::StopMessageLoading() {
    if (m_loadThread.joinable()) {
        ++m_generation;
        m_loadStop = true;
        m_loadThread.join();
    }
    const bool wasLoading = m_loading;
    m_loading = false;
    m_loadingFolder = -1;
    m_archive->ReleaseCachedFolder();
    if (wasLoading) m_view.ShowBusy(false, L"");
}

// Adds one page to the archive and its matching rows to the list. Pages of a stopped run or of
// another folder are ignored.
void ViewerController::OnMessagePage(const PostedResult& r) {
    const auto* page = static_cast<const MessagePageResult*>(r.payload.get());
    if (page == nullptr || r.generation != m_generation.load() || page->folder != m_currentFolder) return;
    if (page->failed) {
        // OnLoadTimer compares this position with the loaded count, so it does not start the same
        // failing read at each tick.
        if (static_cast<std::size_t>(page->folder) < m_failedAt.size())
            m_failedAt[static_cast<std::size_t>(page->folder)] = page->start;
        const std::wstring why = platform::Utf8ToWide(page->error);
        m_runError = UiText(L"PST_LOADING_FAILED", L"Messages could not be read.") + (why.empty() ? L"" : L" " + why);
        m_view.SetStatus(m_runError);
        return;
    }
    auto items = page->items;  // the page record stays the sender's
    const int first = m_archive->AppendFolderMessages(page->folder, std::move(items), page->next);
    // Entries the archive already held are not stored twice: the rows are
    // what it actually appended.
    const int end = m_archive->MessageCount();
    const FilterCriteria criteria = m_view.CurrentFilter();
    std::vector<int> added;
    for (int index = first; index < end; ++index) {
        const ViewerMessage* m = m_archive->Message(index);
        if (m != nullptr && MatchesFilter(criteria, *m)) added.push_back(index);
    }
    m_rows.insert(m_rows.end(), added.begin(), added.end());
    m_view.AppendRows(added);
    UpdateExportCount();
}

void ViewerController::OnMessagesLoaded(const PostedResult& r) {
    // The run's number travels in wParam; a stopped run was already joined and cleaned up by
    // StopMessageLoading.
    if (r.wParam != m_generation.load()) return;
    m_loading = false;
    if (m_loadThread.joinable()) m_loadThread.join();
    m_loadingFolder = -1;
    m_view.ShowBusy(false, L"");
    // A run that could not read on leaves its reason in the status text.
    if (!m_runError.empty()) m_view.SetStatus(m_runError);
    m_runError.clear();
}

void ViewerController::ContinueMessageLoading() {
    if (m_currentFolder < 0 || m_loading || m_archive->IsFolderFullyLoaded(m_currentFolder)) return;
    StartMessageLoading(m_currentFolder);
}

// Starts the next run when less than about one further screen of rows lies below the visible ones.
// With 20 rows per screen and 100 rows, top row 60 starts it (60 + 40 reaches 100) and 59 does
// not.
void ViewerController::OnLoadTimer(long topRow, long rowsPerPage) {
    if (m_currentFolder < 0 || m_loading || m_archive->IsFolderFullyLoaded(m_currentFolder)) return;
    const auto f = static_cast<std::size_t>(m_currentFolder);
    if (f < m_failedAt.size() && m_failedAt[f] >= 0 && m_failedAt[f] == m_archive->GetLoadedMessageCount(m_currentFolder))
        return;  // that stretch could not be read; choosing the folder again retries it
    if (topRow + 2 * rowsPerPage >= static_cast<long>(m_rows.size())) ContinueMessageLoading();
}

// ---- Export count -------------------------------------------------------

int ViewerController::CountSelectedMessages() const {
    if (!IsFolderMode()) return m_view.SelectedRowCount();
    int sum = 0;
    for (int i = 0; i < m_archive->FolderCount(); ++i) {
        const int count = m_archive->Folder(i).messageCount;
        // Folders whose count is not positive add nothing, so the sum can grow while the counting
        // thread still works.
        if (count > 0 && m_view.FolderTicked(i)) sum += count;
    }
    return sum;
}

void ViewerController::UpdateExportCount() { m_view.SetExportCount(CountSelectedMessages()); }

// ---- Preview ------------------------------------------------------------

void ViewerController::PreviewListMessage(int messageIndex) {
    if (m_archive->IsOpen() && messageIndex >= 0 && m_archive->Message(messageIndex) != nullptr) {
        m_previewMessage = messageIndex;
        ShowMessagePreview(messageIndex);
        return;
    }
    m_previewMessage = -1;
    CancelMessagePreview();
    m_view.ShowBlankPreview();
    DeletePreviewFiles();
}

// One render runs at a time and only the latest request waits. If 6 and then 7 are chosen while 5
// renders, the result for 5 is discarded, 6 is never rendered and 7 comes next.
void ViewerController::ShowMessagePreview(int messageIndex) {
    ++m_previewGeneration;
    if (m_previewThread.joinable()) {
        m_pending = true;
        m_pendingMessage = messageIndex;
        return;
    }
    StartPreviewThread(messageIndex);
}

void ViewerController::StartPreviewThread(int messageIndex) {
    const ViewerMessage* m = m_archive->Message(messageIndex);
    if (m == nullptr) return;
    const int g = m_previewGeneration;
    // The thread gets its own copy, so it does not depend on the archive's record staying in place
    // while pages are appended.
    ViewerMessage copy = *m;
    try {
        m_previewThreadGeneration = g;
        m_previewThread = std::thread([this, g, copy = std::move(copy)] {
            auto result = std::make_shared<PreviewResult>();
            std::string error;
            result->ok = m_archive->WritePreviewHtml(copy, result->htmlPath, result->tempFolder, error);
            m_post({kMsgPreviewReady, 0, result, g});
        });
    } catch (const std::system_error&) {
        // The local copy may already have been moved into the thread's function, so this path
        // reads the archive's record.
        std::wstring html, folder;
        std::string error;
        if (m_archive->WritePreviewHtml(*m, html, folder, error)) {
            DeletePreviewFiles();
            m_shownPreviewFolder = folder;
            m_view.ShowPreviewPage(html);
        } else if (!folder.empty()) {
            m_archive->DeletePreviewFolder(folder);
        }
    }
}

// Takes over the temporary folder of a finished render: it becomes the shown folder or is deleted
// here.
void ViewerController::OnPreviewReady(const PostedResult& r) {
    const auto* result = static_cast<const PreviewResult*>(r.payload.get());
    if (r.generation != m_previewThreadGeneration || !m_previewThread.joinable()) {
        // A result of a thread that a cancel has already joined: the thread
        // held now is a later one, still rendering, and is not waited for.
        if (result != nullptr && !result->tempFolder.empty()) m_archive->DeletePreviewFolder(result->tempFolder);
        return;
    }
    m_previewThread.join();
    if (result != nullptr) {
        // A newer request or a cancel has raised m_previewGeneration, so an outdated page is not
        // shown even if it rendered well.
        if (r.generation == m_previewGeneration && result->ok) {
            DeletePreviewFiles();
            m_shownPreviewFolder = result->tempFolder;
            m_view.ShowPreviewPage(result->htmlPath);
        } else if (!result->tempFolder.empty()) {
            m_archive->DeletePreviewFolder(result->tempFolder);
        }
    }
    if (m_pending) {
        m_pending = false;
        ShowMessagePreview(m_pendingMessage);
    }
}

// A running render has no stop flag, so this waits until it is done. Its result is still posted,
// and OnPreviewReady then deletes the folder.
void ViewerController::CancelMessagePreview() {
    ++m_previewGeneration;
    m_pending = false;
    if (m_previewThread.joinable()) m_previewThread.join();
}

void ViewerController::DeletePreviewFiles() {
    if (m_shownPreviewFolder.empty()) return;
    m_archive->DeletePreviewFolder(m_shownPreviewFolder);
    m_shownPreviewFolder.clear();
}

}  // namespace vt_ui
