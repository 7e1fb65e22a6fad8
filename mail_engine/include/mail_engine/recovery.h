#pragma once
// Mail that a damaged archive's folder tree no longer reaches: items the
// library's recovery scan finds and orphan items whose parent folder is
// gone. With the archive's recovery options on, Open gathers them below a
// synthetic folder "Recovered Items", rebuilding the folders they came
// from, and puts what cannot be placed into "Lost&Found". The scan's
// progress is polled on a thread of its own, which may stop the scan.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tallowgate {

class PstArchive;
struct LibpffApi;

inline constexpr const wchar_t* kRecoveredItemsName = L"Recovered Items";
inline constexpr const wchar_t* kLostAndFoundName = L"Lost&Found";

/// Node identifiers that stand for the top of the archive: an item whose
/// parent is one of them goes straight into "Recovered Items".
inline constexpr std::uint32_t kTopNodeIds[] = {0, 0x122, 0x8022};
/// The identifier named "Deleted Items" when the archive gives no name.
inline constexpr std::uint32_t kDeletedItemsNodeId = 0x8042;
/// Longest parent chain followed when rebuilding lost folders.
inline constexpr std::size_t kMaxRecoveredChain = 64;
/// How often the progress thread asks the library for the scan's progress.
inline constexpr int kRecoveryPollMilliseconds = 250;

/// True while the scan runs; clearing it (under the mutex, then notifying)
/// ends the progress thread's wait at once.
struct RecoveryScanFlag {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
};

/// What the progress thread works with; the thread owns and frees it.
struct RecoveryProgressContext {
    PstArchive* archive;
    RecoveryScanFlag* scanning;
    const LibpffApi* api;
};

/// The progress thread's body: while the scan runs, every 250 ms, reports
/// the library's scan progress as the stage "scan" and, once a stop is
/// asked for (by the progress function or before), signals the library to
/// abort. Frees `context`.
void RecoveryProgressThread(RecoveryProgressContext* context);

}  // namespace tallowgate
