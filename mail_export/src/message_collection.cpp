/*
 * Reads a PST file through libpff and gathers records of its mail messages, with a body hash and
 * sorted keys for recipients and attachments. CollectPstMessages loads the library and opens the
 * file, then runs GuardedCollect inside the fault guard, which picks the start folder and has Walk
 * go through it. Walk skips sub-trees without mail and passes mail items to CollectMessage, which
 * appends to the output. One sequence counter goes by reference through the whole walk, so records
 * are numbered across folders. A walk that ends early keeps the records gathered so far.
 */
#include "mail_export/message_collection.h"

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/guard.h"
#include "mail_engine/libpff_owners.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/records.h"
#include "mail_export/batch_export.h"
#include "mail_export/charset_decoding.h"

#include "platform/strings.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace tallowgate {

namespace {

namespace texts {
constexpr const char* kNullPath = "CollectPstMessages: null path argument";
constexpr const char* kNoLibrary = "CollectPstMessages: libpff.dll not available";
constexpr const char* kInitialize = "CollectPstMessages: libpff_file_initialize failed.";
constexpr const char* kCannotOpen = "CollectPstMessages: cannot open source (unsupported/encrypted/corrupt).";
constexpr const char* kNoRoot = "CollectPstMessages: no root folder in source.";
}  // namespace texts

// Bodies larger than this are damage, never an allocation.
constexpr std::size_t kMaxBodySize = 256u << 20;

const LibpffApi& Api() { return GetLibpffApi(); }

// Every library error is freed right after the call that made it.
using Error = LibpffErrorScope;
using Item = LibpffItemRef;

// Failure and negative counts both become 0, so callers can loop without a check of their own.
int SubMessageCount(LibpffItem* folder) {
    Error e;
    int count = 0;
    return Api().folder_get_number_of_sub_messages(folder, &count, &e) == 1 && count > 0 ? count : 0;
}

bool OpenSubMessage(LibpffItem* folder, int index, Item& out) {
    Error e;
    if (Api().folder_get_sub_message(folder, index, &out.item, &e) == 1 && out.item != nullptr) return true;
    out.item = nullptr;
    return false;
}

// The sub-folder that ScanSubFolders met at `ordinal`, opened again.
bool OpenSubFolder(LibpffItem* folder, int ordinal, bool viaItemTree, Item& out) {
    // ordinal and viaItemTree must come from the same scan callback, as the flag picks the call
    // the ordinal counts for.
    Error e;
    const int rc = viaItemTree ? Api().item_get_sub_item(folder, ordinal, &out.item, &e)
                               : Api().folder_get_sub_folder(folder, ordinal, &out.item, &e);
    if (rc == 1 && out.item != nullptr) return true;
    out.item = nullptr;
    return false;
}

bool IsMailItem(LibpffItem* item) {
    Error e;
    std::uint8_t type = 0;
    return Api().item_get_type(item, &type, &e) == 1 && IsMailItemType(type);
}

std::string ReadBody(LibpffItem* item, bool html) {
    const LibpffApi& api = Api();
    Error e;
    std::size_t size = 0;
    const int sized = html ? api.message_get_html_body_size(item, &size, &e)
                           : api.message_get_plain_text_body_size(item, &size, &e);
    // Too large, empty and unreadable bodies all come back as an empty string; the size is tested
    // before memory is taken.
    if (sized != 1 || size == 0 || size > kMaxBodySize) return std::string();
    std::string body(size, '\0');
    auto* buffer = reinterpret_cast<std::uint8_t*>(body.data());
    const int read = html ? api.message_get_html_body(item, buffer, size, &e)
                          : api.message_get_plain_text_body(item, buffer, size, &e);
    if (read != 1) return std::string();
    while (!body.empty() && body.back() == '\0') body.pop_back();
    // The zero bytes at the end are gone by now, so the body hash does not depend on whether a
    // terminator was counted.
    return body;
}

// The walk over the file's data: a damaged tree can nest deeply or lead
// back to a folder above, so depth is capped and a folder met again on
// its own path is passed over; which sub-trees hold mail is worked out
// once per folder.
struct Walk {
    std::map<std::uint32_t, bool> hasMail;
    std::vector<std::uint32_t> path;

    // A true result must be paired with one Leave. An identifier of 0 cannot be matched against
    // the path, so for such folders just the depth cap stops a loop; it is pushed all the same to
    // keep the depth count right.
    bool Enter(LibpffItem* folder, std::uint32_t& id) {
        id = GetItemIdentifier(folder);
        if (path.size() >= static_cast<std::size_t>(kMaxFolderDepth)) return false;
        if (id != 0 && std::find(path.begin(), path.end(), id) != path.end()) return false;
        path.push_back(id);
        return true;
    }
    void Leave() { path.pop_back(); }

    bool HasMail(LibpffItem* folder) {
        std::uint32_t id = 0;
        if (!Enter(folder, id)) return false;
        // The cache is asked after Enter, so a folder already on the path answers false without
        // touching the stored result.
        if (const auto known = hasMail.find(id); id != 0 && known != hasMail.end()) {
            Leave();
            return known->second;
        }
        bool found = false;
        const int messages = SubMessageCount(folder);
        for (int i = 0; i < messages && !found; ++i) {
            Item item;
            found = OpenSubMessage(folder, i, item) && IsMailItem(item.item);
        }
        // Sub-folders that a damaged table hides are found in the item tree.
        if (!found) {
            ScanSubFolders(folder, [&](LibpffItem* sub, int, bool) {
                found = HasMail(sub);
                return !found;
            });
        }
        if (id != 0) hasMail[id] = found;
        Leave();
        return found;
    }

    void Collect(LibpffItem* folder, const std::wstring& folderPath, int& sequence,
                 std::vector<CollectedPstMessage>& out) {
        // This has to come before Enter: HasMail enters the folder itself, and would find it on
        // the path and answer false if Collect had entered it first.
        if (!HasMail(folder)) return;
        std::uint32_t id = 0;
        if (!Enter(folder, id)) return;
        const int messages = SubMessageCount(folder);
        for (int i = 0; i < messages; ++i) {
            Item item;
            if (OpenSubMessage(folder, i, item) && IsMailItem(item.item)) {
                // The index i counts items that are not mail too, so messageIndex remains the
                // position in the folder by which the library can open it again.
                CollectMessage(item.item, folderPath, i, sequence, out);
            }
        }
        ScanSubFolders(folder, [&](LibpffItem* sub, int, bool) {
            Collect(sub, ChildFolderPath(folderPath, sub), sequence, out);
            return true;
        });
        Leave();
    }
};

// Sorting makes the key independent of the order in the message: bob, al gives al;bob, the same as
// al, bob. Duplicates stay.
std::string Joined(std::vector<std::string> parts, char separator) {
    std::sort(parts.begin(), parts.end());
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += separator;
        joined += part;
    }
    return joined;
}

bool Fail(const char* text) {
    SetLastErrorText(text);
    return false;
}

// The library work of one collection, run inside the fault guard.
struct Collection {
    LibpffFile* file;
    std::vector<CollectedPstMessage>* out;
    bool noRoot = false;
    bool stopped = false;  // an exception ended the walk
};

void GuardedCollect(void* context) {
    auto* c = static_cast<Collection*>(context);
    try {
        Item root;
        {
            Error e;
            if (Api().file_get_root_folder(c->file, &root.item, &e) != 1 || root.item == nullptr) {
                root.item = nullptr;
                c->noRoot = true;
                return;
            }
        }
        // start can point at the item held in extra, so extra and root must both live until the
        // walk is over.
        Item extra;
        LibpffItem* start = FindMailRoot(root.item, extra.item);
        int sequence = 0;
        // The start path is empty, so the start folder's own name is absent from the paths and its
        // direct messages get an empty one.
        CollectFolderMessages(start, std::wstring(), sequence, *c->out);
    } catch (...) {
        c->stopped = true;  // no exception may cross the guard
    }
}

}  // namespace

std::string FormatIsoDate(std::uint64_t filetime) {
    std::tm utc{};
    if (!FileTimeToUtc(filetime, utc)) return std::string();
    char text[32];
    // tm counts years from 1900 and months from 0, so tm_year 99 and tm_mon 11 print as 1999-12.
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", static_cast<unsigned>(utc.tm_year + 1900),
                  static_cast<unsigned>(utc.tm_mon + 1), static_cast<unsigned>(utc.tm_mday),
                  static_cast<unsigned>(utc.tm_hour), static_cast<unsigned>(utc.tm_min),
                  static_cast<unsigned>(utc.tm_sec));
    return text;
}

std::wstring ChildFolderPath(const std::wstring& parent, LibpffItem* folder) {
    std::wstring name = platform::Utf8ToWide(GetFolderName(folder));
    if (name.empty()) name = L"Folder";
    return parent.empty() ? name : parent + L"\\" + name;
}

bool FolderHasMail(LibpffItem* folder) {
    Walk walk;
    return folder != nullptr && walk.HasMail(folder);
}

LibpffItem* FindMailRoot(LibpffItem* root, LibpffItem*& extra) {
    extra = nullptr;
    // Messages right under the root would be missed if the walk started deeper, so the root stays
    // the start in that case.
    if (root == nullptr || SubMessageCount(root) > 0) return root;
    Walk walk;
    int withMail = 0;
    int keptOrdinal = -1;
    bool keptViaItemTree = false;
    ScanSubFolders(root, [&](LibpffItem* sub, int ordinal, bool viaItemTree) {
        if (!walk.HasMail(sub)) return true;
        if (++withMail == 1) {
            keptOrdinal = ordinal;
            keptViaItemTree = viaItemTree;
        }
        // Two sub-folders with mail already settle that the root is kept, so the scan stops there.
        return withMail < 2;
    });
    Item kept;
    if (withMail != 1 || !OpenSubFolder(root, keptOrdinal, keptViaItemTree, kept)) return root;
    extra = kept.item;
    // Ownership passes to the caller through extra; clearing kept stops its destructor from
    // freeing the item that is returned.
    kept.item = nullptr;
    return extra;
}

void CollectFolderMessages(LibpffItem* folder, const std::wstring& folderPath, int& sequence,
                           std::vector<CollectedPstMessage>& out) {
    if (folder == nullptr) return;
    Walk walk;
    walk.Collect(folder, folderPath, sequence, out);
}

std::string BuildRecipientsKey(LibpffItem* message) {
    const std::string displayTo = GetMessageString(message, 0x0E04);
    std::vector<std::string> names;
    std::size_t start = 0;
    // Traced with Bob; al, 7 characters long: the first end is 3 and gives bob, start becomes 4,
    // no further semicolon makes end 7 and gives al, and start 8 ends the loop. The key is al;bob.
    while (start <= displayTo.size()) {
        const std::size_t end = std::min(displayTo.find(';', start), displayTo.size());
        const std::string name = TrimKeyWhitespace(displayTo.substr(start, end - start));
        if (!name.empty()) names.push_back(ToLowerAscii(name));
        start = end + 1;
    }
    return Joined(std::move(names), ';');
}

std::string BuildAttachmentNamesKey(LibpffItem* message) {
    const LibpffApi& api = Api();
    // These functions can be absent from the loaded library; the key is then empty, as for a
    // message without attachments.
    if (api.message_get_number_of_attachments == nullptr || api.message_get_attachment == nullptr) return std::string();
    int count = 0;
    {
        Error e;
        if (api.message_get_number_of_attachments(message, &count, &e) != 1 || count <= 0) return std::string();
    }
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        Item attachment;
        {
            Error e;
            if (api.message_get_attachment(message, i, &attachment.item, &e) != 1 || attachment.item == nullptr) {
                attachment.item = nullptr;
                continue;
            }
        }
        const std::string name = GetMessageString(attachment.item, 0x3707);
        if (!name.empty()) names.push_back(ToLowerAscii(name));
    }
    return Joined(std::move(names), '|');
}

void CollectMessage(LibpffItem* message, const std::wstring& folderPath, int messageIndex, int& sequence,
                    std::vector<CollectedPstMessage>& out) {
    CollectedPstMessage record;
    record.folderPath = folderPath;
    record.messageIndex = messageIndex;
    // Counts recorded messages over all folders, unlike messageIndex, which starts again in each
    // folder.
    record.sequence = sequence++;
    record.subject = StripSubjectPrefix(GetMessageString(message, 0x0037));
    record.senderAddress = GetMessageString(message, 0x0C1F);
    const std::string html = ReadBody(message, true);
    // Plain text is read just when there is no HTML body, which saves a second large read; at most
    // one of the two is non-empty.
    const std::string plain = html.empty() ? ReadBody(message, false) : std::string();
    record.bodyHash = HashMessageBody(html, plain);
    record.recipientsKey = BuildRecipientsKey(message);
    record.attachmentNamesKey = BuildAttachmentNamesKey(message);
    record.time = GetItemFileTime(message, 0x0E06);
    // The second property is asked when the first gives 0, so a message may still get a time.
    if (record.time == 0) record.time = GetItemFileTime(message, 0x0039);
    record.isoDate = FormatIsoDate(record.time);
    // The function may be missing from the library, and the call may fail; record.size then keeps
    // its default.
    if (Api().item_get_entry_value_32bit != nullptr) {
        Error e;
        std::uint32_t size = 0;
        if (Api().item_get_entry_value_32bit(message, 0, 0x0E08, &size, 0, &e) == 1) record.size = size;
    }
    record.displaySubject = record.subject;
    record.senderKey = !record.senderAddress.empty() ? record.senderAddress : GetMessageString(message, 0x0C1A);
    out.push_back(std::move(record));
}

// True can also mean a partial list: a fault or an exception during the walk is logged and the
// records so far are returned as success. False leaves out empty.
bool CollectPstMessages(const wchar_t* path, std::vector<CollectedPstMessage>& out) {
    SetLastErrorText(std::string());
    out.clear();
    if (path == nullptr || *path == L'\0') return Fail(texts::kNullPath);
    std::wstring loadedPath;
    std::string loadError;
    if (!LoadLibpff(loadedPath, loadError)) return Fail(loadError.empty() ? texts::kNoLibrary : loadError.c_str());
    const LibpffApi& api = Api();
    LibpffFile* file = nullptr;
    {
        Error e;
        if (api.file_initialize(&file, &e) != 1 || file == nullptr) return Fail(texts::kInitialize);
    }
    bool faulted = false;
    const int opened = OpenLibpffFileGuarded(file, platform::WideToUtf8(path), "message_collection", faulted);
    // Nothing more is handed to a library that faulted.
    if (faulted) return Fail(texts::kCannotOpen);
    if (opened != 1) {
        Error e;
        api.file_free(&file, &e);
        return Fail(texts::kCannotOpen);
    }
    Collection collection{file, &out};
    std::uint32_t code = 0;
    if (!RunGuarded(GuardedCollect, &collection, &code)) {
        // The records gathered before the fault stay; the library's
        // objects are left to it.
        ReportStructuredException("message_collection", code);
        return true;
    }
    // GuardedCollect's items are released when it returns, so none is left open when the file is
    // closed.
    CloseAndFreeLibpffFile(file);
    if (collection.noRoot) {
        out.clear();
        return Fail(texts::kNoRoot);
    }
    if (collection.stopped) LogEvent("collect", "the walk stopped early (out of memory) - the records so far are kept");
    return true;
}

}  // namespace tallowgate
