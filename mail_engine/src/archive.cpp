/*
 * Opens a PST/OST archive through libpff, flattens its folder tree into the list `folders`, and
 * later turns positions in that list back into library items. Open runs in a fixed order: checks,
 * optional read-ahead, library open, recovery scan, tree walk, recovered folders. Folders refer to
 * their parents by list index, and OpenFolderItem retraces those links from the root, falling back
 * on the node identifier when a step fails. Two flags steer the work: `abortRequested` ends walks
 * early, and `faulted` marks a library whose handles are dropped instead of being given back.
 */
#include "mail_engine/archive.h"

#include "archive_guarded.h"
#include "archive_internal.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/guard.h"
#include "mail_engine/mail_utils.h"

#include "platform/paths.h"
#include "platform/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

namespace tallowgate {

using detail::Api;
using detail::ItemRef;
using detail::LibError;
using detail::ReleaseItem;
using detail::Ticks;

namespace {

// Reads the file once from start to end so the library's reads hit the
// page cache. One 1 MiB buffer is reused; an abort stops the read.
void Prewarm(const std::string& path, const std::atomic<bool>& abort) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Reading ahead only saves time, so a file that cannot be opened here is passed over in
    // silence; the library's own open reports the failure.
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(1 << 20);
    // The abort flag is tested once per block, so at most one further 1 MiB read follows a stop.
    // End of file (0) and a read error (-1) both end the loop.
    while (!abort.load() && ::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// The open-timing line goes to the per-user private temporary folder, never
// through a link planted in a shared one.
void AppendTimingLine(const std::string& line) {
    const std::filesystem::path folder = platform::PrivateTempFolder();
    if (folder.empty()) return;
    const std::string file = (folder / "qm_pst_open.log").string();
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The line is only diagnostic: a short or failed write is ignored and does not affect the
    // result of Open.
    const ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

// Carries the walk's arguments through the single void pointer that RunGuarded passes on. `root`
// is borrowed; LoadTree releases it.
struct TreeWalkContext {
    PstArchive* archive;
    LibpffItem* root;
};

}  // namespace

// Gives the guarded callbacks access to the archive's private walk.
struct PstArchive::Walk {
    static void Tree(void* context) {
        auto* c = static_cast<TreeWalkContext*>(context);
        // The root has no parent (-1) and an empty parent path, so every path in the list starts
        // with the root's own name.
        c->archive->AddFolderRecursive(c->root, -1, std::wstring(), 0, 0, false);
    }
    static void Count(void* context) {
        auto* c = static_cast<TreeWalkContext*>(context);
        c->archive->countedFolders = c->archive->CountMessagesRecursive(c->root, 0);
    }
};

PstArchive::PstArchive() = default;

PstArchive::~PstArchive() { Close(); }

void PstArchive::NoteFault(const char* step, std::uint32_t code) {
    ReportStructuredException(step, code);
    faulted.store(true);
}

// Upper bound for a text size reported by the library, tested before a buffer of that size is
// allocated, because a damaged archive can report nonsense. A file of 1,000 bytes allows 4 * 1000
// + 65536 = 69,536 bytes.
std::uint64_t PstArchive::MaxStringSize() const {
    // Text is stored in the file, at most tripled by a code-page conversion.
    return fileSize * 4 + 65536;
}

// Closes the current archive first, so that one is gone even when the new open fails. On failure
// the result is false and `error` holds a text for the user; on success `error` is empty.
bool PstArchive::Open(const wchar_t* openPath, std::string& error, bool openLazy) {
    Close();
    lazy = openLazy;
    error.clear();
    if (openPath == nullptr || *openPath == L'\0') {
        error = "PST path empty.";
        return false;
    }
    const std::wstring widePath(openPath);
    const std::string utf8Path = platform::WideToUtf8(widePath);
    struct stat st {};
    if (::stat(utf8Path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        error = "PST file not found.";
        return false;
    }
    std::wstring libraryPath;
    if (!LoadLibpff(libraryPath, error)) return false;
    const LibpffApi& api = Api();
    if (api.check_file_signature != nullptr) {
        LibError e;
        // Only a clear "no" (0) rejects the file. When the check itself fails, the open goes on
        // and file_open decides.
        if (api.check_file_signature(utf8Path.c_str(), &e) == 0) {
            error = "Not a valid PST/OST file (invalid format signature).";
            return false;
        }
    }
    LibpffFile* newFile = nullptr;
    {
        LibError e;
        if (api.file_initialize(&newFile, &e) != 1 || newFile == nullptr) {
            error = "libpff_file_initialize failed.";
            return false;
        }
    }
    std::uint64_t prewarmMs = 0;
    abortRequested.store(false);
    if (lazy) {
        const std::uint64_t t0 = Ticks();
        Prewarm(utf8Path, abortRequested);
        prewarmMs = Ticks() - t0;
    }
    const std::uint64_t t1 = Ticks();
    {
        LibError e;
        int opened = -1;
        // `opened` starts at -1 so that only a real return value of 1 counts as success. After a
        // fault neither the error object nor `newFile` is freed.
        if (!Guarded("file_open", [&] { opened = api.file_open(newFile, utf8Path.c_str(), api.get_access_flags_read(), &e); })) {
            e.error = nullptr;  // nothing more is handed to a library that faulted
            error = detail::kFaultedText;
            return false;
        }
        if (opened != 1) {
            char text[512] = {};
            if (api.error_sprint != nullptr && e.error != nullptr && api.error_sprint(e.error, text, sizeof text) > 0 &&
                text[0] != '\0') {
                error = text;
            } else {
                error = "Cannot open PST file. The file may use an unsupported format version, be encrypted, or be "
                        "corrupt.";
            }
            // The library's message has been copied into `error` by now, so the error object can
            // be freed before `e` is used again for file_free.
            e.Free();
            api.file_free(&newFile, &e);
            return false;
        }
    }
    const std::uint64_t t2 = Ticks();
    // The handle and `isOpen` are set only once the library has opened the file, so each failure
    // above leaves them as Close left them: null and false.
    file = newFile;
    path = widePath;
    fileSize = static_cast<std::uint64_t>(st.st_size);
    isOpen = true;
    faulted.store(false);
    if (api.file_is_corrupted != nullptr) {
        LibError e;
        int corrupted = 0;
        Guarded("file_open", [&] { corrupted = api.file_is_corrupted(file, &e); });
        // A damaged archive is still opened; the verdict is only recorded in the flags.
        if (corrupted == 1) {
            archiveFlags |= damage::kArchiveCorrupted;
            fileCorrupted = true;
        }
    }
    // LoadTree clears `folders`, `messages` and `folderByNodeId`, so a result of the scan that has
    // to outlive the tree walk must not be kept in those three.
    if (recoverOnOpen) RecoverItems();
    if (!LoadTree(error)) {
        // Without recovery an unreadable tree is final. With it the open continues, and the
        // emptiness check further down decides. LoadTree can fail without a text, for instance
        // after a fault, hence the general message.
        if (!recoverOnOpen) {
            if (error.empty()) error = "Nothing could be read from this file.";
            Close();
            return false;
        }
        LogEvent("tree", "root folder unreachable - continuing on the recovery scan alone");
        error.clear();
    }
    if (api.file_get_number_of_orphan_items != nullptr && !faulted.load()) {
        LibError e;
        int count = 0;
        if (api.file_get_number_of_orphan_items(file, &count, &e) == 1 && count > 0) orphanItemCount = count;
    }
    // Runs after the tree walk because LoadTree empties the folder list at its start; folders
    // added earlier would be lost.
    if (recoverOnOpen || buildRecoveredFolder) BuildRecoveredFolder();
    if (folders.empty()) {
        error = "Nothing could be read from this file.";
        Close();
        return false;
    }
    // The figure printed as LoadTree is t3 - t2, so it also covers the corruption check, the
    // recovery scan, the orphan count and the building of the recovered folder.
    const std::uint64_t t3 = Ticks();
    char line[192];
    std::snprintf(line, sizeof line, "prewarm=%llums file_open=%llums LoadTree=%llums folders=%zu lazy=%d\n",
                  static_cast<unsigned long long>(prewarmMs), static_cast<unsigned long long>(t2 - t1),
                  static_cast<unsigned long long>(t3 - t2), folders.size(), lazy ? 1 : 0);
    AppendTimingLine(line);
    if (std::getenv("VELLUMTIDE_DEBUG_PST") != nullptr) std::fprintf(stderr, "[PST] %s", line);
    return true;
}

// Also runs on an archive that is not open, as Open and the destructor call it unconditionally.
// The library mutex is released before the state mutex is taken, so the two are not held together
// here. `faulted` keeps its value; Open resets it after the next successful library open.
void PstArchive::Close() {
    {
        std::lock_guard lock(mutex);
        // After a caught fault the library's state may be broken: what it
        // holds is dropped, not handed back to be closed or freed.
        const bool broken = faulted.load();
        if (broken) {
            cachedFolderItem = nullptr;
        } else {
            // The cached item belongs to the open file, so it is released before the file is
            // closed.
            ReleaseItem(cachedFolderItem);
        }
        cachedFolderIndex = -1;
        if (file != nullptr && !broken) {
            LibError e;
            Api().file_close(file, &e);
            e.Free();
            Api().file_free(&file, &e);
        }
        file = nullptr;
    }
    std::lock_guard state(stateMutex);
    folders.clear();
    messages.clear();
    folderByNodeId.clear();
    recoveryFolderByNodeId.clear();
    recoveredParentByNodeId.clear();
    recoveredFolderNames.clear();
    recoveredItemCount = 0;
    orphanItemCount = 0;
    recoveredMailCount = 0;
    rejectedItemCount = 0;
    recoveredFolderIndex = -1;
    lostAndFoundIndex = -1;
    fileCorrupted = false;
    archiveFlags = 0;
    path.clear();
    fileSize = 0;
    isOpen = false;
}

// Fills the folder list from the root down. A fault in the middle of the walk keeps the folders
// listed so far, and the result is still true if there is at least one.
bool PstArchive::LoadTree(std::string& error) {
    folders.clear();
    messages.clear();
    folderByNodeId.clear();
    if (faulted.load()) return false;
    const LibpffApi& api = Api();
    LibpffItem* root = nullptr;
    {
        LibError e;
        if (api.file_get_root_folder(file, &root, &e) != 1 || root == nullptr) {
            error = "No root folder in PST.";
            return false;
        }
    }
    messagesExpected = 0;
    messagesVisited = 0;
    countedFolders = 0;
    TreeWalkContext context{this, root};
    std::uint32_t code = 0;
    // Counting comes before the walk because it supplies the total for the message progress. A
    // fault while counting sets `faulted`, and the walk is then skipped.
    if (!lazy && countOnLoad && !RunGuarded(&Walk::Count, &context, &code)) NoteFault("folder_count", code);
    code = 0;
    if (!faulted.load() && !RunGuarded(&Walk::Tree, &context, &code)) NoteFault("tree_walk", code);
    if (faulted.load()) {
        root = nullptr;  // not handed back to a library that faulted
    } else {
        ReleaseItem(root);
    }
    if (folders.empty()) return false;
    if (messagesExpected > 0) {
        // Reports the full total as done, so the progress ends at its maximum even if fewer
        // messages were visited than counted.
        ReportProgress("messages", static_cast<std::uint64_t>(messagesExpected),
                       static_cast<std::uint64_t>(messagesExpected));
    }
    return true;
}

// Appends the folder before its sub-folders, so a parent's index is smaller than those of its
// children. `item` stays with the caller. A folder "Inbox" below "Top" gets the path "Top\Inbox".
void PstArchive::AddFolderRecursive(LibpffItem* item, int parentIndex, const std::wstring& parentPath, int ordinal,
                                    int depth, bool viaItemTree) {
    const LibpffApi& api = Api();
    const std::uint32_t nodeId = GetItemIdentifier(item);
    std::string utf8Name;
    {
        LibError e;
        std::size_t size = 0;
        if (api.folder_get_utf8_name_size(item, &size, &e) == 1 && size > 0 && size <= MaxStringSize()) {
            std::string buffer(size, '\0');
            if (api.folder_get_utf8_name(item, reinterpret_cast<std::uint8_t*>(buffer.data()), size, &e) == 1) {
                utf8Name = buffer;
                detail::TrimZeros(utf8Name);
            }
        }
    }
    // An unnamed folder below the root is named after its node identifier: 0x8042 gives
    // "noname_00008042". The root, or a folder without an identifier, becomes "(folder)".
    std::wstring name;
    if (!utf8Name.empty()) {
        name = platform::Utf8ToWide(utf8Name);
    } else if (nodeId != 0 && parentIndex >= 0) {
        wchar_t buffer[32];
        std::swprintf(buffer, 32, L"noname_%08x", nodeId);
        name = buffer;
    } else {
        name = L"(folder)";
    }
    const std::wstring folderPath = parentPath.empty() ? name : parentPath + L"\\" + name;
    PstFolderInfo info;
    info.index = static_cast<std::int32_t>(folders.size());
    info.parent = parentIndex;
    info.name = name;
    info.path = folderPath;
    info.ordinal = ordinal;
    info.nodeId = nodeId;
    info.viaItemTree = viaItemTree;
    // A lazy open leaves the count at -1, meaning not counted. Otherwise a failed or negative
    // count is stored as 0.
    if (!lazy) {
        LibError e;
        int count = 0;
        api.folder_get_number_of_sub_messages(item, &count, &e);
        info.messageCount = count > 0 ? count : 0;
    }
    // `info` is moved away on the next line, and the recursion may reallocate `folders`. The index
    // stays valid throughout; a reference to the element would not.
    const int index = info.index;
    folders.push_back(std::move(info));
    // When two folders carry the same identifier, the first one listed keeps the entry. Identifier
    // 0 means unknown and is not entered.
    if (nodeId != 0 && folderByNodeId.count(nodeId) == 0) folderByNodeId[nodeId] = index;
    if (!lazy) {
        LoadFolderMessagesEager(item, index);
        folders[static_cast<std::size_t>(index)].fullyLoaded = true;
    }
    // A stop leaves this folder in the list but does not descend into it. The total is 0 because
    // the number of folders is not known during the walk.
    if (!ReportProgress("tree", folders.size(), 0)) return;
    const SubFolderScan scan = ForEachSubFolder(item, [&](LibpffItem* sub, int subOrdinal, bool viaItemTree) {
        // A damaged tree can loop back onto a folder that is already in
        // the list: such a sub-folder, and one nested too deep, is skipped.
        const std::uint32_t subId = GetItemIdentifier(sub);
        bool loops = depth + 1 >= kMaxFolderDepth;
        // Compares the sub-folder with this folder and each of its ancestors. If A holds B and B
        // lists A again, the climb from B reaches A and finds the same identifier. An unknown
        // identifier cannot be compared; there only the depth limit ends a loop.
        for (int up = index; !loops && up >= 0 && subId != 0; up = folders[static_cast<std::size_t>(up)].parent) {
            loops = folders[static_cast<std::size_t>(up)].nodeId == subId;
        }
        if (loops) {
            ++folders[static_cast<std::size_t>(index)].unreadableSubfolders;
            // Skips only this sub-folder; its siblings are still visited.
            return true;
        }
        AddFolderRecursive(sub, index, folderPath, subOrdinal, depth + 1, viaItemTree);
        return !abortRequested.load();
    });
    NoteSubFolderDamage(index, scan);
}

SubFolderScan PstArchive::ForEachSubFolder(LibpffItem* item,
                                           const std::function<bool(LibpffItem*, int, bool)>& visit) {
    return ScanSubFolders(item, visit, &abortRequested);
}

// Visits the sub-folders listed in the folder's table, then, if the table or an entry failed,
// those that only the item tree still reaches. With 5 entries of which 1 and 3 fail, ordinals 0, 2
// and 4 are visited and failedReads is 2; the item tree is then searched for the rest. Each item
// is released after its visit, so `visit` must not keep it. A visitor that returns false ends the
// scan.
SubFolderScan ScanSubFolders(LibpffItem* item, const std::function<bool(LibpffItem*, int, bool)>& visit,
                             const std::atomic<bool>* stop) {
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    const LibpffApi& api = Api();
    SubFolderScan scan;
    std::set<std::uint32_t> reached;
    int count = 0;
    {
        LibError e;
        scan.tableUnreadable = api.folder_get_number_of_sub_folders(item, &count, &e) != 1 || count < 0;
    }
    for (int i = 0; !scan.tableUnreadable && i < count; ++i) {
        LibpffItem* sub = nullptr;
        {
            LibError e;
            if (api.folder_get_sub_folder(item, i, &sub, &e) != 1 || sub == nullptr) {
                ++scan.failedReads;
                continue;
            }
        }
        // Remembered before the visit, so that the item tree pass below does not visit the same
        // folder twice.
        if (const std::uint32_t id = GetItemIdentifier(sub); id != 0) reached.insert(id);
        const bool goOn = visit(sub, i, false);
        ReleaseItem(sub);
        if (!goOn || stopped()) return scan;
    }
    // A readable table without failed entries is taken as complete, even when it is empty. The
    // fallback also needs the library's sub-item functions.
    if ((!scan.tableUnreadable && scan.failedReads == 0) || !api.HasSubItems()) return scan;
    // The item tree lists the folder's sub-folders among its other items:
    // it still reaches the folders that the table no longer gives.
    scan.itemTreeRead = true;
    int subItems = 0;
    {
        LibError e;
        if (api.item_get_number_of_sub_items(item, &subItems, &e) != 1 || subItems < 0) subItems = 0;
    }
    for (int j = 0; j < subItems; ++j) {
        LibpffItem* sub = nullptr;
        {
            LibError e;
            if (api.item_get_sub_item(item, j, &sub, &e) != 1 || sub == nullptr) continue;
        }
        std::uint8_t type = 0;
        {
            LibError e;
            if (api.item_get_type(sub, &type, &e) != 1) type = 0;
        }
        const std::uint32_t id = type == kItemTypeFolder ? GetItemIdentifier(sub) : 0;
        // The insert both tests and records: a folder already reached is dropped, a new one is
        // marked. An item whose type could not be read has type 0 and is dropped as well.
        if (type != kItemTypeFolder || (id != 0 && !reached.insert(id).second)) {
            ReleaseItem(sub);
            continue;
        }
        ++scan.fromItemTree;
        // Here the position counts among all sub-items, not among sub-folders. The `true` tells
        // the visitor so, and OpenFolderItem later needs that difference to find the folder again.
        const bool goOn = visit(sub, j, true);
        ReleaseItem(sub);
        if (!goOn || stopped()) break;
    }
    return scan;
}

void PstArchive::NoteSubFolderDamage(int folderIndex, const SubFolderScan& scan) {
    if (!scan.tableUnreadable && scan.failedReads == 0) return;
    PstFolderInfo& folder = folders[static_cast<std::size_t>(folderIndex)];
    folder.damageFlags |= damage::kFolderTable;
    // An unreadable table counts once (how many folders it held is not
    // known); unreadable entries count one each, less those that the item
    // tree still gave.
    folder.unreadableSubfolders += scan.tableUnreadable ? 1 : std::max(0, scan.failedReads - scan.fromItemTree);
    char what[64];
    if (scan.tableUnreadable) {
        std::snprintf(what, sizeof what, "sub-folder table unreadable");
    } else {
        std::snprintf(what, sizeof what, "%d sub-folder(s) unreadable", scan.failedReads);
    }
    char text[224];
    if (scan.itemTreeRead) {
        std::snprintf(text, sizeof text, "folder_index=%d nid=0x%08x %s - %d folder(s) taken from the item tree",
                      folderIndex, folder.nodeId, what, scan.fromItemTree);
    } else {
        std::snprintf(text, sizeof text, "folder_index=%d nid=0x%08x %s - no item tree to fall back on", folderIndex,
                      folder.nodeId, what);
    }
    LogEvent("tree", text);
}

// Yields two results: the messages are added to `messagesExpected`, while the return value is the
// number of folders visited, this one included. The depth limit matches AddFolderRecursive and
// also ends the recursion in a tree that loops.
int PstArchive::CountMessagesRecursive(LibpffItem* item, int depth) {
    const LibpffApi& api = Api();
    {
        LibError e;
        int count = 0;
        if (api.folder_get_number_of_sub_messages(item, &count, &e) == 1 && count > 0) messagesExpected += count;
    }
    int visited = 1;
    if (depth + 1 >= kMaxFolderDepth) return visited;
    ForEachSubFolder(item, [&](LibpffItem* sub, int, bool) {
        visited += CountMessagesRecursive(sub, depth + 1);
        return true;
    });
    return visited;
}

// Opens the library item of a listed folder by repeating the steps that led to it from the root.
// On success the caller owns `out` and has to release it. A synthetic folder has no library item:
// the result is true with `out` null, so callers must test both.
bool PstArchive::OpenFolderItem(int folderIndex, LibpffItem*& out) {
    out = nullptr;
    if (!isOpen || file == nullptr || folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) return false;
    if (folders[static_cast<std::size_t>(folderIndex)].synthetic) return true;
    // The folders from this one up to (not including) the top folder.
    std::vector<int> chainFolders;
    // Collects the folders from the bottom up; the walk below reads them in reverse. For Top >
    // Inbox (index 1, ordinal 2) > Work (index 5, ordinal 0) the list is {5, 1}, and the steps are
    // sub-folder 2 of the root, then sub-folder 0. For the top folder the list is empty and the
    // root itself is the result.
    for (int i = folderIndex; i >= 0 && i < static_cast<int>(folders.size()) &&
                              folders[static_cast<std::size_t>(i)].parent >= 0 &&
                              chainFolders.size() < static_cast<std::size_t>(kMaxFolderDepth);
         i = folders[static_cast<std::size_t>(i)].parent) {
        chainFolders.push_back(i);
    }
    std::vector<int> chain;
    for (int i : chainFolders) chain.push_back(folders[static_cast<std::size_t>(i)].ordinal);
    const LibpffApi& api = Api();
    LibpffItem* current = nullptr;
    {
        LibError e;
        if (api.file_get_root_folder(file, &current, &e) != 1 || current == nullptr) {
            current = nullptr;
            e.Free();
            if (ResolveFolderByNodeId(folderIndex, "root", -1, -1, out)) return true;
            LogResolveFailure(folderIndex, chain, "root", -1, -1);
            return false;
        }
    }
    int level = 0;
    for (auto it = chainFolders.rbegin(); it != chainFolders.rend(); ++it, ++level) {
        const PstFolderInfo& step = folders[static_cast<std::size_t>(*it)];
        LibpffItem* sub = nullptr;
        LibError e;
        // Stays -1 when the step needs the item tree but the library lacks those functions, which
        // leads to the fallback below.
        int rc = -1;
        if (!step.viaItemTree) {
            rc = api.folder_get_sub_folder(current, step.ordinal, &sub, &e);
        } else if (api.HasSubItems()) {
            // A folder found in its parent's item tree: its position is
            // among the sub-items, and the item must still be that folder.
            rc = api.item_get_sub_item(current, step.ordinal, &sub, &e);
            if (rc == 1 && sub != nullptr && step.nodeId != 0 && GetItemIdentifier(sub) != step.nodeId) {
                ReleaseItem(sub);
                rc = -1;
            }
        }
        // The parent is released as soon as the step is done, whether it worked or not, so only
        // one item of the chain is held from step to step.
        ReleaseItem(current);
        if (rc != 1 || sub == nullptr) {
            e.Free();
            // Looks up the folder that was asked for, not the failed step, so one success replaces
            // the whole rest of the chain.
            if (ResolveFolderByNodeId(folderIndex, "sub_folder", level, step.ordinal, out)) return true;
            LogResolveFailure(folderIndex, chain, "sub_folder", level, step.ordinal);
            return false;
        }
        current = sub;
    }
    out = current;
    return true;
}

// Reaches a folder directly by its node identifier when the chain from the root is broken. It
// fails for an unknown identifier (0) or a library without this function, and `out` is written
// only on success. The step, level and ordinal serve the log line alone.
bool PstArchive::ResolveFolderByNodeId(int folderIndex, const char* step, int level, int ordinal, LibpffItem*& out) {
    const std::uint32_t nodeId = folders[static_cast<std::size_t>(folderIndex)].nodeId;
    const LibpffApi& api = Api();
    if (nodeId == 0 || api.file_get_item_by_identifier == nullptr) return false;
    LibpffItem* item = nullptr;
    LibError e;
    if (api.file_get_item_by_identifier(file, nodeId, &item, &e) != 1 || item == nullptr) return false;
    out = item;
    char text[192];
    std::snprintf(text, sizeof text,
                  "folder_index=%d nid=0x%08x step=%s level=%d ordinal=%d - chain broken, reached the folder by "
                  "identifier",
                  folderIndex, nodeId, step, level, ordinal);
    LogEvent("resolve_by_nid", text);
    return true;
}

void PstArchive::LogResolveFailure(int folderIndex, const std::vector<int>& chain, const char* step, int level,
                                   int ordinal) {
    std::string text = "folder_index=" + std::to_string(folderIndex) + " folders=" + std::to_string(folders.size()) +
                       " depth=" + std::to_string(chain.size()) + " ordinals=[";
    // `chain` runs from the folder upwards; reading it backwards prints the ordinals from the top
    // down, such as [2,0] for the second sub-folder level reached through ordinal 2.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) text += ',';
        text += std::to_string(*it);
    }
    text += "] step=";
    text += step;
    // A negative level means that the root itself could not be opened, so there is no step to
    // name.
    if (level >= 0) text += " level=" + std::to_string(level) + " ordinal=" + std::to_string(ordinal);
    LogEvent("xfa_resolve_fail", text.c_str());
}

// Fetches one item by the source of its list entry. `index` is a position within that source: the
// folder's sub-messages, the recovered items or the orphan items. Only the first needs
// `folderItem`; the other two belong to the whole file. On success the caller owns `out`; on
// failure it is null.
bool PstArchive::GetChildItem(LibpffItem* folderItem, std::uint8_t kind, int index, LibpffItem*& out) {
    out = nullptr;
    const LibpffApi& api = Api();
    LibError e;
    int rc = 0;
    if (kind == kSourceRecovered) {
        if (api.file_get_recovered_item_by_index == nullptr) return false;
        rc = api.file_get_recovered_item_by_index(file, index, &out, &e);
    } else if (kind == kSourceOrphan) {
        if (api.file_get_orphan_item_by_index == nullptr) return false;
        rc = api.file_get_orphan_item_by_index(file, index, &out, &e);
    } else {
        if (folderItem == nullptr) return false;
        rc = api.folder_get_sub_message(folderItem, index, &out, &e);
    }
    if (rc != 1 || out == nullptr) {
        out = nullptr;
        return false;
    }
    return true;
}

// False means stop. A refusal by the progress function is stored in `abortRequested`, so later
// calls return false without asking it again. Without a progress function the work goes on until
// an abort.
bool PstArchive::ReportProgress(const char* stage, std::uint64_t done, std::uint64_t total) {
    if (abortRequested.load()) return false;
    if (!progress) return true;
    if (!progress(stage, done, total)) {
        abortRequested.store(true);
        return false;
    }
    return true;
}

void PstArchive::Abort() {
    // Set before the library is signalled, so the walks here stop at their next check even when
    // the library offers no abort function.
    abortRequested.store(true);
    if (file != nullptr && Api().file_signal_abort != nullptr) {
        LibError e;
        Api().file_signal_abort(file, &e);
    }
}

}  // namespace tallowgate
