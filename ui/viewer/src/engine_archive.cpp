/*
 * Adapts the mail engine's archive object to the index-based interface the viewer works with.
 * Entries go out as viewer records that carry a copy of the engine's own record, and calls that
 * read, preview or list attachments unwrap that copy again instead of looking anything up by
 * index. Reading a page stores nothing; appending it hands the records to the engine and then
 * copies the engine's new list entries into the viewer's list, so one index is good for both.
 * Errors from opening are translated before they reach the user.
 */
#include "ui/engine_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "foundation/log.h"
#include "mail_engine/archive.h"
#include "mail_export/batch_export.h"
#include "mail_export/mail_pdf.h"
#include "platform/strings.h"

namespace vt_ui {
namespace {

// The first bytes of every PST and OST file.
bool HasArchiveSignature(const std::wstring& path) {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO with no writer; O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(platform::WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char magic[4] = {};
    const ssize_t n = ::read(fd, magic, sizeof magic);
    ::close(fd);
    // A file shorter than four bytes fails on the count alone: an empty one gives n == 0, a read
    // error -1.
    return n == 4 && std::memcmp(magic, "!BDN", 4) == 0;
}

ViewerMessage ToViewer(const tallowgate::PstMessageInfo& info) {
    ViewerMessage m;
    m.subject = info.subject;
    m.senderName = info.senderName;
    m.senderAddress = info.senderAddress;
    m.displayTo = info.displayTo;
    m.size = info.size;
    m.time = info.time;
    m.hasAttachments = info.hasAttachments;
    // The full engine record is copied, so an entry stays usable on its own after the list it came
    // from has changed.
    m.native = info;
    return m;
}

const tallowgate::PstMessageInfo* NativeOf(const ViewerMessage& m) {
    // The pointer form of any_cast yields null for an empty or foreign `native` instead of
    // throwing. The result points into `m` and must not outlive it.
    return std::any_cast<tallowgate::PstMessageInfo>(&m.native);
}

// The mail engine's archive object behind the viewer's interface. The
// viewer's own entries mirror the archive's message list one to one; both
// change only on the user-interface thread.
class EngineArchive : public ViewerArchive {
public:
    bool Open(const std::wstring& path, std::string& error) override {
        // Cleared before the attempt, so a failed open leaves no entries of the previous archive
        // behind.
        m_messages.clear();
        if (m_archive.Open(path.c_str(), error, true)) return true;
        error = OpenErrorForUser(path, error);
        return false;
    }
    void Close() override {
        m_archive.Close();
        m_messages.clear();
    }
    bool IsOpen() const override { return m_archive.isOpen; }
    std::wstring ArchivePath() const override { return m_archive.isOpen ? m_archive.path : std::wstring(); }
    int FolderCount() const override { return static_cast<int>(m_archive.folders.size()); }
    ViewerFolder Folder(int index) const override {
        // An index out of range gives the defaults: no parent, an empty name and the count -1 for
        // "not counted".
        if (index < 0 || index >= FolderCount()) return {};
        const tallowgate::PstFolderInfo& f = m_archive.folders[static_cast<std::size_t>(index)];
        return {f.parent, f.name, f.messageCount, f.selected};
    }
    int GetFolderMessageCount(int folder) override { return m_archive.GetFolderMessageCount(folder); }
    bool LoadMessagePage(int folder, int start, int max, int& next, std::vector<ViewerMessage>& items,
                         std::string& error) override {
        std::vector<tallowgate::PstMessageInfo> page;
        const bool ok = m_archive.LoadMessagePage(folder, start, max, &next, page, error, true);
        // Runs on failure too, so whatever was read before the error reaches the caller. Entries
        // are added behind those already in `items`.
        for (const auto& info : page) items.push_back(ToViewer(info));
        return ok;
    }
    int AppendFolderMessages(int folder, std::vector<ViewerMessage> items, int next) override {
        std::vector<tallowgate::PstMessageInfo> page;
        page.reserve(items.size());
        // Entries without an engine record are skipped, while `next` is passed on unchanged.
        for (const ViewerMessage& m : items)
            if (const auto* info = NativeOf(m)) page.push_back(*info);
        const int first = m_archive.AppendFolderMessages(folder, page, next);
        Mirror();
        return first;
    }
    bool IsFolderFullyLoaded(int folder) const override { return m_archive.IsFolderFullyLoaded(folder); }
    int GetLoadedMessageCount(int folder) const override { return m_archive.GetLoadedMessageCount(folder); }
    std::vector<int> GetFolderMessageIndices(int folder) const override {
        return m_archive.GetFolderMessageIndices(folder);
    }
    bool LoadAllFolderMessages(int folder, std::string& error) override {
        const bool ok = m_archive.LoadAllFolderMessages(folder, error);
        // Needed even when the load failed: entries the engine kept before the error must be
        // reachable by index here as well.
        Mirror();
        return ok;
    }
    void ReleaseCachedFolder() override { m_archive.ReleaseCachedFolder(); }
    const ViewerMessage* Message(int index) const override {
        if (index < 0 || index >= static_cast<int>(m_messages.size())) return nullptr;
        // Points into the vector, so a later append, full load, open or close can invalidate it;
        // copy the entry to keep it longer.
        return &m_messages[static_cast<std::size_t>(index)];
    }
    int MessageCount() const override { return static_cast<int>(m_messages.size()); }
    bool WritePreviewHtml(const ViewerMessage& info, std::wstring& htmlPath, std::wstring& folder,
                          std::string& error) override {
        const auto* native = NativeOf(info);
        if (native == nullptr) {
            error = "Invalid message index.";
            return false;
        }
        return m_archive.WritePreviewHtml(*native, htmlPath, folder, error);
    }
    bool ReadMessage(const ViewerMessage& info, tallowgate::PstMessage& message, std::string& error) override {
        const auto* native = NativeOf(info);
        // Without an engine record this returns false and leaves `error` untouched, so callers
        // must cope with an empty text.
        return native != nullptr && m_archive.ReadMessage(*native, message, error);
    }
    bool ReadAttachments(const ViewerMessage& info, const std::function<void(const tallowgate::XfaAttachment&)>& sink,
                         std::string& error) override {
        const auto* native = NativeOf(info);
        return native != nullptr && m_archive.ReadAttachments(*native, sink, error);
    }
    bool ExportMessages(const std::wstring& folder, const tallowgate::BatchExportOptions& options,
                        int& written) override {
        const bool ok = tallowgate::ExportMessages(&m_archive, folder.c_str(), &options);
        // The count comes from a free function that takes no archive, so it is fetched right after
        // the export, whether or not that succeeded.
        written = tallowgate::GetExportedCount();
        return ok;
    }
    void DeletePreviewFolder(const std::wstring& folder) override { tallowgate::MailPdfDeleteFolder(folder.c_str()); }

private:
    // Brings the viewer's entries level with the archive's message list.
    void Mirror() {
        // Starts at the viewer's current size and copies only the tail: with 100 entries here and
        // 150 in the archive, 100 to 149 are added. Changes to earlier entries are not picked up,
        // which is why opening and closing clear the list.
        for (std::size_t i = m_messages.size(); i < m_archive.messages.size(); ++i)
            m_messages.push_back(ToViewer(m_archive.messages[i]));
    }

    // The engine's read-only calls are not marked const; the viewer's are.
    mutable tallowgate::PstArchive m_archive;
    std::vector<ViewerMessage> m_messages;
};

}  // namespace

std::unique_ptr<ViewerArchive> MakeEngineArchive() { return std::make_unique<EngineArchive>(); }

std::string OpenErrorForUser(const std::wstring& path, const std::string& engineText) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test; a
    // text that mentions the library further on is returned as it is.
    if (engineText.rfind("libpff_", 0) != 0) return engineText;
    QmLogReport::WriteLog(L"pst.open.fail", (path + L" | " + platform::Utf8ToWide(engineText)).c_str());
    if (!HasArchiveSignature(path)) return "Not a valid PST/OST file (invalid format signature).";
    return "Cannot open PST file. The file may use an unsupported format version, be encrypted, or be corrupt.";
}

}  // namespace vt_ui
