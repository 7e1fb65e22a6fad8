/*
 * Checks which defaults the converter's settings record starts with, what it writes to the
 * per-user store and how it reads stored values back. Each test begins with an Isolated object,
 * which points XDG_CONFIG_HOME at a fresh folder, so that Load and Save work on an empty store.
 * Results are checked on both sides: in the record's fields and, through Dword, as bytes in the
 * store. The round trip keeps the export options and Locale, while the canvas width returns to its
 * default.
 */
#include "pictures/converter_settings.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <thread>

#include "platform/settings_store.h"
#include "test_support.h"

namespace {

using platform::RegValue;
using platform::SettingsStore;

// dir has to come before config, which is built from its path; in reverse order, the variable is
// restored before the folder is removed. Create it before any Load or Save.
struct Isolated {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
    SettingsStore Store() const { return SettingsStore::ForCurrentUser(); }
};

// Joins four bytes with the lowest first, so 05 00 00 00 gives 5. A missing value or one of
// another size gives 0xFFFFFFFF, which no test expects. The last byte is cast because shifting it
// by 24 as a signed int could reach the sign bit.
std::uint32_t Dword(const SettingsStore& s, const wchar_t* name) {
    auto v = s.QueryValue(platform::kSettingsKey, name);
    EXPECT_TRUE(v.has_value()) << "missing value";
    if (!v || v->data.size() != 4) return 0xFFFFFFFF;
    return v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) | (static_cast<std::uint32_t>(v->data[3]) << 24);
}

TEST(ConverterSettings, DefaultsOfAFirstRun) {
    Isolated env;
    CConverterSettings s;
    s.Load();
    EXPECT_EQ(s.canvasWidth, 1280);
    EXPECT_EQ(s.canvasHeight, 1024);
    EXPECT_EQ(s.canvasColor, 0u);
    EXPECT_EQ(s.interpolation, 5);
    EXPECT_EQ(s.jpegQuality, 90);
    EXPECT_EQ(s.xDpi, 100);
    EXPECT_EQ(s.yDpi, 100);
    EXPECT_EQ(s.tifCompression, 1);
    EXPECT_EQ(s.pst_format, 0);
    EXPECT_EQ(s.pst_export_mode, 0);
    EXPECT_EQ(s.pst_include_images, 1);
    EXPECT_EQ(s.mail_page_break, 0);
    EXPECT_EQ(s.pst_merge_single, 1);
    EXPECT_EQ(s.pst_max_renderers, 8);
    EXPECT_EQ(s.textLayer.font.lfHeight, -19);
    EXPECT_EQ(s.textLayer.font.lfWeight, 400);
    EXPECT_EQ(s.textLayer.font.lfPitchAndFamily, 0x22);
    EXPECT_STREQ(s.textLayer.font.lfFaceName, L"Arial");
    EXPECT_EQ(s.textLayer.pointSize, 14);
    EXPECT_EQ(s.textLayer.opacity, 70);
    EXPECT_EQ(s.textLayer.backColor, 0xFFFFFFu);
    EXPECT_EQ(s.textLayer.position, 4);
    EXPECT_EQ(s.imageLayer.opacity, 20);
    EXPECT_EQ(s.imageLayer.position, 6);
    EXPECT_EQ(s.imageLayer.font.lfHeight, 0);
    EXPECT_STREQ(s.imageLayer.font.lfFaceName, L"");
}

TEST(ConverterSettings, SaveThenLoadRoundTrip) {
    Isolated env;
    CConverterSettings s;
    s.pst_format = 2;
    s.pst_export_mode = 1;
    s.pst_include_images = 0;
    // A flag is saved as 0 or 1, so this 5 is stored and read back as 1, whereas pst_format keeps
    // its number.
    s.mail_page_break = 5;
    s.pst_merge_single = 0;
    s.pst_max_renderers = 3;
    s.canvasWidth = 77;  // lives for the run only
    std::wcscpy(s.Locale, L"Deutsch");
    EXPECT_EQ(s.Save(), 0);

    const SettingsStore store = env.Store();
    EXPECT_EQ(Dword(store, L"pst_format"), 2u);
    EXPECT_EQ(Dword(store, L"pst_export_mode"), 1u);
    EXPECT_EQ(Dword(store, L"pst_include_images"), 0u);
    EXPECT_EQ(Dword(store, L"mail_page_break"), 1u);
    EXPECT_EQ(Dword(store, L"pst_merge_single"), 0u);
    EXPECT_EQ(Dword(store, L"pst_max_renderers"), 3u);
    auto path = store.QueryValue(platform::kSettingsKey, L"path");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->type, platform::RegType::String);
    // The width of 77 set above must not reach the store, which is why the reloaded record shows
    // 1280.
    EXPECT_FALSE(store.QueryValue(platform::kSettingsKey, L"canvas.width").has_value());

    CConverterSettings back;
    back.Load();
    EXPECT_EQ(back.pst_format, 2);
    EXPECT_EQ(back.pst_export_mode, 1);
    EXPECT_EQ(back.pst_include_images, 0);
    EXPECT_EQ(back.mail_page_break, 1);
    EXPECT_EQ(back.pst_merge_single, 0);
    EXPECT_EQ(back.pst_max_renderers, 3);
    EXPECT_EQ(back.canvasWidth, 1280);
    EXPECT_STREQ(back.Locale, L"Deutsch");
}

TEST(ConverterSettings, StoredValuesAreTakenAsTheRulesSay) {
    Isolated env;
    SettingsStore store = env.Store();
    ASSERT_TRUE(store.SetValues(platform::kSettingsKey,
                                {{L"pst_format", RegValue::FromDword(5)},
                                 {L"pst_include_images", RegValue::FromDword(7)},
                                 {L"pst_merge_single", RegValue::FromString(L"")},  // two bytes: 0
                                 {L"pst_export_mode", RegValue::FromQword(1)},       // too long: ignored
                                 {L"mail_page_break", RegValue::FromBinary("\x02", 1)},
                                 {L"pst_max_renderers", RegValue::FromDword(0)}}));  // no limit: kept
    CConverterSettings s;
    s.Load();
    // The format number is taken as stored, without a limit at the values used elsewhere here.
    EXPECT_EQ(s.pst_format, 5);
    // Any nonzero flag becomes 1: the 7 here, and below it the single byte 2 for mail_page_break,
    // since a value shorter than four bytes is accepted.
    EXPECT_EQ(s.pst_include_images, 1);
    EXPECT_EQ(s.pst_merge_single, 0);
    // A QWORD has eight bytes and is ignored, so the default of 0 stands although the stored
    // number is 1.
    EXPECT_EQ(s.pst_export_mode, 0);
    EXPECT_EQ(s.mail_page_break, 1);
    EXPECT_EQ(s.pst_max_renderers, 8);
    s.Save();
    // Saving writes the cleaned value, so the 7 in the store is now 1.
    EXPECT_EQ(Dword(env.Store(), L"pst_include_images"), 1u);
    EXPECT_EQ(Dword(env.Store(), L"pst_format"), 5u);
}

TEST(ConverterSettings, CopyIsWholeAndSavesFromTwoThreadsKeepTheFileWhole) {
    Isolated env;
    CConverterSettings a;
    a.rotation = 90;
    std::wcscpy(a.textLayer.text, L"mark");
    CConverterSettings copy = a;
    // Changing the original after the copy shows that the text array belongs to each record and is
    // not shared.
    a.rotation = 0;
    a.textLayer.text[0] = 0;
    a = copy;
    EXPECT_EQ(a.rotation, 90);
    EXPECT_STREQ(a.textLayer.text, L"mark");

    a.pst_format = 1;
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) a.Save();
    });
    // Both threads save the same unchanged record, so whichever write lands last, the file must
    // hold pst_format 1. A damaged file would load as the default 0.
    for (int i = 0; i < 20; ++i) a.Save();
    other.join();
    CConverterSettings back;
    back.Load();
    EXPECT_EQ(back.pst_format, 1);
}

TEST(ConverterSettings, GlobalRecordIsOneObject) {
    Isolated env;
    g_settings.pst_format = 2;
    EXPECT_EQ(&g_settings, &converter_settings_detail::Instance());
    EXPECT_EQ(converter_settings_detail::Instance().pst_format, 2);
}

}  // namespace
