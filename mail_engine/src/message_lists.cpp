/*
 * Fills and reads the message lists of an archive's folders. LoadMessagePage reads entries from
 * the library into the caller's vector, AppendFolderMessages moves such a page into the shared
 * list, and LoadAllFolderMessages repeats the two until the folder is complete;
 * LoadFolderMessagesEager does both in one pass. A folder holds indices into the shared list, not
 * the messages themselves. In the paged functions `mutex` covers library work and the kept folder
 * item, `stateMutex` the lists and counts, and the first is taken after the second has been let
 * go.
 */
#include "archive_internal.h"
#include "mail_engine/archive.h"

#include "archive_guarded.h"

#include <chrono>
#include <thread>

namespace tallowgate {

using detail::Api;
using detail::LibError;
using detail::ReleaseItem;

namespace {

// Full reads (busy > 0) go first: a page load waits until none is pending.
void WaitWhileBusy(const std::atomic<std::int32_t>& busy) {
    while (busy.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// Reads up to max positions from start on and appends the mail items to out, which is not cleared.
// next receives the position to go on from. It counts positions tried, not messages found: with 12
// entries, start 10 and max 5, positions 10 and 11 are read and next is 12, even if one of them
// was skipped.
bool PstArchive::LoadMessagePage(int folderIndex, int start, int max, int* next, std::vector<PstMessageInfo>& out,
                                 std::string& error, bool keepOpen) {
    error.clear();
    // Set early, so that a failed call leaves the caller at the same position.
    if (next != nullptr) *next = start;
    if (!isOpen || folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) {
        error = "Invalid folder index.";
        return false;
    }
    int knownCount = -1;
    {
        std::lock_guard state(stateMutex);
        const PstFolderInfo& folder = folders[static_cast<std::size_t>(folderIndex)];
        // A synthetic folder has no item in the library. Its messages are in the list already, so
        // the page is empty and next points to the end.
        if (folder.synthetic) {
            if (next != nullptr) *next = static_cast<int>(folder.messageIndices.size());
            return true;
        }
        knownCount = folder.messageCount;
    }
    if (faulted.load()) {
        error = detail::kFaultedText;
        return false;
    }
    // Waits before locking, so the mutex is not held during the sleep.
    WaitWhileBusy(busy);
    std::lock_guard lock(mutex);
    LibpffItem* item = nullptr;
    // With keepOpen the folder's item is kept for the next page. An item already kept for this
    // folder is used in either case; otherwise one is opened for this page alone.
    if (keepOpen || (cachedFolderItem != nullptr && cachedFolderIndex == folderIndex)) {
        if (!UseFolderItem(folderIndex, item) || item == nullptr) {
            error = "Folder item unavailable.";
            return false;
        }
    } else if (!OpenFolderItem(folderIndex, item) || item == nullptr) {
        ReleaseItem(item);
        error = "Folder item unavailable.";
        return false;
    }
    const LibpffApi& api = Api();
    int pos = start < 0 ? 0 : start;
    const bool ok = Guarded("message_page", [&] {
        // A count that is already known saves a library call.
        const int total = knownCount >= 0 ? knownCount : CountFolderMessages(item, folderIndex);
        int tried = 0;
        while (pos < total && tried < max) {
            LibpffItem* child = nullptr;
            bool appended = false;
            if (GetChildItem(item, kSourceFolder, pos, child)) {
                LibError e;
                std::uint8_t type = 0;
                // Entries of other types are skipped but still use up a position and a try.
                if (api.item_get_type(child, &type, &e) == 1 && IsMailItemType(type)) {
                    PstMessageInfo info;
                    FillMessageInfo(child, folderIndex, pos, type, info);
                    info.synthetic = false;
                    out.push_back(std::move(info));
                    appended = true;
                }
                ReleaseItem(child);
            }
            ++tried;
            ++pos;
            // The abort is looked at only after a message was added, so a page cut short by it is
            // not empty and next has moved on.
            if (appended && abortRequested.load()) break;
        }
    });
    if (!ok) {
        // The kept item is not handed back to a library that faulted.
        ForgetCachedFolder();
        error = detail::kFaultedText;
        return false;
    }
    if (next != nullptr) *next = pos;
    // The kept item stays open for later pages; one opened for this page is freed.
    if (item != cachedFolderItem) ReleaseItem(item);
    return true;
}

// Returns the index in the shared list at which the new entries begin. With 50 positions loaded, a
// page holding positions 48 to 52 adds only 50, 51 and 52.
int PstArchive::AppendFolderMessages(int folderIndex, const std::vector<PstMessageInfo>& items, int next) {
    std::lock_guard state(stateMutex);
    if (folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) return static_cast<int>(messages.size());
    PstFolderInfo& folder = folders[static_cast<std::size_t>(folderIndex)];
    const int first = static_cast<int>(messages.size());
    const int loaded = folder.loadedCount;
    for (const auto& item : items) {
        // Positions below the loaded mark are in the list already: a page
        // that arrives twice adds nothing.
        if (item.sourceKind == kSourceFolder && item.ordinal < loaded) continue;
        // The list's size before the push is the index the new message will get, so this line must
        // come first.
        folder.messageIndices.push_back(static_cast<std::int32_t>(messages.size()));
        messages.push_back(item);
    }
    // Moves by position and not by entries added, so skipped items are not read again. The mark
    // does not go back when an older page arrives late.
    if (next > folder.loadedCount) folder.loadedCount = next;
    // While the count is unknown (negative) the folder cannot be marked here;
    // LoadAllFolderMessages does it after a page without progress.
    if (folder.messageCount >= 0 && folder.loadedCount >= folder.messageCount) folder.fullyLoaded = true;
    return first;
}

// Has no test for duplicates and leaves loadedCount and fullyLoaded alone, so the caller must not
// pass the same entries twice.
int PstArchive::AppendFolderMessagesUnchecked(int folderIndex, const std::vector<PstMessageInfo>& items) {
    std::lock_guard state(stateMutex);
    const int first = static_cast<int>(messages.size());
    if (folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) return first;
    PstFolderInfo& folder = folders[static_cast<std::size_t>(folderIndex)];
    for (const auto& item : items) {
        folder.messageIndices.push_back(static_cast<std::int32_t>(messages.size()));
        messages.push_back(item);
    }
    return first;
}

bool PstArchive::LoadAllFolderMessages(int folderIndex, std::string& error) {
    error.clear();
    if (!isOpen || folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) {
        error = "Invalid folder index.";
        return false;
    }
    if (IsFolderFullyLoaded(folderIndex)) return true;
    for (;;) {
        // Goes on from the loaded mark, so earlier pages are not read again.
        const int start = GetLoadedMessageCount(folderIndex);
        int next = start;
        std::vector<PstMessageInfo> page;
        // The limit is the largest int, so max does not cut the page. If it fails, the pages added
        // before stay in the list.
        if (!LoadMessagePage(folderIndex, start, 2147483647, &next, page, error, false)) return false;
        AppendFolderMessages(folderIndex, page, next);
        // Taken only now, because AppendFolderMessages locks the same mutex itself.
        std::lock_guard state(stateMutex);
        PstFolderInfo& folder = folders[static_cast<std::size_t>(folderIndex)];
        // Ends the loop when the count is unknown: with 3 messages the first round moves from 0 to
        // 3, the second starts and ends at 3 with an empty page, and the folder is marked
        // complete.
        if (start >= next && page.empty()) {
            folder.fullyLoaded = true;
            break;
        }
        if (folder.fullyLoaded) break;
    }
    return true;
}

// Takes neither lock and does not check the index; both are left to the caller. It does not set
// loadedCount or fullyLoaded.
void PstArchive::LoadFolderMessagesEager(LibpffItem* item, int folderIndex) {
    const LibpffApi& api = Api();
    PstFolderInfo& folder = folders[static_cast<std::size_t>(folderIndex)];
    LibError e;
    int count = 0;
    if (api.folder_get_number_of_sub_messages(item, &count, &e) != 1) {
        folder.unreadableMessages = 0;
        return;
    }
    e.Free();
    for (int i = 0; i < count; ++i) {
        // Counted before the read, so unreadable entries are part of the progress as well.
        ++messagesVisited;
        LibpffItem* child = nullptr;
        if (api.folder_get_sub_message(item, i, &child, &e) != 1 || child == nullptr) {
            e.Free();
            ++folder.unreadableMessages;
            continue;
        }
        std::uint8_t type = 0;
        if (api.item_get_type(child, &type, &e) == 1 && IsMailItemType(type)) {
            PstMessageInfo info;
            FillMessageInfo(child, folderIndex, i, type, info);
            folder.messageIndices.push_back(static_cast<std::int32_t>(messages.size()));
            messages.push_back(std::move(info));
        }
        e.Free();
        ReleaseItem(child);
        if (messagesVisited % 64 == 0) {
            ReportProgress("messages", static_cast<std::uint64_t>(messagesVisited),
                           static_cast<std::uint64_t>(messagesExpected));
        }
    }
}

// Properties that cannot be read do not stop the work; what was found is kept and the rest stays
// empty or at its initial value.
void PstArchive::FillMessageInfo(LibpffItem* item, int folderIndex, int ordinal, std::uint8_t itemType,
                                 PstMessageInfo& info) {
    const LibpffApi& api = Api();
    info.folderIndex = folderIndex;
    info.ordinal = ordinal;
    info.itemType = itemType;
    info.flags = archiveFlags;
    // The folder's own damage (written during Open only) reaches its entries.
    if (folderIndex >= 0 && folderIndex < static_cast<int>(folders.size())) {
        info.flags |= folders[static_cast<std::size_t>(folderIndex)].damageFlags;
    }
    info.nodeId = GetItemIdentifier(item);
    info.parentNodeId = GetItemParentIdentifier(item);
    info.subject = StripSubjectPrefix(GetMessageString(item, 0x0037));
    info.senderName = GetMessageString(item, 0x0C1A);
    info.senderAddress = GetMessageString(item, 0x0C1F);
    info.displayTo = GetMessageString(item, 0x0E04);
    LibError e;
    std::uint32_t value = 0;
    if (api.item_get_entry_value_32bit(item, 0, 0x0E08, &value, 0, &e) == 1) info.size = value;
    e.Free();
    info.time = GetItemFileTime(item, 0x0E06);
    // The second time property stands in when the first one gives nothing.
    if (info.time == 0) info.time = GetItemFileTime(item, 0x0039);
    value = 0;
    // Bit 0x10 carries the answer: 0x11 means attachments, 0x01 means none.
    if (api.item_get_entry_value_32bit(item, 0, 0x0E07, &value, 0, &e) == 1) info.hasAttachments = (value & 0x10) != 0;
    e.Free();
    // Counting is done on request. Without the attachment bit the count is 0 and no call is made;
    // if the optional function is missing or fails, attachmentCount keeps its initial value.
    if (countAttachments) {
        if (info.hasAttachments && api.message_get_number_of_attachments != nullptr) {
            int count = 0;
            if (api.message_get_number_of_attachments(item, &count, &e) == 1 && count >= 0) info.attachmentCount = count;
        } else if (!info.hasAttachments) {
            info.attachmentCount = 0;
        }
    }
    // Marks an entry that exists but yields none of these six values. The node ids do not count,
    // as they say nothing about the content.
    if (info.subject.empty() && info.senderName.empty() && info.senderAddress.empty() && info.displayTo.empty() &&
        info.size == 0 && info.time == 0) {
        info.flags |= damage::kNoProperties;
    }
}

// Asks the library once and stores the answer in messageCount, where a negative value means "not
// known yet". An invalid index gives 0.
int PstArchive::GetFolderMessageCount(int folderIndex) {
    if (folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) return 0;
    {
        std::lock_guard state(stateMutex);
        PstFolderInfo& folder = folders[static_cast<std::size_t>(folderIndex)];
        if (folder.messageCount >= 0) return folder.messageCount;
        if (!isOpen || faulted.load()) {
            // The 0 is stored, so later calls return it as well.
            folder.messageCount = 0;
            return 0;
        }
    }
    WaitWhileBusy(busy);
    int count = 0;
    {
        std::lock_guard lock(mutex);
        LibpffItem* item = nullptr;
        // Remembers who owns the item: a kept one is borrowed and must not be freed below.
        const bool kept = cachedFolderItem != nullptr && cachedFolderIndex == folderIndex;
        const bool ok = Guarded("folder_count", [&] {
            if (kept) {
                item = cachedFolderItem;
            } else if (!OpenFolderItem(folderIndex, item)) {
                // Leaves the count at 0, which is then stored like a real answer.
                return;
            }
            count = CountFolderMessages(item, folderIndex);
        });
        if (!ok) {
            ForgetCachedFolder();
        } else if (!kept) {
            ReleaseItem(item);
        }
    }
    std::lock_guard state(stateMutex);
    // The folder is looked up anew, since the state lock was let go during the library call.
    folders[static_cast<std::size_t>(folderIndex)].messageCount = count < 0 ? 0 : count;
    return folders[static_cast<std::size_t>(folderIndex)].messageCount;
}

// A failed call gives 0 too, so the result does not tell an unreadable folder from an empty one.
int PstArchive::CountFolderMessages(LibpffItem* folderItem, int folderIndex) {
    if (folderIndex >= 0 && folderIndex < static_cast<int>(folders.size()) &&
        folders[static_cast<std::size_t>(folderIndex)].synthetic) {
        return static_cast<int>(folders[static_cast<std::size_t>(folderIndex)].messageIndices.size());
    }
    if (folderItem == nullptr) return 0;
    LibError e;
    int count = 0;
    if (Api().folder_get_number_of_sub_messages(folderItem, &count, &e) != 1) return 0;
    return count < 0 ? 0 : count;
}

bool PstArchive::IsFolderFullyLoaded(int folderIndex) {
    std::lock_guard state(stateMutex);
    // An unknown folder has nothing left to load, hence true.
    if (folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) return true;
    return folders[static_cast<std::size_t>(folderIndex)].fullyLoaded;
}

int PstArchive::GetLoadedMessageCount(int folderIndex) {
    std::lock_guard state(stateMutex);
    if (folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) return 0;
    return folders[static_cast<std::size_t>(folderIndex)].loadedCount;
}

std::vector<int> PstArchive::GetFolderMessageIndices(int folderIndex) {
    std::lock_guard state(stateMutex);
    if (folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) return {};
    const auto& v = folders[static_cast<std::size_t>(folderIndex)].messageIndices;
    // Returns a copy, so the caller can walk through it while other pages are appended.
    return std::vector<int>(v.begin(), v.end());
}

// Opens the folder's item or returns the kept one, which the caller must not free. The caller
// holds the mutex. A synthetic folder in an open archive gives true with a null item, so both the
// result and out need a test.
bool PstArchive::UseFolderItem(int folderIndex, LibpffItem*& out) {
    out = nullptr;
    if (folderIndex >= 0 && folderIndex < static_cast<int>(folders.size()) &&
        folders[static_cast<std::size_t>(folderIndex)].synthetic) {
        return isOpen;
    }
    if (cachedFolderItem != nullptr && cachedFolderIndex == folderIndex) {
        out = cachedFolderItem;
        return true;
    }
    if (cachedFolderItem != nullptr) ReleaseItem(cachedFolderItem);
    // Cleared before the open, so that after a failure no valid folder index matches the kept
    // entry.
    cachedFolderIndex = -1;
    if (!OpenFolderItem(folderIndex, out) || out == nullptr) {
        ReleaseItem(out);
        return false;
    }
    cachedFolderItem = out;
    cachedFolderIndex = folderIndex;
    return true;
}

// Drops the item without freeing it, for use after a fault.
void PstArchive::ForgetCachedFolder() {
    cachedFolderItem = nullptr;
    cachedFolderIndex = -1;
}

// Takes the mutex itself, so it must not be called by code that already holds it.
void PstArchive::ReleaseCachedFolder() {
    std::lock_guard lock(mutex);
    // A library that faulted is not asked to free the item.
    if (faulted.load()) {
        cachedFolderItem = nullptr;
    } else {
        ReleaseItem(cachedFolderItem);
    }
    cachedFolderIndex = -1;
}

}  // namespace tallowgate
