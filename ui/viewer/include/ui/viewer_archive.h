#pragma once
// What the archive viewer needs of an open archive, by index: the folder
// list, pages of message-list entries, the entries kept so far, and the
// preview page of one of them. The engine's archive object stands behind it
// in the program; tests put an in-memory archive there.

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tallowgate {
struct BatchExportOptions;
struct PstMessage;
struct XfaAttachment;
}  // namespace tallowgate

namespace vt_ui {

struct ViewerFolder {
    int parent = -1;
    std::wstring name;
    int messageCount = -1;  // -1 until counted
    bool selected = true;
};

/// One message-list entry: the fields the list and the filter show, and the
/// engine's own record of it (kept opaque here).
struct ViewerMessage {
    std::string subject;
    std::string senderName;
    std::string senderAddress;
    std::string displayTo;
    std::uint32_t size = 0;
    std::uint64_t time = 0;  // FILETIME, UTC; 0 for none
    bool hasAttachments = false;
    std::any native;
};

class ViewerArchive {
public:
    virtual ~ViewerArchive() = default;

    /// Opens the archive and reads its folder tree (message counts unknown).
    /// False with an English UTF-8 error text.
    virtual bool Open(const std::wstring& path, std::string& error) = 0;
    /// Closes it; safe when closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    /// The open archive's path (empty when none is open).
    virtual std::wstring ArchivePath() const = 0;

    virtual int FolderCount() const = 0;
    virtual ViewerFolder Folder(int index) const = 0;

    /// Counts (once) and returns the folder's messages. Any thread.
    virtual int GetFolderMessageCount(int folder) = 0;
    /// Reads up to `max` entries from position `start`; `next` is the
    /// position after the last one read. Any thread; keeps nothing.
    virtual bool LoadMessagePage(int folder, int start, int max, int& next, std::vector<ViewerMessage>& items,
                                 std::string& error) = 0;
    /// Keeps a page's entries; returns the index of the first one.
    virtual int AppendFolderMessages(int folder, std::vector<ViewerMessage> items, int next) = 0;
    virtual bool IsFolderFullyLoaded(int folder) const = 0;
    virtual int GetLoadedMessageCount(int folder) const = 0;
    virtual std::vector<int> GetFolderMessageIndices(int folder) const = 0;
    /// Reads and keeps every entry of the folder not read yet (user-interface
    /// thread). False with an English UTF-8 error text.
    virtual bool LoadAllFolderMessages(int folder, std::string& error) = 0;
    /// Frees what paging keeps open between pages.
    virtual void ReleaseCachedFolder() = 0;

    /// The kept entry with that index; null when out of range.
    virtual const ViewerMessage* Message(int index) const = 0;
    virtual int MessageCount() const = 0;

    /// Writes the preview page of an entry (a copy the caller owns) into a
    /// new temporary folder. Any thread. False with an English UTF-8 error
    /// text (the folder may exist then).
    virtual bool WritePreviewHtml(const ViewerMessage& info, std::wstring& htmlPath, std::wstring& folder,
                                  std::string& error) = 0;

    /// Reads the whole message of an entry. False with an English UTF-8
    /// text (may be empty).
    virtual bool ReadMessage(const ViewerMessage& info, tallowgate::PstMessage& message, std::string& error) = 0;

    /// Calls the sink for each attachment of an entry, in order.
    virtual bool ReadAttachments(const ViewerMessage& info,
                                 const std::function<void(const tallowgate::XfaAttachment&)>& sink,
                                 std::string& error) = 0;

    /// Exports the kept entries that `options` names into `folder` (the mail
    /// export's batch operation, on the calling thread, which owns the kept
    /// entries); `written` is the number of messages written. False with the
    /// reason in the export's last error text.
    virtual bool ExportMessages(const std::wstring& folder, const tallowgate::BatchExportOptions& options,
                                int& written) = 0;

    /// Deletes a preview folder with everything in it.
    virtual void DeletePreviewFolder(const std::wstring& folder) = 0;
};

}  // namespace vt_ui
