/*
 * Scans a mail file for lost items through libpff and lists the mails found in a folder tree of
 * their own. RecoverItems runs the scan, with a second thread polling for progress and
 * cancellation, and leaves the item count in the archive. BuildRecoveredFolder reads that count,
 * so it has to run afterwards; it lets ClassifyRecoveredItems sort the items and
 * ReparentRecoveredItems rebuild the folders around them. These share the folder and message
 * lists, which refer to each other by index, and the maps keyed by node id.
 */
#include "mail_engine/recovery.h"

#include "archive_guarded.h"
#include "archive_internal.h"
#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"

#include "platform/strings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

namespace tallowgate {

using detail::Api;
using detail::LibError;
using detail::ReleaseItem;
using detail::Ticks;

namespace {

// Folder names longer than this are damage, never an allocation.
constexpr std::size_t kMaxFolderNameSize = 1u << 20;

// Parents with one of these ids map straight to the root of the recovered tree and end the upward
// walk.
bool IsTopNodeId(std::uint32_t id) {
    return std::find(std::begin(kTopNodeIds), std::end(kTopNodeIds), id) != std::end(kTopNodeIds);
}

// Mail keeps these classes; anything else with content is not mail.
bool IsMailClass(const std::string& messageClass) {
    // rfind with position 0 tests for a prefix: IPM.Note passes, IPMX does not.
    return messageClass == "IPM" || messageClass.rfind("IPM.", 0) == 0 || messageClass.rfind("IPC.", 0) == 0 ||
           messageClass.rfind("REPORT.", 0) == 0;
}

// One filled field is enough; an item with nothing to show is counted as rejected by the caller.
bool HasContent(const PstMessageInfo& info) {
    return !info.subject.empty() || !info.senderName.empty() || !info.senderAddress.empty() ||
           !info.displayTo.empty() || info.size != 0 || info.time != 0 || info.hasAttachments;
}

// index must be the position at which the caller then appends the folder, since parents and
// messages refer to it by that number. It is marked fully loaded because its messages are filled
// in from memory, not read from a folder in the file.
PstFolderInfo SyntheticFolder(int index, int parent, const std::wstring& name, const std::wstring& path) {
    PstFolderInfo folder;
    folder.index = index;
    folder.parent = parent;
    folder.name = name;
    folder.path = path;
    folder.messageCount = 0;
    folder.synthetic = true;
    folder.fullyLoaded = true;
    return folder;
}

}  // namespace

// Returns an empty string for each failure, which callers take as "name unknown". The size is
// asked for first and checked before memory is reserved, as it comes from a file that may be
// damaged.
std::string GetFolderName(LibpffItem* folder) {
    const LibpffApi& api = Api();
    if (folder == nullptr || api.folder_get_utf8_name_size == nullptr || api.folder_get_utf8_name == nullptr) {
        return std::string();
    }
    LibError e;
    std::size_t size = 0;
    if (api.folder_get_utf8_name_size(folder, &size, &e) != 1 || size == 0 || size > kMaxFolderNameSize) {
        return std::string();
    }
    std::string name(size, '\0');
    if (api.folder_get_utf8_name(folder, reinterpret_cast<std::uint8_t*>(name.data()), size, &e) != 1) {
        return std::string();
    }
    // The reported size can include the terminating zero, which must not end up inside the name.
    detail::TrimZeros(name);
    return name;
}

// Takes ownership of context, but the flag it points to lives on the stack of RecoverItems, which
// therefore has to join this thread before it returns. The progress callback runs on this thread,
// not on the one that started the scan.
void RecoveryProgressThread(RecoveryProgressContext* context) {
    const std::unique_ptr<RecoveryProgressContext> owned(context);
    PstArchive& archive = *context->archive;
    const LibpffApi& api = *context->api;
    RecoveryScanFlag& scanning = *context->scanning;
    std::unique_lock lock(scanning.mutex);
    while (scanning.running) {
        // The lock guards only the running flag. Holding it during the library call or the
        // callback would keep RecoverItems waiting to clear the flag.
        lock.unlock();
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        LibpffError* error = nullptr;
        if (api.file_get_recovery_scan_progress(archive.file, &done, &total, &error) == 1 && total > 0) {
            // A callback that returns false requests the abort. Once it is requested, from here or
            // elsewhere, the callback is no longer called and the library is told to stop on each
            // poll.
            if (!archive.abortRequested.load() && archive.progress && !archive.progress("scan", done, total)) {
                archive.abortRequested.store(true);
            }
            if (archive.abortRequested.load() && archive.file != nullptr && api.file_signal_abort != nullptr) {
                LibpffError* abortError = nullptr;
                api.file_signal_abort(archive.file, &abortError);
                FreeLibpffError(abortError);
            }
        }
        FreeLibpffError(error);
        lock.lock();
        // Sleeps for one poll interval, but the notification at the end of the scan wakes it at
        // once, so joining does not cost a full interval.
        scanning.changed.wait_for(lock, std::chrono::milliseconds(kRecoveryPollMilliseconds),
                                  [&scanning] { return !scanning.running; });
    }
}

// Returns true only if the scan left at least one item. A false result covers missing exports, an
// unusable file, a failed scan and an empty one; the log tells them apart where a scan was run.
bool PstArchive::RecoverItems() {
    recoveredItemCount = 0;
    const LibpffApi& api = Api();
    if (api.file_recover_items == nullptr || api.file_get_number_of_recovered_items == nullptr ||
        api.file_get_recovered_item_by_index == nullptr) {
        LogEvent("recover", "libpff.dll has no recovery exports - recovery disabled");
        return false;
    }
    if (file == nullptr || faulted.load()) return false;
    const std::uint64_t t0 = Ticks();
    RecoveryScanFlag scanning;
    std::thread poller;
    if (progress && api.file_get_recovery_scan_progress != nullptr) {
        // Set before the thread starts, or its loop could see false and end at once.
        scanning.running = true;
        auto* context = new RecoveryProgressContext{this, &scanning, &api};
        try {
            poller = std::thread(RecoveryProgressThread, context);
        } catch (const std::system_error&) {
            // The thread would have taken ownership of the context; as it never started, it is
            // freed here.
            delete context;  // the scan runs without progress
            scanning.running = false;
        }
    }
    int result = 0;
    int count = 0;
    LibError e;
    const bool survived = Guarded("recover_scan", [&] {
        result = api.file_recover_items(file, recoveryFlags, &e);
        if (result == 1) api.file_get_number_of_recovered_items(file, &count, &e);
    });
    // Has to come before the error text is read and before e.Free() below, since both would pass
    // the pointer back to the library.
    if (!survived) e.error = nullptr;  // nothing more is handed to a library that faulted
    if (result != 1) {
        char reason[256] = "no message from libpff";
        if (e.error != nullptr && api.error_sprint != nullptr) {
            char text[256] = {};
            if (api.error_sprint(e.error, text, sizeof text) > 0 && text[0] != '\0') {
                std::snprintf(reason, sizeof reason, "%s", text);
            }
        }
        // 320 bytes hold the longest line: 27 characters of text, up to 11 for the number, 2 for
        // the separator, 255 for the reason and the final zero make 296.
        char line[320];
        std::snprintf(line, sizeof line, "the recovery scan returned %d: %s", result, reason);
        LogEvent("recover_scan", line);
    }
    {
        // The flag is cleared under the mutex so that the poller cannot miss the change between
        // testing it and going to sleep.
        std::lock_guard lock(scanning.mutex);
        scanning.running = false;
    }
    scanning.changed.notify_all();
    // The join must precede each later return, because scanning is destroyed with this call.
    if (poller.joinable()) poller.join();
    e.Free();
    if (!survived) {
        LogEvent("recover", "the recovery scan hit a structural exception - nothing recovered");
        return false;
    }
    recoveredItemCount = count > 0 ? count : 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // Read once more after the poller is gone, so that the log shows the final figures; a failed
    // query is logged as 0/0.
    if (api.file_get_recovery_scan_progress != nullptr) {
        LibError pe;
        if (api.file_get_recovery_scan_progress(file, &done, &total, &pe) != 1) done = total = 0;
    }
    char line[192];
    std::snprintf(line, sizeof line, "flags=0x%02x items=%d ms=%llu scanned=%llu/%llu", recoveryFlags,
                  recoveredItemCount, static_cast<unsigned long long>(Ticks() - t0),
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    LogEvent("recover_scan", line);
    return recoveredItemCount > 0;
}

// Starts by resetting the results of an earlier run, because the maps hold folder indices that
// belong to that run. Orphans are placed before scanned items, and both runs share the maps, so a
// parent folder met in both gets a single mirror.
void PstArchive::BuildRecoveredFolder() {
    recoveredMailCount = 0;
    rejectedItemCount = 0;
    recoveredFolderIndex = -1;
    lostAndFoundIndex = -1;
    recoveryFolderByNodeId.clear();
    recoveredParentByNodeId.clear();
    recoveredFolderNames.clear();
    if (orphanItemCount <= 0 && recoveredItemCount <= 0) return;
    const std::uint64_t t0 = Ticks();
    // The root folder is added before anything is classified, since mails and mirror folders are
    // attached to it by index. It hangs under folder 0, or has no parent if the list is empty.
    recoveredFolderIndex = static_cast<std::int32_t>(folders.size());
    folders.push_back(
        SyntheticFolder(recoveredFolderIndex, folders.empty() ? -1 : 0, kRecoveredItemsName, kRecoveredItemsName));
    std::vector<std::uint32_t> chain;
    try {
        // Recovered items are the most damaged data of the file: a fault
        // while reading them keeps what was placed before it.
        Guarded("out_of_tree", [&] {
            if (orphanItemCount > 0) recoveredMailCount += ClassifyRecoveredItems(kSourceOrphan, orphanItemCount, chain);
            if (recoveredItemCount > 0 && !faulted.load()) {
                recoveredMailCount += ClassifyRecoveredItems(kSourceRecovered, recoveredItemCount, chain);
            }
        });
    } catch (const std::exception& ex) {
        LogEvent("recover", (std::string("building the recovered folders stopped: ") + ex.what()).c_str());
    }
    // pop_back takes the last entry, so the root may go only while nothing has been appended
    // behind it.
    if (recoveredMailCount == 0 && recoveredFolderIndex == static_cast<std::int32_t>(folders.size()) - 1) {
        folders.pop_back();
        recoveredFolderIndex = -1;
    }
    char line[224];
    std::snprintf(line, sizeof line, "orphans=%d scanned=%d mail=%d rejected=%d folders=%zu lost_found=%s ms=%llu",
                  orphanItemCount, recoveredItemCount, recoveredMailCount, rejectedItemCount,
                  recoveryFolderByNodeId.size(), lostAndFoundIndex >= 0 ? "yes" : "no",
                  static_cast<unsigned long long>(Ticks() - t0));
    LogEvent("recover", line);
}

// Files the items of one kind and returns how many mails were placed. Two passes are needed
// because a mail may come before the folder that names its parent. A false from ReportProgress
// ends the current pass and keeps what it has gathered.
int PstArchive::ClassifyRecoveredItems(std::uint8_t kind, int count, std::vector<std::uint32_t>& chain) {
    const LibpffApi& api = Api();
    // Pass 1: the folders among the items give the parents and names of
    // the folders that are lost.
    for (int g = 0; g < count; ++g) {
        LibpffItem* item = nullptr;
        if (GetChildItem(nullptr, kind, g, item)) {
            std::uint8_t type = 0;
            LibError e;
            if (api.item_get_type(item, &type, &e) == 1 && type == kItemTypeFolder) {
                // Id 0 cannot serve as a key, so such a folder is ignored. Parent and name are
                // stored separately: a folder with an unreadable name still helps to link the
                // chain.
                if (const std::uint32_t id = GetItemIdentifier(item); id != 0) {
                    recoveredParentByNodeId[id] = GetItemParentIdentifier(item);
                    const std::string name = GetFolderName(item);
                    if (!name.empty()) recoveredFolderNames[id] = platform::Utf8ToWide(name);
                }
            }
            ReleaseItem(item);
        }
        if (!ReportProgress("out_of_tree_shape", static_cast<std::uint64_t>(g) + 1, static_cast<std::uint64_t>(count))) {
            break;
        }
    }
    // Pass 2: the mail items.
    int mail = 0;
    int inTree = 0;
    for (int h = 0; h < count; ++h) {
        LibpffItem* item = nullptr;
        if (!GetChildItem(nullptr, kind, h, item)) continue;
        std::uint8_t type = 0;
        {
            LibError e;
            if (api.item_get_type(item, &type, &e) != 1) type = 0;
        }
        if (!IsMailItemType(type)) {
            ReleaseItem(item);
            continue;
        }
        PstMessageInfo info;
        FillMessageInfo(item, recoveredFolderIndex, h, type, info);
        info.flags |= damage::kRecovered;
        info.sourceKind = kind;
        info.synthetic = true;
        // The class has to be read before the item is released on the next line; after that only
        // the copies in info are used.
        const std::string messageClass = GetMessageString(item, 0x001A);
        ReleaseItem(item);
        // An item that the file can still find by its id would otherwise be listed twice. Without
        // an id or the export this cannot be checked, and the item goes on to the next test.
        if (info.nodeId != 0 && api.file_get_item_by_identifier != nullptr) {
            LibpffItem* found = nullptr;
            LibError e;
            if (api.file_get_item_by_identifier(file, info.nodeId, &found, &e) == 1 && found != nullptr) {
                ReleaseItem(found);
                ++inTree;  // the tree still lists it
                continue;
            }
        }
        const bool content = HasContent(info);
        // An empty class is accepted as long as there is content, since damage may have cost the
        // item its class.
        if (!content || (!messageClass.empty() && !IsMailClass(messageClass))) {
            ++rejectedItemCount;
            continue;
        }
        // Each mail begins its own walk; an id left over from another would look like a loop.
        chain.clear();
        int index = ReparentRecoveredItems(info.parentNodeId, chain);
        if (index < 0) index = recoveredFolderIndex;
        info.folderIndex = index;
        // The reference is taken after the reparenting, which may append to folders and move its
        // elements.
        PstFolderInfo& folder = folders[static_cast<std::size_t>(index)];
        // messages.size() is the index the mail receives from the push_back below, so this line
        // must stay ahead of it.
        folder.messageIndices.push_back(static_cast<std::int32_t>(messages.size()));
        folder.messageCount = static_cast<std::int32_t>(folder.messageIndices.size());
        folder.loadedCount = folder.messageCount;
        messages.push_back(std::move(info));
        ++mail;
        if (!ReportProgress("out_of_tree_meta", static_cast<std::uint64_t>(h) + 1, static_cast<std::uint64_t>(count))) {
            break;
        }
    }
    char line[192];
    std::snprintf(line, sizeof line, "%s: items=%d mail=%d in_tree=%d", kind == kSourceOrphan ? "orphans" : "recovered",
                  count, mail, inTree);
    LogEvent("out_of_tree", line);
    return mail;
}

// Returns the index of the mirror of folder parentNodeId, creating missing ancestors first by
// calling itself for the next parent up. For a mail in B, with B in A and A under a top node, and
// 5 folders so far, the walk climbs to the root, then adds A as 5 and B as 6. The next mail in B
// gets 6 straight from the map.
int PstArchive::ReparentRecoveredItems(std::uint32_t parentNodeId, std::vector<std::uint32_t>& chain) {
    if (recoveredFolderIndex < 0) return -1;
    if (IsTopNodeId(parentNodeId)) return recoveredFolderIndex;
    if (const auto made = recoveryFolderByNodeId.find(parentNodeId); made != recoveryFolderByNodeId.end()) {
        return made->second;
    }
    // Damaged links can form a circle. If A names B as parent and B names A, the walk A, B, A
    // stops here with -1; B then goes into Lost&Found and A is placed below B.
    if (std::find(chain.begin(), chain.end(), parentNodeId) != chain.end()) {
        char line[96];
        std::snprintf(line, sizeof line, "parent chain loops at nid=0x%08x - placed in Lost&Found", parentNodeId);
        LogEvent("recover_tree", line);
        return -1;
    }
    // Bounds the depth of the recursion. The folder where the walk stops goes into Lost&Found, and
    // the ones below it keep their order.
    if (chain.size() >= kMaxRecoveredChain) {
        char line[112];
        std::snprintf(line, sizeof line, "parent chain longer than %zu at nid=0x%08x - placed in Lost&Found",
                      kMaxRecoveredChain, parentNodeId);
        LogEvent("recover_tree", line);
        return -1;
    }
    chain.push_back(parentNodeId);
    auto leaveChain = [&chain, parentNodeId] {
        const auto at = std::find(chain.begin(), chain.end(), parentNodeId);
        if (at != chain.end()) chain.erase(at);
    };
    std::wstring name;
    int parentIndex = -1;
    if (const auto inTree = folderByNodeId.find(parentNodeId); inTree != folderByNodeId.end()) {
        const PstFolderInfo& folder = folders[static_cast<std::size_t>(inTree->second)];
        // Name and grandparent are copied before the recursive call, which can append to folders
        // and leave the reference dangling.
        name = folder.name;
        const std::uint32_t grandparent =
            folder.parent >= 0 ? folders[static_cast<std::size_t>(folder.parent)].nodeId : 0;
        parentIndex = ReparentRecoveredItems(grandparent, chain);
    } else {
        if (const auto known = recoveredFolderNames.find(parentNodeId);
            known != recoveredFolderNames.end() && !known->second.empty()) {
            name = known->second;
        } else if (parentNodeId == kDeletedItemsNodeId) {
            name = L"Deleted Items";
        } else {
            // The id in the name keeps unnamed folders apart: 0x8022 gives noname_00008022. That
            // is 15 characters and a zero, well within the buffer.
            wchar_t buffer[32];
            std::swprintf(buffer, 32, L"noname_%08x", parentNodeId);
            name = buffer;
        }
        // If no parent is known, parentIndex stays -1 and the folder is placed in Lost&Found
        // below.
        if (const auto up = recoveredParentByNodeId.find(parentNodeId); up != recoveredParentByNodeId.end()) {
            parentIndex = ReparentRecoveredItems(up->second, chain);
        }
    }
    leaveChain();
    if (parentIndex < 0) {
        // Created on first need and then shared, so the tree has one such folder at most, and none
        // when each chain reaches the root.
        if (lostAndFoundIndex < 0) {
            lostAndFoundIndex = static_cast<std::int32_t>(folders.size());
            PstFolderInfo lost = SyntheticFolder(
                lostAndFoundIndex, recoveredFolderIndex, kLostAndFoundName,
                folders[static_cast<std::size_t>(recoveredFolderIndex)].path + L"\\" + kLostAndFoundName);
            lost.inLostAndFound = true;
            lost.ordinal = 0;
            folders.push_back(std::move(lost));
        }
        parentIndex = lostAndFoundIndex;
    }
    // Taken only now, because the recursion and the Lost&Found folder may have lengthened the
    // list.
    const int index = static_cast<int>(folders.size());
    const PstFolderInfo& parent = folders[static_cast<std::size_t>(parentIndex)];
    PstFolderInfo mirror = SyntheticFolder(index, parentIndex, name, parent.path + L"\\" + name);
    mirror.nodeId = parentNodeId;
    // The mark is inherited, so everything below Lost&Found carries it. It is read before the
    // push_back, which can invalidate parent.
    mirror.inLostAndFound = parent.inLostAndFound;
    folders.push_back(std::move(mirror));
    recoveryFolderByNodeId[parentNodeId] = index;
    return index;
}

}  // namespace tallowgate
