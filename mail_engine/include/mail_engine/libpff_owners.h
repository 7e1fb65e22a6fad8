#pragma once
// Scope owners for the archive library's error objects and items, for code
// that calls the library through its binding table: an error is freed at
// the end of its scope, an item handed back to the library.

#include "mail_engine/libpff_api.h"

#include <string>

namespace tallowgate {

/// The error object of one library call or group of calls, freed at scope end.
struct LibpffErrorScope {
    LibpffError* error = nullptr;
    LibpffErrorScope() = default;
    LibpffErrorScope(const LibpffErrorScope&) = delete;
    LibpffErrorScope& operator=(const LibpffErrorScope&) = delete;
    ~LibpffErrorScope() { FreeLibpffError(error); }
    LibpffError** operator&() { return &error; }
    void Free() { FreeLibpffError(error); }
};

/// Hands a library item back to the library and clears the pointer.
inline void ReleaseLibpffItem(LibpffItem*& item) {
    const LibpffApi& api = GetLibpffApi();
    if (item != nullptr && api.item_free != nullptr) {
        LibpffErrorScope e;
        api.item_free(&item, &e);
    }
    item = nullptr;
}

/// Owns one library item for a scope.
struct LibpffItemRef {
    LibpffItem* item = nullptr;
    LibpffItemRef() = default;
    explicit LibpffItemRef(LibpffItem* i) : item(i) {}
    LibpffItemRef(const LibpffItemRef&) = delete;
    LibpffItemRef& operator=(const LibpffItemRef&) = delete;
    ~LibpffItemRef() { ReleaseLibpffItem(item); }
};

/// Opens `file` for reading at the UTF-8 path inside the fault guard: the
/// library's result, or -1 after a fault, which sets `faulted` and is
/// reported under `step` (nothing more may then be handed to the library).
int OpenLibpffFileGuarded(LibpffFile* file, const std::string& utf8Path, const char* step, bool& faulted);

/// Closes and frees an opened file object; the pointer is cleared.
void CloseAndFreeLibpffFile(LibpffFile*& file);

}  // namespace tallowgate
