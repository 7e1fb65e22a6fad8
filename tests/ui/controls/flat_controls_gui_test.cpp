// The flat tool strip, tool and accent buttons, header bar and status strip
// on screen: every state through the mouse, a screenshot each, the drawn
// colours read back from the screen, clicks and keys reaching their
// commands, and the measuring, glyph and text rules.

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

#include "controls_helpers.h"
#include "foundation/locale_manager.h"
#include "gui_helpers.h"
#include "ui/flat_controls.h"

namespace {

using namespace platform_ui;
using namespace flat_palette;
using vt_controls_test::At;
using vt_controls_test::CountNear;
using vt_controls_test::Hex;
using vt_controls_test::Settle;

// The ids are distinct, so a recorded command tells which button sent it.
constexpr int kAdd = 901, kBin = 902, kGear = 903, kPrimary = 911, kSecondary = 912, kBack = 921, kSettings = 922;

// One frame that holds the flat controls at fixed places, with helpers to move the real pointer
// and to read pixels in a control's own coordinates. The frame owns the controls, so the raw
// pointers are good only while it lives.
struct FlatWindow {
    FlatWindow() {
        // Fatal assertions cannot be used in a constructor, so a failed start is only recorded
        // here.
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        frame = new wxFrame(nullptr, wxID_ANY, "flat controls", wxPoint(0, 0), wxSize(520, 240));
        strip = new CUiToolStrip;
        strip->Create(frame, 900, wxRect(0, 0, 520, 44));
        add = strip->AddButton(kAdd, flat_glyph::kPagePlus, L"PST_OPEN_FILE");
        strip->AddSeparator();
        bin = strip->AddButton(kBin, flat_glyph::kBin, nullptr, kAccent, L"PST_SELECT_ALL");
        strip->AddSpring();
        gear = strip->AddButton(kGear, flat_glyph::kGear, L"PST_FILTER_APPLY");
        // The items get their places only when they are all added, as the spring's position
        // depends on the widths of those behind it.
        strip->Layout();
        primary = new CUiAccentButton;
        primary->Create(frame, kPrimary, L"PST_EXPORT_MODE_GROUP", &texts, true);
        primary->SetSize(20, 56, primary->GetPreferredWidth(90), GetButtonHeight());
        secondary = new CUiAccentButton;
        secondary->Create(frame, kSecondary, L"IDCANCEL", &texts, false);
        secondary->SetSize(140, 56, secondary->GetPreferredWidth(90), GetButtonHeight());
        header = new CUiHeaderBar;
        header->Create(frame, 920, kBack, kSettings);
        header->SetSize(0, 100, 520, 48);
        header->SetTitleKey(L"APP_NAME");
        status = new CUiStatusStrip;
        status->Create(frame, 930, L"PST_EXPORT_COUNT");
        status->SetSize(0, 160, 520, 28);
        status->SetCount(42);
        status->SetDetail(L"Inbox");
        status->SetMessage(L"Ready");
        // Button events travel up from child to parent, so this one handler on the frame hears the
        // strip's and the header's buttons too.
        frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { commands.push_back(e.GetId()); });
        frame->Show();
        // The pointer and the screen copy both act on what is really on top, so the frame has to
        // be in front and painted before a test goes on.
        frame->Raise();
        Settle(150);
    }
    ~FlatWindow() {
        // The simulator drives the real mouse; a button left down by a test that stopped early
        // would disturb the next one.
        sim.MouseUp();
        // Destroying a top-level window only schedules its deletion. Pumping events here lets it
        // happen while the members that its handler and controls refer to still exist.
        frame->Destroy();
        Settle(30);
    }
    void MoveTo(wxWindow* w, const wxPoint& p) {
        sim.MouseMove(w->ClientToScreen(p));
        Settle();
    }
    // This point is below the status strip, which ends at 160 + 28 = 188, so no control is
    // hovered.
    void MoveAway() { MoveTo(frame, wxPoint(500, 220)); }
    wxPoint Centre(wxWindow* w) const { return wxPoint(w->GetSize().x / 2, w->GetSize().y / 2); }
    // A point of `w` in the frame's client area.
    wxPoint In(wxWindow* w, int x, int y) const { return frame->ScreenToClient(w->ClientToScreen(wxPoint(x, y))); }
    // Shot copies the frame's client area, so a point given in a control's coordinates is first
    // converted to the frame's.
    COLORREF Pixel(const wxImage& img, wxWindow* w, int x, int y) const {
        const wxPoint p = In(w, x, y);
        return At(img, p.x, p.y);
    }
    wxRect Area(wxWindow* w) const { return wxRect(In(w, 0, 0), w->GetSize()); }
    wxImage Shot(const std::string& state) {
        const wxImage image = vt_controls_test::Grab(frame);
        // Saved before the caller checks it, so the picture is there to look at when an
        // expectation fails.
        vt_controls_test::SaveShot(image, "flat_" + state);
        return image;
    }

    wxFrame* frame = nullptr;
    CUiToolStrip* strip = nullptr;
    CUiToolButton *add = nullptr, *bin = nullptr, *gear = nullptr;
    CUiAccentButton *primary = nullptr, *secondary = nullptr;
    CUiHeaderBar* header = nullptr;
    CUiStatusStrip* status = nullptr;
    LocalizedTextBindings texts;
    std::vector<int> commands;
    wxUIActionSimulator sim;
};

// The band's colour that the header's buttons start from at their centre.
COLORREF BandMiddle(const CUiHeaderBar* header, const wxWindow* button) {
    // The band blends from accent to dark accent over the header's height. A button centred at row
    // 24 of 48 therefore starts from a 50 % blend.
    const int centre = button->GetPosition().y + button->GetSize().y / 2;
    return BlendColor(kAccent, kAccentDark, MulDiv(centre, 100, header->GetClientSize().y));
}

TEST(FlatControlsGui, EveryStateOfEveryControl) {
    FlatWindow w;
    // The frame opens at the screen's corner, where the pointer may already rest on a control and
    // show it hovered.
    w.MoveAway();
    wxImage img = w.Shot("normal");
    // Strip: white with a grey bottom line and separator; buttons in their faces.
    EXPECT_EQ(Hex(w.Pixel(img, w.strip, 3, 3)), Hex(kWhite));
    EXPECT_EQ(Hex(w.Pixel(img, w.strip, 3, 43)), Hex(kStripLine));
    // After the button comes the gap of 8, then the separator's slot of 9 pixels, with its line in
    // the middle at offset 4.
    const int separatorX = w.add->GetPosition().x + w.add->GetSize().x + 8 + 4;
    EXPECT_EQ(Hex(w.Pixel(img, w.strip, separatorX, 20)), Hex(kStripLine));
    EXPECT_EQ(Hex(w.Pixel(img, w.add, 2, 2)), Hex(kFace));
    EXPECT_EQ(Hex(w.Pixel(img, w.add, 0, 10)), Hex(kFrame));
    EXPECT_GT(CountNear(img, w.Area(w.add), kAccent, 30), 3);  // the glyph
    EXPECT_GT(CountNear(img, w.Area(w.add), kText, 40), 3);    // the text
    // Accent buttons: filled primary, outlined secondary.
    EXPECT_EQ(Hex(w.Pixel(img, w.primary, 3, 3)), Hex(kAccent));
    EXPECT_EQ(Hex(w.Pixel(img, w.primary, 0, 5)), Hex(kAccentDark));
    EXPECT_GT(CountNear(img, w.Area(w.primary), kWhite, 40), 3);
    EXPECT_EQ(Hex(w.Pixel(img, w.secondary, 3, 3)), Hex(kFace));
    EXPECT_EQ(Hex(w.Pixel(img, w.secondary, 0, 5)), Hex(kSecondaryFrame));
    // Header: the band from accent to dark accent, its bottom line, a white title.
    EXPECT_EQ(Hex(w.Pixel(img, w.header, 200, 0)), Hex(kAccent));
    EXPECT_EQ(Hex(w.Pixel(img, w.header, 200, 47)), Hex(kBandBottomLine));
    // Row 46 is the last one above the bottom line. The blend has almost reached the dark accent
    // there, so a difference of 2 is accepted.
    EXPECT_LE(std::abs(BlueOf(w.Pixel(img, w.header, 200, 46)) - BlueOf(kAccentDark)), 2);
    // The title begins 14 pixels after the back button, so the probed area leaves out the button's
    // own white glyph.
    const int titleX = w.header->m_backButton.GetPosition().x + w.header->m_backButton.GetSize().x + 14;
    EXPECT_GT(CountNear(img, wxRect(w.In(w.header, titleX, 0), wxSize(150, 47)), kWhite, 40), 5);
    CUiToolButton* back = &w.header->m_backButton;
    const COLORREF m = BandMiddle(w.header, back);
    // The edge is the band's colour at the button's centre, lightened by 35 % white.
    EXPECT_EQ(Hex(w.Pixel(img, back, 0, 10)), Hex(BlendColor(m, kWhite, 35)));
    const int y2 = back->GetPosition().y + 2;
    // A resting band button has no face of its own: the pixel shows the band's blend for that very
    // row of the header.
    EXPECT_EQ(Hex(w.Pixel(img, back, 2, 2)), Hex(BlendColor(kAccent, kAccentDark, MulDiv(y2, 100, 48))));
    // Status: pale yellow, its top line, the count, the glyph and the message.
    EXPECT_EQ(Hex(w.Pixel(img, w.status, 3, 14)), Hex(kStatusBack));
    EXPECT_EQ(Hex(w.Pixel(img, w.status, 3, 0)), Hex(kStatusTopLine));
    EXPECT_GT(CountNear(img, w.Area(w.status), kStatusCountText, 30), 3);
    EXPECT_GT(CountNear(img, w.Area(w.status), kStatusGlyph, 30), 3);
    EXPECT_GT(CountNear(img, w.Area(w.status), kStatusText, 30), 3);

    // Hovered.
    w.MoveTo(w.add, w.Centre(w.add));
    img = w.Shot("hover_tool");
    EXPECT_EQ(Hex(w.Pixel(img, w.add, 2, 2)), Hex(kHoverFace));
    w.MoveTo(w.primary, w.Centre(w.primary));
    img = w.Shot("hover_primary");
    EXPECT_EQ(Hex(w.Pixel(img, w.primary, 3, 3)), Hex(kAccentHover));
    w.MoveTo(back, w.Centre(back));
    img = w.Shot("hover_band_button");
    // When hovered, the face is one flat colour, the middle blend with 12 % white, and no longer
    // follows the band row by row.
    EXPECT_EQ(Hex(w.Pixel(img, back, 2, 2)), Hex(BlendColor(m, kWhite, 12)));

    // Pressed, then released outside (no command).
    w.commands.clear();
    // Takes the shot while the mouse is down, then leaves the button before letting go. A release
    // outside must cancel the click, which the empty command list confirms after the four presses.
    const auto press = [&](wxWindow* target, const std::string& state) {
        w.MoveTo(target, w.Centre(target));
        w.sim.MouseDown();
        Settle();
        const wxImage shot = w.Shot(state);
        w.MoveAway();
        w.sim.MouseUp();
        Settle();
        return shot;
    };
    // (A pressed button has the focus: probes stay inside its focus rectangle.)
    img = press(w.add, "pressed_tool");
    EXPECT_EQ(Hex(w.Pixel(img, w.add, 4, 4)), Hex(kPressedFace));
    img = press(w.primary, "pressed_primary");
    EXPECT_EQ(Hex(w.Pixel(img, w.primary, 5, 5)), Hex(kAccentDark));
    img = press(w.secondary, "pressed_secondary");
    EXPECT_EQ(Hex(w.Pixel(img, w.secondary, 5, 5)), Hex(kPressedFace));
    img = press(back, "pressed_band_button");
    EXPECT_EQ(Hex(w.Pixel(img, back, 4, 4)), Hex(BlendColor(m, kWhite, 18)));
    EXPECT_TRUE(w.commands.empty());

    // Disabled.
    w.add->Disable();
    w.primary->Disable();
    w.secondary->Disable();
    w.header->m_settingsButton.Disable();
    w.MoveTo(w.add, w.Centre(w.add));
    img = w.Shot("disabled");
    EXPECT_EQ(Hex(w.Pixel(img, w.add, 2, 2)), Hex(kFace));  // the pointer is on it: no hover face
    // A disabled button draws its glyph in the disabled colour as well, so no accent pixel may
    // remain.
    EXPECT_EQ(CountNear(img, w.Area(w.add), kAccent, 30), 0);
    EXPECT_GT(CountNear(img, w.Area(w.add), kDisabledText, 20), 3);
    EXPECT_EQ(Hex(w.Pixel(img, w.primary, 3, 3)), Hex(kAccentDisabled));
    // The edge takes the same colour as the face here, whereas an enabled primary button has a
    // darker one.
    EXPECT_EQ(Hex(w.Pixel(img, w.primary, 0, 5)), Hex(kAccentDisabled));
    EXPECT_GT(CountNear(img, w.Area(w.secondary), kDisabledText, 20), 3);
    EXPECT_GT(CountNear(img, w.Area(&w.header->m_settingsButton), kBandDisabledText, 20), 3);
    // Enabled again because a disabled control does not take the focus that the next step gives
    // it.
    w.add->Enable();
    w.primary->Enable();
    w.secondary->Enable();
    w.header->m_settingsButton.Enable();

    // Focused: a dotted focus rectangle inside the edge.
    w.MoveAway();
    w.add->SetFocus();
    img = w.Shot("focused_tool");
    // The dotted line runs along row 2. Only some of its pixels are dark, so more than 8 are
    // enough, and the wide tolerance allows for dots that are not pure black.
    EXPECT_GT(CountNear(img, wxRect(w.In(w.add, 4, 2), wxSize(w.add->GetSize().x - 8, 1)), 0x000000, 110), 8);
    // Row 4 must have no dark pixels, which shows that those counted above belong to a thin line
    // and not to the text.
    EXPECT_EQ(CountNear(img, wxRect(w.In(w.add, 4, 4), wxSize(w.add->GetSize().x - 8, 1)), 0x000000, 110), 0);
}

TEST(FlatControlsGui, ClicksAndKeysReachTheirCommands) {
    FlatWindow w;
    const auto click = [&](wxWindow* target) {
        w.MoveTo(target, w.Centre(target));
        w.sim.MouseClick();
        Settle();
    };
    const auto key = [&](wxWindow* target, int code) {
        // With the pointer out of the way, a command can come only from the key. The simulated key
        // goes to the focused window, so the focus has to settle first.
        w.MoveAway();
        target->SetFocus();
        Settle();
        w.sim.Char(code);
        Settle();
    };
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<int> expected;
    } cases[] = {
        {"tool button with glyph and text", [&] { click(w.add); }, {kAdd}},
        {"tool button with a glyph only", [&] { click(w.bin); }, {kBin}},
        {"tool button after the spring", [&] { click(w.gear); }, {kGear}},
        {"disabled tool button",
         [&] {
             w.add->Disable();
             click(w.add);
             // Later cases press keys on this same button and expect its command, so it must not
             // stay disabled.
             w.add->Enable();
         },
         {}},
        {"primary accent button", [&] { click(w.primary); }, {kPrimary}},
        {"secondary accent button", [&] { click(w.secondary); }, {kSecondary}},
        {"header back button", [&] { click(&w.header->m_backButton); }, {kBack}},
        {"header settings button", [&] { click(&w.header->m_settingsButton); }, {kSettings}},
        {"space on a tool button", [&] { key(w.add, WXK_SPACE); }, {kAdd}},
        {"Enter on a tool button", [&] { key(w.gear, WXK_RETURN); }, {kGear}},
        {"space on the primary button", [&] { key(w.primary, WXK_SPACE); }, {kPrimary}},
        {"Enter on the header's settings button", [&] { key(&w.header->m_settingsButton, WXK_RETURN); }, {kSettings}},
    };
    for (const auto& c : cases) {
        // Starting from an empty list and comparing the whole of it also catches a command sent
        // twice.
        w.commands.clear();
        c.act();
        EXPECT_EQ(w.commands, c.expected) << c.what;
    }
}

TEST(FlatControlsGui, MeasuringPlacingTooltipsAndMouseLeave) {
    FlatWindow w;
    // The line height is a 9 point font plus 5 pixels scaled to the resolution: at 96 dpi that is
    // 5 + 12 = 17.
    EXPECT_EQ(GetLineHeight(), MulDiv(5, GetUiFonts().dpi, 96) + MulDiv(9, GetUiFonts().dpi, 72));
    if (GetUiFonts().dpi == 96) {
        EXPECT_EQ(GetLineHeight(), 17);
    }
    EXPECT_EQ(GetControlHeight(), GetLineHeight() + 2 * GetSystemMetric(SM_CYEDGE) + 4);
    EXPECT_EQ(GetButtonHeight(), GetControlHeight() + 4);

    // Widths: a glyph alone is the button height; a text alone is text + 24.
    EXPECT_EQ(w.bin->MeasureWidth(), GetButtonHeight());
    // Added after the spring, this button joins the right group behind the gear button. Both use
    // the same text key, so the one width measured below serves for both.
    auto* textOnly = w.strip->AddButton(904, 0, L"PST_FILTER_APPLY");
    wxClientDC dc(textOnly);
    dc.SetFont(GetBodyFont());
    wxRect text;
    // DT_CALCRECT only measures the text into the rectangle and draws nothing.
    DrawKitText(dc, L"Search", text, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(textOnly->MeasureWidth(), text.width + 24);
    // Glyph and text together take the glyph's line height, a gap of 7, the text and the padding
    // of 24; at 96 dpi this is the text's width plus 48.
    EXPECT_EQ(w.gear->MeasureWidth(), GetLineHeight() + 7 + text.width + 24);
    // The new button shifts the right group, so the strip is laid out again before positions are
    // read.
    w.strip->Layout();
    // The left group from 12 px; the right group's total (each item with
    // its gap of 8) 12 px from the right edge.
    EXPECT_EQ(w.add->GetPosition().x, 12);
    EXPECT_EQ(w.add->GetSize().y, GetControlHeight() + 6);
    // The gap of 8 counts even after the last item, so the button itself ends at 520 - 12 - 8 =
    // 500.
    EXPECT_EQ(textOnly->GetPosition().x + textOnly->GetSize().x + 8, 520 - 12);
    EXPECT_EQ(textOnly->GetPosition().x, w.gear->GetPosition().x + w.gear->GetSize().x + 8);

    // The tooltip comes from its key.
    ASSERT_NE(w.bin->GetToolTip(), nullptr);
    EXPECT_EQ(w.bin->GetToolTip()->GetTip().ToStdWstring(), GetLocaleManager()->GetTextString(L"PST_SELECT_ALL"));
    // This button was created without a tooltip key, so it must have no tooltip at all.
    EXPECT_EQ(w.add->GetToolTip(), nullptr);

    // One leave notification per hover: a second leave without a move changes nothing.
    w.MoveTo(w.add, w.Centre(w.add));
    EXPECT_TRUE(w.add->m_hovered);
    w.MoveAway();
    EXPECT_FALSE(w.add->m_hovered);
    EXPECT_FALSE(w.add->m_tracking);
    // Tracking has already ended, so the leave event sent below must be ignored and this value
    // must survive it. Sending it straight to the handler needs no pointer movement.
    w.add->m_hovered = true;  // as if painted hovered by someone else
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    leave.SetEventObject(w.add);
    w.add->GetEventHandler()->ProcessEvent(leave);
    EXPECT_TRUE(w.add->m_hovered);
    w.add->m_hovered = false;
}

TEST(FlatControlsGui, StatusTextsAndWhatANarrowStripLeavesOut) {
    FlatWindow w;
    EXPECT_EQ(w.status->CountText(), L"Will be exported: 42");
    // A strip without a key shows the bare number, and a key that has no text stands in for the
    // text itself. Both strips are local objects declared after the window, so they are destroyed
    // first and detach from the frame before it goes.
    CUiStatusStrip bare;
    bare.Create(w.frame, 931, nullptr);
    bare.SetCount(7);
    EXPECT_EQ(bare.CountText(), L"7");
    CUiStatusStrip unknown;
    unknown.Create(w.frame, 932, L"FLAT_TEST_KEY_WITHOUT_TEXT");
    unknown.SetCount(3);
    EXPECT_EQ(unknown.CountText(), L"FLAT_TEST_KEY_WITHOUT_TEXT 3");

    // The message needs line height + 28 px after the count (and 22 more):
    // one pixel less and neither its glyph nor its text is drawn.
    w.status->SetDetail(L"");
    int countWidth = 0;
    {
        wxClientDC dc(w.status);
        // The count is drawn in the bold font, so measuring it with the normal one would put the
        // limit below at the wrong pixel.
        dc.SetFont(GetBodyBoldFont());
        wxRect r;
        DrawKitText(dc, w.status->CountText(), r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        countWidth = r.width;
    }
    // The strip keeps 10 pixels before the count. With a line height of 17 the least width is the
    // count's width plus 10 + 22 + 17 + 28 + 1 = 78.
    const int least = 10 + countWidth + 22 + GetLineHeight() + 28 + 1;
    w.status->SetSize(0, 160, least - 1, 28);
    wxImage img = w.Shot("status_narrow");
    EXPECT_EQ(CountNear(img, w.Area(w.status), kStatusGlyph, 30), 0);
    w.status->SetSize(0, 160, least, 28);
    img = w.Shot("status_just_wide_enough");
    EXPECT_GT(CountNear(img, w.Area(w.status), kStatusGlyph, 30), 3);

    // A detail that does not fit beside the free third is dropped whole.
    w.status->SetSize(0, 160, 400, 28);
    // Without a message, pixels in the status text colour can come only from the detail.
    w.status->SetMessage(L"");
    w.status->SetDetail(std::wstring(80, L'W'));
    img = w.Shot("status_no_detail");
    // The area starts 4 pixels after the count and runs to the strip's right edge: 10 + 4 + (400 -
    // 14) = 400, the count's width cancelling out.
    const wxRect afterCount(w.In(w.status, 10 + countWidth + 4, 0), wxSize(400 - countWidth - 14, 28));
    EXPECT_EQ(CountNear(img, afterCount, kStatusText, 40), 0);
    w.status->SetDetail(L"Inbox");
    img = w.Shot("status_detail");
    EXPECT_GT(CountNear(img, afterCount, kStatusText, 40), 3);
}

// The leftmost column of the header with white title text, outside its buttons.
int TitleStart(const wxImage& img, const FlatWindow& w) {
    const wxRect header = w.Area(w.header);
    const wxRect settings = w.Area(&w.header->m_settingsButton);
    const wxRect back = w.Area(&w.header->m_backButton);
    for (int x = header.x; x < settings.x; ++x) {
        // The back button's glyph is white too, so its columns are skipped. A hidden button still
        // has a position and a size, hence the check that it is shown.
        if (w.header->m_backButton.IsShown() && x < back.x + back.width) continue;
        if (CountNear(img, wxRect(x, header.y, 1, header.height), kWhite, 40) > 0) return x - header.x;
    }
    // If no title is found, -1 fails the lower bound in the caller.
    return -1;
}

TEST(FlatControlsGui, HeaderTitleMovesWithTheBackButton) {
    FlatWindow w;
    w.MoveAway();
    wxImage img = w.Shot("header_with_back");
    const wxWindow& back = w.header->m_backButton;
    const int withBack = TitleStart(img, w);
    EXPECT_GE(withBack, back.GetPosition().x + back.GetSize().x + 14);
    // The 3 pixels of slack allow for the blank space before the first letter's ink.
    EXPECT_LE(withBack, back.GetPosition().x + back.GetSize().x + 14 + 3);
    w.header->ShowBackButton(false);
    img = w.Shot("header_without_back");
    const int without = TitleStart(img, w);
    // With the back button hidden the title moves to the header's own margin of 12.
    EXPECT_GE(without, 12);
    EXPECT_LE(without, 12 + 3);
}

TEST(FlatDrawing, GlyphsOnTheirGridAndTheTextBindings) {
    // The drawing goes into bitmaps, but the window starts the toolkit and is the parent of the
    // bound controls below.
    FlatWindow w;
    // The arrow up's stem runs down the grid's middle; kinds 0 and 17 draw nothing.
    wxImage img = vt_controls_test::Render({24, 24}, [](wxDC& dc) { DrawFlatGlyph(dc, flat_glyph::kArrowUp, {0, 0}, 24, kAccent); });
    EXPECT_EQ(Hex(At(img, 12, 12)), Hex(kAccent));
    EXPECT_EQ(Hex(At(img, 3, 20)), Hex(kWhite));
    for (int kind : {0, 17}) {
        img = vt_controls_test::Render({24, 24}, [kind](wxDC& dc) { DrawFlatGlyph(dc, kind, {0, 0}, 24, kAccent); });
        // With tolerance 0, all 576 pixels must still be the exact background, so an unknown kind
        // leaves no trace.
        EXPECT_EQ(CountNear(img, {0, 0, 24, 24}, kWhite, 0), 24 * 24) << kind;
    }
    // The pen grows with the size: 11 % of it.
    img = vt_controls_test::Render({48, 48}, [](wxDC& dc) { DrawFlatGlyph(dc, flat_glyph::kArrowUp, {0, 0}, 48, kAccent); });
    // 11 % of 48 is about 5.3 pixels. At least 4 are asked for across the stem, since its outer
    // ones may be blended with the background.
    EXPECT_GE(CountNear(img, {18, 30, 12, 1}, kAccent, 60), 4);
    img = vt_controls_test::Render({48, 48}, [](wxDC& dc) { DrawFlatGlyph(dc, flat_glyph::kInfo, {10, 10}, 24, kAccent); });
    // The origin {10, 10} moves the whole glyph: this is column 12, row 1 of its own grid, which
    // stays blank.
    EXPECT_EQ(Hex(At(img, 22, 1 + 10)), Hex(kWhite));
    EXPECT_GT(CountNear(img, {10, 10, 24, 24}, kAccent, 60), 20);

    // Bindings: a key replaced, dead windows skipped, a combo keeps its pick.
    LocalizedTextBindings b;
    auto* label = new wxStaticText(w.frame, wxID_ANY, "");
    auto* gone = new wxStaticText(w.frame, wxID_ANY, "");
    auto* combo = new wxChoice(w.frame, wxID_ANY);
    b.BindLabel(label, L"PST_COL_FROM");
    b.BindLabel(label, L"PST_COL_TO");
    b.BindLabel(gone, L"PST_COL_DATE");
    b.BindCombo(combo, {L"PST_DATE_PRESET_ALL", L"PST_DATE_PRESET_7D"});
    // The pick is made before the texts are applied, so Apply has to leave the second entry
    // selected.
    combo->SetSelection(1);
    gone->Destroy();
    Settle(20);
    // Binding the label a second time replaced its key, which leaves one entry for it and one for
    // the destroyed window. Apply must pass over the dead one without touching it.
    ASSERT_EQ(b.labels.size(), 2u);
    b.Apply();
    EXPECT_EQ(label->GetLabel(), "To");
    ASSERT_EQ(combo->GetCount(), 2u);
    EXPECT_EQ(combo->GetString(1), "Last 7 days");
    EXPECT_EQ(combo->GetSelection(), 1);
}

}  // namespace
