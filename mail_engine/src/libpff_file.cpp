/*
 * Opens a libpff file inside the fault guard, and takes one down again by closing it before it is
 * freed.
 */
#include "mail_engine/guard.h"
#include "mail_engine/libpff_owners.h"

namespace tallowgate {

int OpenLibpffFileGuarded(LibpffFile* file, const std::string& utf8Path, const char* step, bool& faulted) {
    // The guarded function captures nothing, so its arguments and result travel through this
    // struct.
    struct Open {
        LibpffFile* file;
        const char* path;
        int result;
    } open{file, utf8Path.c_str(), -1};
    std::uint32_t code = 0;
    faulted = !RunGuarded(
        [](void* c) {
            auto* o = static_cast<Open*>(c);
            const LibpffApi& api = GetLibpffApi();
            LibpffError* error = nullptr;
            o->result = api.file_open(o->file, o->path, api.get_access_flags_read(), &error);
            FreeLibpffError(error);
        },
        &open, &code);
    if (faulted) ReportStructuredException(step, code);
    // After a fault the stored result is ignored.
    return faulted ? -1 : open.result;
}

void CloseAndFreeLibpffFile(LibpffFile*& file) {
    const LibpffApi& api = GetLibpffApi();
    // If either function is missing, the caller's handle stays as it is.
    if (file == nullptr || api.file_close == nullptr || api.file_free == nullptr) return;
    {
        LibpffErrorScope e;
        api.file_close(file, &e);
    }
    LibpffErrorScope e;
    api.file_free(&file, &e);
    file = nullptr;
}

}  // namespace tallowgate
