#pragma once
// Library calls of the OST-to-PST conversion, each run inside the fault
// guard. After a fault the library's state cannot be trusted: the
// conversion on this thread stops (Faulted()) until Reset().

#include "mail_engine/guard.h"
#include "mail_engine/libpff_api.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tallowgate::ost {

/// Runs `work` in the guard; false (and faulted from now on) after a fault.
template <typename Work>
bool Safe(const char* step, Work&& work);

bool Faulted();
void Reset();
void NoteFault(const char* step, std::uint32_t code);
/// Stops the conversion on this thread after a fault reported elsewhere.
void MarkFaulted();

template <typename Work>
bool Safe(const char* step, Work&& work) {
    if (Faulted()) return false;
    std::uint32_t code = 0;
    if (RunGuardedWork(work, code)) return true;
    NoteFault(step, code);
    return false;
}

/// Frees a library item (null is left alone) and clears the pointer.
void FreeItem(LibpffItem*& item);

/// Owns one library item for a scope.
struct Item {
    LibpffItem* item = nullptr;
    Item() = default;
    explicit Item(LibpffItem* i) : item(i) {}
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item() { FreeItem(item); }
};

int SubMessageCount(LibpffItem* folder);
LibpffItem* SubMessage(LibpffItem* folder, int index);
/// Where a folder's sub-folders are, in library order: (ordinal, found in
/// the item tree), with the folders that a damaged sub-folder table hides.
std::vector<std::pair<int, bool>> SubFolderSlots(LibpffItem* folder);
/// The sub-folder at a slot of SubFolderSlots; null when it does not open.
LibpffItem* SubFolderAt(LibpffItem* folder, const std::pair<int, bool>& slot);
/// True when the item could be typed and is a mail item.
bool IsMail(LibpffItem* item);

}  // namespace tallowgate::ost
