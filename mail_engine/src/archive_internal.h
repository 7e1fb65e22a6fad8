#pragma once
// Small helpers shared by the archive's source files.

#include "mail_engine/guard.h"
#include "mail_engine/libpff_api.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace tallowgate::detail {

inline const LibpffApi& Api() { return GetLibpffApi(); }

/// The error object of one library call or group of calls, freed at scope end.
struct LibError {
    LibpffError* error = nullptr;
    LibError() = default;
    LibError(const LibError&) = delete;
    LibError& operator=(const LibError&) = delete;
    ~LibError() { FreeLibpffError(error); }
    LibpffError** operator&() { return &error; }
    void Free() { FreeLibpffError(error); }
};

/// Releases a library item.
inline void ReleaseItem(LibpffItem*& item) {
    if (item != nullptr && Api().item_free != nullptr) {
        LibError e;
        Api().item_free(&item, &e);
    }
    item = nullptr;
}

/// Owns one library item for a scope.
struct ItemRef {
    LibpffItem* item = nullptr;
    ItemRef() = default;
    explicit ItemRef(LibpffItem* i) : item(i) {}
    ItemRef(const ItemRef&) = delete;
    ItemRef& operator=(const ItemRef&) = delete;
    ~ItemRef() { ReleaseItem(item); }
};

/// Counts a full read for its scope, so page loads wait for it.
struct BusyScope {
    std::atomic<std::int32_t>& busy;
    explicit BusyScope(std::atomic<std::int32_t>& b) : busy(b) { ++busy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    ~BusyScope() { --busy; }
};

/// Runs `work` inside the fault guard (see RunGuardedWork).
template <typename Work>
bool RunGuardedStep(Work& work, std::uint32_t& code) {
    return RunGuardedWork(work, code);
}

/// Text used when the archive faulted before and is refused.
inline constexpr const char* kFaultedText =
    "The archive library failed on damaged data in this file; close and open it again.";

/// Removes trailing zero bytes.
inline void TrimZeros(std::string& s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
}

}  // namespace tallowgate::detail
