// The options dialog in a real window: the stored values it shows, the
// edits OK writes and saves, the numbers it refuses, Cancel, the quality
// slider under real mouse and keys, and a language change that re-texts a
// stand-in main window and the next dialog.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "gui_helpers.h"
#include "option_dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "platform/strings.h"
#include "ui/language_choice.h"
#include "ui/localized_text_bindings.h"
#include "ui/options_dialog.h"

namespace {

using namespace vt_ui;
using namespace vt_option_test;

// Exercises COptionsDlg against the global settings record: a test prepares g_settings, builds the
// dialog, which fills its controls from the record, and then reads the controls or drives them in
// the callback given to RunModal. Results are checked in three places: g_settings in memory, the
// saved text read through DialogEnv, and the message boxes DialogEnv collects. The language
// manager and the main window's text handler are global as well, so a test that installs a handler
// clears it before the locals it captured go away.
const std::wstring kLongName = L"Español de América Latina (variante)";

// English, German (UTF-16) and a language whose name is longer than 24 characters.
void UseThreeLanguages(DialogEnv& env) {
    // Each entry is a file name with its texts by key. The English file holds just its own name,
    // so its other texts come from the built-in ones. Listed by name, the languages are Deutsch,
    // English, Español, the rows 0, 1 and 2 that the tests choose by number.
    env.UseLanguages({{L"en", {{L"APP_LANGUAGE", L"English"}}},
                      {L"de",
                       {{L"APP_LANGUAGE", L"Deutsch"},
                        {L"IDC_OPTIONS", L"Optionen"},
                        {L"IDCANCEL", L"Abbrechen"},
                        {L"STATIC_LANGUAGE", L"Sprache:"},
                        {L"IDC_STATIC_JPEG", L"JPEG-Optionen"},
                        {L"INTERPOL5", L"Bikubisch (weich)"},
                        {L"IDC_RADIO2", L"Automatisch"}}},
                      {L"long", {{L"APP_LANGUAGE", kLongName}, {L"IDCANCEL", L"Cancelar"}}}},
                     L"en", {L"de"});
}

// Reads a radio button or a check box by id, whichever it turns out to be. A missing id or another
// kind of control fails the test but still returns false, so the caller goes on to its next check
// instead of using a null pointer.
bool On(wxWindow& w, int id) {
    if (auto* r = dynamic_cast<wxRadioButton*>(w.FindWindow(id))) return r->GetValue();
    if (auto* c = dynamic_cast<wxCheckBox*>(w.FindWindow(id))) return c->GetValue();
    ADD_FAILURE() << "no check control " << id;
    return false;
}

// A snapshot of the codec settings, without the language. The cases fill it with positional
// braces, so the order of the fields is part of its contract: swapping two of the same type would
// still compile and quietly mix up the expected values.
struct Codec {
    std::uint16_t tif, gif, png, jpegOptions;
    std::uint8_t quality;
    std::uint16_t xDpi, yDpi;
    std::int32_t interpolation;
};

// Changes the record in memory and saves nothing. Text found in the saved settings later must
// therefore come from the dialog.
void Store(const Codec& c) {
    g_settings.tifCompression = c.tif;
    g_settings.gifCompression = c.gif;
    g_settings.pngInterlace = c.png;
    g_settings.jpegOptions = c.jpegOptions;
    g_settings.jpegQuality = c.quality;
    g_settings.xDpi = c.xDpi;
    g_settings.yDpi = c.yDpi;
    g_settings.interpolation = c.interpolation;
}

// Returns a copy, which later changes to the record do not touch. The list must follow the field
// order of Codec.
Codec Stored() {
    return {g_settings.tifCompression, g_settings.gifCompression, g_settings.pngInterlace, g_settings.jpegOptions,
            g_settings.jpegQuality,    g_settings.xDpi,           g_settings.yDpi,         g_settings.interpolation};
}

// Compares field by field. A field added to Codec has to be added here, in Store and in Stored, or
// a wrong value in it would go unnoticed.
bool Same(const Codec& a, const Codec& b) {
    return a.tif == b.tif && a.gif == b.gif && a.png == b.png && a.jpegOptions == b.jpegOptions &&
           a.quality == b.quality && a.xDpi == b.xDpi && a.yDpi == b.yDpi && a.interpolation == b.interpolation;
}

TEST(OptionsDialogGui, ShowsTheStoredValues) {
    DialogEnv env;
    UseThreeLanguages(env);
    struct Case {
        Codec stored;
        int tiffRow;  // -1: none
        int gifRadio, pngRadio, jpegRadio;
        bool optimize;
        const char* interpolation;
    };
    // The first case has a matching control for each number: 5 is TIFF row 2 and 16 | 8 sets both
    // progressive and optimize. The others mix in numbers without a control: TIFF 999 selects
    // nothing, while GIF 9 falls back to LZW and PNG 7 to plain. JPEG options 0, 1 and 8 all show
    // baseline, because the 16 is missing.
    const Case cases[] = {
        {{5, 2, 1, 16 | 8, 75, 300, 72, 5}, 2, kIdOptGifRle, kIdOptPngInterlaced, kIdOptProgressive, true,
         "Bicubic (soft)"},
        {{999, 0, 0, 0, 90, 100, 100, 18}, -1, kIdOptGifLzw, kIdOptPngPlain, kIdOptBaseline, false, "Power"},
        {{32946, 1, 7, 1, 1, 5000, 1, 1}, 5, kIdOptGifNone, kIdOptPngPlain, kIdOptBaseline, false, "Nearest neighbor"},
        {{0, 9, 0, 8, 100, 96, 96, 2}, 0, kIdOptGifLzw, kIdOptPngPlain, kIdOptBaseline, true,
         "Bilinear (pixel corner)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.tif);
        // Has to come before the dialog is built: the constructor reads the record, and no modal
        // loop runs in this test.
        Store(c.stored);
        COptionsDlg dlg(nullptr);
        EXPECT_EQ(Get<wxChoice>(dlg, kIdOptTiff)->GetSelection(), c.tiffRow);
        EXPECT_TRUE(On(dlg, c.gifRadio));
        EXPECT_TRUE(On(dlg, c.pngRadio));
        EXPECT_TRUE(On(dlg, c.jpegRadio));
        EXPECT_EQ(On(dlg, kIdOptOptimize), c.optimize);
        EXPECT_EQ(N(TextOf(dlg, kIdOptQuality)), std::to_string(c.stored.quality));
        // The number is a display of the quality; the user sets it with the slider.
        EXPECT_FALSE(dlg.FindWindow(kIdOptQuality)->IsEnabled());
        EXPECT_EQ(Get<wxSlider>(dlg, kIdOptQualitySlider)->GetValue(), c.stored.quality);
        EXPECT_EQ(N(TextOf(dlg, kIdOptXDpi)), std::to_string(c.stored.xDpi));
        EXPECT_EQ(N(TextOf(dlg, kIdOptYDpi)), std::to_string(c.stored.yDpi));
        EXPECT_EQ(N(Get<wxChoice>(dlg, kIdOptInterpolation)->GetStringSelection()), c.interpolation);
    }
    // The fixed parts: the items and texts with built-in English texts.
    COptionsDlg dlg(nullptr);
    EXPECT_EQ(N(dlg.GetTitle()), "Options");
    EXPECT_EQ(N(TextOf(dlg, kIdOptLanguageLabel)), "Language:");
    EXPECT_EQ(N(TextOf(dlg, wxID_CANCEL)), "Cancel");
    EXPECT_EQ(N(TextOf(dlg, wxID_OK)), "OK");
    EXPECT_EQ(N(TextOf(dlg, kIdOptJpegGroup)), "JPEG options");
    const wxArrayString tiff = Get<wxChoice>(dlg, kIdOptTiff)->GetStrings();
    EXPECT_EQ(std::vector<wxString>(tiff.begin(), tiff.end()),
              (std::vector<wxString>{"Auto (Default)", "None", "LZW", "PackBits", "JPEG", "Deflate", "AdobeDeflate"}));
    EXPECT_EQ(Get<wxChoice>(dlg, kIdOptInterpolation)->GetCount(), 18u);
    const wxArrayString languages = Get<wxChoice>(dlg, kIdOptLanguage)->GetStrings();
    // Stops here on a wrong count, since the next lines index three entries.
    ASSERT_EQ(languages.size(), 3u);
    // Ordered by the shown name, not in the order en, de, long in which the files were set up.
    // That puts the current language, English, on row 1.
    EXPECT_EQ(languages[0], "Deutsch");
    EXPECT_EQ(languages[1], "English");
    EXPECT_EQ(languages[2].ToStdWstring(), kLongName);
    EXPECT_EQ(Get<wxChoice>(dlg, kIdOptLanguage)->GetSelection(), 1);
    // Reading the names loaded every file; the current one is loaded again.
    EXPECT_EQ(std::wstring(GetLocaleManager()->GetLanguageFileName()), L"en");
}

TEST(OptionsDialogGui, OkWritesTheEditsAndSavesTheRecord) {
    DialogEnv env;
    UseThreeLanguages(env);
    // The resolutions are text because they go through the typed fields, and the rows are
    // positions in the lists; only the expected record holds stored numbers.
    struct Edit {
        const char* name;
        int tiffRow, gifRadio, pngRadio;
        bool progressive, optimize;
        const char *xDpi, *yDpi;
        int interpolationRow, slider;
        Codec expected;  // quality from the slider
    };
    // Progressive and optimize together store 16 + 8 = 24, neither stores 1, and optimize alone 8
    // + 1 = 9. The resolutions cover both ends of the range, 1 and 5000, and " 72 " and "+96" show
    // that blanks and a plus sign are accepted. An interpolation row is stored plus one: row 17
    // becomes 18.
    const Edit edits[] = {
        {"packbits", 3, kIdOptGifNone, kIdOptPngInterlaced, true, true, "600", "1", 0, 42, {32773, 1, 1, 24, 42, 600, 1, 1}},
        {"adobe", 6, kIdOptGifRle, kIdOptPngPlain, false, false, "5000", "5000", 17, 100, {8, 2, 0, 1, 100, 5000, 5000, 18}},
        {"auto", 0, kIdOptGifLzw, kIdOptPngPlain, false, true, " 72 ", "+96", 4, 1, {0, 0, 0, 9, 1, 72, 96, 5}},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // Starts each case from the same record, so a value left by the previous OK cannot pass
        // for one written now.
        Store({1, 0, 0, 0, 90, 100, 100, 5});
        COptionsDlg dlg(nullptr);
        const int result = RunModal(dlg, [&] {
            Choose(dlg, kIdOptTiff, e.tiffRow);
            Tick(dlg, e.gifRadio, true);
            Tick(dlg, e.pngRadio, true);
            // A radio button goes off when another in its group goes on, so baseline is chosen by
            // ticking it, not by unticking progressive.
            Tick(dlg, e.progressive ? kIdOptProgressive : kIdOptBaseline, true);
            Tick(dlg, kIdOptOptimize, e.optimize);
            TypeText(dlg, kIdOptXDpi, e.xDpi);
            TypeText(dlg, kIdOptYDpi, e.yDpi);
            Choose(dlg, kIdOptInterpolation, e.interpolationRow);
            // SetValue moves the slider without sending an event. The release handler is called
            // directly to take the value over; without that call the quality would stay at the
            // record's 90.
            Get<wxSlider>(dlg, kIdOptQualitySlider)->SetValue(e.slider);
            dlg.OnQualityReleased();
            if (std::string(e.name) == "packbits") {
                EXPECT_TRUE(Shot(dlg, "options_dialog.png"));
            }
            Click(dlg, wxID_OK);
        });
        EXPECT_EQ(result, wxID_OK);
        const Codec got = Stored();
        // The fields are printed one by one because Codec has no printer. The quality is converted
        // to int, as a uint8_t would be printed as a character.
        EXPECT_TRUE(Same(got, e.expected)) << got.tif << " " << got.gif << " " << got.png << " " << got.jpegOptions
                                           << " " << int(got.quality) << " " << got.xDpi << " " << got.yDpi << " "
                                           << got.interpolation;
        // The list is not cleared between the cases, so a message from an earlier one would show
        // here too.
        EXPECT_TRUE(env.boxes.empty());
    }
    // The record was saved (the language part among it), the language kept.
    EXPECT_EQ(env.StoredText(L"Locale"), L"English");
    EXPECT_EQ(std::wstring(GetLocaleManager()->GetLanguageFileName()), L"en");
}

TEST(OptionsDialogGui, RefusesBadNumbersWithTheirMessageAndWritesNothing) {
    DialogEnv env;
    UseThreeLanguages(env);
    struct Bad {
        int field;
        const char* text;
        const wchar_t* message;
    };
    // The message tells two failures apart. "-3" is an integer and gets the range text; "12a",
    // "7.5" and an empty field are not integers and get the shorter one.
    const Bad cases[] = {
        {kIdOptXDpi, "0", L"Please enter an integer between 1 and 5000."},
        {kIdOptXDpi, "5001", L"Please enter an integer between 1 and 5000."},
        {kIdOptYDpi, "-3", L"Please enter an integer between 1 and 5000."},
        {kIdOptYDpi, "12a", L"Please enter an integer."},
        {kIdOptXDpi, "", L"Please enter an integer."},
        {kIdOptYDpi, "7.5", L"Please enter an integer."},
    };
    // TIFF 5 and GIF 1 differ from the 0 and 2 that the edits below would store, so a write made
    // before the numbers are checked would be noticed.
    const Codec before{5, 1, 1, 16, 80, 300, 300, 7};
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.text);
        Store(before);
        // The environment outlives the loop, and the check below counts exactly one message for
        // this case.
        env.boxes.clear();
        COptionsDlg dlg(nullptr);
        const int result = RunModal(dlg, [&] {
            // Two valid edits accompany the bad number. OK must hold these back as well, not just
            // the refused field.
            Choose(dlg, kIdOptTiff, 0);
            Tick(dlg, kIdOptGifRle, true);
            TypeText(dlg, b.field, b.text);
            Click(dlg, wxID_OK);
            // Gives a late close time to arrive before the dialog is tested for being open.
            Settle(50);
            EXPECT_TRUE(dlg.IsModal());  // still open
            ASSERT_EQ(env.boxes.size(), 1u);
            EXPECT_EQ(env.boxes[0], b.message);
            // The refused field gets the focus, ready to be corrected.
            EXPECT_EQ(wxWindow::FindFocus(), dlg.FindWindow(b.field));
            Click(dlg, wxID_CANCEL);
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_TRUE(Same(Stored(), before));
    }
    EXPECT_EQ(env.StoredText(L"Locale"), L"");  // never saved
}

TEST(OptionsDialogGui, CancelChangesNothingAndKeepsTheLanguageFile) {
    DialogEnv env;
    UseThreeLanguages(env);
    // Counts the calls of the main window's handler. Picking a language in the list must have no
    // effect before OK, so it has to stay 0.
    int reTexted = 0;
    SetMainWindowTextsHandler([&] { ++reTexted; });
    const Codec before{1, 0, 0, 0, 90, 100, 100, 5};
    Store(before);
    COptionsDlg dlg(nullptr);
    const int result = RunModal(dlg, [&] {
        // Row 0 is Deutsch, a real change from the current English; choosing the current language
        // would prove nothing.
        Choose(dlg, kIdOptLanguage, 0);
        Choose(dlg, kIdOptTiff, 4);
        Tick(dlg, kIdOptProgressive, true);
        TypeText(dlg, kIdOptXDpi, "720");
        Get<wxSlider>(dlg, kIdOptQualitySlider)->SetValue(10);
        dlg.OnQualityReleased();
        Click(dlg, wxID_CANCEL);
    });
    // The handler holds a reference to reTexted, a local of this test, and must be gone before the
    // test returns.
    SetMainWindowTextsHandler({});
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(Same(Stored(), before));
    // The record keeps the language's shown name, the manager its file name. Both are checked
    // because they are separate state.
    EXPECT_EQ(std::wstring(g_settings.Locale), L"English");
    EXPECT_EQ(std::wstring(GetLocaleManager()->GetLanguageFileName()), L"en");
    EXPECT_EQ(reTexted, 0);
    EXPECT_EQ(env.StoredText(L"Locale"), L"");
}

// Arrow keys move the slider but leave the number alone; releasing the mouse takes the slider's
// position over. Real input is needed to tell these apart, since setting the value in code sends
// neither kind of event.
TEST(OptionsDialogGui, QualityFollowsTheSliderOnlyWhenTheMouseReleasesIt) {
    DialogEnv env;
    UseThreeLanguages(env);
    // A start in the middle leaves room for the keys to move it and for the press to go further
    // right.
    g_settings.jpegQuality = 50;
    COptionsDlg dlg(nullptr);
    wxUIActionSimulator sim;
    int afterKeys = 0;
    const int result = RunModal(dlg, [&] {
        wxSlider* slider = Get<wxSlider>(dlg, kIdOptQualitySlider);
        slider->SetFocus();
        // Simulated input comes back through the window system, so the event loop needs time after
        // a step before its effect can be read.
        Settle(100);
        for (int i = 0; i < 5; ++i) {
            sim.Char(WXK_RIGHT);
            Settle(40);
        }
        afterKeys = slider->GetValue();
        // How far a key moves the slider is up to the toolkit; the test needs just a position that
        // differs from the 50 still displayed.
        EXPECT_NE(afterKeys, 50);
        EXPECT_EQ(N(TextOf(dlg, kIdOptQuality)), "50");
        EXPECT_EQ(dlg.Quality(), 50);
        // A press near the right end and its release.
        const wxRect r = slider->GetScreenRect();
        // The simulator takes screen coordinates. On a slider 300 pixels wide this is 270 from its
        // left edge, at half its height.
        sim.MouseMove(r.x + r.width * 9 / 10, r.y + r.height / 2);
        Settle(60);
        sim.MouseDown();
        Settle(60);
        sim.MouseUp();
        Settle(150);
        // Whether the press jumps to the pointer or moves by a page depends on the toolkit. The
        // number is therefore compared with the slider's own value, not with a constant.
        EXPECT_GT(slider->GetValue(), afterKeys);
        EXPECT_EQ(N(TextOf(dlg, kIdOptQuality)), std::to_string(slider->GetValue()));
        EXPECT_EQ(dlg.Quality(), slider->GetValue());
        Click(dlg, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_GT(g_settings.jpegQuality, afterKeys);
}

TEST(OptionsDialogGui, LanguageChangeReTextsTheMainWindowAndTheNextDialog) {
    DialogEnv env;
    UseThreeLanguages(env);
    // A window standing in for the main window: its texts by key.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 120));
    auto* label = new wxStaticText(frame, wxID_ANY, "");
    LocalizedTextBindings bindings;
    // Binding sets the text at once: the label reads "Cancel" below before the handler has run.
    bindings.BindLabel(label, L"IDCANCEL");
    frame->Show();
    int reTexted = 0;
    SetMainWindowTextsHandler([&] {
        ++reTexted;
        bindings.Apply();
    });
    // Opens a new dialog, picks a language row, presses OK and returns the result. The dialog
    // cannot be reused, because it takes its texts and its language row from the state at
    // construction.
    auto choose = [&](int index) {
        COptionsDlg dlg(frame);
        return RunModal(dlg, [&] {
            Choose(dlg, kIdOptLanguage, index);
            Click(dlg, wxID_OK);
        });
    };
    EXPECT_EQ(N(label->GetLabel()), "Cancel");

    ASSERT_EQ(choose(0), wxID_OK);  // Deutsch
    // The handler is the one path by which the label changes after binding, so the count and the
    // new text together show that it ran after the switch.
    EXPECT_EQ(reTexted, 1);
    EXPECT_EQ(N(label->GetLabel()), "Abbrechen");
    EXPECT_EQ(std::wstring(g_settings.Locale), L"Deutsch");
    EXPECT_EQ(env.StoredText(L"Locale"), L"Deutsch");
    EXPECT_EQ(std::wstring(GetLocaleManager()->GetLanguageFileName()), L"de");
    {
        // The next dialog opens in the new language, on its entry.
        COptionsDlg dlg(frame);
        EXPECT_EQ(N(dlg.GetTitle()), "Optionen");
        EXPECT_EQ(N(TextOf(dlg, wxID_CANCEL)), "Abbrechen");
        EXPECT_EQ(N(TextOf(dlg, kIdOptLanguageLabel)), "Sprache:");
        EXPECT_EQ(N(TextOf(dlg, kIdOptJpegGroup)), "JPEG-Optionen");
        // Row 4 has the key INTERPOL5 and TIFF row 0 the key IDC_RADIO2, both given a German text
        // in the setup. List items are translated as well as labels.
        EXPECT_EQ(N(Get<wxChoice>(dlg, kIdOptInterpolation)->GetString(4)), "Bikubisch (weich)");
        EXPECT_EQ(N(Get<wxChoice>(dlg, kIdOptTiff)->GetString(0)), "Automatisch");
        EXPECT_EQ(dlg.OpenLanguageIndex(), 0);
        EXPECT_EQ(std::wstring(GetLocaleManager()->GetLanguageFileName()), L"de");
        RunModal(dlg, [&] {
            EXPECT_TRUE(Shot(dlg, "options_dialog_german.png"));
            Click(dlg, wxID_CANCEL);
        });
    }

    // The language that is already current changes nothing.
    ASSERT_EQ(choose(0), wxID_OK);
    // Still the count from the first switch: OK skips the handler when the language stays the
    // same.
    EXPECT_EQ(reTexted, 1);

    // A name longer than 24 characters is selected whole.
    ASSERT_EQ(choose(2), wxID_OK);
    EXPECT_EQ(reTexted, 2);
    // The name has 36 characters; cut at 24 it would end in "Latin" and no longer match its entry.
    EXPECT_EQ(std::wstring(g_settings.Locale), kLongName);
    EXPECT_EQ(std::wstring(GetLocaleManager()->GetLanguageFileName()), L"long");
    EXPECT_EQ(N(label->GetLabel()), "Cancelar");

    ASSERT_EQ(choose(1), wxID_OK);  // back to English
    // The English file has no IDCANCEL text. The built-in one has to return instead of the
    // previous language's "Cancelar" staying.
    EXPECT_EQ(N(label->GetLabel()), "Cancel");
    EXPECT_EQ(std::wstring(GetLocaleManager()->GetLanguageFileName()), L"en");
    SetMainWindowTextsHandler({});
    // Destroy only schedules the deletion, which happens once the event loop runs again; the pause
    // below allows for it.
    frame->Destroy();
    Settle(30);
}

}  // namespace
