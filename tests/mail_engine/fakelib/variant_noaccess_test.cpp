// A library build without a required function.
#include "mail_engine/libpff_api.h"

#include <gtest/gtest.h>

using namespace tallowgate;

TEST(FakeLibraryWithoutRequiredExport, IsRefusedAndLeftUnloaded) {
    std::wstring path = L"untouched";
    std::string error;
    EXPECT_FALSE(LoadLibpff(path, error));
    EXPECT_EQ(error, "libpff.so.1 missing exports.");
    EXPECT_EQ(path, L"untouched");
    for (int slot = 0; slot < kLibpffSlotCount; ++slot) EXPECT_EQ(GetLibpffSlot(GetLibpffApi(), slot), nullptr);
    // A second call searches again and fails the same way.
    EXPECT_FALSE(LoadLibpff(path, error));
    EXPECT_EQ(error, "libpff.so.1 missing exports.");
}
