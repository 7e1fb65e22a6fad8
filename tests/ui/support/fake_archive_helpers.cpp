/*
 * Plays a mail archive from a list of folder names and message counts, with delays and failures
 * that a test can switch on, and passes worker results to the thread that drains them. Open builds
 * empty tables from the list, LoadMessagePage invents a page without storing it, and
 * AppendFolderMessages then makes that page part of the archive. One mutex guards the tables and
 * messages, and the artificial delays run before it is taken, so a slow call does not block the
 * others. PostQueue has a mutex of its own and hands its results over outside it.
 */
#include "fake_archive_helpers.h"

#include <fstream>
#include <thread>

#include "mail_engine/records.h"
#include "platform/strings.h"
#include "platform/gcc_warnings.h"

namespace vt_fake {

using vt_ui::ViewerMessage;

FakeArchive::FakeArchive(std::vector<FakeFolder> folders, std::filesystem::path previewRoot)
    : m_spec(std::move(folders)), m_previewRoot(std::move(previewRoot)) {}

bool FakeArchive::Open(const std::wstring& path, std::string& error) {
    std::this_thread::sleep_for(std::chrono::milliseconds(openDelayMs.load()));
    std::lock_guard lock(m_mutex);
    // A failed open returns before anything is changed, so an archive that was already open stays
    // open with its tables.
    if (failOpen) {
        error = "Cannot open archive: file \xc3\xa9 is damaged.";
        return false;
    }
    m_open = true;
    m_path = path;
    m_folders.clear();
    // The count starts at -1, meaning not yet asked for; GetFolderMessageCount fills it in later.
    for (const FakeFolder& f : m_spec) m_folders.push_back({f.parent, f.name, -1, true});
    // m_loaded and m_indices run parallel to m_folders: the same index means the same folder in
    // all three.
    m_loaded.assign(m_spec.size(), 0);
    m_indices.assign(m_spec.size(), {});
    m_messages.clear();
    return true;
}

void FakeArchive::Close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_folders.clear();
    m_loaded.clear();
    m_indices.clear();
    m_messages.clear();
}

bool FakeArchive::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

std::wstring FakeArchive::ArchivePath() const {
    std::lock_guard lock(m_mutex);
    return m_open ? m_path : std::wstring();
}

// Loads page by page through the public methods. The mutex must not be held here, since each of
// them locks it and it is not recursive. A folder of 250 is read from 0, 100 and 200, and next
// ends at 250.
bool FakeArchive::LoadAllFolderMessages(int folder, std::string& error) {
    if (folder == failLoadAllFolder.load()) {
        error = "Cannot read messages: data block \xc3\xa9 is damaged.";
        return false;
    }
    // Asked for its side effect: while the count is still -1, IsFolderFullyLoaded answers false
    // and the loop below would not know its end.
    GetFolderMessageCount(folder);
    for (int guard = 0; guard < 100000 && !IsFolderFullyLoaded(folder); ++guard) {
        std::vector<ViewerMessage> items;
        int next = GetLoadedMessageCount(folder);
        // The start is passed by value and the same variable receives the next position. On an
        // error the pages appended so far stay loaded.
        if (!LoadMessagePage(folder, next, 100, next, items, error)) return false;
        AppendFolderMessages(folder, std::move(items), next);
    }
    return true;
}

bool FakeArchive::ExportMessages(const std::wstring& folder, const tallowgate::BatchExportOptions& options,
                                 int& written) {
    ExportCall call;
    call.folder = folder;
    call.format = options.format;
    if (options.indices != nullptr) call.indices = *options.indices;
    call.flat = options.flat;
    call.merge = options.merge;
    call.maxRenderers = options.maxRenderers;
    call.user = options.user;
    // An index without a message is skipped, so subjects can be shorter than indices.
    for (int index : call.indices)
        if (const ViewerMessage* m = Message(index)) call.subjects.push_back(m->subject);
    // Recorded before the outcome is decided, so a refused export appears in the list too.
    exports.push_back(call);
    const int total = static_cast<int>(call.indices.size());
    const auto progress = [&](int done) {
        if (options.progress != nullptr) options.progress(options.user, done, total);
        if (afterProgress) afterProgress(done, total);
    };
    written = 0;
    if (!exportSucceeds) {
        tallowgate::SetLastErrorText("Cannot create output folder: /out/\xc3\xa9.");
        return false;
    }
    // With 3 entries and a limit of 2, progress reports 0, 1, 1, 2, 2, 2. Then written is 2, the
    // error text is set and the result is still true, as for a partly successful export.
    const int limit = exportWritesAtMost < 0 ? total : std::min(total, exportWritesAtMost);
    for (int i = 0; i < total; ++i) {
        progress(written);
        if (i < limit) progress(++written);
    }
    progress(written);
    if (written < total) tallowgate::SetLastErrorText("Cannot render message: wkhtmltopdf exit code 1.");
    return written > 0;
}

int FakeArchive::FolderCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_folders.size());
}

vt_ui::ViewerFolder FakeArchive::Folder(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_folders.size())) return {};
    return m_folders[static_cast<std::size_t>(index)];
}

int FakeArchive::GetFolderMessageCount(int folder) {
    std::lock_guard lock(m_mutex);
    if (folder < 0 || folder >= static_cast<int>(m_folders.size())) return 0;
    auto& f = m_folders[static_cast<std::size_t>(folder)];
    if (f.messageCount < 0) f.messageCount = m_spec[static_cast<std::size_t>(folder)].messages;
    return f.messageCount;
}

// Adds up to max invented messages to items and sets next to the position after the last one:
// start 200 and max 100 in a folder of 250 give 50 messages and next 250. A start at or beyond the
// end gives an empty page and leaves the position where it was.
bool FakeArchive::LoadMessagePage(int folder, int start, int max, int& next, std::vector<ViewerMessage>& items,
                                  std::string& error) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pageDelayMs.load()));
    std::lock_guard lock(m_mutex);
    // Counted before the checks, so pages that fail are included.
    ++pagesRead;
    if (folder < 0 || folder >= static_cast<int>(m_spec.size())) {
        error = "Invalid folder index.";
        return false;
    }
    // The fault fires only when a page starts exactly there. With pages of 100 from 0, a value of
    // 150 is never met, but 200 fails the third page.
    if (start == failAtPosition.load()) {
        error = "Cannot read messages: data block \xc3\xa9 is damaged.";
        return false;
    }
    const int total = m_spec[static_cast<std::size_t>(folder)].messages;
    int i = start;
    for (; i < total && i < start + max; ++i) {
        ViewerMessage m;
        m.subject = "Message " + std::to_string(folder) + "/" + std::to_string(i);
        // The remainder makes seven senders repeat: messages 0, 7 and 14 share one.
        m.senderName = "Sender " + std::to_string(i % 7);
        // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
        VT_STRING_WARNINGS_OFF
        m.senderAddress = "s" + std::to_string(i % 7) + "@example.org";
        VT_STRING_WARNINGS_ON
        m.displayTo = "Team";
        m.size = static_cast<std::uint32_t>(1000 + i);
        m.time = 0;
        m.hasAttachments = true;
        items.push_back(std::move(m));
    }
    next = i;
    return true;
}

// Messages of all folders share one list, and each folder keeps the indices of its own. If 100 are
// stored already, the next page starts at index 100 whichever folder it belongs to, and that first
// index is returned. A bad folder number adds nothing.
int FakeArchive::AppendFolderMessages(int folder, std::vector<ViewerMessage> items, int next) {
    std::lock_guard lock(m_mutex);
    const int first = static_cast<int>(m_messages.size());
    if (folder < 0 || folder >= static_cast<int>(m_spec.size())) return first;
    for (auto& m : items) {
        m_indices[static_cast<std::size_t>(folder)].push_back(static_cast<int>(m_messages.size()));
        m_messages.push_back(std::move(m));
    }
    // Progress is the reader's position, not the number of items handed in.
    m_loaded[static_cast<std::size_t>(folder)] = next;
    return first;
}

bool FakeArchive::IsFolderFullyLoaded(int folder) const {
    std::lock_guard lock(m_mutex);
    // A closed archive or a bad folder number counts as loaded, so a caller that loops until done
    // comes to an end.
    if (folder < 0 || folder >= static_cast<int>(m_spec.size()) || !m_open) return true;
    const int count = m_folders[static_cast<std::size_t>(folder)].messageCount;
    return count >= 0 && m_loaded[static_cast<std::size_t>(folder)] >= count;
}

int FakeArchive::GetLoadedMessageCount(int folder) const {
    std::lock_guard lock(m_mutex);
    if (folder < 0 || folder >= static_cast<int>(m_loaded.size())) return 0;
    return m_loaded[static_cast<std::size_t>(folder)];
}

std::vector<int> FakeArchive::GetFolderMessageIndices(int folder) const {
    std::lock_guard lock(m_mutex);
    if (folder < 0 || folder >= static_cast<int>(m_indices.size())) return {};
    return m_indices[static_cast<std::size_t>(folder)];
}

// The pointer leads into the vector, so it must not be kept across an append, Open or Close.
const ViewerMessage* FakeArchive::Message(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_messages.size())) return nullptr;
    return &m_messages[static_cast<std::size_t>(index)];
}

int FakeArchive::MessageCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_messages.size());
}

bool FakeArchive::WritePreviewHtml(const ViewerMessage& info, std::wstring& htmlPath, std::wstring& folder,
                                   std::string& error) {
    std::this_thread::sleep_for(std::chrono::milliseconds(previewDelayMs.load()));
    std::lock_guard lock(m_mutex);
    if (m_previewRoot.empty()) {
        error = "no preview folder";
        return false;
    }
    // The number rises with every preview, so showing the same message twice gives two folders.
    const std::filesystem::path dir = m_previewRoot / std::to_string(++m_previewNumber);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "preview.html") << "<html><body><h1>" << info.subject << "</h1></body></html>";
    htmlPath = (dir / "preview.html").wstring();
    folder = dir.wstring();
    // The subject is stored before the counter rises, so a test that sees the new count finds its
    // subject in the list.
    previewSubjects.push_back(info.subject);
    ++previewsWritten;
    return true;
}

bool FakeArchive::ReadMessage(const ViewerMessage& info, tallowgate::PstMessage& message, std::string&) {
    message = tallowgate::PstMessage();
    message.subject = info.subject;
    message.senderName = info.senderName;
    message.senderAddress = info.senderAddress;
    message.senderSmtpAddress = info.senderAddress;
    message.displayTo = info.displayTo;
    message.plainBody = "Body of " + info.subject;
    message.htmlBody = "<html><body><p>Body of " + info.subject + "</p></body></html>";
    tallowgate::XfaAttachment a;
    a.fileName = "notes.txt";
    a.data = "notes of " + info.subject;
    message.attachments.push_back(a);
    return true;
}

bool FakeArchive::ReadAttachments(const ViewerMessage& info,
                                  const std::function<void(const tallowgate::XfaAttachment&)>& sink, std::string&) {
    tallowgate::XfaAttachment a;
    a.fileName = "notes.txt";
    a.data = "notes of " + info.subject;
    // The same attachment is delivered twice, so the receiver has to cope with two files of one
    // name.
    sink(a);
    sink(a);
    return true;
}

void FakeArchive::DeletePreviewFolder(const std::wstring& folder) {
    std::error_code ec;
    // An empty name is ignored, and the error code keeps a failed removal from throwing.
    if (!folder.empty()) std::filesystem::remove_all(std::filesystem::path(folder), ec);
}

vt_ui::PostFn PostQueue::Poster() {
    // The function keeps a pointer to this queue, so the queue must outlive every worker that may
    // still post.
    return [this](vt_ui::PostedResult r) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(r));
        }
        m_cv.notify_all();
    };
}

void PostQueue::Drain(vt_ui::ViewerController& controller, const std::function<bool()>& until, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::deque<vt_ui::PostedResult> batch;
        {
            std::unique_lock lock(m_mutex);
            // The wait is cut into pieces of 20 ms, because the condition can become true without
            // a new post to wake it.
            if (m_queue.empty() && until && !until())
                m_cv.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
            // The batch is taken out under the lock and handled after it is released, so a handler
            // that posts again does not deadlock.
            batch.swap(m_queue);
        }
        for (const auto& r : batch) controller.HandlePosted(r);
        // Leaves only after an empty round. Without a condition that is the first time the queue
        // is empty; with one, it also needs the condition to hold or the time to be up.
        if (batch.empty() && (!until || until() || std::chrono::steady_clock::now() >= end)) return;
    }
}

}  // namespace vt_fake
