/*
 * Checks that dialog values survive a save and a load, and that unusable stored values leave the
 * defaults alone. The values live in two places: a DialogValues that each test owns, and the
 * global g_settings, which outlives a test and keeps what the last one put there. Each test builds
 * an Isolated first, so that the store it reads and writes starts out empty.
 */
#include "ui/dialog_settings.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "test_support.h"

namespace {

using platform::RegValue;
using platform::SettingsStore;
using vt_ui::DialogValues;

const std::wstring kOverwrite = L"Overwrite original files";

// The order of the members matters: config takes its path from dir, and on destruction the
// variable is restored before the folder goes.
struct Isolated {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
};

TEST(DialogSettings, FirstStartKeepsDefaultsAndCreatesTheKey) {
    Isolated env;
    DialogValues v;
    vt_ui::LoadDialogSettings(v, kOverwrite);
    EXPECT_EQ(v.width, 1280);
    EXPECT_EQ(v.height, 1024);
    EXPECT_TRUE(v.lastDir.empty());
    EXPECT_TRUE(SettingsStore::ForCurrentUser().KeyExists(platform::kSettingsKey));
}

TEST(DialogSettings, RoundTripOfEveryValue) {
    Isolated env;
    DialogValues v;
    v.lastDir = std::wstring(259, L'd');
    v.width = 640;
    v.height = 480;
    v.widthType = 0;
    v.heightType = 2;
    v.format = 3;
    g_settings.renameCase = 2;
    g_settings.usePrefix = 1;
    g_settings.useSuffix = 1;
    g_settings.canvasWidth = 300;
    g_settings.canvasHeight = 200;
    g_settings.canvasUse = 1;
    g_settings.canvasColor = 0x00112233;
    std::wcscpy(g_settings.prefix, L"pre_");
    std::wcscpy(g_settings.suffix, L"_suf");
    ASSERT_TRUE(vt_ui::SaveDialogSettings(v, kOverwrite));

    // Wipes the values in memory, so that the checks below can pass only with what the load
    // brought back from the store.
    g_settings = CConverterSettings();
    DialogValues back;
    vt_ui::LoadDialogSettings(back, kOverwrite);
    EXPECT_EQ(back.lastDir, v.lastDir);
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 480);
    EXPECT_EQ(back.widthType, 0);
    EXPECT_EQ(back.heightType, 2);
    EXPECT_EQ(back.format, 3);
    EXPECT_EQ(g_settings.renameCase, 2);
    EXPECT_EQ(g_settings.usePrefix, 1);
    EXPECT_EQ(g_settings.useSuffix, 1);
    EXPECT_EQ(g_settings.canvasWidth, 300);
    EXPECT_EQ(g_settings.canvasHeight, 200);
    EXPECT_EQ(g_settings.canvasUse, 1);
    EXPECT_EQ(g_settings.canvasColor, 0x00112233u);
    EXPECT_STREQ(g_settings.prefix, L"pre_");
    EXPECT_STREQ(g_settings.suffix, L"_suf");
}

TEST(DialogSettings, OverwriteTextZeroSizesAndLongTexts) {
    Isolated env;
    DialogValues v;
    v.lastDir = kOverwrite;
    ASSERT_TRUE(vt_ui::SaveDialogSettings(v, kOverwrite));
    // This proves that the save skipped the text only because the store is new and holds no
    // earlier LastDir.
    EXPECT_FALSE(SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, L"LastDir").has_value());

    SettingsStore store = SettingsStore::ForCurrentUser();
    // Written straight to the store, because SaveDialogSettings would leave this LastDir out.
    ASSERT_TRUE(store.SetValues(platform::kSettingsKey, {{L"LastDir", RegValue::FromString(kOverwrite)},
                                                         {L"width", RegValue::FromDword(0)},
                                                         {L"height", RegValue::FromDword(0)},
                                                         {L"prefix", RegValue::FromString(std::wstring(400, L'p'))}}));
    DialogValues back;
    // A marker: it survives only if the load ignores a stored LastDir equal to the overwrite text.
    back.lastDir = L"kept";
    vt_ui::LoadDialogSettings(back, kOverwrite);
    EXPECT_EQ(back.lastDir, L"kept");
    EXPECT_EQ(back.width, 1280);
    EXPECT_EQ(back.height, 1024);
    // Of the 400 stored characters, 259 are kept.
    EXPECT_EQ(std::wcslen(g_settings.prefix), 259u);
}

}  // namespace
