// A stand-in for the archive library with the same exported C functions,
// reading the in-memory tree that a test installs. Built in variants that
// lack some functions (FAKEPFF_NO_ATTACHMENTS, FAKEPFF_NO_ACCESS_FLAGS,
// FAKEPFF_NO_RECOVERY: no recovery scan; FAKEPFF_DEBIAN: the optional
// functions Debian's library lacks, the parent identifier, the zero-filled
// block count and the scan progress).

#include "fake_pff_model.h"

#include <sys/types.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace fakepff;

namespace {

// The installed tree with its counters and switches, borrowed from the test and never freed here.
// Null means that no archive is installed.
Archive* g_archive = nullptr;

// Allocated by SetError and owned by the caller, who gives it back through libpff_error_free.
struct FakeError {
    std::string text;
};

// A recipients handle points at the same node as its message; the kind decides which part of the
// node it shows.
enum class Kind { kNode, kRecipients };

// What the engine holds as an item. Each fetch makes a new handle, so the read position and the
// index flag belong to that handle, while the node belongs to the archive and outlives it.
struct Handle {
    Node* node;
    Kind kind;
    std::uint64_t readPos = 0;
    bool messagesIndexed = false;
};

// The first message lookup of a folder item walks all its messages once.
void IndexMessages(Handle* h) {
    // The flag sits on the handle, so fetching the same folder again and looking up its messages
    // raises messageIndexBuilds once more.
    if (h->messagesIndexed || g_archive == nullptr) return;
    h->messagesIndexed = true;
    ++g_archive->messageIndexBuilds;
    // Volatile keeps the compiler from dropping a walk whose result nobody uses.
    volatile std::size_t sum = 0;
    for (const Node& m : h->node->messages) {
        for (const auto& [type, value] : m.props.strings) sum = sum + type + value.size();
    }
}

// The open flag makes sure that a file closed twice, or never opened, does not lower openFiles
// wrongly.
struct FakeFile {
    bool open = false;
};

// Counts calls that overlap, so tests can see whether the engine serialises.
struct CallScope {
    CallScope() {
        if (!g_archive) return;
        const int now = ++g_archive->callsInFlight;
        int seen = g_archive->maxCallsInFlight.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
        // this count is stored or another thread has stored one at least as high. Two overlapping
        // calls get 1 and 2 and leave the maximum at 2.
        while (now > seen && !g_archive->maxCallsInFlight.compare_exchange_weak(seen, now)) {
        }
    }
    ~CallScope() {
        if (g_archive) --g_archive->callsInFlight;
    }
};

// Returns -1 in every case, so callers can return its result directly. An error is allocated only
// when the caller gave an empty place for it; an error already there is kept, and liveErrors then
// stays the same.
int SetError(FakeError** error, const std::string& text) {
    if (error != nullptr && *error == nullptr) {
        *error = new FakeError{text};
        if (g_archive) ++g_archive->liveErrors;
    }
    return -1;
}

[[noreturn]] void Crash() {
    // The volatile pointer keeps the compiler from removing the null write, so the process takes a
    // genuine memory fault.
    volatile int* p = nullptr;
    *p = 7;
    __builtin_unreachable();
}

// -1 (with an error) or a real fault when one is planted on `fn`.
bool Faulted(const std::map<std::string, Fault>& faults, const char* fn, FakeError** error, int* result) {
    // Faults are keyed by the function name without its prefix: kFail planted on "item_get_type"
    // makes libpff_item_get_type return -1 with the text "fake failure in item_get_type". The
    // result is written only when this returns true.
    auto it = faults.find(fn);
    if (it == faults.end() || it->second == Fault::kNone) return false;
    if (it->second == Fault::kCrash) Crash();
    *result = SetError(error, std::string("fake failure in ") + fn);
    return true;
}

// Returns from the enclosing function, which must have a parameter named error. The fault is
// looked up on the node, so it hits each handle to that node, including the recipients handle of a
// message.
#define NODE_FAULT(h, fn)                                                         \
    do {                                                                          \
        int r_;                                                                   \
        if ((h) == nullptr) return SetError(error, "null item");                 \
        if (Faulted((h)->node->faults, fn, error, &r_)) return r_;               \
    } while (0)

// The same for faults planted on the whole archive. Past this line g_archive is not null, which is
// why the function bodies use it without a further check.
#define FILE_FAULT(fn)                                                            \
    do {                                                                          \
        int r_;                                                                   \
        if (g_archive == nullptr) return SetError(error, "no archive");          \
        if (Faulted(g_archive->fileFaults, fn, error, &r_)) return r_;           \
    } while (0)

// The caller owns the handle and must return it through libpff_item_free, which lowers liveItems
// again.
Handle* NewHandle(Node* node, Kind kind = Kind::kNode) {
    if (g_archive) ++g_archive->liveItems;
    return new Handle{node, kind};
}

// Needs room for the text and a closing zero byte: "abc" takes a buffer of 4. A smaller buffer is
// an error and nothing is written to it.
int CopyOut(const std::string& value, std::uint8_t* buffer, std::size_t size, FakeError** error) {
    if (buffer == nullptr || size < value.size() + 1) return SetError(error, "buffer too small");
    std::memcpy(buffer, value.data(), value.size());
    buffer[value.size()] = 0;
    return 1;
}

// Null means the property is absent; a property holding an empty string is still found.
const std::string* FindString(const Props& p, std::uint32_t type) {
    auto it = p.strings.find(type);
    return it == p.strings.end() ? nullptr : &it->second;
}

// For a recipients handle the set number is the row, so three rows allow sets 0 to 2. Any other
// handle has set 0 alone. Null tells the caller to report an error, unlike a missing property,
// which is a plain 0.
const Props* RecordSet(Handle* h, int set) {
    if (h->kind == Kind::kRecipients) {
        if (set < 0 || static_cast<std::size_t>(set) >= h->node->recipientRows.size()) return nullptr;
        return &h->node->recipientRows[static_cast<std::size_t>(set)];
    }
    return set == 0 ? &h->node->props : nullptr;
}

}  // namespace

using Err = FakeError**;

extern "C" {

// Only the pointer is stored, so later changes by the test show at once and the archive must
// outlive its use. Tests find this function by name through dlsym, which C linkage makes possible.
void fakepff_install(Archive* archive) { g_archive = archive; }

int libpff_file_initialize(FakeFile** file, Err error) {
    if (file == nullptr) return SetError(error, "no file");
    FILE_FAULT("file_initialize");
    *file = new FakeFile;
    return 1;
}

// Accepts null and clears the caller's pointer. It leaves openFiles alone, so a file freed without
// a close still counts as open.
int libpff_file_free(FakeFile** file, Err) {
    if (file && *file) {
        delete *file;
        *file = nullptr;
    }
    return 1;
}

int libpff_file_open(FakeFile* file, const char* path, int flags, Err error) {
    CallScope scope;
    // The path is only checked for null; the tree comes from the installed archive, whatever file
    // is named.
    if (file == nullptr || path == nullptr || flags != 1) return SetError(error, "bad arguments");
    if (g_archive == nullptr) return SetError(error, "no archive installed");
    // Handled here rather than by FILE_FAULT, because a failed open reports the text the test
    // chose in openErrorText.
    auto fault = g_archive->fileFaults.find("file_open");
    if (fault != g_archive->fileFaults.end() && fault->second == Fault::kCrash) Crash();
    if (fault != g_archive->fileFaults.end() && fault->second == Fault::kFail) {
        return SetError(error, g_archive->openErrorText);
    }
    file->open = true;
    ++g_archive->openFiles;
    // Scan state is kept on the archive, not on the file, so each open must clear what an earlier
    // one left behind.
    g_archive->recoveryScanned = false;
    g_archive->abortSignalled = false;
    return 1;
}

int libpff_file_close(FakeFile* file, Err) {
    // Only a planted crash takes effect on close; kFail is passed over and the call still returns
    // 0.
    if (g_archive != nullptr) {
        auto fault = g_archive->fileFaults.find("file_close");
        if (fault != g_archive->fileFaults.end() && fault->second == Fault::kCrash) Crash();
    }
    if (file && file->open) {
        file->open = false;
        if (g_archive) --g_archive->openFiles;
    }
    return 0;
}

int libpff_file_get_root_folder(FakeFile* file, Handle** root, Err error) {
    CallScope scope;
    FILE_FAULT("file_get_root_folder");
    if (file == nullptr || !file->open) return SetError(error, "not open");
    // Lets a test count how often the engine asks for the root.
    ++g_archive->rootFetches;
    *root = NewHandle(&g_archive->root);
    return 1;
}

int libpff_item_free(Handle** item, Err) {
    // The node is looked at before the handle is deleted, so a planted crash leaves the handle
    // allocated and still counted in liveItems.
    if (item && *item && (*item)->node != nullptr) {
        auto fault = (*item)->node->faults.find("item_free");
        if (fault != (*item)->node->faults.end() && fault->second == Fault::kCrash) Crash();
    }
    if (item && *item) {
        // Only the handle goes; the node stays in the archive. The caller's pointer is then
        // cleared, so freeing it a second time does nothing.
        delete *item;
        *item = nullptr;
        if (g_archive) --g_archive->liveItems;
    }
    return 1;
}

int libpff_item_get_type(Handle* h, std::uint8_t* type, Err error) {
    NODE_FAULT(h, "item_get_type");
    *type = h->kind == Kind::kRecipients ? 99 : h->node->type;
    return 1;
}

int libpff_folder_get_utf8_name_size(Handle* h, std::size_t* size, Err error) {
    NODE_FAULT(h, "folder_get_utf8_name_size");
    // A folder without a name gives 0 and leaves size untouched, while an empty name gives 1 and a
    // size of 1 for the closing zero.
    if (!h->node->name) return 0;
    *size = h->node->name->size() + 1;
    return 1;
}

int libpff_folder_get_utf8_name(Handle* h, std::uint8_t* name, std::size_t size, Err error) {
    NODE_FAULT(h, "folder_get_utf8_name");
    if (!h->node->name) return 0;
    return CopyOut(*h->node->name, name, size, error);
}

int libpff_folder_get_number_of_sub_folders(Handle* h, int* count, Err error) {
    NODE_FAULT(h, "folder_get_number_of_sub_folders");
    *count = static_cast<int>(h->node->folders.size());
    return 1;
}

int libpff_folder_get_sub_folder(Handle* h, int index, Handle** sub, Err error) {
    CallScope scope;
    NODE_FAULT(h, "folder_get_sub_folder");
    if (index < 0 || static_cast<std::size_t>(index) >= h->node->folders.size()) return SetError(error, "index");
    Node* n = &h->node->folders[static_cast<std::size_t>(index)];
    // This fault is planted on the child, not on the parent checked above, so a single folder can
    // fail to open while its siblings still work.
    if (n->faults.count("open")) {
        int r;
        Faulted(n->faults, "open", error, &r);
        return r;
    }
    ++g_archive->subFolderFetches;
    *sub = NewHandle(n);
    return 1;
}

int libpff_folder_get_number_of_sub_messages(Handle* h, int* count, Err error) {
    NODE_FAULT(h, "folder_get_number_of_sub_messages");
    // Counting already builds the index, so counting and then fetching through one handle costs
    // one build.
    IndexMessages(h);
    *count = static_cast<int>(h->node->messages.size());
    return 1;
}

int libpff_folder_get_sub_message(Handle* h, int index, Handle** sub, Err error) {
    CallScope scope;
    NODE_FAULT(h, "folder_get_sub_message");
    // Fetching ten messages through one folder handle costs one build; taking a new folder handle
    // for each message costs ten.
    IndexMessages(h);
    if (index < 0 || static_cast<std::size_t>(index) >= h->node->messages.size()) return SetError(error, "index");
    Node* n = &h->node->messages[static_cast<std::size_t>(index)];
    // As with folders, one message can be made unreadable while the rest of the list still opens.
    if (n->faults.count("open")) {
        int r;
        Faulted(n->faults, "open", error, &r);
        return r;
    }
    *sub = NewHandle(n);
    return 1;
}

#ifndef FAKEPFF_NO_ATTACHMENTS
int libpff_message_get_number_of_attachments(Handle* h, int* count, Err error) {
    NODE_FAULT(h, "message_get_number_of_attachments");
    *count = static_cast<int>(h->node->attachments.size());
    return 1;
}

int libpff_message_get_attachment(Handle* h, int index, Handle** out, Err error) {
    NODE_FAULT(h, "message_get_attachment");
    if (index < 0 || static_cast<std::size_t>(index) >= h->node->attachments.size()) return SetError(error, "index");
    Node* n = &h->node->attachments[static_cast<std::size_t>(index)];
    // The fault belongs to the one attachment, so the others of the message can still be fetched.
    if (n->faults.count("open")) {
        int r;
        Faulted(n->faults, "open", error, &r);
        return r;
    }
    *out = NewHandle(n);
    return 1;
}

// A set dataSize overrides the true length, so the claimed size can disagree with the data: with
// dataSize 100 and 10 bytes of data this reports 100, yet reads end after at most 10.
int libpff_attachment_get_data_size(Handle* h, std::uint64_t* size, Err error) {
    NODE_FAULT(h, "attachment_get_data_size");
    *size = h->node->dataSize ? *h->node->dataSize : h->node->data.size();
    return 1;
}

ssize_t libpff_attachment_data_read_buffer(Handle* h, std::uint8_t* buffer, std::size_t size, Err error) {
    NODE_FAULT(h, "attachment_data_read_buffer");
    // readLimit can end the data early. With 10 bytes of data, a limit of 6 and a buffer of 4,
    // successive reads return 4, 2 and then 0.
    const std::size_t limit = std::min(h->node->readLimit, h->node->data.size());
    if (h->readPos >= limit) return 0;
    const std::size_t n = std::min<std::size_t>(size, limit - h->readPos);
    std::memcpy(buffer, h->node->data.data() + h->readPos, n);
    // The position moves on with the handle, so a second handle to the same attachment starts
    // again at the first byte.
    h->readPos += n;
    return static_cast<ssize_t>(n);
}
#endif

int libpff_message_get_entry_value_utf8_string_size(Handle* h, std::uint32_t type, std::size_t* size, Err error) {
    NODE_FAULT(h, "message_get_entry_value_utf8_string_size");
    const std::string* v = FindString(h->node->props, type);
    if (v == nullptr) return 0;
    *size = v->size() + 1;
    return 1;
}

int libpff_message_get_entry_value_utf8_string(Handle* h, std::uint32_t type, std::uint8_t* out, std::size_t size,
                                               Err error) {
    NODE_FAULT(h, "message_get_entry_value_utf8_string");
    const std::string* v = FindString(h->node->props, type);
    if (v == nullptr) return 0;
    return CopyOut(*v, out, size, error);
}

// Asking for the size is what adds the node's zero-filled blocks to the archive's count; fetching
// the text adds none. With zeroFilledOnRead at 3, one size query and one fetch add 3, and a second
// size query adds 3 more. A missing body adds nothing.
static int BodySize(Handle* h, const std::optional<std::string>& body, std::size_t* size) {
    if (!body) return 0;
    if (g_archive) g_archive->zeroFilledBlocks += h->node->zeroFilledOnRead;
    *size = body->size() + 1;
    return 1;
}

int libpff_message_get_html_body_size(Handle* h, std::size_t* size, Err error) {
    NODE_FAULT(h, "message_get_html_body_size");
    return BodySize(h, h->node->html, size);
}

int libpff_message_get_html_body(Handle* h, std::uint8_t* out, std::size_t size, Err error) {
    NODE_FAULT(h, "message_get_html_body");
    // A missing body is 0 rather than an error, the same answer as the size call gives.
    if (!h->node->html) return 0;
    return CopyOut(*h->node->html, out, size, error);
}

int libpff_message_get_plain_text_body_size(Handle* h, std::size_t* size, Err error) {
    NODE_FAULT(h, "message_get_plain_text_body_size");
    return BodySize(h, h->node->plain, size);
}

int libpff_message_get_plain_text_body(Handle* h, std::uint8_t* out, std::size_t size, Err error) {
    NODE_FAULT(h, "message_get_plain_text_body");
    if (!h->node->plain) return 0;
    return CopyOut(*h->node->plain, out, size, error);
}

int libpff_item_get_entry_value_32bit(Handle* h, int set, std::uint32_t type, std::uint32_t* value, std::uint8_t,
                                      Err error) {
    NODE_FAULT(h, "item_get_entry_value_32bit");
    // A set that does not exist is an error, while a value missing from an existing set returns 0
    // and leaves the output untouched. The unnamed flags argument has no effect.
    const Props* p = RecordSet(h, set);
    if (p == nullptr) return SetError(error, "record set");
    auto it = p->u32.find(type);
    if (it == p->u32.end()) return 0;
    *value = it->second;
    return 1;
}

int libpff_item_get_entry_value_filetime(Handle* h, int set, std::uint32_t type, std::uint64_t* value, std::uint8_t,
                                         Err error) {
    NODE_FAULT(h, "item_get_entry_value_filetime");
    const Props* p = RecordSet(h, set);
    if (p == nullptr) return SetError(error, "record set");
    auto it = p->times.find(type);
    if (it == p->times.end()) return 0;
    *value = it->second;
    return 1;
}

#ifndef FAKEPFF_NO_RECOVERY
// Runs in the caller's thread and blocks until done or aborted. With scanSteps at 3 the total is
// 300 and the progress goes through 100, 200 and 300.
int libpff_file_recover_items(FakeFile*, std::uint8_t, Err error) {
    CallScope scope;
    FILE_FAULT("file_recover_items");
    ++g_archive->recoveryScans;
    // Widened before the multiplication, so a large step count cannot overflow int.
    const std::uint64_t total = static_cast<std::uint64_t>(g_archive->scanSteps) * 100;
    g_archive->scanTotal = total;
    g_archive->scanDone = 0;
    for (int step = 0; step < g_archive->scanSteps; ++step) {
        // The abort is looked at before each step, so a signal ends the scan at the next step and
        // one sent during the last step comes too late. Only an open clears the flag, so a signal
        // sent before the scan stops it at once.
        if (g_archive->abortSignalled) return SetError(error, "the recovery scan was aborted");
        std::this_thread::sleep_for(std::chrono::milliseconds(g_archive->scanStepMillis));
        g_archive->scanDone = static_cast<std::uint64_t>(step + 1) * 100;
    }
    // Reached only by a full scan; an aborted one does not set it.
    g_archive->recoveryScanned = true;
    return 1;
}

// Until a scan has finished the count is 0, even when the test has filled the recovered list.
int libpff_file_get_number_of_recovered_items(FakeFile*, int* count, Err error) {
    FILE_FAULT("file_get_number_of_recovered_items");
    *count = g_archive->recoveryScanned ? static_cast<int>(g_archive->recovered.size()) : 0;
    return 1;
}

int libpff_file_get_recovered_item_by_index(FakeFile*, int index, Handle** item, Err error) {
    FILE_FAULT("file_get_recovered_item_by_index");
    // Without a finished scan each index is refused, in keeping with the count of 0.
    if (!g_archive->recoveryScanned || index < 0 || static_cast<std::size_t>(index) >= g_archive->recovered.size()) {
        return SetError(error, "index");
    }
    Node* n = &g_archive->recovered[static_cast<std::size_t>(index)];
    if (n->faults.count("open")) {
        int r;
        Faulted(n->faults, "open", error, &r);
        return r;
    }
    *item = NewHandle(n);
    return 1;
}
#endif

// Orphans need no recovery scan; they can be listed as soon as an archive is installed.
int libpff_file_get_number_of_orphan_items(FakeFile*, int* count, Err error) {
    FILE_FAULT("file_get_number_of_orphan_items");
    *count = static_cast<int>(g_archive->orphans.size());
    return 1;
}

int libpff_file_get_orphan_item_by_index(FakeFile*, int index, Handle** item, Err error) {
    FILE_FAULT("file_get_orphan_item_by_index");
    if (index < 0 || static_cast<std::size_t>(index) >= g_archive->orphans.size()) return SetError(error, "index");
    *item = NewHandle(&g_archive->orphans[static_cast<std::size_t>(index)]);
    return 1;
}

int libpff_item_get_identifier(Handle* h, std::uint32_t* id, Err error) {
    NODE_FAULT(h, "item_get_identifier");
    *id = h->node->id;
    return 1;
}

#ifndef FAKEPFF_DEBIAN
// Gives the parent the test set on the node, which need not match where the node sits in the tree.
int libpff_item_get_parent_identifier(Handle* h, std::uint32_t* id, Err error) {
    NODE_FAULT(h, "item_get_parent_identifier");
    *id = h->node->parentId;
    return 1;
}
#endif

// Any item of the tree: the folders first, then the messages.
static Node* FindById(Node& n, std::uint32_t id) {
    // A folder matches on its identifier even when that is 0; messages are treated differently
    // below.
    if (n.id == id) return &n;
    for (auto& f : n.folders) {
        // The whole branch under each subfolder is searched before this folder's own messages, so
        // with duplicate identifiers the deeper item wins.
        if (Node* r = FindById(f, id)) return r;
    }
    for (auto& m : n.messages) {
        // Mails built without an identifier carry 0, and this check keeps a lookup of 0 from
        // returning one of them.
        if (id != 0 && m.id == id) return &m;
    }
    return nullptr;
}

int libpff_file_get_item_by_identifier(FakeFile*, std::uint32_t id, Handle** item, Err error) {
    FILE_FAULT("file_get_item_by_identifier");
    // Only the tree below the root is searched, so orphans and recovered items are not found here.
    // An unknown identifier gives 0 and no error.
    Node* n = FindById(g_archive->root, id);
    if (n == nullptr) return 0;
    *item = NewHandle(n);
    return 1;
}

int libpff_file_is_corrupted(FakeFile*, Err error) {
    FILE_FAULT("file_is_corrupted");
    return g_archive->corrupted ? 1 : 0;
}

#ifndef FAKEPFF_DEBIAN
// The count grows as bodies are sized, so its value depends on what has been read so far.
int libpff_file_get_number_of_zero_filled_blocks(FakeFile*, std::uint32_t* count, Err error) {
    FILE_FAULT("file_get_number_of_zero_filled_blocks");
    *count = g_archive->zeroFilledBlocks;
    return 1;
}

// There is no CallScope here, so polling from another thread during a scan does not count as an
// overlapping call.
int libpff_file_get_recovery_scan_progress(FakeFile*, std::uint64_t* done, std::uint64_t* total, Err error) {
    FILE_FAULT("file_get_recovery_scan_progress");
    ++g_archive->progressPolls;
    *done = g_archive->scanDone;
    *total = g_archive->scanTotal;
    return 1;
}
#endif

// Only sets a flag and returns at once; the scan itself stops at its next step. Like the progress
// call it opens no CallScope, so it may come in the middle of a scan without raising the overlap
// count.
int libpff_file_signal_abort(FakeFile*, Err) {
    if (g_archive != nullptr) {
        ++g_archive->abortSignals;
        g_archive->abortSignalled = true;
    }
    return 1;
}

int libpff_message_get_recipients(Handle* h, Handle** out, Err error) {
    NODE_FAULT(h, "message_get_recipients");
    // No table is 0, whereas a table without rows still yields a handle, with 0 record sets.
    if (!h->node->hasRecipientTable) return 0;
    *out = NewHandle(h->node, Kind::kRecipients);
    return 1;
}

// An ordinary item has exactly one set, its own properties; a recipients handle has one for each
// row.
int libpff_item_get_number_of_record_sets(Handle* h, int* count, Err error) {
    NODE_FAULT(h, "item_get_number_of_record_sets");
    *count = h->kind == Kind::kRecipients ? static_cast<int>(h->node->recipientRows.size()) : 1;
    return 1;
}

int libpff_item_get_entry_value_utf8_string_size(Handle* h, int set, std::uint32_t type, std::size_t* size,
                                                 std::uint8_t, Err error) {
    NODE_FAULT(h, "item_get_entry_value_utf8_string_size");
    // Reads from the chosen set, so on a recipients handle it returns the text of one recipient,
    // where the message variants use the message's own properties.
    const Props* p = RecordSet(h, set);
    if (p == nullptr) return SetError(error, "record set");
    const std::string* v = FindString(*p, type);
    if (v == nullptr) return 0;
    *size = v->size() + 1;
    return 1;
}

int libpff_item_get_entry_value_utf8_string(Handle* h, int set, std::uint32_t type, std::uint8_t* out,
                                            std::size_t size, std::uint8_t, Err error) {
    NODE_FAULT(h, "item_get_entry_value_utf8_string");
    const Props* p = RecordSet(h, set);
    if (p == nullptr) return SetError(error, "record set");
    const std::string* v = FindString(*p, type);
    if (v == nullptr) return 0;
    return CopyOut(*v, out, size, error);
}

int libpff_item_get_entry_value_binary_data_size(Handle* h, int set, std::uint32_t type, std::size_t* size,
                                                 std::uint8_t, Err error) {
    NODE_FAULT(h, "item_get_entry_value_binary_data_size");
    const Props* p = RecordSet(h, set);
    if (p == nullptr) return SetError(error, "record set");
    auto it = p->binary.find(type);
    if (it == p->binary.end()) return 0;
    *size = it->second.size();
    return 1;
}

int libpff_item_get_entry_value_binary_data(Handle* h, int set, std::uint32_t type, std::uint8_t* out,
                                            std::size_t size, std::uint8_t, Err error) {
    NODE_FAULT(h, "item_get_entry_value_binary_data");
    const Props* p = RecordSet(h, set);
    if (p == nullptr) return SetError(error, "record set");
    auto it = p->binary.find(type);
    if (it == p->binary.end()) return 0;
    // A buffer of exactly the data's size is enough, unlike with strings.
    if (size < it->second.size()) return SetError(error, "buffer too small");
    std::memcpy(out, it->second.data(), it->second.size());
    return 1;
}

int libpff_attachment_get_type(Handle* h, int* type, Err error) {
    NODE_FAULT(h, "attachment_get_type");
    *type = h->node->attachmentType;
    return 1;
}

// The embedded message is the first entry in the attachment node's own messages; an attachment
// without one returns 0. The handle returned is separate from the attachment's and must be freed
// as well.
int libpff_attachment_get_item(Handle* h, Handle** item, Err error) {
    NODE_FAULT(h, "attachment_get_item");
    if (h->node->messages.empty()) return 0;
    *item = NewHandle(&h->node->messages[0]);
    return 1;
}

int libpff_item_get_number_of_sub_items(Handle* h, int* count, Err error) {
    NODE_FAULT(h, "item_get_number_of_sub_items");
    *count = h->kind == Kind::kRecipients ? 0 : static_cast<int>(h->node->folders.size() + h->node->messages.size());
    return 1;
}

int libpff_item_get_sub_item(Handle* h, int index, Handle** sub, Err error) {
    CallScope scope;
    NODE_FAULT(h, "item_get_sub_item");
    const std::size_t folders = h->node->folders.size();
    if (h->kind == Kind::kRecipients || index < 0 ||
        static_cast<std::size_t>(index) >= folders + h->node->messages.size()) {
        return SetError(error, "index");
    }
    const auto i = static_cast<std::size_t>(index);
    // One index runs over the folders and then the messages. With 2 folders and 3 messages, index
    // 1 is the second folder, 2 the first message and 4 the last message, while 5 is refused
    // above.
    Node* n = i < folders ? &h->node->folders[i] : &h->node->messages[i - folders];
    // The key differs from "open", so a test can break this route to an item and leave the folder
    // and message calls working, or the other way round.
    if (n->faults.count("open_sub_item")) {
        int r;
        Faulted(n->faults, "open_sub_item", error, &r);
        return r;
    }
    *sub = NewHandle(n);
    return 1;
}

// Undoes SetError: it deletes the error, clears the caller's pointer so that the place can take a
// new error, and lowers liveErrors.
void libpff_error_free(FakeError** error) {
    if (error && *error) {
        delete *error;
        *error = nullptr;
        if (g_archive) --g_archive->liveErrors;
    }
}

#ifndef FAKEPFF_NO_ACCESS_FLAGS
// Returns the one flags value that libpff_file_open accepts.
int libpff_get_access_flags_read(void) { return 1; }
#endif

int libpff_check_file_signature(const char*, Err error) {
    FILE_FAULT("check_file_signature");
    // The answer is what the test set on the archive; the file is not looked at.
    return g_archive->signature;
}

int libpff_error_sprint(FakeError* error, char* text, std::size_t size) {
    if (error == nullptr || text == nullptr || size == 0) return -1;
    // Long text is cut to leave room for the closing zero: with a size of 5, "no archive" becomes
    // "no a" and the result is 4, which does not count the zero.
    const std::size_t n = std::min(size - 1, error->text.size());
    std::memcpy(text, error->text.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

}  // extern "C"
