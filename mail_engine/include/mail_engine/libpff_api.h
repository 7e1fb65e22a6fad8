#pragma once
// The archive library, loaded at run time: 51 functions bound by name into
// one process-wide table. Required functions must all be present; a
// missing optional one stays null and switches its feature off.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tallowgate {

// Opaque library objects.
struct LibpffFile;
struct LibpffItem;
struct LibpffError;

/// The library's file name (the program folder and its "tools" folder are
/// searched first, then the system's library search).
inline constexpr const char* kLibpffFileName = "libpff.so.1";

/// Every function returns 1 on success, 0 when the value does not exist and
/// -1 on error unless noted; the last argument receives an error object
/// that the caller frees with error_free.
struct LibpffApi {
    using Err = LibpffError**;
    // Required: 0-12.
    int (*file_initialize)(LibpffFile** file, Err error);
    int (*file_free)(LibpffFile** file, Err error);
    int (*file_open)(LibpffFile* file, const char* utf8Path, int accessFlags, Err error);
    int (*file_close)(LibpffFile* file, Err error);
    int (*file_get_root_folder)(LibpffFile* file, LibpffItem** root, Err error);
    int (*item_free)(LibpffItem** item, Err error);
    int (*item_get_type)(LibpffItem* item, std::uint8_t* type, Err error);
    int (*folder_get_utf8_name_size)(LibpffItem* folder, std::size_t* size, Err error);
    int (*folder_get_utf8_name)(LibpffItem* folder, std::uint8_t* name, std::size_t size, Err error);
    int (*folder_get_number_of_sub_folders)(LibpffItem* folder, int* count, Err error);
    int (*folder_get_sub_folder)(LibpffItem* folder, int index, LibpffItem** sub, Err error);
    int (*folder_get_number_of_sub_messages)(LibpffItem* folder, int* count, Err error);
    int (*folder_get_sub_message)(LibpffItem* folder, int index, LibpffItem** sub, Err error);
    // Optional: 13-16 (attachments).
    int (*message_get_number_of_attachments)(LibpffItem* message, int* count, Err error);
    int (*message_get_attachment)(LibpffItem* message, int index, LibpffItem** attachment, Err error);
    int (*attachment_get_data_size)(LibpffItem* attachment, std::uint64_t* size, Err error);
    /// Returns the count read; 0 or less when nothing more can be read.
    ssize_t (*attachment_data_read_buffer)(LibpffItem* attachment, std::uint8_t* buffer, std::size_t size, Err error);
    // Required: 17-23.
    int (*message_get_entry_value_utf8_string_size)(LibpffItem* message, std::uint32_t type, std::size_t* size,
                                                    Err error);
    int (*message_get_entry_value_utf8_string)(LibpffItem* message, std::uint32_t type, std::uint8_t* value,
                                               std::size_t size, Err error);
    int (*message_get_html_body_size)(LibpffItem* message, std::size_t* size, Err error);
    int (*message_get_html_body)(LibpffItem* message, std::uint8_t* body, std::size_t size, Err error);
    int (*message_get_plain_text_body_size)(LibpffItem* message, std::size_t* size, Err error);
    int (*message_get_plain_text_body)(LibpffItem* message, std::uint8_t* body, std::size_t size, Err error);
    int (*item_get_entry_value_32bit)(LibpffItem* item, int set, std::uint32_t type, std::uint32_t* value,
                                      std::uint8_t flags, Err error);
    // Optional: 24-44.
    int (*item_get_entry_value_filetime)(LibpffItem* item, int set, std::uint32_t type, std::uint64_t* value,
                                         std::uint8_t flags, Err error);
    int (*file_recover_items)(LibpffFile* file, std::uint8_t flags, Err error);
    int (*file_get_number_of_recovered_items)(LibpffFile* file, int* count, Err error);
    int (*file_get_recovered_item_by_index)(LibpffFile* file, int index, LibpffItem** item, Err error);
    int (*file_get_number_of_orphan_items)(LibpffFile* file, int* count, Err error);
    int (*file_get_orphan_item_by_index)(LibpffFile* file, int index, LibpffItem** item, Err error);
    int (*item_get_identifier)(LibpffItem* item, std::uint32_t* id, Err error);
    int (*item_get_parent_identifier)(LibpffItem* item, std::uint32_t* id, Err error);
    int (*file_get_item_by_identifier)(LibpffFile* file, std::uint32_t id, LibpffItem** item, Err error);
    int (*file_is_corrupted)(LibpffFile* file, Err error);
    int (*file_get_number_of_zero_filled_blocks)(LibpffFile* file, std::uint32_t* count, Err error);
    int (*file_get_recovery_scan_progress)(LibpffFile* file, std::uint64_t* done, std::uint64_t* total, Err error);
    int (*file_signal_abort)(LibpffFile* file, Err error);
    int (*message_get_recipients)(LibpffItem* message, LibpffItem** recipients, Err error);
    int (*item_get_number_of_record_sets)(LibpffItem* item, int* count, Err error);
    int (*item_get_entry_value_utf8_string_size)(LibpffItem* item, int set, std::uint32_t type, std::size_t* size,
                                                 std::uint8_t flags, Err error);
    int (*item_get_entry_value_utf8_string)(LibpffItem* item, int set, std::uint32_t type, std::uint8_t* value,
                                            std::size_t size, std::uint8_t flags, Err error);
    int (*item_get_entry_value_binary_data_size)(LibpffItem* item, int set, std::uint32_t type, std::size_t* size,
                                                 std::uint8_t flags, Err error);
    int (*item_get_entry_value_binary_data)(LibpffItem* item, int set, std::uint32_t type, std::uint8_t* value,
                                            std::size_t size, std::uint8_t flags, Err error);
    int (*attachment_get_type)(LibpffItem* attachment, int* type, Err error);
    int (*attachment_get_item)(LibpffItem* attachment, LibpffItem** item, Err error);
    // Required: 45-46.
    void (*error_free)(Err error);
    int (*get_access_flags_read)();
    // Optional: 47-48.
    /// UTF-8 path: 1 when the file has a PST/OST signature, 0 when not.
    int (*check_file_signature)(const char* utf8Path, Err error);
    /// Returns the text's length, 0 or less on failure.
    int (*error_sprint)(LibpffError* error, char* text, std::size_t size);
    // Optional: 49-50. The item tree below an item (folders, messages and
    // other items in one list): what still reaches the contents of a folder
    // whose sub-folder or contents table is damaged.
    int (*item_get_number_of_sub_items)(LibpffItem* item, int* count, Err error);
    int (*item_get_sub_item)(LibpffItem* item, int index, LibpffItem** sub, Err error);

    bool HasAttachments() const {
        return message_get_number_of_attachments && message_get_attachment && attachment_get_data_size &&
               attachment_data_read_buffer;
    }
    bool HasRecipients() const {
        return message_get_recipients && item_get_number_of_record_sets && item_get_entry_value_utf8_string_size &&
               item_get_entry_value_utf8_string;
    }
    bool HasSubItems() const { return item_get_number_of_sub_items && item_get_sub_item; }
};

inline constexpr int kLibpffSlotCount = 51;

/// The exported name bound into a slot (the first name found wins), and
/// whether the slot is required.
struct LibpffSlotInfo {
    const char* names[2];
    bool required;
};
/// Slot descriptions in table order.
const LibpffSlotInfo& GetLibpffSlotInfo(int slot);
/// The value of one slot of a table (null when unbound).
void* GetLibpffSlot(const LibpffApi& api, int slot);

/// Loads and binds the library once. `error` is emptied and holds an
/// English text on failure; `loadedPath` receives the library's full path.
bool LoadLibpff(std::wstring& loadedPath, std::string& error);
/// The process-wide table (all slots null before a successful load).
const LibpffApi& GetLibpffApi();
/// Releases the library and empties the table and the path.
void UnloadLibpff();

/// Frees a library error object (when the library is loaded) and clears it.
void FreeLibpffError(LibpffError*& error);

}  // namespace tallowgate
