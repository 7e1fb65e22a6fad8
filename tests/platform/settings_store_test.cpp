#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"

using platform::RegType;
using platform::RegValue;
using platform::SettingsStore;

namespace {
const std::wstring kKey = platform::kSettingsKey;
}

TEST(SettingsStore, TypedValuesRoundTripThroughTheFile) {
    vt_test::TempDir tmp;
    SettingsStore store(tmp / "s" / "Harrowmere.reg");
    EXPECT_FALSE(store.KeyExists(kKey));
    const std::uint8_t bin[] = {0, 1, 0xFE, 0xFF};
    std::wstring odd = L"quote\" back\\slash \u00e9 \u4e2d";
    ASSERT_TRUE(store.SetValues(kKey, {{L"text", RegValue::FromString(odd)},
                                       {L"num", RegValue::FromDword(0xDEADBEEF)},
                                       {L"big", RegValue::FromQword(0x0102030405060708ULL)},
                                       {L"bin", RegValue::FromBinary(bin, sizeof bin)},
                                       {L"multi", RegValue::FromString(L"line1\nline2")}}));
    EXPECT_TRUE(store.KeyExists(kKey));

    SettingsStore again(store.File());
    EXPECT_EQ(again.QueryValue(kKey, L"TEXT"), RegValue::FromString(odd));  // names ignore case
    EXPECT_EQ(again.QueryValue(kKey, L"num"), RegValue::FromDword(0xDEADBEEF));
    EXPECT_EQ(again.QueryValue(kKey, L"big"), RegValue::FromQword(0x0102030405060708ULL));
    EXPECT_EQ(again.QueryValue(kKey, L"bin"), RegValue::FromBinary(bin, sizeof bin));
    EXPECT_EQ(again.QueryValue(kKey, L"multi"), RegValue::FromString(L"line1\nline2"));
    EXPECT_FALSE(again.QueryValue(kKey, L"missing"));
    EXPECT_FALSE(again.QueryValue(L"Software\\other", L"num"));

    const std::string text = vt_test::ReadFile(store.File());
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]"), std::string::npos);
    EXPECT_NE(text.find("\"num\"=dword:deadbeef"), std::string::npos);
    EXPECT_NE(text.find("\"bin\"=hex:00,01,fe,ff"), std::string::npos);
    EXPECT_NE(text.find("\"big\"=hex(b):08,07,06,05,04,03,02,01"), std::string::npos);
}

TEST(SettingsStore, DamagedLinesAreSkippedAndTheRestIsKept) {
    vt_test::TempDir tmp;
    const auto file = tmp / "Harrowmere.reg";
    vt_test::WriteFile(file,
                       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                       "\"orphan\"=dword:00000001\r\n"
                       "[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]\r\n"
                       "\"good\"=dword:00000002\r\n"
                       "\"bad1\"=dword:zz\r\n"
                       "\"bad2\"=hex:0g,00\r\n"
                       "\"bad3\"=\"unterminated\r\n"
                       "garbage \x01\x02 line\r\n"
                       "\"wrapped\"=hex:01,02,\\\r\n  03\r\n"
                       "\"last\"=\"ok\"\r\n"
                       "\"trunc\"=hex:0");
    SettingsStore store(file);
    EXPECT_EQ(store.QueryValue(kKey, L"good"), RegValue::FromDword(2));
    EXPECT_EQ(store.QueryValue(kKey, L"last"), RegValue::FromString(L"ok"));
    const std::uint8_t wrapped[] = {1, 2, 3};
    EXPECT_EQ(store.QueryValue(kKey, L"wrapped"), RegValue::FromBinary(wrapped, 3));
    for (const wchar_t* n : {L"orphan", L"bad1", L"bad2", L"bad3", L"trunc"}) EXPECT_FALSE(store.QueryValue(kKey, n)) << n;
}

TEST(SettingsStore, DeleteValueAndKey) {
    vt_test::TempDir tmp;
    SettingsStore store(tmp / "Harrowmere.reg");
    ASSERT_TRUE(store.SetValue(kKey, L"a", RegValue::FromDword(1)));
    ASSERT_TRUE(store.SetValue(L"Software\\quillmarsh\\Harrowmere\\PaintManager", L"b", RegValue::FromDword(2)));
    EXPECT_TRUE(store.DeleteValue(kKey, L"a"));
    EXPECT_FALSE(store.QueryValue(kKey, L"a"));
    EXPECT_TRUE(store.DeleteKey(kKey));
    EXPECT_FALSE(store.KeyExists(kKey));
    EXPECT_TRUE(store.QueryValue(L"Software\\quillmarsh\\Harrowmere\\PaintManager", L"b"));
}

TEST(SettingsStore, ConcurrentWritersLoseNoValue) {
    vt_test::TempDir tmp;
    SettingsStore store(tmp / "Harrowmere.reg");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 50; ++i)
                store.SetValue(kKey, L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i), RegValue::FromDword(i));
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(store.QueryValue(kKey, L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i)),
                      RegValue::FromDword(static_cast<std::uint32_t>(i)));
}

TEST(SettingsStore, UnwritableFolderReportsFailure) {
    SettingsStore store("/proc/vellumtide-cannot/Harrowmere.reg");
    EXPECT_FALSE(store.SetValue(kKey, L"a", RegValue::FromDword(1)));
    EXPECT_FALSE(store.CreateKey(kKey));
}
