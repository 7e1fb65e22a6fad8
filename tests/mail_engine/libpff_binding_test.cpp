// The real archive library of the system (Debian's libpff1).
#include "mail_engine/libpff_api.h"

#include "mail_engine/mail_utils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

using namespace tallowgate;

namespace {

// Asks nm for the functions the library file really exports, as a check independent of the loader.
// The set is empty if the pipe cannot be opened or nm prints nothing usable.
std::set<std::string> ExportedFunctions(const std::string& library) {
    std::set<std::string> out;
    const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
        char type = 0;
        char name[400] = {};
        unsigned long long address = 0;
        // A usable line has an address, a type letter and a name. T marks a function in the code
        // section and W a weak symbol; other types, such as data, are left out. The width 399
        // leaves room for the closing zero in name.
        if (std::sscanf(line.data(), "%llx %c %399s", &address, &type, name) == 3 && (type == 'T' || type == 'W')) {
            out.insert(name);
        }
    }
    ::pclose(pipe);
    return out;
}

}  // namespace

TEST(RealLibraryBinding, BindsEverySlotTheLibraryExports) {
    std::wstring path;
    // The old text shows that a successful load clears the error.
    std::string error = "stale";
    ASSERT_TRUE(LoadLibpff(path, error)) << error;
    EXPECT_EQ(error, "");
    const std::string library = WideToUtf8(path);
    EXPECT_NE(library.find("libpff.so.1"), std::string::npos) << library;
    const std::set<std::string> exported = ExportedFunctions(library);
    // Without this stop, a missing nm would make every slot look absent and the comparisons below
    // would fail for the wrong reason.
    ASSERT_GT(exported.size(), 200u) << "nm -D found nothing in " << library;

    const LibpffApi& api = GetLibpffApi();
    std::set<int> unbound;
    for (int slot = 0; slot < kLibpffSlotCount; ++slot) {
        const LibpffSlotInfo& info = GetLibpffSlotInfo(slot);
        // Only the first name of a slot is looked up, and the slot must be bound exactly when the
        // library exports that name.
        const bool present = exported.count(info.names[0]) > 0;
        EXPECT_EQ(GetLibpffSlot(api, slot) != nullptr, present) << info.names[0];
        if (info.required) {
            EXPECT_TRUE(present) << info.names[0];
        }
        if (!present) unbound.insert(slot);
    }
    // Debian's build lacks the parent identifier, the zero-filled count and
    // the scan progress: re-parenting, flag 0x10 and scan progress are off.
    EXPECT_EQ(unbound, (std::set<int>{31, 34, 35}));
    EXPECT_TRUE(api.HasAttachments());
    EXPECT_TRUE(api.HasRecipients());
    EXPECT_NE(api.check_file_signature, nullptr);

    // Loading again while the library is loaded succeeds and reports the same path.
    std::wstring again;
    EXPECT_TRUE(LoadLibpff(again, error));
    EXPECT_EQ(again, path);
    EXPECT_EQ(error, "");
}

TEST(RealLibraryBinding, UnloadEmptiesTheTableAndLoadWorksAgain) {
    std::wstring path;
    std::string error;
    ASSERT_TRUE(LoadLibpff(path, error));
    // Unloading sets every slot to null, so nothing may be called through the table until the next
    // load has filled it.
    UnloadLibpff();
    for (int slot = 0; slot < kLibpffSlotCount; ++slot) EXPECT_EQ(GetLibpffSlot(GetLibpffApi(), slot), nullptr);
    ASSERT_TRUE(LoadLibpff(path, error));
    EXPECT_NE(GetLibpffApi().file_open, nullptr);
}
