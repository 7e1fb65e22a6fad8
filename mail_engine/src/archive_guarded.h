#pragma once
// The archive's guarded library steps (used by its source files only).

#include "archive_internal.h"
#include "mail_engine/archive.h"

namespace tallowgate {

template <typename Work>
bool PstArchive::Guarded(const char* step, Work&& work) {
    std::uint32_t code = 0;
    if (detail::RunGuardedStep(work, code)) return true;
    NoteFault(step, code);
    return false;
}

}  // namespace tallowgate
