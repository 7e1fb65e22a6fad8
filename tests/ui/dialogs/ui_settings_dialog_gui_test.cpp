// The flat settings dialog in a real window: its rows from the language
// keys and the stored values, the footer where its rules put it, Apply,
// Cancel and Reset, and a derived dialog whose extra rows scroll (bar,
// wheel, real pointer) and whose hooks run.

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>

#include "gui_helpers.h"
#include "option_dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "platform_imaging/cx_image.h"
#include "platform_ui/kit_gdi.h"
#include "ui/flat_controls.h"
#include "ui/flat_drawing.h"
#include "ui/language_choice.h"
#include "ui/ui_settings_dialog.h"

namespace {

using namespace vt_ui;
using namespace vt_option_test;

// Drives the real settings dialog through its accessors and simulated clicks, and compares what it
// shows and stores with g_settings and the two languages loaded here. A test sets up a DialogEnv,
// then the languages, then constructs the dialog, and reads its controls after Create has
// succeeded. English carries just its own name, so raw keys appear as labels, while French has
// real texts. Layout is checked on the created dialog before it is shown; clicks, screenshots and
// closing happen in the callback given to RunModal, which returns the dialog's result. g_settings
// is global, so a value written by one case is still there for the next.
void UseTwoLanguages(DialogEnv& env) {
    env.UseLanguages({{L"en", {{L"APP_LANGUAGE", L"English"}}},
                      {L"fr",
                       {{L"APP_LANGUAGE", L"Français"},
                        {L"UI_SET_TITLE", L"Réglages"},
                        {L"UI_SET_GENERAL", L"Général"},
                        {L"UI_SET_UPDATES", L"Chercher les mises à jour"},
                        {L"UI_SET_RESET", L"Rétablir"},
                        {L"UI_SET_APPLY", L"Appliquer"}}}},
                     L"en");
}

TEST(UiSettingsDialogGui, RowsFromTheKeysAndTheStoredValuesOverItsFooter) {
    DialogEnv env;
    UseTwoLanguages(env);
    // The setting is stored as a "disable" flag but shown as an "enable" box, so the two rounds
    // expect opposite states: 0 gives a ticked box, 1 an unticked one. The value has to be in
    // g_settings before the dialog is created.
    for (std::uint8_t disabled : {0, 1}) {
        SCOPED_TRACE(int(disabled));
        g_settings.disableUpdates = disabled;
        CUiSettingsDlg dlg(nullptr);
        ASSERT_TRUE(dlg.Create());
        // No text of their own: the keys show; the section in upper case.
        EXPECT_EQ(N(dlg.GetTitle()), "UI_SET_TITLE");
        // Fatal, because the next line indexes the first label and would read past the end of an
        // empty list.
        ASSERT_EQ(dlg.SectionLabels().size(), 1u);
        EXPECT_EQ(N(dlg.SectionLabels()[0]->GetLabel()), "UI_SET_GENERAL");
        EXPECT_EQ(N(dlg.UpdatesCheck()->GetLabel()), "UI_SET_UPDATES");
        EXPECT_EQ(N(dlg.FindWindow(kIdUiSetReset)->GetLabel()), "UI_SET_RESET");
        EXPECT_EQ(N(dlg.FindWindow(wxID_OK)->GetLabel()), "UI_SET_APPLY");
        EXPECT_EQ(N(dlg.FindWindow(wxID_CANCEL)->GetLabel()), "Cancel");
        EXPECT_EQ(dlg.UpdatesCheck()->GetValue(), disabled == 0);
        EXPECT_EQ(dlg.UpdatesCheck()->GetId(), kIdUiSetUpdates);
        EXPECT_EQ(dlg.LanguageCombo()->GetId(), kIdUiSetLanguage);
        ASSERT_EQ(dlg.LanguageCombo()->GetCount(), 2u);
        EXPECT_EQ(N(dlg.LanguageCombo()->GetString(1)), "Français");
        EXPECT_EQ(dlg.LanguageCombo()->GetSelection(), 0);

        // The footer where its rules put it.
        const wxSize client = dlg.GetClientSize();
        const int dpi = GetUiFonts().dpi;
        EXPECT_EQ(dlg.FooterTop(), ui_settings_layout::FooterTop(client.y, GetControlHeight(), dpi));
        // The expected rectangles come from the layout function fed with freshly measured texts,
        // so the check doesn't depend on one dpi or font. Apply is measured in the bold font and
        // the other two in the body font; mixing them up could give wrong widths and shifted
        // buttons.
        const auto f = ui_settings_layout::FooterButtons(
            client.x, client.y, dlg.FooterTop(), GetControlHeight(),
            MeasureTextWidth(dlg.FindWindow(kIdUiSetReset), &GetBodyFont(), 0, 0),
            MeasureTextWidth(dlg.FindWindow(wxID_CANCEL), &GetBodyFont(), 0, 0),
            MeasureTextWidth(dlg.FindWindow(wxID_OK), &GetBodyBoldFont(), 0, 0), dpi);
        EXPECT_EQ(dlg.FindWindow(wxID_OK)->GetRect(), wxRect(f.apply.x, f.apply.y, f.apply.w, f.apply.h));
        EXPECT_EQ(dlg.FindWindow(wxID_CANCEL)->GetRect(), wxRect(f.cancel.x, f.cancel.y, f.cancel.w, f.cancel.h));
        EXPECT_EQ(dlg.FindWindow(kIdUiSetReset)->GetRect(), wxRect(f.reset.x, f.reset.y, f.reset.w, f.reset.h));

        // The rows are shorter than the view: no bar, no scrolling.
        EXPECT_LT(dlg.ContentHeight(), dlg.ViewHeight());
        EXPECT_FALSE(dlg.ScrollBar()->IsShown());
        // Taken before the two attempts to scroll. A jump to 100 and a turn of three notches down
        // (-360 at 120 a notch) must both end at 0 and leave the combo exactly here.
        const wxPoint combo = dlg.LanguageCombo()->GetPosition();
        dlg.ScrollTo(100);
        dlg.OnWheel(-360, 3);
        EXPECT_EQ(dlg.ScrollPos(), 0);
        EXPECT_EQ(dlg.LanguageCombo()->GetPosition(), combo);
    }

    // A language with texts of its own; its section shows in upper case.
    GetLocaleManager()->SetLanguageFile(L"fr");
    // The active language file and the stored language name are two separate states. Both are
    // switched to French before the dialog is built, so its texts and the combo's selection agree.
    std::wcscpy(g_settings.Locale, L"Français");
    CUiSettingsDlg dlg(nullptr);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(N(dlg.GetTitle()), "Réglages");
    // Upper-casing has to reach letters outside ASCII too: both accented letters of "Général"
    // change.
    EXPECT_EQ(N(dlg.SectionLabels()[0]->GetLabel()), "GÉNÉRAL");
    EXPECT_EQ(dlg.LanguageCombo()->GetSelection(), 1);
    RunModal(dlg, [&] {
        EXPECT_TRUE(Shot(dlg, "ui_settings_dialog.png"));
        Click(dlg, wxID_CANCEL);
    });
}

TEST(UiSettingsDialogGui, ApplyWritesTheUpdateCheckAndTheLanguageCancelNothing) {
    DialogEnv env;
    UseTwoLanguages(env);
    // Runs on through all cases without being set back, so reTexts in the table is a running
    // total, not a count per case.
    int reTexted = 0;
    SetMainWindowTextsHandler([&] { ++reTexted; });
    struct Case {
        const char* name;
        std::uint8_t before;
        bool ticked;
        int language;
        std::uint8_t after;
        const wchar_t* locale;
        int reTexts;
    };
    // The order matters: the language carries over from row to row, while disableUpdates is set
    // afresh from "before". "after" is the inverse of "ticked". "language" goes from English to
    // French and brings the count to 1, "same language" picks French again and leaves it at 1, and
    // "back" returns to English and makes it 2.
    const Case cases[] = {
        {"untick", 0, false, 0, 1, L"English", 0},
        {"tick", 1, true, 0, 0, L"English", 0},
        {"language", 0, true, 1, 0, L"Français", 1},
        {"same language", 1, false, 1, 1, L"Français", 1},
        {"back", 0, true, 0, 0, L"English", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_settings.disableUpdates = c.before;
        CUiSettingsDlg dlg(nullptr);
        ASSERT_TRUE(dlg.Create());
        const int result = RunModal(dlg, [&] {
            Tick(dlg, kIdUiSetUpdates, c.ticked);
            Choose(dlg, kIdUiSetLanguage, c.language);
            Click(dlg, wxID_OK);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(g_settings.disableUpdates, c.after);
        // Apply has to update both the record in memory and the stored copy, so each value is
        // compared in both places.
        EXPECT_EQ(env.StoredNumber(L"disableUpdates"), c.after);
        EXPECT_EQ(std::wstring(g_settings.Locale), c.locale);
        EXPECT_EQ(env.StoredText(L"Locale"), c.locale);
        EXPECT_EQ(reTexted, c.reTexts);
    }
    EXPECT_EQ(std::wstring(GetLocaleManager()->GetLanguageFileName()), L"en");

    // Cancel (and Esc) write nothing.
    for (bool escape : {false, true}) {
        // The box starts ticked and English is active, so both edits below are real changes. A
        // cancel that wrote them would turn 0 into 1, change Locale or push the count past 2.
        g_settings.disableUpdates = 0;
        CUiSettingsDlg dlg(nullptr);
        ASSERT_TRUE(dlg.Create());
        const int result = RunModal(dlg, [&] {
            Tick(dlg, kIdUiSetUpdates, false);
            Choose(dlg, kIdUiSetLanguage, 1);
            if (escape) {
                // The key as the toolkit hands it to the dialog first.
                wxKeyEvent key(wxEVT_CHAR_HOOK);
                // Sent straight to the dialog's handler with the check box as its source, so the
                // result doesn't depend on which window has the keyboard focus.
                key.m_keyCode = WXK_ESCAPE;
                key.SetEventObject(dlg.UpdatesCheck());
                dlg.GetEventHandler()->ProcessEvent(key);
            } else {
                Click(dlg, wxID_CANCEL);
            }
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_EQ(g_settings.disableUpdates, 0);
        EXPECT_EQ(std::wstring(g_settings.Locale), L"English");
        EXPECT_EQ(reTexted, 2);
    }
    // The handler refers to the local counter, so it has to go before the test returns; a later
    // call would write to a dead variable.
    SetMainWindowTextsHandler({});
}

// A dialog with rows of every kind before the general ones.
class CRowsDlg : public CUiSettingsDlg {
public:
    using CUiSettingsDlg::CUiSettingsDlg;
    // The two counters record hook calls. The pointers stay null until Create has built the rows,
    // and the controls belong to their parent window, so nothing here deletes them.
    int applied = 0, reset = 0;
    wxCheckBox* checked = nullptr;
    wxTextCtrl* edit = nullptr;
    wxStaticText* hint = nullptr;
    wxChoice* bare = nullptr;

protected:
    // Thirty check boxes alone make the content taller than the view, which the scrolling test
    // needs. AddCheckedEdit makes two controls: it returns the edit and hands the check box back
    // through its last argument.
    void BuildExtraRows() override {
        AddSection(L"Extra rows");
        for (int i = 0; i < 30; ++i) AddCheckBox(2000 + i, L"A check box row");
        AddRadio(2100, L"First choice", true);
        AddRadio(2101, L"Second choice", false);
        // Set after the radios, so it shifts the rows added from here on and not those above.
        // Margin and indent are scaled by dpi and rounded separately: at 110 dpi 20 becomes 22 and
        // 24 becomes 27, so such a row is expected at x 49, where scaling the sum 44 would give
        // 50.
        m_indent = 24;
        edit = AddCheckedEdit(2200, 2201, L"Limit", 80, &checked);
        hint = AddHint(L"A hint under the row, long enough to wrap onto a second line in the dialog's width.");
        AddSpace(10);
        bare = AddCombo(2300, nullptr, 0);
    }
    void ApplyExtraValues() override { ++applied; }
    void ResetExtraValues() override { ++reset; }
};

TEST(UiSettingsDialogGui, ExtraRowsScrollAndTheirHooksRun) {
    DialogEnv env;
    UseTwoLanguages(env);
    g_settings.disableUpdates = 1;
    CRowsDlg dlg(nullptr);
    ASSERT_TRUE(dlg.Create());
    ASSERT_GT(dlg.ContentHeight(), dlg.ViewHeight());
    EXPECT_TRUE(dlg.ScrollBar()->IsShown());
    // The bar counts in pixels: its range is the whole content and its thumb the visible part, so
    // its furthest position is range minus thumb, the same limit as "most" below.
    EXPECT_EQ(dlg.ScrollBar()->GetRange(), dlg.ContentHeight());
    EXPECT_EQ(dlg.ScrollBar()->GetThumbSize(), dlg.ViewHeight());
    ASSERT_EQ(dlg.SectionLabels().size(), 2u);
    EXPECT_EQ(N(dlg.SectionLabels()[0]->GetLabel()), "EXTRA ROWS");
    EXPECT_EQ(dlg.Separators().size(), 1u);
    // Indented rows start further right; the edit sits inside its frame,
    // right of its check box.
    EXPECT_EQ(dlg.checked->GetPosition().x, 20 * GetUiFonts().dpi / 96 + 24 * GetUiFonts().dpi / 96);
    EXPECT_GT(dlg.edit->GetPosition().x, dlg.checked->GetRect().GetRight());
    EXPECT_GT(dlg.hint->GetPosition().x, dlg.checked->GetPosition().x);
    EXPECT_EQ(dlg.hint->GetForegroundColour(), platform_ui::ToWxColour(ui_settings_palette::kHint));

    std::vector<wxPoint> at;
    // Recorded at scroll position 0, so the expected place at another position is this point with
    // the scroll amount taken off y: a control at y 300 stands at 250 after a scroll to 50.
    for (wxWindow* c : dlg.Controls()) at.push_back(c->GetPosition());
    const int line = GetLineHeight();
    const int most = dlg.ContentHeight() - dlg.ViewHeight();
    struct Move {
        const char* name;
        std::function<void()> act;
        int expected;
    };
    // Each move starts where the one before ended. With a line of 20, one notch down at 3 lines
    // goes from 50 to 110, and the notch up, where 0 lines count as 3, comes back to 50. That
    // return needs at least 50 plus three lines of scroll room, or the first notch would be cut at
    // "most". Three deltas of -40 make one notch of -120, so they scroll one line in all.
    const Move moves[] = {
        {"to 50", [&] { dlg.ScrollTo(50); }, 50},
        {"wheel down a notch", [&] { dlg.OnWheel(-120, 3); }, std::min(most, 50 + 3 * line)},
        {"wheel lines 0 count 3", [&] { dlg.OnWheel(120, 0); }, 50},
        {"thirds of a notch add up", [&] { for (int i = 0; i < 3; ++i) dlg.OnWheel(-40, 1); }, 50 + line},
        {"past the end", [&] { dlg.ScrollTo(100000); }, most},
        {"before the start", [&] { dlg.ScrollTo(-5); }, 0},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        m.act();
        EXPECT_EQ(dlg.ScrollPos(), m.expected);
        EXPECT_EQ(dlg.ScrollBar()->GetThumbPosition(), m.expected);
        for (std::size_t i = 0; i < at.size(); ++i)
            EXPECT_EQ(dlg.Controls()[i]->GetPosition(), at[i] - wxPoint(0, m.expected)) << i;
    }

    const int result = RunModal(dlg, [&] {
        // A real wheel turn over the page, and a press on the bar's arrow area.
        const wxRect page = dlg.Page()->GetScreenRect();
        // The last move above left the page at 0, so a position above 0 afterwards comes from this
        // turn of the wheel.
        ASSERT_TRUE(vt_gui::PressButtonAt(page.x + page.width / 2, page.y + page.height / 2, 5, 1));
        Settle(150);
        EXPECT_GT(dlg.ScrollPos(), 0);
        EXPECT_TRUE(vt_gui::ScreenshotOf(ShotPath("ui_settings_dialog_scrolled.png"), &dlg));
        // Reset: the hook, then the update check ticked; the language stays.
        Choose(dlg, kIdUiSetLanguage, 1);
        // disableUpdates was 1 when the dialog was built, so the box is unticked here and the tick
        // after Reset is a real change.
        EXPECT_FALSE(dlg.UpdatesCheck()->GetValue());
        wxUIActionSimulator sim;
        const wxRect link = dlg.FindWindow(kIdUiSetReset)->GetScreenRect();
        sim.MouseMove(link.x + link.width / 2, link.y + link.height / 2);
        // Lets the dialog handle the pointer's arrival on the link before the button goes down.
        Settle(60);
        sim.MouseClick();
        Settle(150);
        EXPECT_EQ(dlg.reset, 1);
        EXPECT_TRUE(dlg.UpdatesCheck()->GetValue());
        EXPECT_EQ(dlg.LanguageCombo()->GetSelection(), 1);
        // Back to English, so OK has the update check to write but no language change.
        Choose(dlg, kIdUiSetLanguage, 0);
        Click(dlg, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    // Counted over the whole run: OK runs the hook once and Reset doesn't add to it. The 0 below
    // comes from the box that Reset ticked.
    EXPECT_EQ(dlg.applied, 1);
    EXPECT_EQ(g_settings.disableUpdates, 0);
}

TEST(UiSettingsDialogGui, TheResetLinkIsDrawnInItsColours) {
    DialogEnv env;
    UseTwoLanguages(env);
    CUiSettingsDlg dlg(nullptr);
    ASSERT_TRUE(dlg.Create());
    RunModal(dlg, [&] {
        wxWindow* link = dlg.FindWindow(kIdUiSetReset);
        const std::string file = ShotPath("ui_settings_reset_link.png");
        ASSERT_TRUE(vt_gui::ScreenshotOf(file, link));
        CxImage shot;
        ASSERT_TRUE(shot.Load(std::filesystem::path(file), CX_FORMAT_PNG));
        int linkPixels = 0, white = 0;
        for (unsigned y = 0; y < shot.GetHeight(); ++y)
            for (unsigned x = 0; x < shot.GetWidth(); ++x) {
                const RGBQUAD p = shot.GetPixelColorTop(x, y);
                const COLORREF c = platform_ui::Rgb(p.rgbRed, p.rgbGreen, p.rgbBlue);
                if (c == 0xFFFFFF) ++white;
                // Smoothed letter edges mix the link colour with white, so a pixel counts when
                // each channel is less than 40 away: red 5 to 83, green 68 to 146, blue 132 to
                // 210.
                if (std::abs(p.rgbRed - 0x2C) < 40 && std::abs(p.rgbGreen - 0x6B) < 40 && std::abs(p.rgbBlue - 0xAB) < 40)
                    ++linkPixels;
            }
        EXPECT_GT(linkPixels, 10);
        // More than half of the area must be pure white, so a link drawn on a filled or tinted
        // background fails even if its letters have the right colour.
        EXPECT_GT(white, static_cast<int>(shot.GetWidth() * shot.GetHeight() / 2));
        Click(dlg, wxID_CANCEL);
    });
}

}  // namespace
