// The theme survives a restart: the kit's saved theme state, written by the
// kit, is read back by the start-up of a new process, which installs the
// theme it names; a missing or damaged state gives the kit's white theme.

#include <gtest/gtest.h>

#include <string>

#include "controls_helpers.h"
#include "gui_helpers.h"
#include "platform/settings_store.h"
#include "test_support.h"
#include "ui/quillmarsh_themes.h"
#include "ui/theme_setup.h"

namespace {

using namespace platform_ui;

// Gives each test a settings store of its own. The order of the members matters: config reads dir
// while it is being built, and on the way out the variable is restored before the directory goes.
// Processes started meanwhile inherit the variable and so see the same store.
struct Isolated {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "cfg").string()};
};

// Has to name the key that PaintManagerStateSave fills for kSettingsKey and the theme's profile
// name, because the tests write to it and look for it directly.
const std::wstring kStateKey = std::wstring(platform::kSettingsKey) + L"\\Vellumtide\\PaintManager";

// What a new process ends with after the start-up's theme step.
std::string Restart(const std::string& log = "", const std::string& arg = "") {
    // The log variable is set for the child only. Its error output is dropped, so toolkit messages
    // cannot get into the line that is compared.
    std::string out = vt_test::CommandOutput("VT_PROBE_LOG='" + log + "' '" VT_THEME_PROBE "' " + arg + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The state is saved while the scope has the theme installed. A failed ASSERT_TRUE leaves only
// this helper, and the calling test goes on.
void SaveStateOf(const char* themeClass) {
    vt_controls_test::ThemeScope scope(themeClass);
    ASSERT_TRUE(g_PaintManager.PaintManagerStateSave(platform::kSettingsKey, vt_ui::ThemeProfileName()));
}

// Writes the value past the kit, which makes it possible to store bytes the kit itself would not
// produce.
void WriteState(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(platform::SettingsStore::ForCurrentUser().SetValue(kStateKey, L"State",
                                                                   platform::RegValue::FromBinary(bytes.data(), bytes.size())));
}

// Lays out a state by hand: the schema in four bytes and the name's length in two, both with the
// low byte first, then the name without a terminator. State(3, "TestStrictSchemaTheme") begins 03
// 00 00 00 15 00, as the name has 21 characters.
std::vector<std::uint8_t> State(std::uint32_t schema, const std::string& name) {
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(schema), static_cast<std::uint8_t>(schema >> 8),
                                   static_cast<std::uint8_t>(schema >> 16), static_cast<std::uint8_t>(schema >> 24),
                                   static_cast<std::uint8_t>(name.size()), static_cast<std::uint8_t>(name.size() >> 8)};
    for (char c : name) b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

TEST(ThemeRestart, TheSavedThemeComesBackInANewProcess) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    // Nothing saved: the kit's white theme, its colour value 0, no scaling.
    EXPECT_EQ(Restart(), "CExtPaintManagerWhite restored=0 color=0 scale=000");
    // The start-up only reads the state.
    EXPECT_FALSE(platform::SettingsStore::ForCurrentUser().KeyExists(kStateKey));

    for (const char* theme : {"CExtPaintManagerQuillmarshNew", "CExtPaintManagerQuillmarsh"}) {
        SaveStateOf(theme);
        // 4294967295 is the 32-bit value with every bit set. The probe prints restored=1 because
        // it is not 0.
        const std::string expected = std::string(theme) + " restored=1 color=4294967295 scale=000";
        EXPECT_EQ(Restart(), expected);
        EXPECT_EQ(Restart(), expected);  // and again: restoring changes nothing
    }
    const std::string file = vt_test::ReadFile(platform::SettingsStore::ForCurrentUser().File());
    // The closing bracket in the search text makes sure that the key stands as a section header
    // ending right there, not as part of a longer path.
    EXPECT_NE(file.find("\\Vellumtide\\PaintManager]"), std::string::npos);
}

TEST(ThemeRestart, AMissingOrDamagedStateGivesTheWhiteTheme) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"too short", {1, 0, 0}},
        {"an unknown class", State(1, "CExtPaintManagerNoSuchTheme")},
        {"a name longer than the value", [] {
             auto b = State(1, "CExtPaintManagerQuillmarsh");
             // Byte 4 is the low byte of the length: the state now claims 200 characters where 26
             // follow.
             b[4] = 200;
             return b;
         }()},
        {"a name with control bytes", State(1, std::string("CExtPaintManager\x01Quillmarsh"))},
        {"an empty name", State(1, "")},
    };
    for (const auto& c : cases) {
        WriteState(c.bytes);
        EXPECT_EQ(Restart(), "CExtPaintManagerWhite restored=0 color=0 scale=000") << c.what;
    }
    // Same value name, wrong type: the text replaces the binary value left by the last case.
    ASSERT_TRUE(platform::SettingsStore::ForCurrentUser().SetValue(kStateKey, L"State",
                                                                   platform::RegValue::FromString(L"Quillmarsh")));
    EXPECT_EQ(Restart(), "CExtPaintManagerWhite restored=0 color=0 scale=000") << "a text value";
}

CExtPaintManager* CreateStrict() { return new CExtPaintManagerStudio2005; }

TEST(ThemeRestart, OnlyVersionableClassesReadAnotherSchema) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    // Registers the class under schema 2. The registration exists only in this process, so the
    // test calls PaintManagerStateLoad itself and does not use Restart.
    RegisterPaintManagerClass({"TestStrictSchemaTheme", 2, CreateStrict});
    WriteState(State(3, "TestStrictSchemaTheme"));
    EXPECT_FALSE(g_PaintManager.PaintManagerStateLoad(platform::kSettingsKey, vt_ui::ThemeProfileName()));
    WriteState(State(2, "TestStrictSchemaTheme"));
    EXPECT_TRUE(g_PaintManager.PaintManagerStateLoad(platform::kSettingsKey, vt_ui::ThemeProfileName()));
    // Schema 7 is accepted for this class, while the strict one above was refused for being a
    // single step off.
    WriteState(State(7, "CExtPaintManagerQuillmarsh"));
    EXPECT_TRUE(g_PaintManager.PaintManagerStateLoad(platform::kSettingsKey, vt_ui::ThemeProfileName()));
    EXPECT_STREQ(g_PaintManager->GetRuntimeClassName(), "CExtPaintManagerQuillmarsh");
    // The successful loads left a theme in the process-wide manager, which is cleared for the
    // tests that run after this one.
    g_PaintManager.Reset();
}

TEST(ThemeRestart, TheStartUpLogsItsDiagnosticsAfterTheTheme) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    SaveStateOf("CExtPaintManagerQuillmarshNew");
    const std::string log = (env.dir / "start.log").string();
    EXPECT_EQ(Restart(log), "CExtPaintManagerQuillmarshNew restored=1 color=4294967295 scale=000");
    const std::string text = vt_test::ReadFile(log);
    EXPECT_NE(text.find("| ui.dpi | gdi="), std::string::npos) << text;
    EXPECT_NE(text.find(" aware=0 scale=1.00 "), std::string::npos) << text;
    EXPECT_NE(text.find("| ui.font | asked="), std::string::npos) << text;
    EXPECT_NE(text.find("| ui.probe | native="), std::string::npos) << text;
    // Before any theme is installed the theme's font is not ready.
    const std::string early = (env.dir / "early.log").string();
    // Writes to a second log, so the probe line from the first run cannot be found in it. What the
    // process prints is not needed here.
    Restart(early, "diagnostics-first");
    const std::string earlyText = vt_test::ReadFile(early);
    EXPECT_NE(earlyText.find("| ui.font | theme font not ready"), std::string::npos) << earlyText;
    EXPECT_EQ(earlyText.find("| ui.probe |"), std::string::npos);
}

}  // namespace
