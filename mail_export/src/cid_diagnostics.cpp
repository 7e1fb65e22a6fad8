// The content-id report: a walk over the archive file straight through the
// library, printing what the renderers' picture handling depends on.

#include "mail_export/open_and_export.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "mail_engine/archive.h"
#include "mail_engine/guard.h"
#include "mail_engine/libpff_owners.h"
#include "mail_engine/records.h"
#include "platform/strings.h"

namespace tallowgate {

namespace {

// Bodies larger than this are not read.
constexpr std::size_t kMaxBodyBytes = 256u << 20;
// These limits count bytes of the raw text and are applied before Printable, so a printed line can
// be longer: one control byte becomes four characters.
constexpr std::size_t kSubjectBytes = 55;
constexpr std::size_t kImgTagBytes = 200;
constexpr int kImgTags = 3;
constexpr std::size_t kContextBefore = 30;
// Includes the 30 bytes ahead of the match, leaving 60 from "cid:" onward.
constexpr std::size_t kContextBytes = 90;

const LibpffApi& Api() { return GetLibpffApi(); }

using Error = LibpffErrorScope;
using Item = LibpffItemRef;

// Mail text for a terminal: control characters would drive it, so they
// are written as "\xNN".
std::string Printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        // The byte is taken as unsigned so that UTF-8 bytes from 80 up are not negative, which
        // would pass the test for control characters; they are written as they stand.
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::size_t BodySize(LibpffItem* message, bool html) {
    const LibpffApi& api = Api();
    auto get = html ? api.message_get_html_body_size : api.message_get_plain_text_body_size;
    if (get == nullptr) return 0;
    Error e;
    std::size_t size = 0;
    return get(message, &size, &e) == 1 ? size : 0;
}

std::string HtmlBody(LibpffItem* message) {
    const LibpffApi& api = Api();
    const std::size_t size = BodySize(message, true);
    // A body over the limit comes back empty, so DumpMessage prints its size but finds no "cid:"
    // or image tag in it.
    if (api.message_get_html_body == nullptr || size == 0 || size > kMaxBodyBytes) return std::string();
    std::string body(size, '\0');
    Error e;
    if (api.message_get_html_body(message, reinterpret_cast<std::uint8_t*>(body.data()), size, &e) != 1) {
        return std::string();
    }
    while (!body.empty() && body.back() == '\0') body.pop_back();
    return body;
}

int AttachmentCount(LibpffItem* message) {
    const LibpffApi& api = Api();
    // Testing the getter here as well lets OpenAttachment call it unchecked, since its callers
    // loop up to this count.
    if (api.message_get_number_of_attachments == nullptr || api.message_get_attachment == nullptr) return 0;
    Error e;
    int count = 0;
    return api.message_get_number_of_attachments(message, &count, &e) == 1 && count > 0 ? count : 0;
}

bool OpenAttachment(LibpffItem* message, int index, Item& out) {
    Error e;
    if (Api().message_get_attachment(message, index, &out.item, &e) == 1 && out.item != nullptr) return true;
    out.item = nullptr;
    return false;
}

// One folder child: a sub-message or a sub-folder.
bool OpenChild(LibpffItem* folder, bool subFolder, int index, Item& out) {
    const LibpffApi& api = Api();
    Error e;
    const int r = subFolder ? api.folder_get_sub_folder(folder, index, &out.item, &e)
                            : api.folder_get_sub_message(folder, index, &out.item, &e);
    if (r == 1 && out.item != nullptr) return true;
    out.item = nullptr;
    return false;
}

int ChildCount(LibpffItem* folder, bool subFolders) {
    const LibpffApi& api = Api();
    Error e;
    int count = 0;
    const int r = subFolders ? api.folder_get_number_of_sub_folders(folder, &count, &e)
                             : api.folder_get_number_of_sub_messages(folder, &count, &e);
    return r == 1 && count > 0 ? count : 0;
}

bool IsMail(LibpffItem* item) {
    Error e;
    std::uint8_t type = 0;
    return Api().item_get_type(item, &type, &e) == 1 && IsMailItemType(type);
}

// The walk of one dump. A damaged tree can nest deeply or lead back to a
// folder above: depth is capped and a folder met again on its own path is
// passed over.
struct CidDump {
    std::FILE* out;
    int maxMessages;
    // Counts messages printed, not messages looked at, and is what maxMessages limits.
    int dumped = 0;
    // Identifiers of the folders from the root down to the one being walked, used for both the
    // depth and the loop test.
    std::vector<std::uint32_t> path;

    void DumpMessage(LibpffItem* message);
    void DumpMessageCidInfo(LibpffItem* folder);
};

// Prints a message when an attachment carries a content id or the HTML contains "cid:"; a message
// with neither returns before the count goes up and so uses none of the limit.
void CidDump::DumpMessage(LibpffItem* message) {
    const int attachments = AttachmentCount(message);
    bool anyCid = false;
    for (int k = 0; k < attachments && !anyCid; ++k) {
        Item attachment;
        anyCid = OpenAttachment(message, k, attachment) && !GetMessageString(attachment.item, 0x3712).empty();
    }
    const std::string html = HtmlBody(message);
    const std::size_t firstCid = html.find("cid:");
    if (!anyCid && firstCid == std::string::npos) return;

    const std::string subject = StripSubjectPrefix(GetMessageString(message, 0x0037));
    std::fprintf(out, "--- MSG: %s\n", Printable(std::string_view(subject).substr(0, kSubjectBytes)).c_str());
    // In the property values -1 means absent or unreadable and -2 that the library lacks the call;
    // see ReadInt32Property.
    std::fprintf(out,
                 "    body: html=%zu plain=%zu | nativeBody(0x1016)=%lld codepage(0x3FDE)=%lld hasRtf(0x1009)=%lld "
                 "nAtt=%d\n",
                 BodySize(message, true), BodySize(message, false),
                 static_cast<long long>(ReadInt32Property(message, 0x1016)),
                 static_cast<long long>(ReadInt32Property(message, 0x3FDE)),
                 static_cast<long long>(ReadInt32Property(message, 0x1009)), attachments);

    std::size_t from = 0;
    for (int printed = 0; printed < kImgTags; ++printed) {
        const std::size_t at = html.find("<img", from);
        if (at == std::string::npos) break;
        const std::size_t gt = html.find('>', at);
        // An unclosed tag runs to the end of the body here and is then cut to kImgTagBytes.
        const std::size_t end = gt == std::string::npos ? html.size() : gt + 1;
        const std::string_view tag = std::string_view(html).substr(at, std::min(end - at, kImgTagBytes));
        std::fprintf(out, "    IMG: %s\n", Printable(tag).c_str());
        // Without a ">" the search moves just past the four characters that matched, so the same
        // tag is not found again.
        from = gt == std::string::npos ? at + 4 : gt + 1;
    }
    if (firstCid != std::string::npos) {
        // The test keeps the unsigned subtraction from wrapping: a match at 12 starts at 0, one at
        // 100 starts at 70 and shows up to 160.
        const std::size_t start = firstCid > kContextBefore ? firstCid - kContextBefore : 0;
        std::fprintf(out, "    CID-CTX: ...%s...\n",
                     Printable(std::string_view(html).substr(start, kContextBytes)).c_str());
    }

    for (int k = 0; k < attachments; ++k) {
        Item attachment;
        if (!OpenAttachment(message, k, attachment)) continue;
        const std::string cid = GetMessageString(attachment.item, 0x3712);
        const std::string mime = GetMessageString(attachment.item, 0x370E);
        // Without the empty test, a missing id would search for bare "cid:" and match any
        // reference in the body.
        const bool match = !cid.empty() && html.find("cid:" + cid) != std::string::npos;
        std::uint64_t size = 0;
        if (Api().attachment_get_data_size != nullptr) {
            Error e;
            if (Api().attachment_get_data_size(attachment.item, &size, &e) != 1) size = 0;
        }
        std::fprintf(out, "    att[%d] MATCH=%d dataBytes=%llu cid=[%s] mime=%s flags=%lld render=%lld method=%lld\n",
                     k, match ? 1 : 0, static_cast<unsigned long long>(size), Printable(cid).c_str(),
                     Printable(mime).c_str(), static_cast<long long>(ReadInt32Property(attachment.item, 0x3714)),
                     static_cast<long long>(ReadInt32Property(attachment.item, 0x370B)),
                     static_cast<long long>(ReadInt32Property(attachment.item, 0x3705)));
    }
    ++dumped;
}

// Walks one folder depth first, its own messages before its sub-folders. The message limit is
// tested before each child is opened, and both early returns come before the push, so path is
// balanced when the call returns.
void CidDump::DumpMessageCidInfo(LibpffItem* folder) {
    const std::uint32_t id = GetItemIdentifier(folder);
    if (path.size() >= static_cast<std::size_t>(kMaxFolderDepth)) return;
    // With path 5, 9 a child identified as 5 is skipped. Identifier 0 is not compared, so there
    // only the depth limit ends a loop.
    if (id != 0 && std::find(path.begin(), path.end(), id) != path.end()) return;
    path.push_back(id);
    const int messages = ChildCount(folder, false);
    for (int i = 0; i < messages && dumped < maxMessages; ++i) {
        Item message;
        if (OpenChild(folder, false, i, message) && IsMail(message.item)) DumpMessage(message.item);
    }
    const int folders = dumped < maxMessages ? ChildCount(folder, true) : 0;
    for (int i = 0; i < folders && dumped < maxMessages; ++i) {
        Item sub;
        if (OpenChild(folder, true, i, sub)) DumpMessageCidInfo(sub.item);
    }
    path.pop_back();
}

// Carries the walk and its starting folder through the void pointer that RunDump receives; it owns
// neither.
struct GuardedDump {
    CidDump* dump;
    LibpffItem* root;
    bool stopped = false;  // an exception ended the walk
};

void RunDump(void* context) {
    auto* g = static_cast<GuardedDump*>(context);
    // An exception ends the walk early but RunDump still returns normally, so the caller closes
    // the file as after a full walk.
    try {
        g->dump->DumpMessageCidInfo(g->root);
    } catch (...) {
        g->stopped = true;  // no exception may cross the guard
    }
}

}  // namespace

std::int64_t ReadInt32Property(LibpffItem* item, std::uint32_t entryType) {
    const LibpffApi& api = Api();
    if (api.item_get_entry_value_32bit == nullptr) return -2;
    Error e;
    std::uint32_t value = 0;
    if (item == nullptr || api.item_get_entry_value_32bit(item, 0, entryType, &value, 0, &e) != 1) return -1;
    // Widening from unsigned keeps a stored FFFFFFFF as 4294967295, apart from the error results
    // -1 and -2.
    return static_cast<std::int64_t>(value);
}

void DumpCidDiagnostics(const wchar_t* path, int maxMessages) { detail::DumpCidDiagnosticsTo(stdout, path, maxMessages); }

namespace detail {

// Loads the library, opens the file, takes its root folder and walks it under the guard; each step
// needs the one before, and a failed one prints a line and returns. A maxMessages of zero or less
// prints only the closing count.
void DumpCidDiagnosticsTo(std::FILE* out, const wchar_t* path, int maxMessages) {
    std::wstring loadedPath;
    std::string error;
    if (!LoadLibpff(loadedPath, error)) {
        std::fprintf(out, "libpff load failed: %s\n", error.c_str());
        return;
    }
    const LibpffApi& api = Api();
    LibpffFile* file = nullptr;
    {
        Error e;
        if (api.file_initialize(&file, &e) != 1 || file == nullptr) {
            std::fprintf(out, "file_initialize failed\n");
            return;
        }
    }
    bool faulted = false;
    const std::string utf8Path = path != nullptr ? platform::WideToUtf8(path) : std::string();
    if (OpenLibpffFileGuarded(file, utf8Path, "cid_dump", faulted) != 1) {
        // Nothing more is handed to a library that faulted.
        if (!faulted) {
            Error e;
            // The file object was created but not opened, so it is freed without a close.
            api.file_free(&file, &e);
        }
        std::fprintf(out, "open failed\n");
        return;
    }
    Item root;
    {
        Error e;
        if (api.file_get_root_folder(file, &root.item, &e) != 1 || root.item == nullptr) {
            root.item = nullptr;
            std::fprintf(out, "no root\n");
            CloseAndFreeLibpffFile(file);
            return;
        }
    }
    CidDump dump{out, maxMessages};
    GuardedDump guarded{&dump, root.item};
    std::uint32_t code = 0;
    // After a structured exception the count covers only messages finished before it, since dumped
    // rises at the end of DumpMessage.
    if (!RunGuarded(RunDump, &guarded, &code)) {
        // What was printed stays; the library's objects are left to it.
        ReportStructuredException("cid_dump", code);
        // Emptied so that leaving the scope does not call the library for this item.
        root.item = nullptr;
        std::fprintf(out, "=== dumped %d message(s) with cid ===\n", dump.dumped);
        return;
    }
    std::fprintf(out, "=== dumped %d message(s) with cid ===\n", dump.dumped);
    // Released by hand: left to the end of the scope, the root would go after its file had been
    // freed.
    ReleaseLibpffItem(root.item);
    CloseAndFreeLibpffFile(file);
}

}  // namespace detail

}  // namespace tallowgate
