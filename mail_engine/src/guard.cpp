#include "mail_engine/guard.h"

#include "mail_engine/engine_log.h"

#include "platform/fault_dispatch.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace tallowgate {

namespace {

std::atomic<std::int32_t> g_structuredFaultCount{0};

std::mutex& ReportedKeysMutex() {
    static std::mutex m;
    return m;
}

std::set<std::string>& ReportedKeys() {
    static std::set<std::string> keys;
    return keys;
}

bool GuardFilter(std::uint32_t code) { return IsGuardedExceptionCode(code); }

}  // namespace

bool IsGuardedExceptionCode(std::uint32_t code) {
    namespace fc = platform::fault_code;
    switch (code) {
        case fc::kDatatypeMisalignment:
        case fc::kAccessViolation:
        case fc::kInPageError:
        case fc::kIllegalInstruction:
        case fc::kArrayBoundsExceeded:
        case fc::kFltDivideByZero:
        case fc::kIntDivideByZero:
        case fc::kPrivInstruction:
            return true;
        default:
            return false;
    }
}

bool RunGuarded(void (*callback)(void*), void* context, std::uint32_t* code) {
    platform::EnsureAltSignalStack();
    return platform::RunWithFaultGuard(callback, context, code, GuardFilter);
}

void ReportStructuredException(const char* step, std::uint32_t code) {
    g_structuredFaultCount.fetch_add(1);
    const char* name = step != nullptr ? step : "?";
    char key[128];
    std::snprintf(key, sizeof key, "%s/%08lx", name, static_cast<unsigned long>(code));
    bool fresh = false;
    {
        std::lock_guard lock(ReportedKeysMutex());
        fresh = ReportedKeys().insert(key).second;
    }
    if (fresh) {
        char text[192];
        std::snprintf(text, sizeof text, "survived a structural exception 0x%08lx in %s - the damaged item was skipped",
                      static_cast<unsigned long>(code), name);
        LogEvent("seh", text);
    }
}

int GetStructuredFaultCount() { return g_structuredFaultCount.load(); }

}  // namespace tallowgate
