// The two themes' colour set-up against their palette table, the skip
// conditions, the colour query, the caption font, the class registry and
// the start-up's diagnostics.

#include <gtest/gtest.h>
#include <wx/settings.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "controls_helpers.h"
#include "foundation/log.h"
#include "gui_helpers.h"
#include "platform/strings.h"
#include "ui/quillmarsh_themes.h"

namespace {

using namespace platform_ui;
using namespace quillmarsh_palette;
using vt_controls_test::Hex;
using vt_controls_test::ThemeScope;

// Markers for colours that are worked out during the test. A plain RGB colour leaves the top byte
// at zero, so no real colour can be mistaken for one of them.
constexpr COLORREF kFrom1004 = 0x01000000, kBase = 0x02000000, kLight = 0x03000000;

// The palette table: identifiers, then the first theme's and the second
// theme's colour.
const struct Row {
    // All identifiers in a row share its colours, though the kBase marker is looked up separately
    // for each one.
    std::vector<int> ids;
    COLORREF first, second;
} kTable[] = {
    {{1000}, kFrom1004, kFrom1004},
    {{1001}, kPaleBlue, kBlue},
    {{2003}, kPaleBlue, kBlue},
    {{3000}, kWhite, kDarkBlue},
    {{3001}, kWhite, kBlue},
    {{3004, 3005}, kFrom1004, kDarkBlue},
    {{3006, 3007, 3008, 3009}, kPaleBlue, kPaleBlue},
    {{3015, 3016, 3017, 3018, 3019, 3020}, kBase, kBlue},
    {{3021, 3022, 3023}, kPaleBlue, kPaleBlue},
    {{3024}, kPaleBlue, kBlue},
    {{3025, 3026}, kPaleBlue, kPaleBlue},
    {{3039, 3040, 3041}, kLight, kBlue},
    {{3042}, kBase, kDarkGrey},
};

COLORREF SystemFace() { return FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)); }

// The expected values come from a separate base theme that is not installed, so the test follows
// whatever colours the system has.
TEST(ThemeColors, BothThemesInstallTheirColumnOfThePaletteTable) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "QuillmarshNew" : "Quillmarsh");
        ThemeScope scope(second ? "CExtPaintManagerQuillmarshNew" : "CExtPaintManagerQuillmarsh");
        auto& theme = dynamic_cast<CExtPaintManagerQuillmarsh&>(scope.Theme());
        CExtPaintManagerStudio2005 base;
        // Fills in the base theme's colours from the system. It comes before the accent and colour
        // queries that depend on them.
        base.OnSysColorChange();
        COLORREF accent = 0, unused = 0;
        base.GetAccentColors(accent, unused);
        for (const Row& row : kTable) {
            for (int id : row.ids) {
                SCOPED_TRACE(id);
                COLORREF want = second ? row.second : row.first;
                // Replaces a marker with its colour. In the first theme, 3004 takes the base
                // theme's colour 1004, 3015 takes the base theme's own 3015, and 3039 is made from
                // the accent colour.
                if (want == kFrom1004) want = base.GetColor(1004);
                else if (want == kBase) want = base.GetColor(id);
                else if (want == kLight) want = HlsAdjust(accent, 0, 0.95, -0.05);
                EXPECT_EQ(Hex(theme.GetColor(id)), Hex(want));
                // Both queries must agree for the table's identifiers. They differ for the caption
                // texts checked further down.
                EXPECT_EQ(Hex(theme.GetThemeColor(id)), Hex(want));
            }
        }
        // Entry 15 is the system's face again (the base theme's is lighter).
        EXPECT_EQ(Hex(theme.GetColor(COLOR_BTNFACE)), Hex(SystemFace()));
        // Shows that the check before it means something: if the base theme already had the
        // system's face, that check would pass without the themes restoring it.
        EXPECT_NE(Hex(base.GetColor(COLOR_BTNFACE)), Hex(SystemFace()));
        // Caption texts are pale blue for the themes' painters only.
        EXPECT_EQ(Hex(theme.GetThemeColor(COLOR_CAPTIONTEXT)), Hex(kPaleBlue));
        EXPECT_EQ(Hex(theme.GetThemeColor(COLOR_INACTIVECAPTIONTEXT)), Hex(kPaleBlue));
        EXPECT_EQ(Hex(theme.GetColor(COLOR_CAPTIONTEXT)), Hex(base.GetColor(COLOR_CAPTIONTEXT)));
        // An unmapped identifier falls back to entry 15.
        EXPECT_EQ(Hex(theme.GetColor(3999)), Hex(SystemFace()));
        // With a small caption of 20 pixels the band is 40 high. The base theme answers -1 instead
        // of a height.
        EXPECT_EQ(theme.GetCaptionBandHeight(), 2 * GetSystemMetric(SM_CYSMCAPTION));
        EXPECT_EQ(base.GetCaptionBandHeight(), -1);
    }
}

TEST(ThemeColors, LowColourThemedColoursOffOrSchemeKindThreeKeepTheBaseColours) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    // Each case sets one field of the environment and leaves the others at -1, so one condition at
    // a time has to be enough to keep the base colours.
    const struct {
        const char* name;
        KitEnvironment env;
    } cases[] = {
        {"8 bits per pixel", {8, -1, -1, -1, -1}},
        {"themed colours off", {-1, 0, -1, -1, -1}},
        {"scheme kind 3", {-1, -1, kSchemeHighContrast, -1, -1}},
    };
    for (const auto& c : cases) {
        for (const char* name : {"CExtPaintManagerQuillmarsh", "CExtPaintManagerQuillmarshNew"}) {
            SCOPED_TRACE(std::string(c.name) + " " + name);
            ThemeScope scope(name);
            KitEnvironmentOverrides() = c.env;
            // The theme was installed before the override was set, so its colours must be computed
            // again. The base theme is made afterwards and is computed under the same override.
            scope.Theme().OnSysColorChange();
            CExtPaintManagerStudio2005 base;
            base.OnSysColorChange();
            for (const Row& row : kTable)
                for (int id : row.ids) EXPECT_EQ(Hex(scope.Theme().GetColor(id)), Hex(base.GetColor(id))) << id;
            EXPECT_EQ(Hex(scope.Theme().GetColor(COLOR_BTNFACE)), Hex(base.GetColor(COLOR_BTNFACE)));
        }
    }
}

// The test compares addresses, not just looks: theme objects made later, of either class, must
// leave the first font in place.
TEST(ThemeColors, OneCaptionFontServesEveryThemeObject) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    CExtPaintManagerQuillmarsh first;
    const wxFont* font = g_themeCaptionFont.get();
    ASSERT_NE(font, nullptr);
    CExtPaintManagerQuillmarshNew second;
    CExtPaintManagerQuillmarsh third;
    EXPECT_EQ(g_themeCaptionFont.get(), font);
    const KitLogFont stock = LogFontOf(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const KitLogFont made = LogFontOf(*font);
    // The cast drops the fraction toward zero, so a stock height of -11 gives -16.5 and then -16.
    // Rounding in another way could miss by one.
    EXPECT_EQ(made.height, static_cast<int>(stock.height * 1.5));
    EXPECT_EQ(made.weight, 400);
    EXPECT_EQ(made.face, L"Segoe UI");
}

TEST(ThemeColors, BothThemesAreRegisteredForTheSavedState) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    for (const char* name : {"CExtPaintManagerQuillmarsh", "CExtPaintManagerQuillmarshNew"}) {
        const KitRuntimeClass* cls = FindPaintManagerClass(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(cls->schema, 0x80000001u);
        // create returns a plain pointer that the caller has to delete, so it is taken over at
        // once.
        std::unique_ptr<CExtPaintManager> made(cls->create());
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetRuntimeClassName(), name);
    }
    EXPECT_EQ(FindPaintManagerClass("CExtPaintManagerNoSuchTheme"), nullptr);
}

// Returns the log lines of one category. The separators on both sides are part of the search, so
// "ui.font" does not pick up "ui.sysfont" lines. A file that cannot be opened gives an empty list.
std::vector<std::string> LogLines(const std::string& category) {
    std::ifstream in(platform::WideToUtf8(QmLogReport::GetLogFilePath()));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.find(" | " + category + " | ") != std::string::npos) out.push_back(line);
    return out;
}

TEST(ThemeDiagnostics, LogsDisplayFontsAndProbeOnce) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    ThemeScope scope("CExtPaintManagerQuillmarshNew");
    LogUiDiagnostics();
    // The second call must add nothing, as exactly one line is expected in each category. The
    // whole file is counted, so an earlier call logged to it would also break the test.
    LogUiDiagnostics();
    const auto dpi = LogLines("ui.dpi"), sysfont = LogLines("ui.sysfont"), font = LogLines("ui.font"),
               probe = LogLines("ui.probe");
    ASSERT_EQ(dpi.size(), 1u);
    ASSERT_EQ(sysfont.size(), 1u);
    ASSERT_EQ(font.size(), 1u);
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_TRUE(std::regex_search(dpi[0], std::regex("gdi=\\d+x\\d+ kit=\\d+x\\d+ aware=[01] scale=\\d+\\.\\d\\d "
                                                     "screen=\\d+x\\d+ monitors=[1-9]\\d* acp=\\d+ uilang=\\d+")))
        << dpi[0];
    EXPECT_TRUE(std::regex_search(sysfont[0], std::regex("menu=.+ h=-\\d+ weight=\\d+ charset=\\d+ quality=\\d+ msg=.+ h=-\\d+")))
        << sysfont[0];
    // The expected name comes from the installed theme's font, so the line must report the face
    // that was asked for. The face actually used may differ between systems and is left open.
    const std::string asked = platform::WideToUtf8(LogFontOf(scope.Theme().m_FontNormal).face);
    EXPECT_NE(font[0].find("asked=" + asked + " actual="), std::string::npos) << font[0];
    // The matches point into probe[0] and do not copy it, so that string must stay unchanged while
    // they are used.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(probe[0], m, std::regex("native=(\\d+) engine=(\\d+) delta=(-?\\d+) space=(\\d+) win32plain=1")))
        << probe[0];
    // The logged difference is native minus engine: 120 and 117 must give 3. It may be negative,
    // which the pattern allows.
    EXPECT_EQ(std::stoi(m[1]) - std::stoi(m[2]), std::stoi(m[3]));
    EXPECT_GT(std::stoi(m[4]), 0);
    // The kit's switch is back on after the measurement.
    EXPECT_TRUE(KitPlainTextBySystem());
}

}  // namespace
