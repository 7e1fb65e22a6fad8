#include "mail_export/message_collection.h"

#include "mail_engine/archive.h"
#include "mail_engine/records.h"
#include "platform/strings.h"

#include <cstdio>
#include <ctime>

namespace tallowgate {

namespace {

void FreeItem(LibpffItem*& item) {
    const LibpffApi& api = GetLibpffApi();
    if (item != nullptr && api.item_free != nullptr) {
        LibpffError* e = nullptr;
        api.item_free(&item, &e);
        FreeLibpffError(e);
    }
    item = nullptr;
}

bool ItemIsMail(LibpffItem* item) {
    std::uint8_t type = 0;
    LibpffError* e = nullptr;
    const bool ok = GetLibpffApi().item_get_type(item, &type, &e) == 1;
    FreeLibpffError(e);
    return ok && IsMailItemType(type);
}

int CountOf(int (*get)(LibpffItem*, int*, LibpffError**), LibpffItem* folder) {
    int count = 0;
    LibpffError* e = nullptr;
    if (get == nullptr || get(folder, &count, &e) != 1) count = 0;
    FreeLibpffError(e);
    return count;
}

LibpffItem* ChildAt(int (*get)(LibpffItem*, int, LibpffItem**, LibpffError**), LibpffItem* folder, int index) {
    LibpffItem* child = nullptr;
    LibpffError* e = nullptr;
    if (get == nullptr || get(folder, index, &child, &e) != 1) child = nullptr;
    FreeLibpffError(e);
    return child;
}

bool HasMailAt(LibpffItem* folder, int depth) {
    if (folder == nullptr || depth > kMaxFolderDepth) return false;
    const LibpffApi& api = GetLibpffApi();
    const int messages = CountOf(api.folder_get_number_of_sub_messages, folder);
    for (int i = 0; i < messages; ++i) {
        LibpffItem* item = ChildAt(api.folder_get_sub_message, folder, i);
        if (item == nullptr) continue;
        const bool mail = ItemIsMail(item);
        FreeItem(item);
        if (mail) return true;
    }
    const int folders = CountOf(api.folder_get_number_of_sub_folders, folder);
    for (int i = 0; i < folders; ++i) {
        LibpffItem* sub = ChildAt(api.folder_get_sub_folder, folder, i);
        const bool mail = HasMailAt(sub, depth + 1);
        FreeItem(sub);
        if (mail) return true;
    }
    return false;
}

}  // namespace

LibpffItem* FindMailRoot(LibpffItem* root, LibpffItem*& extra) {
    extra = nullptr;
    const LibpffApi& api = GetLibpffApi();
    if (root == nullptr || CountOf(api.folder_get_number_of_sub_messages, root) > 0) return root;
    LibpffItem* kept = nullptr;
    int withMail = 0;
    const int folders = CountOf(api.folder_get_number_of_sub_folders, root);
    for (int i = 0; i < folders; ++i) {
        LibpffItem* sub = ChildAt(api.folder_get_sub_folder, root, i);
        if (sub != nullptr && HasMailAt(sub, 1)) {
            ++withMail;
            if (kept == nullptr) {
                kept = sub;
                continue;
            }
        }
        FreeItem(sub);
    }
    if (withMail == 1) {
        extra = kept;
        return kept;
    }
    FreeItem(kept);
    return root;
}

bool FolderHasMail(LibpffItem* folder) { return HasMailAt(folder, 0); }

std::wstring ChildFolderPath(const std::wstring& parent, LibpffItem* folder) {
    const LibpffApi& api = GetLibpffApi();
    std::string utf8;
    std::size_t size = 0;
    LibpffError* e = nullptr;
    if (folder != nullptr && api.folder_get_utf8_name_size(folder, &size, &e) == 1 && size > 0 && size < (1u << 20)) {
        std::string buffer(size, '\0');
        FreeLibpffError(e);
        if (api.folder_get_utf8_name(folder, reinterpret_cast<std::uint8_t*>(buffer.data()), size, &e) == 1) {
            while (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
            utf8 = buffer;
        }
    }
    FreeLibpffError(e);
    const std::wstring name = utf8.empty() ? std::wstring(L"Folder") : platform::Utf8ToWide(utf8);
    return parent.empty() ? name : parent + L"\\" + name;
}

std::string FormatIsoDate(std::uint64_t filetime) {
    // FILETIME values from 2^63 on have no calendar date.
    if (filetime == 0 || filetime >= 0x8000000000000000ull) return std::string();
    constexpr std::int64_t kUnixEpochInFileTimeSeconds = 11644473600;
    const auto seconds = static_cast<std::time_t>(static_cast<std::int64_t>(filetime / 10000000ull) - kUnixEpochInFileTimeSeconds);
    std::tm tm{};
    if (::gmtime_r(&seconds, &tm) == nullptr || tm.tm_year + 1900 > 30827) return std::string();
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace tallowgate
