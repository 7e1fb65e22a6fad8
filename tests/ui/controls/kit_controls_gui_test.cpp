// The kit's toolbar (plain and captioned buttons), push button and progress
// bar on screen under each of the program's themes: every state through the
// mouse, a screenshot each, the drawn colours read back from the screen,
// and clicks and keys reaching their commands.

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "controls_helpers.h"
#include "gui_helpers.h"
#include "platform_ui/kit_controls.h"
#include "ui/funny_tool_button.h"
#include "ui/quillmarsh_themes.h"

namespace {

using namespace platform_ui;
using namespace quillmarsh_palette;
using vt_controls_test::At;
using vt_controls_test::CountNear;
using vt_controls_test::Hex;
using vt_controls_test::Settle;
using vt_controls_test::ThemeScope;

// The frame's handlers store these ids in commands, and the tests compare the stored list with
// them, so they must differ from one another and from the separator's 0.
constexpr int kPlainId = 801, kCaptionedId = 802, kLightId = 803, kPushId = 804;
// COLORREF holds red in the lowest byte and blue in the third. This value is red 0, green 160,
// blue 0, which reads the same in either byte order.
constexpr COLORREF kIconColour = 0x00A000;  // green

// The icon is one flat colour, so a single pixel read from its middle tells whether a theme has
// tinted it. IconCentre counts on the 16 pixel width, so change the two together.
wxBitmap SolidIcon(COLORREF c) {
    wxImage image(16, 16);
    image.SetRGB(wxRect(0, 0, 16, 16), RedOf(c), GreenOf(c), BlueOf(c));
    return wxBitmap(image);
}

// A frame with three toolbar buttons and a separator, a push button and a progress bar, built
// under one theme. Tests move the real pointer with the Move helpers, take a picture with Shot and
// read pixels at points from In, CaptionArea and IconCentre. Points given to the mouse are screen
// coordinates, while points read from a picture are client coordinates of the frame.
struct KitWindow {
    explicit KitWindow(const char* themeClass) : scope(themeClass) {
        frame = new wxFrame(nullptr, wxID_ANY, "kit controls", wxPoint(0, 0), wxSize(520, 230));
        bar = new CExtToolControlBar(frame, 700, wxPoint(0, 0), wxSize(520, 70));
        plain = bar->InsertButton(new CExtBarButton(nullptr, kPlainId));
        plain->SetIcon(SolidIcon(kIconColour));
        // The separator has id 0 and takes index 1 on the bar, where the click test looks it up
        // with GetButton(1).
        bar->InsertButton(new CExtBarButton(nullptr, 0));
        captioned = new CFunnyToolButton(nullptr, kCaptionedId, L"Open\nArchive", -2);
        captioned->SetIcon(SolidIcon(kIconColour));
        bar->InsertButton(captioned);
        // This button differs from the captioned one in its last argument, 0.3 against -2. The
        // resting checks expect its icon to be recoloured and the other's to keep its colour.
        light = new CFunnyToolButton(nullptr, kLightId, L"Save", 0.3);
        light->SetIcon(SolidIcon(kIconColour));
        bar->InsertButton(light);
        push = new CExtButton;
        push->Create(frame, kPushId, "Export", wxPoint(20, 90), wxSize(120, 32));
        progress = new CExtProgressWnd(frame, 805, wxPoint(20, 140), wxSize(200, 20));
        // The resting check reads pixel (10, 10) of this 200 pixel wide bar and expects the
        // highlight colour, so the position must be high enough for the filled part to cover x =
        // 10.
        progress->SetPos(60);
        // Toolbar and push button commands go into the same list in the order they arrive. The
        // handlers keep a pointer to this object, so it must stay at its address while the frame
        // lives.
        frame->Bind(wxEVT_TOOL, [this](wxCommandEvent& e) { commands.push_back(e.GetId()); });
        frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { commands.push_back(e.GetId()); });
        frame->Show();
        frame->Raise();
        // The wait lets the window appear and paint before a test asks for screen positions or
        // takes a picture.
        Settle(150);
    }
    // The mouse button is let go first, so that a press still held does not carry over to the next
    // window. Destroy puts off deleting a frame until events are handled, and the Settle after it
    // gives that a chance to happen while commands still exists for the handlers.
    ~KitWindow() {
        sim.MouseUp();
        frame->Destroy();
        Settle(30);
    }
    wxPoint OnScreen(wxWindow* w, const wxPoint& p) const { return w->ClientToScreen(p); }
    // Rect is in the bar's client coordinates, so the bar does the conversion to the screen. A
    // button at x 10 and 22 wide gives 10 + 11 = 21 before that conversion.
    wxPoint Centre(const CExtBarButton* b) const {
        const wxRect r = b->Rect();
        return bar->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    }
    // The point (480, 200) is below the toolbar, which ends at y 70, and right of the push button
    // and progress bar, which end at x 140 and 220. No control is hovered there, and a release
    // there falls outside them all.
    void MoveAway() {
        sim.MouseMove(frame->ClientToScreen(wxPoint(480, 200)));
        Settle();
    }
    // Takes a screen point. The Settle lets the hover change and its repaint happen before the
    // next picture or press.
    void MoveTo(const wxPoint& p) {
        sim.MouseMove(p);
        Settle();
    }
    // The file name is made of theme and state, such as "Quillmarsh_hover_plain", so a test that
    // takes pictures sets theme first. Pixels of the returned image are addressed by the frame's
    // client coordinates.
    wxImage Shot(const std::string& state) {
        const wxImage image = vt_controls_test::Grab(frame);
        vt_controls_test::SaveShot(image, theme + "_" + state);
        return image;
    }
    // A point of the bar button's rectangle in the frame's client area.
    wxPoint In(const CExtBarButton* b, int dx, int dy) const {
        // The way through screen coordinates takes the bar's own position in the frame into
        // account, so the result can index a picture directly.
        return frame->ScreenToClient(bar->ClientToScreen(wxPoint(b->Rect().x + dx, b->Rect().y + dy)));
    }
    // The caption box ends 3 pixels above the button's lower edge and spans its full width. With a
    // height of 50 and a box of 26 it starts at 50 - 26 - 3 = 21 and ends at 47. The box height is
    // read from the button, so its layout must have been calculated.
    wxRect CaptionArea(const CFunnyToolButton* b) const {
        const wxRect r = b->Rect();
        const wxPoint tl = In(b, 0, r.height - b->m_captionBoxHeight - 3);
        return wxRect(tl.x, tl.y, r.width, b->m_captionBoxHeight);
    }
    // The icon is 16 pixels wide, centred between margins of 3 pixels, with its top 3 pixels down.
    // For a button 60 wide, x is 3 + (54 - 16) / 2 + 8 = 30 and y is 11.
    COLORREF IconCentre(const wxImage& img, const CFunnyToolButton* b) const {
        const wxRect r = b->Rect();
        const wxPoint p = In(b, 3 + (r.width - 6 - 16) / 2 + 8, 3 + 8);
        return At(img, p.x, p.y);
    }

    // This must stay the first member. Members are built in order of declaration and destroyed in
    // reverse, so the theme is in place before the constructor makes the controls and goes after
    // the destructor has destroyed the frame.
    ThemeScope scope;
    std::string theme;
    wxFrame* frame = nullptr;
    CExtToolControlBar* bar = nullptr;
    CExtBarButton* plain = nullptr;
    CFunnyToolButton* captioned = nullptr;
    CFunnyToolButton* light = nullptr;
    CExtButton* push = nullptr;
    CExtProgressWnd* progress = nullptr;
    std::vector<int> commands;
    wxUIActionSimulator sim;
};

// Each theme gets its own window, and the states then follow one another in it. Every pressed step
// therefore has to end with the button released and the pointer away, or the next picture would
// show a leftover state.
TEST(KitControlsGui, EveryStateOfEveryControlUnderBothThemes) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    for (const bool second : {false, true}) {
        const char* cls = second ? "CExtPaintManagerQuillmarshNew" : "CExtPaintManagerQuillmarsh";
        SCOPED_TRACE(cls);
        KitWindow w(cls);
        w.theme = second ? "QuillmarshNew" : "Quillmarsh";
        // A cast to a reference throws std::bad_cast when the type does not fit, so the test stops
        // here if another kind of theme is installed.
        auto& theme = dynamic_cast<CExtPaintManagerQuillmarsh&>(w.scope.Theme());
        const COLORREF text = theme.GetColor(COLOR_BTNTEXT), shadow = theme.GetColor(COLOR_BTNSHADOW);

        // Resting.
        w.MoveAway();
        wxImage img = w.Shot("normal");
        EXPECT_EQ(Hex(At(img, 0, 1)), Hex(second ? kBlue : kWhite));  // toolbar background
        // A resting plain button draws no face: its pixel must equal the toolbar's own pixel at y
        // 1 in the same column.
        EXPECT_EQ(Hex(At(img, w.In(w.plain, 1, 1).x, w.In(w.plain, 1, 1).y)), Hex(At(img, w.In(w.plain, 1, 1).x, 1)));
        // A point 6 pixels in and at half of the 32 pixel height is past the frame and well left
        // of the middle of the 120 pixel wide button.
        const wxPoint pushFace = w.frame->ScreenToClient(w.push->ClientToScreen(wxPoint(6, 16)));
        EXPECT_EQ(Hex(At(img, pushFace.x, pushFace.y)), Hex(theme.GetColor(COLOR_BTNFACE)));
        const wxPoint pushEdge = w.frame->ScreenToClient(w.push->ClientToScreen(wxPoint(0, 16)));
        EXPECT_EQ(Hex(At(img, pushEdge.x, pushEdge.y)), Hex(theme.GetColor(kit_color::kControlFrame)));
        const wxPoint bar = w.frame->ScreenToClient(w.progress->ClientToScreen(wxPoint(10, 10)));
        EXPECT_EQ(Hex(At(img, bar.x, bar.y)), Hex(FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT))));
        // Captions: white on the blue theme, the button text on the light one.
        EXPECT_GT(CountNear(img, w.CaptionArea(w.captioned), second ? kWhite : text, 40), 5);
        EXPECT_EQ(Hex(w.IconCentre(img, w.captioned)), Hex(kIconColour));
        EXPECT_NE(Hex(w.IconCentre(img, w.light)), Hex(kIconColour));  // the lightness tint

        // Hovered: the plain button gets the hover face and frame, the
        // captioned one a white face with blue text and (blue theme) a tinted icon.
        w.MoveTo(w.Centre(w.plain));
        img = w.Shot("hover_plain");
        // Row 1 is just inside the frame, where the face has its top colour. The frame itself is
        // read at x 0.
        EXPECT_EQ(Hex(At(img, w.In(w.plain, 2, 1).x, w.In(w.plain, 2, 1).y)), Hex(theme.GetColor(kit_color::kHoverFaceTop)));
        // Ties the theme's hover colour to the palette. The pixel check alone would also pass if
        // the theme held a wrong colour and painted with it.
        EXPECT_EQ(Hex(theme.GetColor(kit_color::kHoverFaceTop)), Hex(kPaleBlue));
        EXPECT_EQ(Hex(At(img, w.In(w.plain, 0, 8).x, w.In(w.plain, 0, 8).y)), Hex(theme.GetColor(kit_color::kHoverBorder)));
        w.MoveTo(w.Centre(w.captioned));
        img = w.Shot("hover_captioned");
        EXPECT_EQ(Hex(At(img, w.In(w.captioned, 2, 2).x, w.In(w.captioned, 2, 2).y)), Hex(kWhite));
        EXPECT_GT(CountNear(img, w.CaptionArea(w.captioned), kBlue, 40), 5);
        // The blue theme tints the hovered icon; the light one leaves it.
        EXPECT_EQ(w.IconCentre(img, w.captioned) != kIconColour, second);
        w.MoveTo(w.Centre(w.light));
        img = w.Shot("hover_light");
        // The blue theme tints a hovered icon, as the captioned button has just shown, so the
        // untouched icon colour can be expected from the first theme alone.
        if (!second) {
            EXPECT_EQ(Hex(w.IconCentre(img, w.light)), Hex(kIconColour));  // untinted while hovered
        }
        w.MoveTo(w.push->ClientToScreen(wxPoint(60, 16)));
        img = w.Shot("hover_push");
        EXPECT_EQ(Hex(At(img, pushFace.x, w.frame->ScreenToClient(w.push->ClientToScreen(wxPoint(0, 1))).y)),
                  Hex(theme.GetColor(kit_color::kHoverFaceTop)));
        EXPECT_EQ(Hex(At(img, pushEdge.x, pushEdge.y)), Hex(theme.GetColor(kit_color::kHoverBorder)));

        // Pressed (held, then released outside: no command).
        w.commands.clear();
        w.MoveTo(w.Centre(w.plain));
        w.sim.MouseDown();
        Settle();
        img = w.Shot("pressed_plain");
        EXPECT_EQ(Hex(At(img, w.In(w.plain, 2, 1).x, w.In(w.plain, 2, 1).y)), Hex(theme.GetColor(kit_color::kPressedFaceTop)));
        EXPECT_EQ(Hex(At(img, w.In(w.plain, 0, 8).x, w.In(w.plain, 0, 8).y)), Hex(theme.GetColor(kit_color::kPressedBorder)));
        // The pointer has to leave before the release. Letting go over the button would count as a
        // click and put its id in commands, which must still be empty after all three presses.
        w.MoveAway();
        w.sim.MouseUp();
        Settle();
        w.MoveTo(w.Centre(w.captioned));
        w.sim.MouseDown();
        Settle();
        img = w.Shot("pressed_captioned");
        EXPECT_EQ(Hex(At(img, w.In(w.captioned, 2, 2).x, w.In(w.captioned, 2, 2).y)), Hex(kWhite));
        EXPECT_EQ(Hex(At(img, w.In(w.captioned, 0, 20).x, w.In(w.captioned, 0, 20).y)),
                  Hex(theme.GetColor(kit_color::kPressedBorder)));
        w.MoveAway();
        w.sim.MouseUp();
        Settle();
        w.MoveTo(w.push->ClientToScreen(wxPoint(60, 16)));
        w.sim.MouseDown();
        Settle();
        img = w.Shot("pressed_push");
        EXPECT_EQ(Hex(At(img, pushEdge.x, pushEdge.y)), Hex(theme.GetColor(kit_color::kPressedBorder)));
        w.MoveAway();
        w.sim.MouseUp();
        Settle();
        EXPECT_TRUE(w.commands.empty());

        // Disabled.
        w.bar->EnableCommand(kCaptionedId, false);
        w.push->Disable();
        // The pointer rests on the disabled button on purpose, so that the picture shows whether
        // hovering still changes its face.
        w.MoveTo(w.Centre(w.captioned));
        img = w.Shot("disabled");
        // No hover face: the toolbar's background shows.
        EXPECT_EQ(Hex(At(img, w.In(w.captioned, 2, 2).x, w.In(w.captioned, 2, 2).y)),
                  Hex(At(img, w.In(w.captioned, 2, 2).x, 1)));
        EXPECT_GT(CountNear(img, w.CaptionArea(w.captioned), second ? 0xE28E53 : shadow, 30), 3);
        if (second) {
            const wxRect pushArea(w.frame->ScreenToClient(w.push->GetScreenPosition()), w.push->GetSize());
            EXPECT_GT(CountNear(img, pushArea, theme.GetThemeColor(COLOR_BTNHIGHLIGHT), 12), 3);  // raised text
        }
        w.bar->EnableCommand(kCaptionedId, true);
        w.push->Enable();
    }
}

// All cases run in order in one window, so a case that changes a control's state must put it back
// for those after it.
TEST(KitControlsGui, ClicksAndKeysReachTheirCommands) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    KitWindow w("CExtPaintManagerQuillmarshNew");
    const auto click = [&](const wxPoint& p) {
        w.MoveTo(p);
        w.sim.MouseClick();
        Settle();
    };
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<int> expected;
    } cases[] = {
        {"click on the plain button", [&] { click(w.Centre(w.plain)); }, {kPlainId}},
        {"click on the captioned button", [&] { click(w.Centre(w.captioned)); }, {kCaptionedId}},
        {"click on the separator", [&] { click(w.bar->ClientToScreen(w.bar->GetButton(1)->Rect().GetPosition() + wxPoint(3, 10))); }, {}},
        {"click on a disabled button",
         [&] {
             w.bar->EnableCommand(kLightId, false);
             click(w.Centre(w.light));
             // A later case presses space on this same button and expects its command, so it has
             // to be enabled again.
             w.bar->EnableCommand(kLightId, true);
         },
         {}},
        {"click on the push button", [&] { click(w.push->ClientToScreen(wxPoint(60, 16))); }, {kPushId}},
        {"Right then Enter on the toolbar",
         [&] {
             // The pointer is taken off the controls first, so that the keys alone decide which
             // toolbar button is chosen.
             w.MoveAway();
             w.bar->SetFocus();
             // Simulated keys go to the window that has the focus, so the focus change must be
             // handled before the first one is sent.
             Settle();
             w.sim.Char(WXK_RIGHT);  // the first button
             w.sim.Char(WXK_RIGHT);  // over the separator to the captioned one
             w.sim.Char(WXK_RETURN);
             Settle();
         },
         {kCaptionedId}},
        {"End then space on the toolbar",
         [&] {
             w.bar->SetFocus();
             Settle();
             w.sim.Char(WXK_END);
             w.sim.Char(WXK_SPACE);
             Settle();
         },
         {kLightId}},
        {"space on the push button",
         [&] {
             w.push->SetFocus();
             Settle();
             w.sim.Char(WXK_SPACE);
             Settle();
         },
         {kPushId}},
        {"Enter on the push button",
         [&] {
             w.push->SetFocus();
             Settle();
             w.sim.Char(WXK_RETURN);
             Settle();
         },
         {kPushId}},
    };
    for (const auto& c : cases) {
        w.commands.clear();
        c.act();
        // Comparing whole lists also catches a command sent twice or one from another control, not
        // just a missing one.
        EXPECT_EQ(w.commands, c.expected) << c.what;
    }
}

// These buttons are built for the bar but not inserted in it. CalculateLayout is called directly
// and leaves its results in the caption fields, so each button must be laid out before those
// fields are read.
TEST(KitControlsGui, CaptionedButtonsOfOneAndTwoLinesLineUp) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    KitWindow w("CExtPaintManagerQuillmarshNew");
    wxClientDC dc(w.bar);
    CExtBarButton plain(w.bar, 1);
    plain.SetIcon(SolidIcon(kIconColour));
    CFunnyToolButton none(w.bar, 2, L"", -2), one(w.bar, 3, L"Save", -2), two(w.bar, 4, L"Open\nArchive", -2),
        single(w.bar, 5, L"Save", -2);
    for (CFunnyToolButton* b : {&none, &one, &two, &single}) b->SetIcon(SolidIcon(kIconColour));
    // This must be set before the layout, which then reserves a single line's height instead of
    // two.
    single.m_singleLineCaption = true;
    const wxSize base = plain.CalculateLayout(dc, wxSize(), true);
    EXPECT_EQ(none.CalculateLayout(dc, wxSize(), true), base);
    const wxSize s1 = one.CalculateLayout(dc, wxSize(), true), s2 = two.CalculateLayout(dc, wxSize(), true);
    EXPECT_EQ(s1.y, s2.y);
    // A caption adds 4 pixels and the caption box to the plain button's height: with a base of 22
    // and a box of 26 the result is 52.
    EXPECT_EQ(s2.y, base.y + 4 + two.m_captionBoxHeight);
    EXPECT_EQ(one.m_captionBoxHeight, two.m_captionHeight);  // the sample's two lines
    EXPECT_LT(single.CalculateLayout(dc, wxSize(), true).y, s1.y);
    EXPECT_EQ(single.GetActiveSize().y, base.y + 4 + single.m_captionHeight);
    EXPECT_GE(s2.x, two.m_captionWidth);
    // Its own icon replaces the command's.
    EXPECT_EQ(one.GetIconPtr()->GetWidth(), 16);
    one.SetOwnIcon(wxBitmap(24, 24));
    EXPECT_EQ(one.GetIconPtr()->GetWidth(), 24);
    // An invalid bitmap does not clear the button's own icon: the width stays 24 and does not
    // return to the 16 of the first icon.
    one.SetOwnIcon(wxBitmap());
    EXPECT_EQ(one.GetIconPtr()->GetWidth(), 24);
}

TEST(KitControlsGui, ANoHighlightButtonKeepsItsFaceAndGetsBlueTextFromThePalette) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    KitWindow w("CExtPaintManagerQuillmarshNew");
    w.theme = "QuillmarshNew";
    // The flag is set on a button already on screen, so the test also relies on painting to read
    // it afresh.
    w.captioned->m_noHighlight = true;
    w.MoveAway();
    wxImage img = w.Shot("resting_no_highlight");
    const wxPoint face = w.In(w.captioned, 2, 2);
    // The face colour at rest is kept for comparison, so the hover check needs no fixed colour for
    // the toolbar.
    const COLORREF resting = At(img, face.x, face.y);
    EXPECT_GT(CountNear(img, w.CaptionArea(w.captioned), kWhite, 40), 5);
    w.MoveTo(w.Centre(w.captioned));
    img = w.Shot("hover_no_highlight");
    // The face stays the toolbar's; the white caption turns the palette's blue.
    EXPECT_EQ(Hex(At(img, face.x, face.y)), Hex(resting));
    // At rest more than 5 pixels of the caption were near white, and now none may be. A caption
    // that was only partly recoloured would fail.
    EXPECT_EQ(CountNear(img, w.CaptionArea(w.captioned), kWhite, 40), 0);
}

}  // namespace
