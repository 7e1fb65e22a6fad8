#pragma once
// One open PST/OST archive: its folder tree as a flat list, the message
// entries loaded so far, paging of message lists, whole-message reads and
// the preview page. Every library call goes through the binding table and
// is serialised by the archive's mutex; full reads go before page loads.

#include "mail_engine/libpff_api.h"
#include "mail_engine/records.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tallowgate {

namespace detail {
struct ItemRef;
}

/// Progress of long walks: (stage, done, total); false asks to stop.
using ProgressFunction = std::function<bool(const char* stage, std::uint64_t done, std::uint64_t total)>;

/// A chooser's answer in a folder walk.
enum class XfaMsgAction { Extract = 0, Skip = 1, Stop = 2 };

using AttachmentSink = std::function<void(const XfaAttachment&)>;
using MessageChooser = std::function<XfaMsgAction(const PstMessageInfo&)>;
using MessageConsumer = std::function<bool(const PstMessageInfo&, const PstMessage&)>;

/// Deepest folder nesting the walk follows; deeper folders (a damaged tree
/// that loops) are counted as unreadable.
inline constexpr int kMaxFolderDepth = 256;

/// What enumerating one folder's sub-folders met.
struct SubFolderScan {
    bool tableUnreadable = false;  ///< the sub-folder count could not be read
    int failedReads = 0;           ///< table entries that did not open
    bool itemTreeRead = false;     ///< the item tree was asked for the rest
    int fromItemTree = 0;          ///< folders that only the item tree gave
};

/// Visits the sub-folders of a folder item in library order: those of its
/// sub-folder table, then, when the table or an entry of it cannot be read,
/// the folders of its item tree that the table did not give (a damaged
/// table hides no folder that the file still holds). `visit(sub, ordinal,
/// viaItemTree)` returns false to stop; the item is released after it. A
/// set `stop` ends the scan too.
SubFolderScan ScanSubFolders(LibpffItem* item, const std::function<bool(LibpffItem*, int, bool)>& visit,
                             const std::atomic<bool>* stop = nullptr);

class PstArchive {
public:
    PstArchive();
    ~PstArchive();
    PstArchive(const PstArchive&) = delete;
    PstArchive& operator=(const PstArchive&) = delete;

    // Opening and the folder tree.
    bool Open(const wchar_t* path, std::string& error, bool lazy);
    void Close();
    bool LoadTree(std::string& error);
    bool OpenFolderItem(int folderIndex, LibpffItem*& out);
    bool GetChildItem(LibpffItem* folderItem, std::uint8_t kind, int index, LibpffItem*& out);
    bool ReportProgress(const char* stage, std::uint64_t done, std::uint64_t total);
    void Abort();
    /// True once a fault inside the library was caught on this archive:
    /// later operations are refused until it is opened again.
    bool IsFaulted() const { return faulted.load(); }

    // Message lists, pages and counts.
    bool LoadMessagePage(int folderIndex, int start, int max, int* next, std::vector<PstMessageInfo>& out,
                         std::string& error, bool keepOpen);
    /// Appends a page and records `next` as the folder's loaded position.
    /// Entries already loaded (a page that arrives twice) are dropped.
    int AppendFolderMessages(int folderIndex, const std::vector<PstMessageInfo>& items, int next);
    int AppendFolderMessagesUnchecked(int folderIndex, const std::vector<PstMessageInfo>& items);
    bool LoadAllFolderMessages(int folderIndex, std::string& error);
    bool IsFolderFullyLoaded(int folderIndex);
    int GetLoadedMessageCount(int folderIndex);
    std::vector<int> GetFolderMessageIndices(int folderIndex);
    int GetFolderMessageCount(int folderIndex);
    int CountFolderMessages(LibpffItem* folderItem, int folderIndex);
    void ReleaseCachedFolder();
    void FillMessageInfo(LibpffItem* item, int folderIndex, int ordinal, std::uint8_t itemType, PstMessageInfo& info);

    // Reading messages.
    bool ReadMessage(const PstMessageInfo& info, PstMessage& message, std::string& error);
    void ReadMessageRecord(LibpffItem* item, PstMessage& message);
    bool ReadAttachments(const PstMessageInfo& info, const AttachmentSink& sink, std::string& error);
    void ReadItemAttachments(LibpffItem* item, const AttachmentSink& sink, std::uint32_t* damageFlags);
    bool ExtractFolderAttachments(int folderIndex, const MessageChooser& chooser, const AttachmentSink& sink,
                                  std::string& error);
    bool ReadFolderMessages(int folderIndex, const MessageChooser& chooser, const MessageConsumer& consumer,
                            std::string& error);
    /// An attached message (an attachment item of kind 'i') as a mail-file
    /// attachment: the message inside is read like any other and written by
    /// the installed writer (embedded_message.h); `out` gets its file name,
    /// "message/rfc822" and the text. The message's damage bits that mark a
    /// message reach `damageFlags` (may be null). False when the message
    /// cannot be opened, read or written, or is nested too deep. Runs under
    /// the archive's lock, inside a read.
    bool EmbeddedMessageToEml(LibpffItem* attachment, XfaAttachment& out, std::uint32_t* damageFlags);
    /// The same for an attachment item of a library file that no archive
    /// object holds (a caller that reads a file through the library
    /// itself); `sourceSize`, the file's size, bounds what is read. Sets
    /// `faulted` when the library faulted on the item: its state is then
    /// not to be trusted.
    static bool AttachedMessageToEml(LibpffItem* attachment, std::uint64_t sourceSize, XfaAttachment& out,
                                     bool& faulted);

    // Recovery of items the folder tree no longer reaches (recovery.h).
    /// Runs the library's recovery scan (with the progress thread when a
    /// progress function is set and the library reports progress); true
    /// when it found at least one item. Missing functions switch it off.
    bool RecoverItems();
    /// Builds "Recovered Items" from the orphan and recovered items, after
    /// the tree's folders; removed again when no item is mail.
    void BuildRecoveredFolder();
    /// Both passes over one kind of items (kSourceOrphan or
    /// kSourceRecovered): folder parents and names first, then the mail
    /// entries; returns the number of entries added.
    int ClassifyRecoveredItems(std::uint8_t kind, int count, std::vector<std::uint32_t>& chain);
    /// The folder index for items whose parent is `parentNodeId`, making
    /// mirror folders of the lost ones as needed; -1 when the items belong
    /// in "Lost&Found".
    int ReparentRecoveredItems(std::uint32_t parentNodeId, std::vector<std::uint32_t>& chain);

    // Preview.
    bool WritePreviewHtml(const PstMessageInfo& info, std::wstring& htmlPath, std::wstring& folder,
                          std::string& error);
    bool WritePreviewHtmlAt(int index, std::wstring& htmlPath, std::wstring& folder, std::string& error);

    std::wstring path;
    bool isOpen = false;
    bool lazy = false;
    bool countAttachments = false;
    bool recoverOnOpen = false;
    bool buildRecoveredFolder = false;
    bool countOnLoad = false;
    std::int64_t messagesExpected = 0;
    std::int64_t messagesVisited = 0;
    std::int32_t countedFolders = 0;
    std::uint8_t recoveryFlags = 1;
    std::int32_t recoveredItemCount = 0;
    std::int32_t orphanItemCount = 0;
    std::int32_t recoveredMailCount = 0;
    std::int32_t rejectedItemCount = 0;
    std::int32_t recoveredFolderIndex = -1;
    std::int32_t lostAndFoundIndex = -1;
    bool dedupeAndMarkPartial = false;
    /// Kept for its callers: attached messages become mail files whether
    /// it is set or not.
    bool embeddedMessagesAsEml = false;
    bool fileCorrupted = false;
    std::uint32_t archiveFlags = 0;
    std::map<std::uint32_t, std::int32_t> folderByNodeId;
    std::map<std::uint32_t, std::int32_t> recoveryFolderByNodeId;
    std::map<std::uint32_t, std::uint32_t> recoveredParentByNodeId;
    std::map<std::uint32_t, std::wstring> recoveredFolderNames;
    ProgressFunction progress;
    std::atomic<bool> abortRequested{false};
    LibpffFile* file = nullptr;
    std::mutex mutex;
    std::atomic<std::int32_t> busy{0};
    LibpffItem* cachedFolderItem = nullptr;
    std::int32_t cachedFolderIndex = -1;
    std::vector<PstFolderInfo> folders;
    std::vector<PstMessageInfo> messages;

private:
    struct Walk;
    friend struct Walk;
    void AddFolderRecursive(LibpffItem* item, int parentIndex, const std::wstring& parentPath, int ordinal,
                            int depth, bool viaItemTree);
    /// ScanSubFolders, stopped by an abort too.
    SubFolderScan ForEachSubFolder(LibpffItem* item, const std::function<bool(LibpffItem*, int, bool)>& visit);
    /// Marks, counts and logs what a scan of the folder's sub-folders met.
    void NoteSubFolderDamage(int folderIndex, const SubFolderScan& scan);
    int CountMessagesRecursive(LibpffItem* item, int depth);
    void LoadFolderMessagesEager(LibpffItem* item, int folderIndex);
    bool ResolveFolderByNodeId(int folderIndex, const char* step, int level, int ordinal, LibpffItem*& out);
    void LogResolveFailure(int folderIndex, const std::vector<int>& chain, const char* step, int level,
                           int ordinal);
    void NoteFault(const char* step, std::uint32_t code);
    /// Runs library work inside the fault guard; a fault is reported under
    /// `step`, marks the archive and gives false.
    template <typename Work>
    bool Guarded(const char* step, Work&& work);
    void ReadPreviewBodies(LibpffItem* item, std::string& html, std::string& plain);
    /// The file names of the messages attached to a message item.
    void ListAttachedMessages(LibpffItem* item, std::vector<std::string>& names);
    bool WalkFolderMessages(int folderIndex, bool needAttachments, std::string& error,
                            const std::function<bool(LibpffItem*, const PstMessageInfo&)>& visit);
    /// The damage a read that ended in a library fault leaves.
    static void MarkFaultedRead(PstMessage& message);
    /// False with the text when entries cannot be read now (archive closed,
    /// attachment functions missing when asked for, or a fault before).
    bool CanReadEntries(bool needAttachments, std::string& error) const;
    /// After a fault: the item and the kept folder item are dropped, not
    /// handed back to the library.
    void DropIfFaulted(detail::ItemRef& item);
    /// The message item of a list entry, for a full read (the caller holds
    /// the lock); its folder item is the kept one. False with the error text.
    bool OpenEntryItems(const PstMessageInfo& info, detail::ItemRef& item, std::string& error);
    /// The library item of a folder for work under the lock: the kept item
    /// when it belongs to this folder, else the folder resolved afresh,
    /// which then replaces the kept one (the library builds a folder's
    /// message index once per item, so reads in one folder share it). True
    /// with null for a synthetic folder. The caller never releases it.
    bool UseFolderItem(int folderIndex, LibpffItem*& out);
    /// Forgets the kept folder item without handing it back to the library.
    void ForgetCachedFolder();
    std::uint64_t MaxStringSize() const;

    std::atomic<bool> faulted{false};
    std::uint64_t fileSize = 0;
    // Guards the per-folder load state that the paging worker and the
    // window's thread share (counts, loaded positions, message indices).
    std::mutex stateMutex;
};

// Getters over library values; each frees the error it used.
std::string GetMessageString(LibpffItem* item, std::uint32_t type);
std::string GetItemRecordString(LibpffItem* item, int set, std::uint32_t type);
std::string GetItemRecordBinary(LibpffItem* item, int set, std::uint32_t type);
std::uint64_t GetItemFileTime(LibpffItem* item, std::uint32_t type);
std::uint32_t GetItemIdentifier(LibpffItem* item);
std::uint32_t GetItemParentIdentifier(LibpffItem* item);
/// A folder item's name (UTF-8, trailing zero bytes removed); empty when
/// it has none or it cannot be read.
std::string GetFolderName(LibpffItem* folder);
/// Appends the usable recipient rows; returns the table's row count.
int ReadRecipients(LibpffItem* item, std::vector<PstRecipient>& out, bool dedupe);

// Preview pages.
/// The preview document. An HTML body that is a whole document gets the
/// header block after its body tag; a fragment is wrapped; a plain-text
/// body is always escaped into a pre element.
std::string BuildPreviewDocument(const PstMessageInfo& info, const std::string& body, bool bodyIsHtml);
/// The same for a body whose origin is unknown (treated as HTML).
std::string BuildPreviewDocument(const PstMessageInfo& info, const std::string& body);
std::string BuildPreviewHeader(const PstMessageInfo& info);
/// The header block with a line for each attached message (its file name).
std::string BuildPreviewHeader(const PstMessageInfo& info, const std::vector<std::string>& attachedMessages);
/// The preview document whose header lists the attached messages.
std::string BuildPreviewDocument(const PstMessageInfo& info, const std::string& body, bool bodyIsHtml,
                                 const std::vector<std::string>& attachedMessages);
std::string EscapeHtml(const std::string& text);
std::string InsertAfterBodyTag(const std::string& html, const std::string& insert);
/// The body as UTF-8: unchanged when it already is, else converted from the
/// code page (0 or unknown: Windows-1252).
std::string BodyToUtf8(const std::string& body, std::uint32_t codePage);
/// A whole HTML document just converted to UTF-8, with its charset
/// declarations (in the head) rewritten to utf-8, or one added when it has
/// none: the old declaration would mislead a reader.
std::string DeclareUtf8(std::string html);

}  // namespace tallowgate
