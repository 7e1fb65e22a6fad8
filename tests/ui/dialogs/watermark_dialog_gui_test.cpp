// The watermark editor in a real window: each page shows its layer and
// only its own controls, every edit reaches the layer at once, a logo that
// is not a picture is refused with a message, "Clear" empties the page's own
// layer, OK keeps and Cancel restores the whole settings record, and the
// large preview shows exactly what the effects pipeline makes of the current
// picture (compared pixel by pixel, in the control and on the screen).

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstring>
#include <string>

#include "gui_helpers.h"
#include "option_dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "pictures/effects.h"
#include "pictures/picture_loading.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "platform_ui/browser.h"
#include "platform_ui/choosers.h"
#include "ui/color_swatch.h"
#include "ui/effects_preview.h"
#include "ui/picture_bitmap.h"
#include "ui/url_static.h"
#include "ui/watermark_dialog.h"

namespace {

using namespace vt_ui;
using namespace vt_option_test;

// Edits the text and logo layers in g_settings through the pages of the watermark sheet, and reads
// back both the record and the controls. WatermarkEnv writes the pictures and fills the two layers
// before a sheet is built, so a test starts from known values. File, font and colour choosers,
// message boxes and the browser are answered by hooks, while real key and mouse input needs the
// sheet running in RunModal. PipelineOutput and Differences rebuild the expected preview from the
// same global record, so they have to be called after the edits they are to show.
bool Shown(wxWindow& w, int id) {
    wxWindow* c = w.FindWindow(id);
    // A missing control counts as not shown. IsShown reads the control's own flag and not that of
    // its parents, so controls on a page that isn't selected can be checked as well.
    return c != nullptr && c->IsShown();
}

struct WatermarkEnv : DialogEnv {
    // These initialisers use dir from the base class, which is complete before the members of this
    // struct are set up.
    std::string photo = (dir / "photo.png").string();
    std::string logo = (dir / "logo.png").string();
    std::string logo2 = (dir / "logo2.bmp").string();
    WatermarkEnv() {
        WritePicture(photo, 640, 480);
        WritePicture(logo, 120, 60);
        WritePicture(logo2, 80, 80);
        vt_test::WriteFile(dir / "notes.txt", "not a picture");
        vt_test::WriteFile(dir / "fake.png", "not a picture either");
        WatermarkLayer& t = g_settings.textLayer;
        // The layer keeps line breaks as "\r\n", while the text control works with "\n"; the tests
        // expect the conversion in both directions.
        std::wcscpy(t.text, L"First line\r\nSecond");
        t.position = 3;
        t.offsetX = 10;
        t.offsetY = -20;
        t.opacity = 30;
        t.opaque = 1;
        // Colours are stored with red in the lowest byte, so 0x00FFFF is yellow and 0x0000FF below
        // is red.
        t.backColor = 0x00FFFF;
        t.textColor = 0x0000FF;
        t.align = 1;
        std::wcscpy(t.font.lfFaceName, L"DejaVu Sans");
        // A negative height means the height of the characters without the extra leading. At 96
        // dpi, 40 pixels are 40 * 72 / 96 = 30 points, which matches pointSize.
        t.font.lfHeight = -40;
        t.font.lfWeight = 400;
        t.pointSize = 30;
        WatermarkLayer& l = g_settings.imageLayer;
        const std::wstring path = platform::Utf8ToWide(logo);
        std::wcscpy(l.imagePath, path.c_str());
        l.position = 2;
        l.opacity = 20;
        l.offsetX = 5;
        l.offsetY = 5;
    }
    std::wstring Wide(const std::string& s) const { return platform::Utf8ToWide(s); }
};

TEST(WatermarkDialogGui, EachPageShowsItsLayerAndOnlyItsControls) {
    WatermarkEnv env;
    int browsed = 0;
    // Counts calls and reports success. A link without an address has to return false by itself,
    // before the browser is asked, so the count stays 0.
    platform_ui::SetBrowserHook([&](const std::wstring&) { return ++browsed > 0; });
    CWatermarkDlg sheet("Watermarks", nullptr, 0, env.Wide(env.photo));
    CWatermarkPage& text = *sheet.TextPage();
    CWatermarkPage& logo = *sheet.LogoPage();
    EXPECT_EQ(N(sheet.GetBookCtrl()->GetPageText(0)), "Text watermark");
    EXPECT_EQ(N(sheet.GetBookCtrl()->GetPageText(1)), "Logo image");
    EXPECT_EQ(sheet.GetBookCtrl()->GetSelection(), 0);

    EXPECT_EQ(N(TextOf(text, kIdWmText)), "First line\nSecond");
    EXPECT_EQ(Get<wxChoice>(text, kIdWmPosition)->GetSelection(), 3);
    EXPECT_EQ(N(Get<wxChoice>(text, kIdWmPosition)->GetString(3)), "Center");
    EXPECT_EQ(N(TextOf(text, kIdWmX)), "10");
    EXPECT_EQ(N(TextOf(text, kIdWmY)), "-20");
    EXPECT_EQ(N(TextOf(text, kIdWmOpacity)), "30");
    EXPECT_EQ(Get<wxSlider>(text, kIdWmSlider)->GetValue(), 30);
    EXPECT_EQ(N(TextOf(text, kIdWmFontLabel)), "DejaVu Sans, 30");
    EXPECT_TRUE(Get<wxCheckBox>(text, kIdWmBackground)->GetValue());
    EXPECT_TRUE(Shown(text, kIdWmSwatch));
    // The stored yellow has red 255. Read with the bytes the wrong way round it would be cyan with
    // red 0, so this one channel tells the two apart.
    EXPECT_EQ(Get<CColorSwatch>(text, kIdWmSwatch)->GetBitmap().ConvertToImage().GetRed(10, 10), 255);
    EXPECT_TRUE(text.FindWindow(kIdWmClear)->IsEnabled());
    EXPECT_EQ(N(TextOf(text, kIdWmClear)), "Clear Watermark");
    EXPECT_EQ(N(TextOf(logo, kIdWmClear)), "Clear Logo Image");
    for (int id : {kIdWmTextGroup, kIdWmText, kIdWmAlignLeft, kIdWmAlignCentre, kIdWmAlignRight, kIdWmFont,
                   kIdWmFontLabel, kIdWmBackground}) {
        EXPECT_TRUE(Shown(text, id)) << id;
        EXPECT_FALSE(Shown(logo, id)) << id;
    }
    for (int id : {kIdWmImage, kIdWmLogoPreview}) {
        EXPECT_FALSE(Shown(text, id)) << id;
        EXPECT_TRUE(Shown(logo, id)) << id;
    }
    for (int id : {kIdWmPreview, kIdWmSlider, kIdWmPosition, kIdWmX, kIdWmY, kIdWmClear, kIdWmLink}) {
        EXPECT_TRUE(Shown(text, id)) << id;
        EXPECT_TRUE(Shown(logo, id)) << id;
    }
    EXPECT_FALSE(Shown(logo, kIdWmSwatch));  // the logo layer has no box
    EXPECT_TRUE(logo.FindWindow(kIdWmClear)->IsEnabled());
    EXPECT_TRUE(logo.LogoPreview()->HasPicture());
    EXPECT_TRUE(text.Preview()->HasPicture());
    EXPECT_TRUE(logo.Preview()->HasPicture());
    EXPECT_EQ(N(Get<wxChoice>(logo, kIdWmPosition)->GetStringSelection()), "Top right");
    // With the built-in texts the link has a text and no address.
    CUrlStatic* link = Get<CUrlStatic>(text, kIdWmLink);
    EXPECT_FALSE(link->GetLabel().empty());
    EXPECT_TRUE(link->Url().empty());
    EXPECT_FALSE(link->OpenUrl());
    EXPECT_EQ(browsed, 0);
    // The hook refers to the local counter and has to be removed before that goes away.
    platform_ui::SetBrowserHook({});

    // Without a current picture both previews are empty; the page works.
    CWatermarkDlg bare("Watermarks", nullptr, 1, L"");
    EXPECT_EQ(bare.GetBookCtrl()->GetSelection(), 1);
    EXPECT_FALSE(bare.TextPage()->Preview()->HasPicture());
    // The text page isn't the selected one here and has no picture to redraw, yet its edit must
    // still reach the layer.
    Choose(*bare.TextPage(), kIdWmPosition, 5);
    EXPECT_EQ(g_settings.textLayer.position, 5);
}

TEST(WatermarkDialogGui, EditsGoIntoTheLayerAtOnce) {
    WatermarkEnv env;
    platform_ui::ChooserHooks hooks;
    std::optional<platform_ui::FontChoice> font;
    // Returns the test's "font" variable by reference to its current value, so the test decides
    // before a click what the chooser answers. The checks inside fit the layer's first font: they
    // hold for the cancelled click and for the first accepted one, but a further click would open
    // with the new font and fail them.
    hooks.font = [&](const wxFont& initial, const wxColour& colour) {
        EXPECT_EQ(N(initial.GetFaceName()), "DejaVu Sans");
        EXPECT_EQ(initial.GetPointSize(), 30);
        EXPECT_EQ(colour, wxColour(255, 0, 0));
        return font;
    };
    hooks.colour = [](const wxColour&) { return std::optional<wxColour>(wxColour(0, 0, 255)); };
    platform_ui::SetChooserHooks(hooks);
    CWatermarkDlg sheet("Watermarks", nullptr, 0, env.Wide(env.photo));
    CWatermarkPage& page = *sheet.TextPage();
    WatermarkLayer& layer = g_settings.textLayer;
    // wxImage shares its pixels by reference count, so this copy keeps the first picture while the
    // preview goes on to another.
    const wxImage first = page.Preview()->ShownImage();

    TypeText(page, kIdWmText, "Hello\nWorld");
    EXPECT_EQ(std::wstring(layer.text), L"Hello\r\nWorld");
    EXPECT_TRUE(page.FindWindow(kIdWmClear)->IsEnabled());
    const wxImage& now = page.Preview()->ShownImage();
    EXPECT_NE(memcmp(now.GetData(), first.GetData(), static_cast<std::size_t>(now.GetWidth() * now.GetHeight() * 3)), 0);
    TypeText(page, kIdWmText, "");
    EXPECT_EQ(std::wstring(layer.text), L"");
    EXPECT_FALSE(page.FindWindow(kIdWmClear)->IsEnabled());
    // 1000 characters in the field; the layer keeps 999.
    TypeText(page, kIdWmText, wxString(std::wstring(998, L'a') + L"\nb"));
    // The break grows to two characters in the layer: 998 letters, "\r\n" and "b" make 1001. The
    // cut at 999 falls inside the pair, so the text ends in a lone "\r" and both "\n" and "b" are
    // lost.
    EXPECT_EQ(std::wcslen(layer.text), 999u);
    EXPECT_EQ(std::wstring(layer.text).substr(996), L"aa\r");
    TypeText(page, kIdWmText, wxString(std::wstring(1005, L'z')));  // the field holds 1000
    EXPECT_EQ(TextOf(page, kIdWmText).size(), 1000u);
    EXPECT_EQ(std::wcslen(layer.text), 999u);

    const struct {
        int button, align;
    } aligns[] = {{kIdWmAlignRight, 2}, {kIdWmAlignLeft, 0}, {kIdWmAlignCentre, 1}};
    // The layer starts centred (1), and the order right, left, centre makes every click a change:
    // 1 to 2, 2 to 0, 0 to 1.
    for (const auto& a : aligns) {
        Click(page, a.button);
        EXPECT_EQ(layer.align, a.align);
    }

    font.reset();  // cancelled: nothing changes
    Click(page, kIdWmFont);
    EXPECT_EQ(layer.pointSize, 30);
    font = platform_ui::FontChoice{wxFont(wxFontInfo(24).FaceName("DejaVu Serif").Bold()), wxColour(0, 255, 0)};
    Click(page, kIdWmFont);
    EXPECT_EQ(layer.pointSize, 24);
    EXPECT_EQ(std::wstring(layer.font.lfFaceName), L"DejaVu Serif");
    EXPECT_EQ(layer.font.lfWeight, 700);
    // The sign matters, not the size: the height in pixels depends on the dpi, but it has to be
    // stored in the negative form.
    EXPECT_LT(layer.font.lfHeight, 0);
    EXPECT_EQ(layer.textColor, 0x00FF00u);
    EXPECT_EQ(N(TextOf(page, kIdWmFontLabel)), "DejaVu Serif, 24");

    Tick(page, kIdWmBackground, false);
    EXPECT_EQ(layer.opaque, 0);
    EXPECT_FALSE(Shown(page, kIdWmSwatch));
    Tick(page, kIdWmBackground, true);
    EXPECT_EQ(layer.opaque, 1);
    EXPECT_TRUE(Shown(page, kIdWmSwatch));
    Click(page, kIdWmSwatch);
    // The hook answers pure blue, which lands in the highest of the three colour bytes.
    EXPECT_EQ(layer.backColor, 0xFF0000u);

    // The opacity follows the slider when it is released.
    Get<wxSlider>(page, kIdWmSlider)->SetValue(70);
    EXPECT_EQ(layer.opacity, 30);
    // SetValue on a slider sends no event, so the layer still has 30 above. The release handler is
    // called directly, and it is what copies 70 into the layer and the number beside the slider.
    page.OnOpacityReleased();
    EXPECT_EQ(layer.opacity, 70);
    EXPECT_EQ(N(TextOf(page, kIdWmOpacity)), "70");

    Choose(page, kIdWmPosition, 6);
    EXPECT_EQ(layer.position, 6);
    TypeText(page, kIdWmX, "25");
    EXPECT_EQ(layer.offsetX, 25);
    // TypeText can put a minus into the field, although the keyboard filter tested further down
    // rejects one.
    TypeText(page, kIdWmY, "-500");
    EXPECT_EQ(layer.offsetY, -500);
    TypeText(page, kIdWmY, "");  // an empty field keeps the last number
    EXPECT_EQ(layer.offsetY, -500);
    // The other layer is untouched.
    EXPECT_EQ(g_settings.imageLayer.position, 2);
    EXPECT_EQ(g_settings.imageLayer.opacity, 20);
}

TEST(WatermarkDialogGui, TypedAndSteppedOffsetsAndEnterInTheText) {
    WatermarkEnv env;
    CWatermarkDlg sheet("Watermarks", nullptr, 0, env.Wide(env.photo));
    CWatermarkPage& page = *sheet.TextPage();
    wxUIActionSimulator sim;
    const int result = RunModal(sheet, [&] {
        // Only digits are typed into an offset.
        wxTextCtrl* x = Get<wxTextCtrl>(page, kIdWmX);
        x->SetFocus();
        x->SelectAll();
        Settle(60);
        // SelectAll makes the typing replace the old 10. The minus and the letter are dropped one
        // by one as they are typed, and the digits around them stay, so "12" remains.
        sim.Text("-12a");
        Settle(150);
        EXPECT_EQ(N(x->GetValue()), "12");
        EXPECT_EQ(g_settings.textLayer.offsetX, 12);
        // The "-" step of the Y spin button (drawn on its left).
        const wxRect r = page.FindWindow(kIdWmYSpin)->GetScreenRect();
        // A quarter of the width from the left edge is inside the left half, where the minus step
        // is. Starting at -20, one click gives -21, so stepping works below zero too.
        sim.MouseMove(r.x + r.width / 4, r.y + r.height / 2);
        Settle(60);
        sim.MouseClick();
        Settle(150);
        EXPECT_EQ(g_settings.textLayer.offsetY, -21);
        EXPECT_EQ(N(TextOf(page, kIdWmY)), "-21");
        // Enter in the text makes a new line; the sheet stays open.
        wxTextCtrl* text = Get<wxTextCtrl>(page, kIdWmText);
        text->SetFocus();
        text->SetInsertionPointEnd();
        Settle(60);
        // The default button would normally take Enter and close the sheet, so the modal state is
        // checked after the new text.
        sim.Char(WXK_RETURN);
        sim.Text("third");
        Settle(150);
        EXPECT_TRUE(sheet.IsModal());
        EXPECT_EQ(std::wstring(g_settings.textLayer.text), L"First line\r\nSecond\r\nthird");
        EXPECT_TRUE(Shot(sheet, "watermark_text_page.png"));
        sheet.GetBookCtrl()->SetSelection(1);
        Settle(200);
        EXPECT_TRUE(vt_gui::ScreenshotOf(ShotPath("watermark_logo_page.png"), &sheet));
        Click(sheet, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
}

TEST(WatermarkDialogGui, ALogoIsTakenOnlyWhenItIsAPicture) {
    WatermarkEnv env;
    CWatermarkDlg sheet("Watermarks", nullptr, 1, env.Wide(env.photo));
    CWatermarkPage& page = *sheet.LogoPage();
    const std::wstring first = env.Wide(env.logo);
    const std::wstring second = env.Wide(env.logo2);
    // The name has 274 characters and no such file is written. The expected message speaks of the
    // length and not of the content, so the length is judged before the file is tried as a
    // picture.
    const std::wstring longPath = env.Wide((env.dir / (std::string(270, 'l') + ".png")).string());
    struct Case {
        const char* name;
        std::optional<std::wstring> chosen;
        std::wstring kept;
        bool clearEnabled;
        const wchar_t* message;  // part of the message; null: none
    };
    // The cases share one page and build on each other. A cancelled chooser changes nothing. A
    // refused file leaves the last accepted path in the layer but disables Clear, and the next
    // accepted picture enables it again.
    const Case cases[] = {
        {"picture", second, second, true, nullptr},
        {"cancelled", std::nullopt, second, true, nullptr},
        {"no picture name", env.Wide((env.dir / "notes.txt").string()), second, false, L"not a picture"},
        {"not decodable", env.Wide((env.dir / "fake.png").string()), second, false, L"not a picture"},
        {"path too long", longPath, second, false, L"too long"},
        {"back to the first", first, first, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so a count of 1 means this click's own message.
        env.boxes.clear();
        env.openPath = c.chosen;
        Click(page, kIdWmImage);
        EXPECT_EQ(std::wstring(g_settings.imageLayer.imagePath), c.kept);
        EXPECT_EQ(page.FindWindow(kIdWmClear)->IsEnabled(), c.clearEnabled);
        if (c.message == nullptr) {
            EXPECT_TRUE(env.boxes.empty());
        } else {
            ASSERT_EQ(env.boxes.size(), 1u);
            EXPECT_NE(env.boxes[0].find(c.message), std::wstring::npos) << platform::WideToUtf8(env.boxes[0]);
        }
    }
    // The last case put back the logo of 120 by 60, so a width of 118 shows that the field holds a
    // reduced copy and not the file's full picture.
    EXPECT_EQ(page.LogoPreview()->HeldPicture().GetWidth(), 118u);  // fitted into the field
}

TEST(WatermarkDialogGui, ClearEmptiesOnlyItsOwnLayer) {
    WatermarkEnv env;
    const std::wstring textPath = env.Wide(env.logo2);
    // Each layer gets a value in the field its page doesn't show, a path in the text layer and
    // words in the logo layer. Clear must empty both fields of its own layer, and the path here
    // must survive the clearing of the logo.
    std::wcscpy(g_settings.textLayer.imagePath, textPath.c_str());
    std::wcscpy(g_settings.imageLayer.text, L"logo words");
    CWatermarkDlg sheet("Watermarks", nullptr, 1, env.Wide(env.photo));
    CWatermarkPage& logo = *sheet.LogoPage();
    Click(logo, kIdWmClear);
    EXPECT_EQ(std::wstring(g_settings.imageLayer.imagePath), L"");
    EXPECT_EQ(std::wstring(g_settings.imageLayer.text), L"");
    EXPECT_FALSE(logo.FindWindow(kIdWmClear)->IsEnabled());
    EXPECT_FALSE(logo.LogoPreview()->HasPicture());
    EXPECT_EQ(std::wstring(g_settings.textLayer.text), L"First line\r\nSecond");
    EXPECT_EQ(std::wstring(g_settings.textLayer.imagePath), textPath);

    CWatermarkPage& text = *sheet.TextPage();
    Click(text, kIdWmClear);
    EXPECT_EQ(std::wstring(g_settings.textLayer.text), L"");
    EXPECT_EQ(std::wstring(g_settings.textLayer.imagePath), L"");
    EXPECT_EQ(N(TextOf(text, kIdWmText)), "");
    EXPECT_FALSE(text.FindWindow(kIdWmClear)->IsEnabled());
}

TEST(WatermarkDialogGui, OkKeepsTheEditsAndCancelPutsTheWholeRecordBack) {
    WatermarkEnv env;
    // Cancel: the layers and every other field come back.
    WhenModalShows<CWatermarkDlg>([&](CWatermarkDlg& sheet) {
        TypeText(*sheet.TextPage(), kIdWmText, "changed");
        Choose(*sheet.LogoPage(), kIdWmPosition, 0);
        // Written straight into the record, with no control of the sheet involved. It comes back
        // as 0 only if Cancel restores a copy of the whole record and not just what the pages
        // edit. The actions are registered first because RunWatermarkEditor doesn't return until
        // the sheet closes.
        g_settings.grayscale = 1;
        Click(sheet, wxID_CANCEL);
    });
    EXPECT_EQ(RunWatermarkEditor(nullptr, env.Wide(env.photo)), wxID_CANCEL);
    EXPECT_EQ(std::wstring(g_settings.textLayer.text), L"First line\r\nSecond");
    EXPECT_EQ(g_settings.imageLayer.position, 2);
    EXPECT_EQ(g_settings.grayscale, 0);

    // A field that is not a number keeps the sheet open with its message.
    WhenModalShows<CWatermarkDlg>([&](CWatermarkDlg& sheet) {
        EXPECT_EQ(N(sheet.GetTitle()), "Watermarks");
        EXPECT_EQ(sheet.GetBookCtrl()->GetSelection(), 0);
        // The bad field is on the logo page while the text page is in front, so OK has to check
        // both pages and bring up the one at fault.
        TypeText(*sheet.LogoPage(), kIdWmX, "");
        Click(sheet, wxID_OK);
        EXPECT_TRUE(sheet.IsModal());
        ASSERT_EQ(env.boxes.size(), 1u);
        EXPECT_EQ(env.boxes[0], L"Please enter an integer.");
        EXPECT_EQ(sheet.GetBookCtrl()->GetSelection(), 1);
        // Works although the field is still empty: Cancel doesn't ask for valid numbers. It also
        // ends the modal loop that OK left running.
        Click(sheet, wxID_CANCEL);
    });
    EXPECT_EQ(RunWatermarkEditor(nullptr, env.Wide(env.photo)), wxID_CANCEL);

    // OK keeps them; nothing is saved here.
    WhenModalShows<CWatermarkDlg>([&](CWatermarkDlg& sheet) {
        TypeText(*sheet.TextPage(), kIdWmText, "kept");
        Choose(*sheet.LogoPage(), kIdWmPosition, 4);
        Click(sheet, wxID_OK);
    });
    EXPECT_EQ(RunWatermarkEditor(nullptr, env.Wide(env.photo)), wxID_OK);
    EXPECT_EQ(std::wstring(g_settings.textLayer.text), L"kept");
    EXPECT_EQ(g_settings.imageLayer.position, 4);
    // Locale stands in for the stored settings here: an empty value means that OK changed the
    // record in memory without writing it out.
    EXPECT_EQ(env.StoredText(L"Locale"), L"");
}

// What the effects pipeline makes of the current picture for a preview of
// that size: the picture fitted into it, the effects at its scale.
wxImage PipelineOutput(const std::string& photo, CEffectsPreview& preview) {
    CxImage picture;
    EXPECT_TRUE(LoadImageFile(platform::Utf8ToWide(photo), &picture));
    const wxSize client = preview.GetClientSize();
    EXPECT_EQ(client, preview.FieldSize());
    // One pixel on each side is the frame, so a field of 322 by 242 leaves 320 by 240 for the
    // picture.
    const int cw = client.x - 2, ch = client.y - 2;
    // Taken before Thumbnail, which changes the picture's size. With the 640 by 480 photo and 320
    // by 240 inside, both factors are 0.5; computed afterwards they would no longer describe the
    // reduction.
    const double sx = static_cast<double>(cw) / picture.GetWidth();
    const double sy = static_cast<double>(ch) / picture.GetHeight();
    RGBQUAD white{255, 255, 255, 0};
    picture.Thumbnail(cw, ch, white);
    // Applied to the reduced picture with the factors, so text and logo are drawn at preview size.
    // Reducing a finished full-size picture would give other pixels and fail the exact comparison.
    ApplyEffects(&picture, sx, sy);
    return PictureToImage(picture, static_cast<int>(picture.GetWidth()), static_cast<int>(picture.GetHeight()));
}

// Pixels of `expected` that differ from the screen area `shot` at `at` by
// more than `tolerance` in a channel.
int Differences(const wxImage& expected, const CxImage& shot, wxPoint at, int tolerance) {
    int bad = 0;
    for (int y = 0; y < expected.GetHeight(); ++y)
        for (int x = 0; x < expected.GetWidth(); ++x) {
            // "at" is where the expected picture begins in the shot: with the one-pixel frame, its
            // pixel (0, 0) is compared with (1, 1). The shot has to be large enough to cover the
            // picture at that offset.
            const RGBQUAD s = shot.GetPixelColorTop(static_cast<unsigned>(at.x + x), static_cast<unsigned>(at.y + y));
            // A pixel counts once however many channels are off. With a tolerance of 2, a
            // difference of 2 passes and 3 counts.
            if (std::abs(s.rgbRed - expected.GetRed(x, y)) > tolerance ||
                std::abs(s.rgbGreen - expected.GetGreen(x, y)) > tolerance ||
                std::abs(s.rgbBlue - expected.GetBlue(x, y)) > tolerance)
                ++bad;
        }
    return bad;
}

TEST(WatermarkDialogGui, ThePreviewIsTheEffectsPipelinesOutput) {
    WatermarkEnv env;
    g_settings.grayscale = 0;
    CWatermarkDlg sheet("Watermarks", nullptr, 0, env.Wide(env.photo));
    CWatermarkPage& page = *sheet.TextPage();
    const int result = RunModal(sheet, [&] {
        struct Step {
            const char* name;
            std::function<void()> edit;
        };
        // The steps add up: the last one still has the text "Proof\nCopy" and opacity 60 of the
        // second. It sets grayscale directly in the record, which the sheet isn't told of, so the
        // position changes have to come after it to make the preview draw again.
        const Step steps[] = {
            {"as stored", [] {}},
            {"moved and more opaque",
             [&] {
                 Choose(page, kIdWmPosition, 4);
                 Get<wxSlider>(page, kIdWmSlider)->SetValue(60);
                 page.OnOpacityReleased();
                 TypeText(page, kIdWmText, "Proof\nCopy");
             }},
            {"grey picture, logo bottom right, text top left",
             [&] {
                 g_settings.grayscale = 1;
                 Choose(*sheet.LogoPage(), kIdWmPosition, 6);
                 Choose(page, kIdWmPosition, 0);
             }},
        };
        // The field's drawing and the screen against the pipeline's output.
        auto check = [&](CEffectsPreview& preview, const std::string& shotName) {
            const wxImage expected = PipelineOutput(env.photo, preview);
            ASSERT_TRUE(preview.ShownImage().IsOk());
            EXPECT_EQ(preview.ShownRect(), wxRect(1, 1, expected.GetWidth(), expected.GetHeight()));
            // The image in memory must match byte for byte. The screen may differ by up to 2 in a
            // channel, as its pixels have passed through drawing, capture and a PNG file.
            EXPECT_EQ(memcmp(preview.ShownImage().GetData(), expected.GetData(),
                             static_cast<std::size_t>(expected.GetWidth() * expected.GetHeight() * 3)),
                      0);
            const std::string file = ShotPath(shotName);
            ASSERT_TRUE(vt_gui::ScreenshotOf(file, &preview));
            CxImage shot;
            ASSERT_TRUE(shot.Load(std::filesystem::path(file), CX_FORMAT_PNG));
            ASSERT_EQ(shot.GetWidth(), static_cast<unsigned>(preview.GetSize().x));
            EXPECT_EQ(Differences(expected, shot, preview.ShownRect().GetTopLeft(), 2), 0);
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            s.edit();
            // Gives the sheet time to repaint, so that the screenshot doesn't catch the picture of
            // the step before.
            Settle(200);
            check(*page.Preview(), "watermark_preview_" + std::to_string(&s - steps) + ".png");
        }
        // The other page's preview, hidden while the text changed, shows the
        // same when it comes up.
        sheet.GetBookCtrl()->SetSelection(1);
        Settle(250);
        check(*sheet.LogoPage()->Preview(), "watermark_preview_logo_page.png");
        Click(sheet, wxID_CANCEL);
    });
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST(WatermarkDialogGui, FontRecordRoundTrips) {
    DialogEnv env;
    WatermarkLayer layer;
    // A font can't be made from a layer with an empty face name, so the result has to be tested
    // with IsOk before use.
    EXPECT_FALSE(LayerFont(layer).IsOk());  // no face yet
    SetLayerFont(layer, wxFont(wxFontInfo(18).FaceName("DejaVu Sans").Italic().Underlined()));
    EXPECT_EQ(layer.pointSize, 18);
    EXPECT_EQ(layer.font.lfItalic, 1);
    EXPECT_EQ(layer.font.lfUnderline, 1);
    EXPECT_EQ(LayerFontLabel(layer), L"DejaVu Sans, 18");
    const wxFont back = LayerFont(layer);
    ASSERT_TRUE(back.IsOk());
    EXPECT_EQ(N(back.GetFaceName()), "DejaVu Sans");
    EXPECT_EQ(back.GetPointSize(), 18);
    EXPECT_EQ(back.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_TRUE(back.GetUnderlined());
    // A record with only a height gives the point size back from it.
    layer.pointSize = 0;
    // Without a point size the height in pixels is converted back. At 96 dpi, 18 points are stored
    // as 24 pixels with a minus sign, and 24 * 72 / 96 gives 18 again.
    EXPECT_EQ(LayerFont(layer).GetPointSize(), 18);
}

}  // namespace
