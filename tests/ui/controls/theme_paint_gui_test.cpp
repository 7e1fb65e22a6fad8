// The themes' painters drawn into bitmaps, with the colours at chosen
// points checked against the palette.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include <memory>

#include "controls_helpers.h"
#include "gui_helpers.h"
#include "platform_ui/kit_controls.h"
#include "platform_ui/visual_style.h"
#include "ui/quillmarsh_themes.h"

namespace {

using namespace platform_ui;
using namespace quillmarsh_palette;
using vt_controls_test::At;
using vt_controls_test::CountNear;
using vt_controls_test::Hex;
using vt_controls_test::Render;
using vt_controls_test::ThemeScope;

// Handed to Render as the background, so a pixel the painter leaves alone can be told from a
// painted one. Its red and blue bytes are equal, so it reads the same in either byte order.
constexpr COLORREF kMagenta = 0xFF00FF;
constexpr const char* kThemes[] = {"CExtPaintManagerQuillmarsh", "CExtPaintManagerQuillmarshNew"};

COLORREF System(wxSystemColour c) { return FromWxColour(wxSystemSettings::GetColour(c)); }

// The cast to a reference throws std::bad_cast when the installed theme is of another class, so a
// test stops there and does not go on with the wrong type. Both names in kThemes pass through
// here, so both classes have to be this one or derive from it.
CExtPaintManagerQuillmarsh& Quillmarsh(ThemeScope& scope) {
    return dynamic_cast<CExtPaintManagerQuillmarsh&>(scope.Theme());
}

// Keeps a shown top-level window alive for the length of a test. Each test declares it first, so a
// ThemeScope declared after it is destroyed while the window still exists. The start is checked
// with EXPECT_TRUE because the fatal ASSERT macros return from the function, which a constructor
// does not allow.
struct Frame {
    Frame() {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        frame = new wxFrame(nullptr, wxID_ANY, "painters", wxPoint(40, 40), wxSize(420, 320));
        frame->Show();
        vt_controls_test::Settle();
    }
    ~Frame() {
        // For a top-level window Destroy only queues the deletion until events are handled, hence
        // the Settle that follows it.
        frame->Destroy();
        vt_controls_test::Settle(20);
    }
    wxFrame* frame = nullptr;
};

TEST(ThemePainters, CaptionBandsTakeTheirColoursAndTheInactiveTextIsAlwaysHighlight) {
    Frame f;
    for (const char* name : kThemes) {
        SCOPED_TRACE(name);
        ThemeScope scope(name);
        auto& theme = Quillmarsh(scope);
        PAINTGRIPPERDATA d;
        // Both rectangles are the same, so the 20 px before the text come from the painter and not
        // from the record.
        d.rcGripper = d.rcText = wxRect(0, 0, 160, 22);
        d.caption = L"Bar Caption";
        d.active = true;
        wxImage img = Render({160, 22}, [&](wxDC& dc) { theme.PaintGripper(dc, d); });
        EXPECT_EQ(Hex(At(img, 2, 2)), Hex(theme.GetThemeColor(COLOR_ACTIVECAPTION)));
        // The text starts 20 px in, in the pale caption colour.
        EXPECT_EQ(CountNear(img, {0, 0, 20, 22}, theme.GetThemeColor(COLOR_ACTIVECAPTION), 0), 20 * 22);
        // The band above is counted with tolerance 0 because it is a flat fill. Text has blended
        // edges, so its colour is looked for within 40 and one matching pixel is enough.
        EXPECT_GT(CountNear(img, {20, 0, 140, 22}, kPaleBlue, 40), 0);

        // The inactive caption gets a custom text colour that must not appear: 0x0000FF is pure
        // red in a COLORREF, and not one pixel may come within 60 of it.
        d.active = false;
        d.floating = true;
        d.textFlags = kGripperTextCustomColor;
        d.customTextColor = 0x0000FF;
        img = Render({160, 22}, [&](wxDC& dc) { theme.PaintGripper(dc, d); });
        EXPECT_EQ(Hex(At(img, 2, 2)), Hex(theme.GetThemeColor(kit_color::kControlFrame)));
        EXPECT_EQ(CountNear(img, {0, 0, 160, 22}, 0x0000FF, 60), 0);
        const COLORREF highlight = theme.GetThemeColor(COLOR_HIGHLIGHT);
        // If the highlight and the band had the same colour, the band itself would satisfy the
        // count, so the text is checked only where the two differ.
        if (highlight != theme.GetThemeColor(kit_color::kControlFrame)) {
            EXPECT_GT(CountNear(img, {20, 0, 140, 22}, highlight, 40), 0);
        }
    }
}

TEST(ThemePainters, GrippersAreTwoRaisedBarsOrABlueBlock) {
    Frame f;
    {
        ThemeScope scope("CExtPaintManagerQuillmarsh");
        auto& theme = Quillmarsh(scope);
        const COLORREF light = theme.GetThemeColor(1006), dark = theme.GetThemeColor(1009);
        PAINTGRIPPERDATA d;
        d.rcGripper = wxRect(0, 0, 12, 40);
        // With horizontal set the rectangle is tall and the bars run downwards; with it cleared,
        // in the 40 by 12 case below, they run across.
        d.horizontal = true;
        wxImage img = Render({12, 40}, [&](wxDC& dc) { theme.PaintGripper(dc, d); }, kMagenta);
        // Bars of 3 px from x 4 and 7, from the second row down.
        EXPECT_EQ(Hex(At(img, 4, 10)), Hex(light));
        EXPECT_EQ(Hex(At(img, 6, 10)), Hex(dark));
        EXPECT_EQ(Hex(At(img, 7, 10)), Hex(light));
        EXPECT_EQ(Hex(At(img, 9, 10)), Hex(dark));
        // The background has to show in row 0 and, at row 10, in columns 3 and 10, which limits
        // the two bars to x 4 to 9.
        EXPECT_EQ(Hex(At(img, 4, 0)), Hex(kMagenta));
        EXPECT_EQ(Hex(At(img, 3, 10)), Hex(kMagenta));
        EXPECT_EQ(Hex(At(img, 10, 10)), Hex(kMagenta));

        d.rcGripper = wxRect(0, 0, 40, 12);
        d.horizontal = false;
        img = Render({40, 12}, [&](wxDC& dc) { theme.PaintGripper(dc, d); }, kMagenta);
        // The same offsets apply turned by a quarter: light at y 4, dark at y 6 and 9, with
        // columns 0 and 39 left as background.
        EXPECT_EQ(Hex(At(img, 10, 4)), Hex(light));
        EXPECT_EQ(Hex(At(img, 10, 6)), Hex(dark));
        EXPECT_EQ(Hex(At(img, 10, 9)), Hex(dark));
        EXPECT_EQ(Hex(At(img, 0, 5)), Hex(kMagenta));
        EXPECT_EQ(Hex(At(img, 39, 5)), Hex(kMagenta));
    }
    {
        ThemeScope scope("CExtPaintManagerQuillmarshNew");
        PAINTGRIPPERDATA d;
        d.rcGripper = wxRect(0, 0, 12, 40);
        d.horizontal = true;
        const wxImage img = Render({12, 40}, [&](wxDC& dc) { scope.Theme().PaintGripper(dc, d); }, kMagenta);
        // With tolerance 0 and a count of 12 * 40 = 480, every pixel has to be exactly blue.
        EXPECT_EQ(CountNear(img, {0, 0, 12, 40}, kBlue, 0), 12 * 40);
    }
}

TEST(ThemePainters, ProgressIsTheTrackWithAnInsetHighlightBar) {
    Frame f;
    // The styled bar is compared with the system's colours. Only the last case, without visual
    // styles, is compared with the theme's own highlight.
    const COLORREF highlight = System(wxSYS_COLOUR_HIGHLIGHT), field = System(wxSYS_COLOUR_WINDOW);
    for (const char* name : kThemes) {
        SCOPED_TRACE(name);
        ThemeScope scope(name);
        auto& theme = scope.Theme();
        PAINTPROGRESSDATA d;
        d.rc = wxRect(0, 0, 200, 20);
        // A full bar shows the inset on all sides: in 200 by 20 px it starts at (2, 2) and ends at
        // (200 - 3, 20 - 3) = (197, 17), with the field colour one pixel further out.
        d.pos = d.range = 100;
        bool painted = false;
        wxImage img = Render({200, 20}, [&](wxDC& dc) { painted = theme.PaintProgress(dc, d); }, kMagenta);
        EXPECT_TRUE(painted);
        EXPECT_EQ(Hex(At(img, 1, 1)), Hex(field));
        EXPECT_EQ(Hex(At(img, 2, 2)), Hex(highlight));
        EXPECT_EQ(Hex(At(img, 197, 17)), Hex(highlight));
        EXPECT_EQ(Hex(At(img, 198, 18)), Hex(field));

        d.pos = 50;
        img = Render({200, 20}, [&](wxDC& dc) { theme.PaintProgress(dc, d); }, kMagenta);
        // At 50 of 100 the bar still covers x 97 and has ended by x 99, so its edge stops just
        // short of the middle of the 200 px.
        EXPECT_EQ(Hex(At(img, 97, 10)), Hex(highlight));
        EXPECT_EQ(Hex(At(img, 99, 10)), Hex(field));

        // Without chunk size and spacing only the track shows.
        VisualStyleOverridesForTesting().noChunkMetrics = true;
        img = Render({200, 20}, [&](wxDC& dc) { theme.PaintProgress(dc, d); }, kMagenta);
        EXPECT_EQ(Hex(At(img, 20, 10)), Hex(field));
        // A class that does not open: not painted by the theme.
        VisualStyleOverridesForTesting() = {};
        // The overrides are shared state that outlasts a single Render call. They were cleared
        // just above, so the refused class alone accounts for the result.
        VisualStyleOverridesForTesting().refusedClasses = {L"PROGRESS"};
        img = Render({200, 20}, [&](wxDC& dc) { painted = theme.PaintProgress(dc, d); }, kMagenta);
        // painted still holds true from the first rendering, so false can only come from this
        // call. The magenta pixel shows that the refusal also left the bitmap alone at that point.
        EXPECT_FALSE(painted);
        EXPECT_EQ(Hex(At(img, 20, 10)), Hex(kMagenta));
        // Without visual styles: the base theme's own painting.
        VisualStyleOverridesForTesting() = {};
        VisualStyleOverridesForTesting().active = 0;
        img = Render({200, 20}, [&](wxDC& dc) { painted = theme.PaintProgress(dc, d); }, kMagenta);
        EXPECT_TRUE(painted);
        EXPECT_EQ(Hex(At(img, 20, 10)), Hex(theme.GetColor(COLOR_HIGHLIGHT)));
    }
}

TEST(ThemePainters, ToolbarDockerAndBackgroundHook) {
    Frame f;
    {
        ThemeScope scope("CExtPaintManagerQuillmarshNew");
        auto& theme = scope.Theme();
        wxImage img = Render({300, 30}, [&](wxDC& dc) { theme.PaintToolbarBackground(dc, wxRect(0, 0, 300, 30), nullptr); });
        EXPECT_EQ(Hex(At(img, 0, 15)), Hex(kBlue));
        EXPECT_EQ(Hex(At(img, 299, 15)), Hex(kDarkBlue));
        const COLORREF middle = At(img, 150, 15);
        // The middle is held to a range and not to one colour, so rounding in the blend does not
        // matter: green values from 101 to 121 pass.
        EXPECT_GT(GreenOf(middle), 100);
        EXPECT_LT(GreenOf(middle), 122);
        // The kit's classic mode: its generic painting in the button face.
        KitEnvironmentOverrides().classicMode = 1;
        img = Render({300, 30}, [&](wxDC& dc) { theme.PaintToolbarBackground(dc, wxRect(0, 0, 300, 30), nullptr); });
        EXPECT_EQ(Hex(At(img, 0, 15)), Hex(System(wxSYS_COLOUR_BTNFACE)));
        // The classic mode would otherwise stay on for the docker checks that follow.
        KitEnvironmentOverrides() = {};

        // Dockers below 150 px get the sweep, from 150 px white; mapped to
        // the client, always white.
        auto* low = new wxPanel(f.frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 149));
        auto* high = new wxPanel(f.frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 150));
        img = Render({300, 150}, [&](wxDC& dc) { EXPECT_TRUE(theme.PaintDockerBkgnd(false, dc, low)); }, kMagenta);
        EXPECT_EQ(Hex(At(img, 0, 100)), Hex(kBlue));
        EXPECT_EQ(Hex(At(img, 299, 148)), Hex(kDarkBlue));
        // The bitmap is 150 px high and the panel 149, so row 149 keeps the background: the sweep
        // covers the window's own size and not the whole bitmap.
        EXPECT_EQ(Hex(At(img, 10, 149)), Hex(kMagenta));
        img = Render({300, 150}, [&](wxDC& dc) { theme.PaintDockerBkgnd(false, dc, high); }, kMagenta);
        EXPECT_EQ(Hex(At(img, 0, 100)), Hex(kWhite));
        img = Render({300, 150}, [&](wxDC& dc) { theme.PaintDockerBkgnd(true, dc, low); }, kMagenta);
        EXPECT_EQ(Hex(At(img, 0, 100)), Hex(kWhite));

        // Starts as the opposite of the expected answer, as does the flag in the second block, so
        // a hook whose result never arrived could not pass.
        bool hooked = false;
        img = Render({40, 20}, [&](wxDC& dc) { hooked = theme.PaintBackgroundHook(dc, wxRect(0, 0, 40, 20), nullptr); },
                     kMagenta);
        EXPECT_TRUE(hooked);
        EXPECT_EQ(Hex(At(img, 39, 19)), Hex(kWhite));
        low->Destroy();
        high->Destroy();
    }
    {
        ThemeScope scope("CExtPaintManagerQuillmarsh");
        auto& theme = scope.Theme();
        const wxImage img =
            Render({300, 30}, [&](wxDC& dc) { theme.PaintToolbarBackground(dc, wxRect(0, 0, 300, 30), nullptr); });
        // Opposite corners are both white, so the first theme's toolbar has no sweep from blue to
        // dark blue.
        EXPECT_EQ(Hex(At(img, 0, 0)), Hex(kWhite));
        EXPECT_EQ(Hex(At(img, 299, 29)), Hex(kWhite));
        bool hooked = true;
        Render({40, 20}, [&](wxDC& dc) { hooked = theme.PaintBackgroundHook(dc, wxRect(0, 0, 40, 20), nullptr); });
        EXPECT_FALSE(hooked);
    }
}

TEST(ThemePainters, BarsSideBySideShowOneSweepAcrossTheMainWindow) {
    Frame f;
    ThemeScope scope("CExtPaintManagerQuillmarshNew");
    // With a client 400 px wide the joint between the two 200 px bars lies exactly half-way, which
    // is why 0.5 is the fraction asked for below.
    f.frame->SetClientSize(400, 100);
    auto* left = new wxPanel(f.frame, wxID_ANY, wxPoint(0, 0), wxSize(200, 30));
    auto* right = new wxPanel(f.frame, wxID_ANY, wxPoint(200, 0), wxSize(200, 30));
    vt_controls_test::Settle();
    // Each bar is drawn into a bitmap of its own with a rectangle that starts at 0, so the bar's
    // place in the main window can only come from the window passed along.
    const auto paint = [&](wxWindow* bar) {
        return Render({200, 30}, [&](wxDC& dc) {
            EXPECT_TRUE(scope.Theme().PaintBarBkgndRelativeToMain(dc, wxRect(0, 0, 200, 30), bar));
        });
    };
    const wxImage a = paint(left), b = paint(right);
    EXPECT_EQ(Hex(At(a, 0, 10)), Hex(kBlue));
    // The left bar's last column and the right bar's first are x 199 and 200 in the main window.
    // Both must have the half-way colour exactly, or a step would show at the joint.
    EXPECT_EQ(Hex(At(a, 199, 10)), Hex(quillmarsh_detail::MainWindowSweepColor(0.5f)));
    EXPECT_EQ(Hex(At(b, 0, 10)), Hex(quillmarsh_detail::MainWindowSweepColor(0.5f)));
    EXPECT_EQ(Hex(At(b, 199, 10)), Hex(kDarkBlue));
}

TEST(ThemePainters, PushButtonTextColoursRaisedDisabledTextAndMenuBarButtons) {
    Frame f;
    ThemeScope scope("CExtPaintManagerQuillmarshNew");
    auto& theme = Quillmarsh(scope);
    constexpr COLORREF kBack = 0xFF0000;  // blue, so that white text shows
    PAINTPUSHBUTTONDATA d;
    d.rcClient = wxRect(0, 0, 140, 30);
    d.text = L"Save Archive";
    const wxRect text(4, 4, 132, 22);
    // The lambda captures d by reference, so each call paints with the changes made to the record
    // since the last one.
    const auto paint = [&] { return Render({140, 30}, [&](wxDC& dc) { theme.PaintPushButtonText(dc, text, d); }, kBack); };

    wxImage img = paint();
    EXPECT_GT(CountNear(img, text, theme.GetThemeColor(COLOR_BTNTEXT), 40), 5);
    // Disabled: raised, one pixel right and down in colour 20 under the text
    // in colour 16; with the record's flag, flat in colour 15.
    d.enabled = false;
    const COLORREF raised = theme.GetThemeColor(COLOR_BTNHIGHLIGHT), sunk = theme.GetThemeColor(COLOR_BTNSHADOW);
    img = paint();
    const int raisedCount = CountNear(img, text, raised, 12);
    EXPECT_GT(raisedCount, 5);
    EXPECT_GT(CountNear(img, text, sunk, 40), 5);
    d.noRaisedDisabledText = true;
    img = paint();
    EXPECT_GT(CountNear(img, text, theme.GetThemeColor(COLOR_BTNFACE), 40), 5);
    // The tolerance drops from 40 to 12 for this check of absence, so that blended edge pixels are
    // less easily taken for the shadow colour.
    EXPECT_EQ(CountNear(img, text, sunk, 12), 0);

    // A button of the kit's menu bar: white, blue while hovered.
    auto* bar = new CExtMenuControlBar(f.frame, wxID_ANY, wxPoint(0, 0), wxSize(200, 30));
    CExtBarButton* button = bar->InsertButton(new CExtBarButton(nullptr, 501));
    // Starts again from the defaults, because the record is still disabled and flagged from the
    // checks above.
    d = PAINTPUSHBUTTONDATA{};
    d.rcClient = wxRect(0, 0, 140, 30);
    d.text = L"File";
    d.src = button;
    d.srcKind = KitSource::BarButton;
    // A green that must not appear: for a button of the menu bar the painter's own white wins over
    // the record's normal colour. The background 0x000080 is a dark red, against which both white
    // and blue stand out.
    d.clrNormal = 0x00FF00;
    img = Render({140, 30}, [&](wxDC& dc) { theme.PaintPushButtonText(dc, text, d); }, 0x000080);
    EXPECT_GT(CountNear(img, text, kWhite, 40), 5);
    EXPECT_EQ(CountNear(img, text, 0x00FF00, 60), 0);
    d.hovered = true;
    img = Render({140, 30}, [&](wxDC& dc) { theme.PaintPushButtonText(dc, text, d); }, 0x000080);
    EXPECT_GT(CountNear(img, text, kBlue, 40), 5);
    // Nothing for an empty text.
    d.text.clear();
    img = Render({140, 30}, [&](wxDC& dc) { theme.PaintPushButtonText(dc, text, d); }, kBack);
    // All 4200 pixels keep the background exactly, so an empty text leaves no trace at all.
    EXPECT_EQ(CountNear(img, {0, 0, 140, 30}, kBack, 0), 140 * 30);
    bar->Destroy();
}

TEST(ThemePainters, ToolbarTextFieldsThinFramesAndNoBorders) {
    Frame f;
    ThemeScope scope("CExtPaintManagerQuillmarshNew");
    auto& theme = Quillmarsh(scope);
    PAINTTOOLBARTEXTFIELDDATA d;
    d.rcOuter = wxRect(0, 0, 120, 24);
    d.rcText = wxRect(2, 2, 100, 20);
    d.flags = kFieldEnabled;
    wxImage img = Render({120, 24}, [&](wxDC& dc) { theme.PaintToolbarTextField(dc, d); }, kMagenta);
    EXPECT_EQ(Hex(At(img, 50, 12)), Hex(theme.GetThemeColor(COLOR_WINDOW)));
    // Without kFieldEnabled three zones are told apart: the outermost pixel is not painted, the
    // ring at (1, 1) has the window colour and the middle has the button face.
    d.flags = 0;
    img = Render({120, 24}, [&](wxDC& dc) { theme.PaintToolbarTextField(dc, d); }, kMagenta);
    EXPECT_EQ(Hex(At(img, 0, 0)), Hex(kMagenta));
    EXPECT_EQ(Hex(At(img, 1, 1)), Hex(theme.GetThemeColor(COLOR_WINDOW)));
    EXPECT_EQ(Hex(At(img, 50, 12)), Hex(theme.GetThemeColor(COLOR_BTNFACE)));

    // The second theme's content-expand button paints nothing.
    img = Render({30, 20}, [&](wxDC& dc) { theme.PaintToolbarExpandButton(dc, wxRect(0, 0, 30, 20), true, true, false); },
                 kMagenta);
    EXPECT_EQ(CountNear(img, {0, 0, 30, 20}, kMagenta, 0), 600);

    for (const char* name : kThemes) {
        // The scopes nest: each inner one puts its theme in place for one turn and ends before the
        // next begins. The outer reference theme is not used from here on.
        ThemeScope inner(name);
        auto& t = Quillmarsh(inner);
        img = Render({30, 20}, [&](wxDC& dc) { t.PaintControlFrame(dc, wxRect(0, 0, 30, 20), nullptr); }, kMagenta);
        EXPECT_EQ(Hex(At(img, 0, 0)), Hex(t.GetThemeColor(kit_color::kControlFrame))) << name;
        EXPECT_EQ(Hex(At(img, 29, 19)), Hex(t.GetThemeColor(kit_color::kControlFrame))) << name;
        // The frame is only an outline, so the inside keeps the background.
        EXPECT_EQ(Hex(At(img, 5, 5)), Hex(kMagenta));
        img = Render({30, 20}, [&](wxDC& dc) { t.PaintControlBorders(dc, wxRect(0, 0, 30, 20), nullptr); }, kMagenta);
        EXPECT_EQ(CountNear(img, {0, 0, 30, 20}, kMagenta, 0), 600) << name;
    }
}

struct NcCase {
    PAINTNCFRAMEDATA data;
    wxBitmap icon;
};

// Builds the record for a frame of 300 by 100 px that both frame tests share. The client leaves 4
// px at the left, right and bottom (300 - 4 - 292 and 100 - 30 - 66) and 30 px at the top.
NcCase NcFrameData(wxWindow* window) {
    NcCase c;
    wxImage red(16, 16);
    // Pure red, which reads back as 0x0000FF because a COLORREF keeps red in its lowest byte.
    red.SetRGB(wxRect(0, 0, 16, 16), 255, 0, 0);
    c.icon = wxBitmap(red);
    PAINTNCFRAMEDATA& d = c.data;
    d.window = window;
    d.rcFrame = wxRect(0, 0, 300, 100);
    d.rcClient = wxRect(4, 30, 292, 66);
    d.rcIcon = wxRect(5, 5, 16, 16);
    d.rcText = wxRect(30, 2, 150, 22);
    // The buttons are 20 px wide in steps of 22, from help at x 178 to close at x 244, so 2 px of
    // caption show between neighbours.
    d.rcMinimize = wxRect(200, 3, 20, 18);
    d.rcMaxRestore = wxRect(222, 3, 20, 18);
    d.rcClose = wxRect(244, 3, 20, 18);
    d.rcHelp = wxRect(178, 3, 20, 18);
    d.caption = L"Vellumtide";
    // Three different states let one rendering check the resting, hovered and pressed looks.
    d.stateMinimize = kNcButtonNormal;
    d.stateMaxRestore = kNcButtonHovered;
    d.stateClose = kNcButtonPressed;
    d.icon = &c.icon;
    return c;
}

TEST(ThemePainters, FrameMetricsAndTheBlueFrameWithFlatCaptionButtons) {
    Frame f;
    ThemeScope scope("CExtPaintManagerQuillmarshNew");
    auto& theme = Quillmarsh(scope);
    KitMargins borders, insets;
    // Until the kit's frame is applied to the window both margins stay empty; the same call after
    // SetKitFrameApplied gives the real ones.
    theme.NcFrame_GetMetrics(borders, insets, f.frame);
    EXPECT_TRUE(borders.IsEmpty());
    EXPECT_TRUE(insets.IsEmpty());
    SetKitFrameApplied(f.frame, true);
    theme.NcFrame_GetMetrics(borders, insets, f.frame);
    EXPECT_EQ(borders, (KitMargins{2, 2, 2, 2}));
    // The top inset is the 2 px border plus the caption height, the same sum that band holds
    // below.
    EXPECT_EQ(insets, (KitMargins{2, 2 + theme.GetCaptionHeight(true), 2, 2}));

    NcCase c = NcFrameData(f.frame);
    const wxImage img = Render({300, 100}, [&](wxDC& dc) { theme.NcFrame_Paint(dc, c.data); }, kMagenta);
    vt_controls_test::SaveShot(img, "frame_QuillmarshNew");
    const int band = 2 + theme.GetCaptionHeight(true);
    EXPECT_EQ(Hex(At(img, 0, 50)), Hex(kBlue));    // the one-pixel frame and the left border
    EXPECT_EQ(Hex(At(img, 1, 50)), Hex(kBlue));
    EXPECT_EQ(Hex(At(img, 298, 50)), Hex(kBlue));  // the right border
    EXPECT_EQ(Hex(At(img, 150, 98)), Hex(kBlue));  // the bottom border
    EXPECT_EQ(Hex(At(img, 150, 60)), Hex(kMagenta));  // the client is left alone
    // At x 290, to the right of the close button, the caption has one colour from row 1 down to
    // its last rows: the sweep changes only sideways.
    EXPECT_EQ(Hex(At(img, 290, band - 2)), Hex(At(img, 290, 1)));
    // x 297 lies just before the end of the sweep, so its green may be one step off the final
    // value of 100.
    EXPECT_LE(std::abs(GreenOf(At(img, 297, band / 2)) - 100), 1);  // the caption sweep ends dark blue
    // Each point is the bottom right pixel of its button, for example 200 + 20 - 1 = 219 and 3 +
    // 18 - 1 = 20, which keeps it away from the symbol in the middle.
    EXPECT_EQ(Hex(At(img, 219, 20)), Hex(kDarkBlue));  // minimise, resting
    EXPECT_EQ(Hex(At(img, 241, 20)), Hex(kWhite));     // maximise, hovered
    EXPECT_EQ(Hex(At(img, 263, 20)), Hex(kWhite));     // close, pressed
    // No help button in this branch: the caption sweep runs on under it.
    EXPECT_GT(GreenOf(At(img, 185, 18)), 100);
    EXPECT_LT(GreenOf(At(img, 185, 18)), 122);
    EXPECT_EQ(Hex(At(img, 10, 10)), Hex(0x0000FF));   // the icon, scaled to its new place
    EXPECT_GT(CountNear(img, c.data.rcText, kPaleBlue, 40), 5);
    SetKitFrameApplied(f.frame, false);
}

TEST(ThemePainters, ClassicFrameWhenTheWindowStyleDoesNotOpen) {
    Frame f;
    ThemeScope scope("CExtPaintManagerQuillmarshNew");
    auto& theme = Quillmarsh(scope);
    SetKitFrameApplied(f.frame, true);
    // Refusing this one class sends NcFrame_Paint down its classic branch while visual styles as
    // such are not switched off.
    VisualStyleOverridesForTesting().refusedClasses = {L"WINDOW"};
    NcCase c = NcFrameData(f.frame);
    wxImage img = Render({300, 100}, [&](wxDC& dc) { theme.NcFrame_Paint(dc, c.data); }, kMagenta);
    vt_controls_test::SaveShot(img, "frame_QuillmarshNew_classic");
    // The classic edge is two nested lines: button face at the outer top left against dark shadow
    // at the outer bottom right, then highlight against shadow one pixel further in.
    EXPECT_EQ(Hex(At(img, 0, 0)), Hex(theme.GetThemeColor(COLOR_BTNFACE)));
    EXPECT_EQ(Hex(At(img, 299, 99)), Hex(theme.GetThemeColor(COLOR_3DDKSHADOW)));
    EXPECT_EQ(Hex(At(img, 1, 1)), Hex(theme.GetThemeColor(COLOR_BTNHIGHLIGHT)));
    EXPECT_EQ(Hex(At(img, 298, 98)), Hex(theme.GetThemeColor(COLOR_BTNSHADOW)));
    // Unlike the styled branch, this one fills the client area too.
    EXPECT_EQ(Hex(At(img, 150, 60)), Hex(theme.GetThemeColor(COLOR_BTNFACE)));
    EXPECT_EQ(Hex(At(img, 4, 20)), Hex(theme.GetThemeColor(COLOR_ACTIVECAPTION)));
    EXPECT_EQ(Hex(At(img, 8, 8)), Hex(0x0000FF));  // the icon where the frame puts it

    // An inactive frame without gradient captions still gets the active colour.
    KitEnvironmentOverrides().gradientCaptions = 0;
    c.data.active = false;
    img = Render({300, 100}, [&](wxDC& dc) { theme.NcFrame_Paint(dc, c.data); }, kMagenta);
    EXPECT_EQ(Hex(At(img, 100, 20)), Hex(theme.GetThemeColor(COLOR_ACTIVECAPTION)));
    SetKitFrameApplied(f.frame, false);
}

}  // namespace
