// The free-rotation, canvas and rename dialogs in real windows: what they
// show from the settings record, what OK writes, the input they refuse with
// their messages, and Cancel.

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui_helpers.h"
#include "option_dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "platform_ui/choosers.h"
#include "ui/angle_dialog.h"
#include "ui/canvas_dialog.h"
#include "ui/color_swatch.h"
#include "ui/rename_dialog.h"

namespace {

using namespace vt_ui;
using namespace vt_option_test;

// Checks the three dialogs against g_settings: a test puts values in the record, builds a dialog
// that fills its controls from it, and reads the controls at once or drives them in RunModal's
// callback and compares the record after closing. DialogEnv collects the messages in boxes, so a
// refusal can be checked without a real box waiting for an answer; tests that count messages clear
// the list for each case. The helpers here turn list items and swatch pixels into plain values.
// The colour chooser is replaced by a hook whose answer the canvas test controls.
std::vector<std::string> Items(wxChoice* choice) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < choice->GetCount(); ++i) out.push_back(N(choice->GetString(i)));
    return out;
}

// The colour of a swatch's pixel (x, y) as 0x00BBGGRR.
COLORREF SwatchPixel(wxWindow& w, int id, int x = 50, int y = 50) {
    // Pixels are read from a wxImage copy, as wxBitmap offers no simple access to them. The
    // default position is the middle of the 100 x 100 swatch.
    const wxImage image = Get<CColorSwatch>(w, id)->GetBitmap().ConvertToImage();
    // Red goes into the lowest byte: pure red gives 0x0000FF and pure green 0x00FF00, the layout
    // canvasColor uses.
    return static_cast<COLORREF>(image.GetRed(x, y) | (image.GetGreen(x, y) << 8) | (image.GetBlue(x, y) << 16));
}

// --- free rotation ------------------------------------------------------------

TEST(AngleDialogGui, ShowsTheAngleAndKeepSizeButTheFirstEntries) {
    DialogEnv env;
    g_settings.freeAngle = 45;
    g_settings.freeKeepSize = 1;
    // Each of these three values belongs to item 5 of its list, yet both lists open on item 0.
    // With values of the first items here, the test could not tell whether the record is followed.
    g_settings.freeInterpolation = 6;
    g_settings.freeFillMode = 5;
    g_settings.freeOverflow = 6;
    CAngleDlg dlg;
    EXPECT_EQ(N(dlg.GetTitle()), "Rotate");
    EXPECT_EQ(N(TextOf(dlg, kIdAngleAngle)), "45");
    EXPECT_TRUE(Get<wxCheckBox>(dlg, kIdAngleKeepSize)->GetValue());
    EXPECT_EQ(Get<wxChoice>(dlg, kIdAngleInterpolation)->GetSelection(), 0);
    EXPECT_EQ(Get<wxChoice>(dlg, kIdAngleOverflow)->GetSelection(), 0);
    // The order matters because OK turns the row into the stored method. The fifth entry, for
    // example, stores 3.
    EXPECT_EQ(Items(Get<wxChoice>(dlg, kIdAngleInterpolation)),
              (std::vector<std::string>{"Nearest neighbor", "BSpline (blur)", "Bicubic (hard)", "Bicubic (soft)",
                                        "Lanzcos (sharp)", "Box", "Hermite"}));
    EXPECT_EQ(Items(Get<wxChoice>(dlg, kIdAngleOverflow)),
              (std::vector<std::string>{"Background (or [0,0] color)", "Background (or Black color)",
                                        "Background (or White color)", "Wrap", "Repeat", "Mirror", "Transparent"}));
    EXPECT_EQ(N(TextOf(dlg, kIdAngleAngleLabel)), "Angle:");
    EXPECT_EQ(N(TextOf(dlg, kIdAngleKeepSize)), "Keep original size");
}

TEST(AngleDialogGui, OkWritesTheRotationValues) {
    DialogEnv env;
    // The two ints are list rows and the last three members the numbers expected in the record.
    struct Case {
        const char* angle;
        int interpolation, overflow;
        bool keep;
        std::uint16_t freeAngle;
        std::int32_t freeInterpolation, freeOverflow;
    };
    // The seven cases pick each item of both lists once. The angle's fraction is cut, not rounded:
    // 359.9 is stored as 359 and 12.5 as 12. Both ends, 0 and 360, are accepted and stay distinct,
    // and "1e2" is read as 100.
    const Case cases[] = {
        {"359.9", 4, 6, true, 359, 3, 3},  // Lanzcos stores 3, Transparent 3 with fill mode 6
        {"0", 0, 0, false, 0, 1, 2},
        {"360", 1, 3, true, 360, 2, 4},
        {" 12.5 ", 5, 5, false, 12, 6, 6},
        {"1e2", 6, 4, true, 100, 8, 5},
        {"90", 2, 1, false, 90, 4, 2},
        {"7", 3, 2, false, 7, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        // A fresh record for each case, so that no value from the previous OK can satisfy the
        // checks.
        g_settings = CConverterSettings();
        CAngleDlg dlg;
        const int result = RunModal(dlg, [&] {
            TypeText(dlg, kIdAngleAngle, c.angle);
            Choose(dlg, kIdAngleInterpolation, c.interpolation);
            Choose(dlg, kIdAngleOverflow, c.overflow);
            Tick(dlg, kIdAngleKeepSize, c.keep);
            // True for the first case alone, which provides the picture.
            if (c.freeAngle == 359) {
                EXPECT_TRUE(Shot(dlg, "angle_dialog.png"));
            }
            Click(dlg, wxID_OK);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(g_settings.freeAngle, c.freeAngle);
        EXPECT_EQ(g_settings.freeInterpolation, c.freeInterpolation);
        EXPECT_EQ(g_settings.freeOverflow, c.freeOverflow);
        // The fill mode is the row itself. Rows 0, 1 and 2 all store the overflow value 2, so this
        // field is what tells the three backgrounds apart.
        EXPECT_EQ(g_settings.freeFillMode, c.overflow);
        EXPECT_EQ(g_settings.freeKeepSize, c.keep ? 1 : 0);
    }
    // One check covers all the cases, because the list is never cleared in the loop.
    EXPECT_TRUE(env.boxes.empty());
}

TEST(AngleDialogGui, RefusesAnAngleOutsideTheCircleAndCancelWritesNothing) {
    DialogEnv env;
    // "360.5" would be cut to a valid 360, so the range has to be tested on the number as typed,
    // before the fraction is dropped. The last four texts are not numbers at all, the decimal
    // comma included, and get the shorter message.
    const struct {
        const char* text;
        const wchar_t* message;
    } cases[] = {
        {"360.5", L"Please enter a number between 0 and 360."},
        {"-1", L"Please enter a number between 0 and 360."},
        {"abc", L"Please enter a number."},
        {"", L"Please enter a number."},
        {"12,5", L"Please enter a number."},
        {"nan", L"Please enter a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set again for each case, to values that the input below would not produce.
        g_settings.freeAngle = 30;
        g_settings.freeInterpolation = 4;
        env.boxes.clear();
        CAngleDlg dlg;
        const int result = RunModal(dlg, [&] {
            TypeText(dlg, kIdAngleAngle, c.text);
            // A valid edit beside the bad angle: row 6 would store 8, so the 4 found afterwards
            // shows that the refused OK wrote nothing.
            Choose(dlg, kIdAngleInterpolation, 6);
            Click(dlg, wxID_OK);
            EXPECT_TRUE(dlg.IsModal());
            ASSERT_EQ(env.boxes.size(), 1u);
            EXPECT_EQ(env.boxes[0], c.message);
            // The refused OK leaves the modal loop running; Cancel ends it.
            Click(dlg, wxID_CANCEL);
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_EQ(g_settings.freeAngle, 30);
        EXPECT_EQ(g_settings.freeInterpolation, 4);
    }
}

// --- canvas -------------------------------------------------------------------

TEST(CanvasDialogGui, ShowsTheCanvasAndFollowsItsCheckBox) {
    DialogEnv env;
    g_settings.canvasWidth = 640;
    g_settings.canvasHeight = 480;
    g_settings.canvasColor = 0x0000FF;  // red
    g_settings.canvasUse = 1;
    CCanvasDlg dlg;
    EXPECT_EQ(N(dlg.GetTitle()), "Canvas size");
    EXPECT_EQ(N(TextOf(dlg, kIdCanvasWidth)), "640");
    EXPECT_EQ(N(TextOf(dlg, kIdCanvasHeight)), "480");
    EXPECT_TRUE(Get<wxCheckBox>(dlg, kIdCanvasUse)->GetValue());
    wxChoice* presets = Get<wxChoice>(dlg, kIdCanvasPresets);
    // Row 0 is a prompt, not a size. The 14 presets follow it, which puts preset n on row n + 1
    // and the last one on row 14.
    EXPECT_EQ(presets->GetSelection(), 0);
    ASSERT_EQ(presets->GetCount(), 15u);
    EXPECT_EQ(N(presets->GetString(0)), "Pick a size");
    EXPECT_EQ(N(presets->GetString(1)), "100 x 75");
    EXPECT_EQ(N(presets->GetString(14)), "1600 x 1050");
    EXPECT_EQ(Get<CColorSwatch>(dlg, kIdCanvasSwatch)->GetBitmap().GetSize(), wxSize(100, 100));
    EXPECT_EQ(SwatchPixel(dlg, kIdCanvasSwatch), 0x0000FFu);
    // A corner is checked besides the middle, so the colour has to reach the edge of the bitmap.
    EXPECT_EQ(SwatchPixel(dlg, kIdCanvasSwatch, 0, 99), 0x0000FFu);
    // The controls that the check box enables and disables, labels and spin buttons included. The
    // box itself stays out, since it must remain usable to switch the others on again.
    const int followers[] = {kIdCanvasWidthLabel, kIdCanvasHeightLabel, kIdCanvasColorLabel, kIdCanvasWidth,
                             kIdCanvasHeight,     kIdCanvasWidthSpin,   kIdCanvasHeightSpin,  kIdCanvasPresets,
                             kIdCanvasSwatch};
    for (int id : followers) EXPECT_TRUE(dlg.FindWindow(id)->IsEnabled()) << id;
    Tick(dlg, kIdCanvasUse, false);
    for (int id : followers) EXPECT_FALSE(dlg.FindWindow(id)->IsEnabled()) << id;
    EXPECT_EQ(N(TextOf(dlg, kIdCanvasWidth)), "640");  // the values stay
    Tick(dlg, kIdCanvasUse, true);
    for (int id : followers) EXPECT_TRUE(dlg.FindWindow(id)->IsEnabled()) << id;

    // A second dialog covers the state set at construction. The checks above depend on clicks,
    // which would hide a missing initial update.
    g_settings.canvasUse = 0;
    CCanvasDlg off;
    EXPECT_FALSE(off.FindWindow(kIdCanvasWidth)->IsEnabled());
    EXPECT_FALSE(off.FindWindow(kIdCanvasSwatch)->IsEnabled());
}

TEST(CanvasDialogGui, OkWritesTypedPickedSteppedAndColouredValues) {
    DialogEnv env;
    platform_ui::ChooserHooks hooks;
    // The colour the hook will answer with; an empty value stands for a cancelled chooser. It
    // starts as green, to differ from the red in the record.
    std::optional<wxColour> answer = wxColour(0, 255, 0);
    wxColour asked;
    // Takes the place of the real colour dialog, which would wait for a user. It notes the colour
    // it was offered and reads answer by reference, so the test can change the outcome later.
    hooks.colour = [&](const wxColour& initial) {
        asked = initial;
        return answer;
    };
    platform_ui::SetChooserHooks(hooks);
    wxUIActionSimulator sim;

    // Typed sizes, the canvas off: the values are still written.
    g_settings.canvasColor = 0x0000FF;
    CCanvasDlg typed;
    ASSERT_EQ(RunModal(typed,
                       [&] {
                           // 10000 and, for the height, 1 are the two ends of the accepted range.
                           TypeText(typed, kIdCanvasWidth, "10000");
                           TypeText(typed, kIdCanvasHeight, "1");
                           Tick(typed, kIdCanvasUse, false);
                           Click(typed, wxID_OK);
                       }),
              wxID_OK);
    EXPECT_EQ(g_settings.canvasWidth, 10000);
    EXPECT_EQ(g_settings.canvasHeight, 1);
    EXPECT_EQ(g_settings.canvasUse, 0);
    EXPECT_EQ(g_settings.canvasColor, 0x0000FFu);

    // A preset, a step of the width's spin button by the mouse, a colour.
    g_settings.canvasUse = 1;
    CCanvasDlg picked;
    ASSERT_EQ(RunModal(picked,
                       [&] {
                           // Row 9 is the ninth preset, because the prompt takes row 0.
                           Choose(picked, kIdCanvasPresets, 9);  // 1024 x 768
                           EXPECT_EQ(N(TextOf(picked, kIdCanvasWidth)), "1024");
                           EXPECT_EQ(N(TextOf(picked, kIdCanvasHeight)), "768");
                           // The list returns to its prompt once both fields are filled. It is a
                           // way to enter a size and does not show the current one.
                           EXPECT_EQ(Get<wxChoice>(picked, kIdCanvasPresets)->GetSelection(), 0);
                           wxWindow* spin = picked.FindWindow(kIdCanvasWidthSpin);
                           // The simulator needs screen coordinates. Three quarters of the width
                           // is the middle of the right half: 45 on a button 60 wide.
                           const wxRect r = spin->GetScreenRect();
                           // The toolkit draws the steps side by side: "+" on the right.
                           sim.MouseMove(r.x + r.width * 3 / 4, r.y + r.height / 2);
                           Settle(60);
                           sim.MouseClick();
                           Settle(150);
                           // The step starts from the number in the text field, here the preset's
                           // 1024, and the new value is written back there.
                           EXPECT_EQ(N(TextOf(picked, kIdCanvasWidth)), "1025");
                           // Undoes the step, so the width expected in the record is the preset's
                           // again.
                           TypeText(picked, kIdCanvasWidth, "1024");
                           Click(picked, kIdCanvasSwatch);
                           // The swatch is repainted as soon as the chooser answers, before OK;
                           // the record gets the colour later.
                           EXPECT_EQ(SwatchPixel(picked, kIdCanvasSwatch), 0x00FF00u);
                           EXPECT_TRUE(Shot(picked, "canvas_dialog.png"));
                           Click(picked, wxID_OK);
                       }),
              wxID_OK);
    // The chooser opens on the current colour. The stored 0x0000FF has red in its low byte, hence
    // 255, 0, 0 and not blue.
    EXPECT_EQ(asked, wxColour(255, 0, 0));
    EXPECT_EQ(g_settings.canvasWidth, 1024);
    EXPECT_EQ(g_settings.canvasHeight, 768);
    EXPECT_EQ(g_settings.canvasColor, 0x00FF00u);
    EXPECT_EQ(g_settings.canvasUse, 1);

    // A cancelled colour dialog keeps the colour.
    answer.reset();
    // Opens on the green that the previous dialog stored, which is the colour to be kept.
    CCanvasDlg kept;
    ASSERT_EQ(RunModal(kept,
                       [&] {
                           Click(kept, kIdCanvasSwatch);
                           EXPECT_EQ(kept.Colour(), 0x00FF00u);
                           Click(kept, wxID_OK);
                       }),
              wxID_OK);
    EXPECT_EQ(g_settings.canvasColor, 0x00FF00u);
    EXPECT_TRUE(env.boxes.empty());
}

TEST(CanvasDialogGui, RefusesSizesOutsideTheRangeAndCancelWritesNothing) {
    DialogEnv env;
    // 0 and 10001 lie one step outside the ends accepted above. "-20" is an integer and gets the
    // range message, while "abc" and the empty text get the shorter one.
    const struct {
        int field;
        const char* text;
        const wchar_t* message;
    } cases[] = {
        {kIdCanvasWidth, "0", L"Please enter an integer between 1 and 10000."},
        {kIdCanvasWidth, "10001", L"Please enter an integer between 1 and 10000."},
        {kIdCanvasHeight, "-20", L"Please enter an integer between 1 and 10000."},
        {kIdCanvasHeight, "abc", L"Please enter an integer."},
        {kIdCanvasWidth, "", L"Please enter an integer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The record starts from its defaults, so the checks at the end can compare with a fresh
        // object instead of repeating the default sizes.
        g_settings = CConverterSettings();
        env.boxes.clear();
        CCanvasDlg dlg;
        const int result = RunModal(dlg, [&] {
            // The default is off. Ticking the box enables the fields and is itself an edit that
            // must not reach the record.
            Tick(dlg, kIdCanvasUse, true);
            TypeText(dlg, c.field, c.text);
            Click(dlg, wxID_OK);
            EXPECT_TRUE(dlg.IsModal());
            ASSERT_EQ(env.boxes.size(), 1u);
            EXPECT_EQ(env.boxes[0], c.message);
            Click(dlg, wxID_CANCEL);
        });
        EXPECT_EQ(result, wxID_CANCEL);
        const CConverterSettings defaults;
        EXPECT_EQ(g_settings.canvasWidth, defaults.canvasWidth);
        EXPECT_EQ(g_settings.canvasHeight, defaults.canvasHeight);
        EXPECT_EQ(g_settings.canvasUse, 0);
    }
}

// --- rename -------------------------------------------------------------------

TEST(RenameDialogGui, ShowsTheRulesAndItsFieldsFollowTheirBoxes) {
    DialogEnv env;
    // One rule is off and the other on, so both starting states of a field are seen in a single
    // dialog.
    g_settings.usePrefix = 0;
    g_settings.useSuffix = 1;
    // The record keeps these texts in fixed arrays of wide characters, so they are copied in with
    // their terminating null instead of being assigned.
    std::wcscpy(g_settings.prefix, L"old_");
    std::wcscpy(g_settings.suffix, L"_small");
    g_settings.renameCase = 2;
    CRenameDialog dlg;
    EXPECT_EQ(N(dlg.GetTitle()), "Rename");
    EXPECT_FALSE(Get<wxCheckBox>(dlg, kIdRenamePrefixCheck)->GetValue());
    EXPECT_TRUE(Get<wxCheckBox>(dlg, kIdRenameSuffixCheck)->GetValue());
    EXPECT_FALSE(dlg.FindWindow(kIdRenamePrefix)->IsEnabled());
    EXPECT_TRUE(dlg.FindWindow(kIdRenameSuffix)->IsEnabled());
    // The prefix is shown although its box is off. The field is disabled, not emptied, and its
    // text is there when the rule is switched on.
    EXPECT_EQ(N(TextOf(dlg, kIdRenamePrefix)), "old_");
    EXPECT_EQ(N(TextOf(dlg, kIdRenameSuffix)), "_small");
    EXPECT_EQ(Items(Get<wxChoice>(dlg, kIdRenameCase)),
              (std::vector<std::string>{"Keep case", "lower case", "UPPER CASE"}));
    EXPECT_EQ(Get<wxChoice>(dlg, kIdRenameCase)->GetSelection(), 2);
    // The two boxes are switched in opposite directions, so a field that followed the wrong box
    // would end in the wrong state.
    Tick(dlg, kIdRenamePrefixCheck, true);
    Tick(dlg, kIdRenameSuffixCheck, false);
    EXPECT_TRUE(dlg.FindWindow(kIdRenamePrefix)->IsEnabled());
    EXPECT_FALSE(dlg.FindWindow(kIdRenameSuffix)->IsEnabled());
}

TEST(RenameDialogGui, OkWritesTheRulesWithinTheirFieldsAndCancelWritesNothing) {
    DialogEnv env;
    // 259 characters and the terminating null make 260. The case using it expects the whole text
    // to be stored.
    const std::wstring longest(259, L'p');
    struct Case {
        const char* name;
        bool prefixOn, suffixOn;
        std::wstring prefix, suffix;
        int renameCase;
        std::wstring storedPrefix;
    };
    // A text is stored even when its box is off: "_x" in the second case and "Bild-" in the last
    // one. An empty prefix with its box on is accepted, and letters outside ASCII must come back
    // unchanged.
    const Case cases[] = {
        {"both", true, true, L"web_", L"_small", 1, L"web_"},
        {"empty prefix", true, false, L"", L"_x", 0, L""},
        {"longest", true, false, longest, L"", 2, longest},
        {"unicode", false, true, L"Bild-", L"-Übersicht", 2, L"Bild-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_settings = CConverterSettings();
        CRenameDialog dlg;
        const int result = RunModal(dlg, [&] {
            Tick(dlg, kIdRenamePrefixCheck, c.prefixOn);
            Tick(dlg, kIdRenameSuffixCheck, c.suffixOn);
            // Typed whether or not the box is on. In the last case the prefix field is disabled at
            // this point and its text still has to be stored.
            TypeText(dlg, kIdRenamePrefix, wxString(c.prefix));
            TypeText(dlg, kIdRenameSuffix, wxString(c.suffix));
            Choose(dlg, kIdRenameCase, c.renameCase);
            if (std::string(c.name) == "both") {
                EXPECT_TRUE(Shot(dlg, "rename_dialog.png"));
            }
            Click(dlg, wxID_OK);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(std::wstring(g_settings.prefix), c.storedPrefix);
        EXPECT_EQ(std::wstring(g_settings.suffix), c.suffix);
        EXPECT_EQ(g_settings.usePrefix, c.prefixOn ? 1 : 0);
        EXPECT_EQ(g_settings.useSuffix, c.suffixOn ? 1 : 0);
        // The row is the stored number: 0 keeps the case, 1 is lower and 2 is upper case.
        EXPECT_EQ(g_settings.renameCase, c.renameCase);
    }
    EXPECT_TRUE(env.boxes.empty());

    // The last case of the loop left texts and switches in the record; the checks after Cancel
    // expect the defaults.
    g_settings = CConverterSettings();
    CRenameDialog dlg;
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           Tick(dlg, kIdRenamePrefixCheck, true);
                           // The field takes no more than the record holds.
                           TypeText(dlg, kIdRenamePrefix, wxString(std::wstring(300, L'q')));
                           // The test leaves open whether the field cuts the 300 characters or
                           // refuses the excess. What counts is that its text stays within the
                           // limit before OK copies it.
                           EXPECT_LE(TextOf(dlg, kIdRenamePrefix).size(), kMaxAffixLength);
                           // A short valid text replaces the long one, so it is Cancel, not a
                           // refusal, that keeps the record unchanged.
                           TypeText(dlg, kIdRenamePrefix, "new_");
                           Choose(dlg, kIdRenameCase, 1);
                           Click(dlg, wxID_CANCEL);
                       }),
              wxID_CANCEL);
    EXPECT_EQ(g_settings.usePrefix, 0);
    EXPECT_EQ(std::wstring(g_settings.prefix), L"");
    EXPECT_EQ(g_settings.renameCase, 0);
}

TEST(RenameDialogGui, RefusesANameThatWouldLeaveTheOutputFolder) {
    DialogEnv env;
    // "/" separates folders in a path: "../" in front of a file name would lead to the parent
    // folder, and "a/b" into another one.
    for (const char* bad : {"../", "a/b", "/"}) {
        // Both fields are tried with each text, six dialogs in all, since the rule has to hold for
        // the prefix and the suffix separately.
        for (int field : {kIdRenamePrefix, kIdRenameSuffix}) {
            // The field's id is part of the trace because the same text occurs twice.
            SCOPED_TRACE(std::string(bad) + " " + std::to_string(field));
            g_settings = CConverterSettings();
            env.boxes.clear();
            CRenameDialog dlg;
            const int result = RunModal(dlg, [&] {
                // Both rules are switched on, while the other field stays at its default, the
                // valid empty text. Exactly one message is therefore expected.
                Tick(dlg, kIdRenamePrefixCheck, true);
                Tick(dlg, kIdRenameSuffixCheck, true);
                TypeText(dlg, field, bad);
                Click(dlg, wxID_OK);
                EXPECT_TRUE(dlg.IsModal());
                ASSERT_EQ(env.boxes.size(), 1u);
                // Looks for the quoted slash alone, which leaves the rest of the message free to
                // change.
                EXPECT_NE(env.boxes[0].find(L"\"/\""), std::wstring::npos);
                // The focus shows which field was refused; the message checked above does not tell
                // the two apart.
                EXPECT_EQ(wxWindow::FindFocus(), dlg.FindWindow(field));
                Click(dlg, wxID_CANCEL);
            });
            EXPECT_EQ(result, wxID_CANCEL);
            EXPECT_EQ(g_settings.usePrefix, 0);
            EXPECT_EQ(std::wstring(g_settings.prefix), L"");
            EXPECT_EQ(std::wstring(g_settings.suffix), L"");
        }
    }
}

}  // namespace
