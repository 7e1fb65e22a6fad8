#pragma once
// The in-memory archive behind the fake archive library: a tree of folders,
// messages, recipient rows and attachments that a test describes, with
// faults on demand. Shared by the fake library and the tests that drive it.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fakepff {

/// What a library function does when a fault is planted on it.
enum class Fault { kNone, kFail, kCrash };

/// Property values of one record set.
struct Props {
    std::map<std::uint32_t, std::string> strings;
    std::map<std::uint32_t, std::uint32_t> u32;
    std::map<std::uint32_t, std::uint64_t> times;
    std::map<std::uint32_t, std::string> binary;
};

struct Node {
    std::uint8_t type = 14;  // 14 folder, 11/12 mail, other kinds
    std::optional<std::string> name;  // folder name; none: no name stored
    std::uint32_t id = 0;
    std::uint32_t parentId = 0;
    Props props;  // record set 0
    std::optional<std::string> html;
    std::optional<std::string> plain;
    std::vector<Props> recipientRows;
    bool hasRecipientTable = false;
    std::vector<Node> folders;
    std::vector<Node> messages;
    std::vector<Node> attachments;
    // Attachments only.
    std::string data;
    std::optional<std::uint64_t> dataSize;  // reported size; default data.size()
    std::size_t readLimit = SIZE_MAX;       // bytes the data reads deliver before stopping
    int attachmentType = 'd';
    std::uint32_t zeroFilledOnRead = 0;     // added to the file's zero-filled count on a body read
    // Faults by function name (without the "libpff_" prefix). On a child,
    // "open" fails its fetch through the parent's tables and
    // "open_sub_item" its fetch through the parent's item tree (whose
    // sub-items are the folders, then the messages).
    std::map<std::string, Fault> faults;
};

struct Archive {
    Node root;
    std::map<std::string, Fault> fileFaults;  // file-level functions
    int signature = 1;                        // result of the signature check
    std::string openErrorText;                // with a failing open: the error's text
    bool corrupted = false;
    std::uint32_t zeroFilledBlocks = 0;
    std::vector<Node> orphans;
    std::vector<Node> recovered;  // listed once the recovery scan ran
    // The recovery scan: it takes scanSteps steps of scanStepMillis each,
    // reporting scanned/total progress (total = scanSteps * 100), and
    // stops with -1 when an abort is signalled. A fault planted on
    // "file_recover_items" fails or crashes it.
    int scanSteps = 0;
    int scanStepMillis = 0;
    std::atomic<std::uint64_t> scanDone{0};
    std::atomic<std::uint64_t> scanTotal{0};
    std::atomic<bool> abortSignalled{false};
    std::atomic<int> abortSignals{0};
    std::atomic<int> progressPolls{0};
    std::atomic<int> recoveryScans{0};
    std::atomic<bool> recoveryScanned{false};
    // Counters the tests read.
    std::atomic<int> rootFetches{0};
    std::atomic<int> subFolderFetches{0};
    // Message indexes built: like the real library, a folder item builds
    // the index of its messages (a pass over all of them) on first use.
    std::atomic<int> messageIndexBuilds{0};
    std::atomic<int> liveItems{0};
    std::atomic<int> liveErrors{0};
    std::atomic<int> openFiles{0};
    std::atomic<int> callsInFlight{0};
    std::atomic<int> maxCallsInFlight{0};
};

}  // namespace fakepff

/// Installs the archive every later file open reads (null: none).
extern "C" void fakepff_install(fakepff::Archive* archive);
