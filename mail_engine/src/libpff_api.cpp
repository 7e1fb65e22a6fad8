/*
 * Binds the libpff functions at run time into a table of pointers, of which the process keeps one
 * copy. LoadLibpff finds the library, looks up each slot's name and publishes the finished table
 * only when no required function is missing. Callers read it through GetLibpffApi and must test an
 * optional slot for null before they call it. The mutex orders loading and unloading against each
 * other, but readers of the table do not take it: loading has to be finished before they start,
 * and they have to be done before UnloadLibpff runs.
 */
#include "mail_engine/libpff_api.h"

#include "mail_engine/mail_utils.h"

#include "platform/strings.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <filesystem>
#include <mutex>

namespace tallowgate {

namespace {

// The slots are reached by byte offset, so the struct must hold nothing but pointers. This checks
// the size and not the order: the rows of kSlots must follow the order of the struct's members, or
// a function lands in the wrong pointer.
static_assert(sizeof(LibpffApi) == kLibpffSlotCount * sizeof(void*), "the table is one pointer per slot");

// Debian's build has no wide-path functions: slots 2 and 47 bind the
// UTF-8 ones, and the engine passes UTF-8 paths.
const LibpffSlotInfo kSlots[kLibpffSlotCount] = {
    {{"libpff_file_initialize", nullptr}, true},
    {{"libpff_file_free", nullptr}, true},
    {{"libpff_file_open", nullptr}, true},
    {{"libpff_file_close", nullptr}, true},
    {{"libpff_file_get_root_folder", nullptr}, true},
    {{"libpff_item_free", nullptr}, true},
    {{"libpff_item_get_type", nullptr}, true},
    {{"libpff_folder_get_utf8_name_size", nullptr}, true},
    {{"libpff_folder_get_utf8_name", nullptr}, true},
    {{"libpff_folder_get_number_of_sub_folders", nullptr}, true},
    {{"libpff_folder_get_sub_folder", nullptr}, true},
    {{"libpff_folder_get_number_of_sub_messages", nullptr}, true},
    {{"libpff_folder_get_sub_message", nullptr}, true},
    {{"libpff_message_get_number_of_attachments", nullptr}, false},
    {{"libpff_message_get_attachment", nullptr}, false},
    {{"libpff_attachment_get_data_size", nullptr}, false},
    {{"libpff_attachment_data_read_buffer", nullptr}, false},
    {{"libpff_message_get_entry_value_utf8_string_size", nullptr}, true},
    {{"libpff_message_get_entry_value_utf8_string", nullptr}, true},
    {{"libpff_message_get_html_body_size", nullptr}, true},
    {{"libpff_message_get_html_body", nullptr}, true},
    {{"libpff_message_get_plain_text_body_size", nullptr}, true},
    {{"libpff_message_get_plain_text_body", nullptr}, true},
    {{"libpff_item_get_entry_value_32bit", nullptr}, true},
    {{"libpff_item_get_entry_value_filetime", nullptr}, false},
    {{"libpff_file_recover_items", nullptr}, false},
    {{"libpff_file_get_number_of_recovered_items", nullptr}, false},
    {{"libpff_file_get_recovered_item_by_index", nullptr}, false},
    {{"libpff_file_get_number_of_orphan_items", nullptr}, false},
    {{"libpff_file_get_orphan_item_by_index", nullptr}, false},
    {{"libpff_item_get_identifier", nullptr}, false},
    {{"libpff_item_get_parent_identifier", nullptr}, false},
    {{"libpff_file_get_item_by_identifier", nullptr}, false},
    {{"libpff_file_is_corrupted", nullptr}, false},
    {{"libpff_file_get_number_of_zero_filled_blocks", nullptr}, false},
    {{"libpff_file_get_recovery_scan_progress", nullptr}, false},
    {{"libpff_file_signal_abort", nullptr}, false},
    {{"libpff_message_get_recipients", nullptr}, false},
    {{"libpff_item_get_number_of_record_sets", nullptr}, false},
    {{"libpff_item_get_entry_value_utf8_string_size", nullptr}, false},
    {{"libpff_item_get_entry_value_utf8_string", nullptr}, false},
    {{"libpff_item_get_entry_value_binary_data_size", nullptr}, false},
    {{"libpff_item_get_entry_value_binary_data", nullptr}, false},
    {{"libpff_attachment_get_type", nullptr}, false},
    {{"libpff_attachment_get_item", nullptr}, false},
    {{"libpff_error_free", nullptr}, true},
    {{"libpff_get_access_flags_read", nullptr}, true},
    {{"libpff_check_file_signature", nullptr}, false},
    {{"libpff_error_sprint", nullptr}, false},
    {{"libpff_item_get_number_of_sub_items", nullptr}, false},
    {{"libpff_item_get_sub_item", nullptr}, false},
};

std::mutex g_loadMutex;
// Null means that nothing is loaded; LoadLibpff and UnloadLibpff both go by it.
void* g_libpffModule = nullptr;
// All pointers are null before a load and after an unload.
LibpffApi g_libpffApi{};
std::wstring g_libpffPath;

// Copies the raw pointer bytes, which needs no cast to each member's function type. With 8-byte
// pointers slot 2 fills bytes 16 to 23. The slot is not range checked.
void SetSlot(LibpffApi& api, int slot, void* value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&api) + slot * sizeof(void*), &value, sizeof value);
}

// The names of a slot are tried in order and the first one the library exports wins. Null marks an
// unused place for a further name.
void* LookUp(void* module, const LibpffSlotInfo& info) {
    for (const char* name : info.names) {
        if (name == nullptr) continue;
        if (void* p = ::dlsym(module, name)) return p;
    }
    return nullptr;
}

// Asks the loader which file it really mapped, because a load by bare name does not tell the
// folder. The fallback is returned when the loader gives no name.
std::wstring ModulePath(void* module, const std::string& fallback) {
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        return platform::Utf8ToWide(map->l_name);
    }
    return platform::Utf8ToWide(fallback);
}

}  // namespace

const LibpffSlotInfo& GetLibpffSlotInfo(int slot) { return kSlots[slot]; }

// The counterpart of SetSlot, with the same offset rule; null means that the library lacks that
// optional function.
void* GetLibpffSlot(const LibpffApi& api, int slot) {
    void* value = nullptr;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&api) + slot * sizeof(void*), sizeof value);
    return value;
}

// Writes loadedPath only on success. A repeated call returns the stored path without another
// dlopen, so the single dlclose in UnloadLibpff matches the single open.
bool LoadLibpff(std::wstring& loadedPath, std::string& error) {
    error.clear();
    std::lock_guard lock(g_loadMutex);
    if (g_libpffModule != nullptr) {
        loadedPath = g_libpffPath;
        return true;
    }
    const std::string name = kLibpffFileName;
    // The program's folder, its "tools" folder, then the system's search by
    // name. No folder relative to the current directory is ever tried.
    std::string candidate;
    const std::wstring exeFolder = GetExeFolder();
    if (!exeFolder.empty()) {
        const std::filesystem::path folder(platform::WideToUtf8(exeFolder));
        for (const auto& p : {folder / name, folder / "tools" / name}) {
            std::error_code ec;
            // With the error code an unreadable folder counts as "not there" and does not throw.
            if (std::filesystem::is_regular_file(p, ec)) {
                candidate = p.string();
                break;
            }
        }
    }
    void* module = nullptr;
    if (!candidate.empty()) {
        // A copy that was found but does not load ends the search; the system's library is not
        // tried in its place. RTLD_NOW makes unresolved functions fail here and not at some later
        // call.
        module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            error = "LoadLibrary(" + name + ") failed.";
            return false;
        }
    } else {
        // A name without a slash makes dlopen use its own search path.
        module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            error = name + " not found.";
            return false;
        }
    }
    // Filled locally, so a failure halfway leaves the global table as it was.
    LibpffApi api{};
    for (int slot = 0; slot < kLibpffSlotCount; ++slot) {
        void* p = LookUp(module, kSlots[slot]);
        if (p == nullptr && kSlots[slot].required) {
            ::dlclose(module);
            error = name + " missing exports.";
            return false;
        }
        // Optional functions that were not found are stored as null.
        SetSlot(api, slot, p);
    }
    g_libpffPath = ModulePath(module, candidate.empty() ? name : candidate);
    g_libpffApi = api;
    g_libpffModule = module;
    loadedPath = g_libpffPath;
    return true;
}

const LibpffApi& GetLibpffApi() { return g_libpffApi; }

// Does no harm when nothing is loaded. The table is cleared because its pointers lead into the
// library just closed; LoadLibpff can then load again.
void UnloadLibpff() {
    std::lock_guard lock(g_loadMutex);
    if (g_libpffModule != nullptr) {
        ::dlclose(g_libpffModule);
        g_libpffModule = nullptr;
    }
    g_libpffApi = LibpffApi{};
    g_libpffPath.clear();
}

// The caller's pointer ends up null in every case, also when there is no library to free the error
// with.
void FreeLibpffError(LibpffError*& error) {
    if (error != nullptr && g_libpffApi.error_free != nullptr) g_libpffApi.error_free(&error);
    error = nullptr;
}

}  // namespace tallowgate
