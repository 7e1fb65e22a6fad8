#pragma once
// Small helpers shared by the archive's source files.

#include "mail_engine/guard.h"
#include "mail_engine/libpff_api.h"
#include "mail_engine/libpff_owners.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

namespace tallowgate::detail {

inline const LibpffApi& Api() { return GetLibpffApi(); }

using LibError = LibpffErrorScope;

/// Owns one library item for a scope (declared ahead in archive.h).
struct ItemRef : LibpffItemRef {
    using LibpffItemRef::LibpffItemRef;
};

/// Releases a library item.
inline void ReleaseItem(LibpffItem*& item) { ReleaseLibpffItem(item); }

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

/// Milliseconds of the monotonic clock.
inline std::uint64_t Ticks() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

/// Removes trailing zero bytes.
inline void TrimZeros(std::string& s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
}

}  // namespace tallowgate::detail
