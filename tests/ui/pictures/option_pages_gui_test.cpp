// The option pages in real windows: the values a page shows after the
// stored settings load and what an edit writes back (with the bounds of the
// numeric fields), the resize page's presets and units, the picture options
// of the effects and rotate pages, the watermark button's undo, and the
// language bindings.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cwchar>
#include <functional>

#include "foundation/locale_manager.h"
#include "gui_helpers.h"
#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "test_support.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"
#include "ui/option_page_host.h"
#include "ui/page_convert.h"
#include "ui/page_effects.h"
#include "ui/page_resize.h"
#include "ui/page_rotate.h"
#include "ui/page_tools.h"
#include "ui/text_bindings.h"
#include "ui/ui_text.h"
#include "ui/viewer_controller.h"

namespace {

using namespace vt_ui;
using platform::RegValue;
using platform::SettingsStore;

// Each test makes one of these first, so it is destroyed last. It starts the toolkit, puts the
// global settings record back to its defaults before and after the test, and collects the text of
// message boxes in `boxes` through a hook, so that a test can check them.
struct Isolated : vt_gui::UserFolders {
    std::vector<std::wstring> boxes;
    Isolated() {
        // EXPECT and not ASSERT: a fatal gtest assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        g_settings = CConverterSettings();
        // The hook captures `this`, so it must not outlive the object; the destructor takes it out
        // before `boxes` is gone.
        platform_ui::SetMessageBoxHook([this](const std::wstring& t, const std::wstring&, platform_ui::BoxKind) { boxes.push_back(t); });
    }
    ~Isolated() {
        platform_ui::SetMessageBoxHook({});
        g_settings = CConverterSettings();
    }
};

// Reads a stored number from its four bytes, lowest first: 640 is 0x80, 0x02, 0, 0, that is 128 +
// (2 << 8). A missing value, or one of another length, gives nullopt, so comparing it with a
// number fails the check instead of reading past the data.
std::optional<std::uint32_t> Stored(const wchar_t* name) {
    auto v = SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, name);
    if (!v || v->data.size() != 4) return std::nullopt;
    // The top byte is widened to unsigned before the shift; as a plain int a value of 0x80 or more
    // would reach the sign bit.
    return v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) | (static_cast<std::uint32_t>(v->data[3]) << 24);
}

using vt_gui::Choose;

// The assertion ends only this helper, so after a missing control the test is marked failed but
// goes on. The inner call needs its namespace, otherwise the function would call itself.
void Click(wxWindow* w) {
    ASSERT_NE(w, nullptr);
    vt_gui::Click(w);
}

// SetValue sends the text event that real typing would, so the page's handler runs at once;
// ChangeValue would set the text silently. The cast is unchecked: pass text controls only.
void Type(wxWindow* edit, const char* text) { static_cast<wxTextCtrl*>(edit)->SetValue(text); }

std::string Text(wxWindow* w) { return static_cast<wxTextCtrl*>(w)->GetValue().ToStdString(); }

// A check box is recognised by its type; whatever else is passed is taken for a radio button
// without a check.
bool Checked(wxWindow* w) {
    if (auto* box = dynamic_cast<wxCheckBox*>(w)) return box->GetValue();
    return static_cast<wxRadioButton*>(w)->GetValue();
}

TEST(OptionPagesGui, StoredValuesShowAndEditsAreWrittenBackWithinBounds) {
    Isolated env;
    // The store is filled before the settings load and before the window is built, since both are
    // to start from these values. They differ from what a first start shows (1280 x 1024 in
    // pixels), so a page that ignored them would fail below.
    ASSERT_TRUE(SettingsStore::ForCurrentUser().SetValues(
        platform::kSettingsKey,
        {{L"width", RegValue::FromDword(640)}, {L"height", RegValue::FromDword(480)},
         {L"widthType", RegValue::FromDword(0)}, {L"heightType", RegValue::FromDword(0)},
         {L"format", RegValue::FromDword(1)}, {L"pst_format", RegValue::FromDword(1)},
         {L"pst_export_mode", RegValue::FromDword(1)}, {L"pst_merge_single", RegValue::FromDword(0)},
         {L"pst_include_images", RegValue::FromDword(0)}, {L"mail_page_break", RegValue::FromDword(1)}}));
    g_settings.Load();  // as the start-up does
    // The window is not deleted here: closing it and then pumping events lets the toolkit destroy
    // it.
    auto* dlg = new CVellumtideDlg();
    dlg->Show();
    CPageResize* resize = dlg->ResizePage();
    CPageConvert* convert = dlg->ConvertPage();
    const auto R = [&](int id) { return ChildById(resize, id); };
    const auto C = [&](int id) { return ChildById(convert, id); };

    // What the pages show after the load.
    EXPECT_EQ(Text(R(kIdWidthEdit)), "640");
    EXPECT_EQ(Text(R(kIdHeightEdit)), "480");
    EXPECT_EQ(resize->WidthUnitCombo()->GetSelection(), 0);
    EXPECT_EQ(resize->HeightUnitCombo()->GetSelection(), 0);
    // The loaded unit must also be recorded as the previous one, not just be shown in the list.
    EXPECT_EQ(resize->m_prevWidthUnit, 0);
    EXPECT_EQ(convert->FormatCombo()->GetSelection(), 1);
    EXPECT_FALSE(Checked(C(kIdExportFolders)));
    EXPECT_TRUE(Checked(C(kIdExportMessages)));
    EXPECT_FALSE(Checked(C(kIdMergeSingle)));
    EXPECT_FALSE(Checked(C(kIdIncludeImages)));
    EXPECT_TRUE(Checked(C(kIdPageBreak)));
    EXPECT_FALSE(ViewerController::IsFolderMode());
    // EXPECT_FALSE streams the control's id, so a failure tells which control of the loop was
    // visible.
    for (int id : {kIdQualityEdit, kIdQualitySlider, kIdDpiEdit, kIdMergeName}) EXPECT_FALSE(C(id)->IsShown()) << id;

    // Edits, one at a time, and what each leaves.
    struct Edit {
        // Used as the trace text, so a failure names the edit it belongs to.
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
        const wchar_t* box;  // the message it gives, or null
    };
    // The rows run in order on the same window and build on each other: the refused heights are
    // checked against the 10000 that the row before them left, and the page-break row leaves a
    // change that the pictures row then stores. Reordering them changes the expected values.
    const Edit edits[] = {
        {"width 50 %", [&] { Type(R(kIdWidthEdit), "50"); }, [&] { EXPECT_EQ(resize->m_width, 50u); }, nullptr},
        {"width unit to pixels", [&] { Choose(resize->WidthUnitCombo(), 1); },
         [&] {  // 50 % of a picture of 1280 (none loaded)
             // 50 * 1280 / 100 = 640. The member and the text of the field must both change, as
             // the switch rewrites what was typed.
             EXPECT_EQ(resize->m_width, 640u);
             EXPECT_EQ(Text(R(kIdWidthEdit)), "640");
         },
         nullptr},
        {"height at its top", [&] { Type(R(kIdHeightEdit), "10000"); }, [&] { EXPECT_EQ(resize->m_height, 10000u); }, nullptr},
        {"height above it", [&] { Type(R(kIdHeightEdit), "10001"); }, [&] { EXPECT_EQ(resize->m_height, 10000u); },
         L"Please enter an integer between 0 and 10000."},
        {"height not a number", [&] { Type(R(kIdHeightEdit), "12a"); }, [&] { EXPECT_EQ(resize->m_height, 10000u); },
         L"Please enter a positive integer."},
        {"height negative", [&] { Type(R(kIdHeightEdit), "-1"); }, [&] { EXPECT_EQ(resize->m_height, 10000u); },
         L"Please enter a positive integer."},
        {"height at its bottom", [&] { Type(R(kIdHeightEdit), " 0 "); }, [&] { EXPECT_EQ(resize->m_height, 0u); }, nullptr},
        {"format text", [&] { Choose(convert->FormatCombo(), 2); },
         [&] {
             // The format goes to the store and into the global record at once, unlike width and
             // height, which are looked up in the store only after the window has closed.
             EXPECT_EQ(Stored(L"pst_format"), 2u);
             EXPECT_EQ(g_settings.pst_format, 2);
         },
         nullptr},
        {"ticked folders", [&] { Click(C(kIdExportFolders)); },
         [&] {
             EXPECT_EQ(Stored(L"pst_export_mode"), 0u);
             EXPECT_TRUE(ViewerController::IsFolderMode());
         },
         nullptr},
        {"merge", [&] { Click(C(kIdMergeSingle)); }, [&] { EXPECT_EQ(Stored(L"pst_merge_single"), 1u); }, nullptr},
        // The page-break box is stored with the next change, not by its own click.
        {"page break off", [&] { Click(C(kIdPageBreak)); }, [&] { EXPECT_EQ(Stored(L"mail_page_break"), 1u); }, nullptr},
        {"pictures", [&] { Click(C(kIdIncludeImages)); },
         [&] {
             // This one click writes two values: its own, and the page-break choice still waiting
             // from the row before.
             EXPECT_EQ(Stored(L"pst_include_images"), 1u);
             EXPECT_EQ(Stored(L"mail_page_break"), 0u);
         },
         nullptr},
        {"selected messages", [&] { Click(C(kIdExportMessages)); }, [&] { EXPECT_EQ(Stored(L"pst_export_mode"), 1u); }, nullptr},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        // Cleared before the edit, so that the boxes counted afterwards were all raised by this
        // one.
        env.boxes.clear();
        e.act();
        e.check();
        if (e.box != nullptr) {
            // Fatal, because the next line reads the first element, which an empty list does not
            // have.
            ASSERT_EQ(env.boxes.size(), 1u);
            EXPECT_EQ(env.boxes[0], e.box);
        } else {
            EXPECT_TRUE(env.boxes.empty());
        }
    }

    // The window's own values go when it closes.
    dlg->Close(true);
    // Destroying a top-level window is put off until events are processed, so the pump lets it
    // finish before the store is read.
    vt_gui::Pump(50);
    // What the edits left: 640 from the switch of the width to pixels, 0 from the last height
    // typed, the height still in percent, and the format chosen last.
    EXPECT_EQ(Stored(L"width"), 640u);
    EXPECT_EQ(Stored(L"height"), 0u);
    EXPECT_EQ(Stored(L"widthType"), 1u);
    EXPECT_EQ(Stored(L"heightType"), 0u);
    EXPECT_EQ(Stored(L"format"), 2u);
}

TEST(OptionPagesGui, FirstStartShowsPixelsAndTheStoredTargetSizeComesBack) {
    Isolated env;
    {
        auto* dlg = new CVellumtideDlg();
        EXPECT_EQ(dlg->ResizePage()->WidthUnitCombo()->GetSelection(), 1);
        EXPECT_EQ(dlg->ResizePage()->HeightUnitCombo()->GetSelection(), 1);
        EXPECT_EQ(Text(ChildById(dlg->ResizePage(), kIdWidthEdit)), "1280");
        EXPECT_EQ(Text(ChildById(dlg->ResizePage(), kIdHeightEdit)), "1024");
        // The unit is chosen before the number is typed, so that 200 is entered as a file size in
        // KB and is not a pixel width that the switch would then have to deal with.
        Choose(dlg->ResizePage()->WidthUnitCombo(), 2);
        Type(ChildById(dlg->ResizePage(), kIdWidthEdit), "200");
        dlg->Close(true);
        vt_gui::Pump(50);
    }
    EXPECT_EQ(Stored(L"widthType"), 2u);
    // A second window stands for the next start: it must open in target-size mode with the 200
    // typed into the first one, the height field hidden and the list showing the file-size prompt.
    auto* dlg = new CVellumtideDlg();
    CPageResize* resize = dlg->ResizePage();
    EXPECT_TRUE(resize->IsTargetSizeMode());
    EXPECT_EQ(resize->m_width, 200u);
    EXPECT_EQ(resize->m_prevWidthUnit, 2);
    EXPECT_FALSE(ChildById(resize, kIdHeightEdit)->IsShown());
    EXPECT_EQ(resize->PresetCombo()->GetString(0).ToStdWstring(), KeyText(L"PICK_TARGET_SIZE"));
    dlg->Close(true);
    vt_gui::Pump(50);
}

TEST(OptionPagesGui, PresetsUnitsTargetSizeAndShapeRules) {
    Isolated env;
    auto* dlg = new CVellumtideDlg();
    CPageResize* p = dlg->ResizePage();
    const auto R = [&](int id) { return ChildById(p, id); };
    const auto sides = [&] { return std::pair{p->m_width, p->m_height}; };
    using Sides = std::pair<std::uint32_t, std::uint32_t>;

    // Percent first: 1280 x 1024 pixels of no picture are 100 %.
    Choose(p->WidthUnitCombo(), 0);
    Choose(p->HeightUnitCombo(), 0);
    EXPECT_EQ(sides(), Sides(100, 100));
    struct Preset {
        int index;
        Sides sides;
        int unit;
    };
    // Neighbouring rows switch between pixels and percent, so each preset has to set both unit
    // lists itself. The last row picks the prompt, which must change nothing: the 220 x 176 of the
    // row before is expected to stay.
    const Preset presets[] = {{4, {640, 480}, 1}, {2, {100, 100}, 0}, {17, {1920, 720}, 1}, {31, {100, 100}, 0},
                              {12, {220, 176}, 1}, {0, {220, 176}, 1}};
    for (const Preset& c : presets) {
        SCOPED_TRACE(c.index);
        Choose(p->PresetCombo(), c.index);
        EXPECT_EQ(sides(), c.sides);
        EXPECT_EQ(p->WidthUnitCombo()->GetSelection(), c.unit);
        EXPECT_EQ(p->HeightUnitCombo()->GetSelection(), c.unit);
        EXPECT_EQ(p->m_prevWidthUnit, c.unit);
        EXPECT_EQ(Text(R(kIdWidthEdit)), std::to_string(c.sides.first));
        EXPECT_EQ(p->PresetCombo()->GetSelection(), 0);  // back at its prompt
    }
    // Pixels to percent and back keep the size on the picture.
    Choose(p->PresetCombo(), 17);
    // 1920 * 100 / 1280 = 150, and back 150 * 1280 / 100 = 1920. Both divisions come out even, so
    // no truncation hides in the round trip.
    Choose(p->WidthUnitCombo(), 0);
    EXPECT_EQ(p->m_width, 150u);
    Choose(p->WidthUnitCombo(), 1);
    EXPECT_EQ(p->m_width, 1920u);

    // Target size: only the KB side, a width of 0 becomes 100 KB.
    Type(R(kIdWidthEdit), "0");
    Choose(p->WidthUnitCombo(), 2);
    EXPECT_TRUE(p->IsTargetSizeMode());
    // Only the width list was touched; the height list has to follow it, as a file size has no
    // second side.
    EXPECT_EQ(p->HeightUnitCombo()->GetSelection(), 2);
    EXPECT_EQ(p->m_width, 100u);
    EXPECT_EQ(Text(R(kIdWidthEdit)), "100");
    for (int id : {kIdHeightEdit, kIdHeightUnit, kIdHeightLabel}) EXPECT_FALSE(R(id)->IsShown()) << id;
    for (int id : {kIdKeepAspect, kIdSmartCrop, kIdSwitchSides, kIdDoNotEnlarge, kIdHeightPriority, kIdCanvasSize})
        EXPECT_FALSE(R(id)->IsEnabled()) << id;
    EXPECT_EQ(R(kIdWidthLabel)->GetLabel().ToStdWstring(), KeyText(L"TARGET_FILE_SIZE"));
    // The prompt and eight sizes. Entry 8 is 5 MB, 5120 KB, and entry 6 is 1 MB, 1024 KB.
    ASSERT_EQ(p->PresetCombo()->GetCount(), 9u);
    Choose(p->PresetCombo(), 8);
    EXPECT_EQ(p->m_width, 5120u);
    Choose(p->PresetCombo(), 6);
    EXPECT_EQ(p->m_width, 1024u);
    // Leaving it for pixels: the picture's size (none: 1280 x 1024).
    Choose(p->WidthUnitCombo(), 1);
    EXPECT_FALSE(p->IsTargetSizeMode());
    EXPECT_EQ(sides(), Sides(1280, 1024));
    EXPECT_EQ(p->HeightUnitCombo()->GetSelection(), 1);
    EXPECT_TRUE(R(kIdHeightEdit)->IsShown());
    EXPECT_TRUE(R(kIdKeepAspect)->IsEnabled());
    EXPECT_EQ(R(kIdWidthLabel)->GetLabel().ToStdWstring(), KeyText(L"IDC_STATIC_WIDTH"));
    // The full list is back: three leading entries (prompt, desktop, original size) and the 33
    // fixed sizes.
    EXPECT_EQ(p->PresetCombo()->GetCount(), 36u);
    // Leaving it for percent from the height side: 100 x 100.
    Choose(p->HeightUnitCombo(), 2);
    Choose(p->HeightUnitCombo(), 0);
    EXPECT_EQ(sides(), Sides(100, 100));
    EXPECT_EQ(p->WidthUnitCombo()->GetSelection(), 0);

    // Smart cropping wants pixels on both sides and takes the aspect box: a
    // click on it in percent is taken back at once.
    Click(R(kIdSmartCrop));
    EXPECT_EQ(p->m_smartCrop, 0);
    EXPECT_FALSE(R(kIdSmartCrop)->IsEnabled());
    // Pixels on one side are not enough, so both lists are changed before the box is expected to
    // be enabled.
    Choose(p->WidthUnitCombo(), 1);
    Choose(p->HeightUnitCombo(), 1);
    EXPECT_TRUE(R(kIdSmartCrop)->IsEnabled());
    Click(R(kIdSmartCrop));
    EXPECT_EQ(p->m_smartCrop, 1);
    EXPECT_EQ(p->m_keepAspect, 0);
    EXPECT_FALSE(R(kIdKeepAspect)->IsEnabled());
    EXPECT_FALSE(R(kIdHeightPriority)->IsEnabled());
    EXPECT_FALSE(R(kIdCanvasSize)->IsEnabled());
    Click(R(kIdDoNotEnlarge));
    EXPECT_EQ(p->m_doNotEnlarge, 1);
    // A single side in percent is enough to end smart cropping. It also clears and locks the
    // do-not-enlarge box ticked just before, and frees the canvas button.
    Choose(p->WidthUnitCombo(), 0);
    EXPECT_EQ(p->m_smartCrop, 0);
    EXPECT_EQ(p->m_doNotEnlarge, 0);
    EXPECT_FALSE(R(kIdSmartCrop)->IsEnabled());
    EXPECT_FALSE(R(kIdDoNotEnlarge)->IsEnabled());
    EXPECT_TRUE(R(kIdCanvasSize)->IsEnabled());
    EXPECT_TRUE(env.boxes.empty());
    dlg->Close(true);
    vt_gui::Pump(50);
}

// A window for pages of their own, recording what they ask of it.
class RecordingHost : public OptionPageHost {
public:
    // The same 1280 x 1024 that the resize page works with when no picture is loaded.
    int GetPreviewImageWidth() const override { return 1280; }
    int GetPreviewImageHeight() const override { return 1024; }
    int GetWidthInPixels() override { return 1280; }
    int GetHeightInPixels() override { return 1024; }
    void RefreshPicture() override { ++refreshes; }
    void ReloadPicture() override { ++reloads; }
    void ExportChoicesChanged() override { ++exportChanges; }
    void RunCanvasDialog() override { ++canvasDialogs; }
    // The test sets the flag to play the user's OK or Cancel.
    bool RunAngleDialog() override { return angleOk; }
    void RunRenameDialog() override { ++renameDialogs; }
    bool RunWatermarkDialog(const std::wstring& caption) override {
        watermarkCaption = caption;
        // What an editor changes while it is open.
        std::wcscpy(g_settings.textLayer.text, L"draft\r");
        // The fields are changed whatever the result will be, so that a cancel has something to
        // undo, in both layers and in plain fields of the record.
        g_settings.imageLayer.opacity = 5;
        g_settings.jpegQuality = 12;
        g_settings.lastUpdate = 99;
        return watermarkOk;
    }
    int refreshes = 0, reloads = 0, exportChanges = 0, canvasDialogs = 0, renameDialogs = 0;
    bool angleOk = false, watermarkOk = false;
    std::wstring watermarkCaption;
};

TEST(OptionPagesGui, EffectsRotateAndToolsChangeTheRecordAndRedraw) {
    Isolated env;
    // The pages keep a pointer to this host, so it is declared before them, and the frame that
    // owns them is destroyed and pumped away before the test returns.
    RecordingHost host;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "pages");
    auto* effects = new CPageEffects(frame, &host);
    auto* rotate = new CPageRoate(frame, &host);
    auto* tools = new CPageTools(frame, &host);

    Click(ChildById(effects, kIdGrayscale));
    EXPECT_EQ(g_settings.grayscale, 1);
    Click(ChildById(effects, kIdGrayscale));
    EXPECT_EQ(g_settings.grayscale, 0);
    Click(ChildById(effects, kIdNormalize));
    EXPECT_EQ(g_settings.normalize, 1);
    EXPECT_FALSE(ChildById(effects, kIdSepia)->IsShown());
    // One redraw for each of the three clicks, switching off included.
    EXPECT_EQ(host.refreshes, 3);

    std::vector<int> turns;
    for (int i = 0; i < 4; ++i) {
        Click(ChildById(rotate, kIdRotateRight));
        turns.push_back(g_settings.rotation);
    }
    // The third turn would be 270 and is kept as -90; the fourth comes back to 0. From -180 a left
    // turn gives -270, kept as 90.
    EXPECT_EQ(turns, (std::vector<int>{90, 180, -90, 0}));
    g_settings.rotation = -180;
    Click(ChildById(rotate, kIdRotateLeft));
    EXPECT_EQ(g_settings.rotation, 90);
    Click(ChildById(rotate, kIdMirror));
    Click(ChildById(rotate, kIdFlip));
    EXPECT_EQ(g_settings.mirror, 1);
    EXPECT_EQ(g_settings.flip, 1);
    const int before = host.refreshes;
    Click(ChildById(rotate, kIdFreeRotate));  // cancelled: nothing to redraw
    EXPECT_EQ(host.refreshes, before);
    host.angleOk = true;
    Click(ChildById(rotate, kIdFreeRotate));
    EXPECT_EQ(host.refreshes, before + 1);
    // With automatic rotation on, the manual controls are locked; they open again when it is
    // switched off.
    Click(ChildById(rotate, kIdAutoRotate));
    EXPECT_EQ(g_settings.autoRotateExif, 1);
    for (int id : {kIdRotateLeft, kIdRotateRight, kIdMirror, kIdFlip, kIdFreeRotate})
        EXPECT_FALSE(ChildById(rotate, id)->IsEnabled()) << id;
    Click(ChildById(rotate, kIdAutoRotate));
    EXPECT_EQ(g_settings.autoRotateExif, 0);
    EXPECT_TRUE(ChildById(rotate, kIdRotateLeft)->IsEnabled());

    // The watermark editor waits for a picture; a cancel undoes every field.
    EXPECT_FALSE(ChildById(tools, kIdWatermarks)->IsEnabled());
    tools->EnableWatermarks(true);
    EXPECT_TRUE(ChildById(tools, kIdWatermarks)->IsEnabled());
    // Set to a value other than the default, so that the check after the cancel tells restoring
    // the earlier record from resetting it to defaults.
    g_settings.rotation = 90;
    Click(ChildById(tools, kIdWatermarks));
    EXPECT_EQ(host.watermarkCaption, KeyText(L"WATERMARS"));
    // The cancelled editor had written other values to the text, the opacity and the quality;
    // these are the defaults the record held before it opened.
    EXPECT_STREQ(g_settings.textLayer.text, L"");
    EXPECT_EQ(g_settings.imageLayer.opacity, 20);
    EXPECT_EQ(g_settings.jpegQuality, 90);
    EXPECT_EQ(g_settings.rotation, 90);
    host.watermarkOk = true;
    Click(ChildById(tools, kIdWatermarks));
    EXPECT_STREQ(g_settings.textLayer.text, L"draft\r");
    EXPECT_EQ(g_settings.jpegQuality, 12);
    Click(ChildById(tools, kIdRename));
    EXPECT_EQ(host.renameDialogs, 1);
    frame->Destroy();
    vt_gui::Pump(20);
}

TEST(OptionPagesGui, BindingsPutTextsInAgainKeepTheChoiceAndSkipGoneWindows) {
    Isolated env;
    vt_test::TempDir lang;
    vt_test::WriteFile(lang / "zz.lan", "APP_LANGUAGE=Zed\nPST_FILTER_LABEL=Zuchen in:\nPST_FILTER_FROM=Zon\nPST_FILTER_TO=Zu\n");
    LocaleManager* manager = GetLocaleManager();
    // The manager is shared by the whole process, so its folder is kept here and put back at the
    // end of the test.
    const std::wstring saved = manager->programFolder;
    manager->programFolder = platform::Utf8ToWide(lang.path().string()) + L"/";

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bindings");
    auto* label = new wxStaticText(frame, wxID_ANY, "");
    auto* gone = new wxStaticText(frame, wxID_ANY, "");
    auto* list = new wxChoice(frame, wxID_ANY);
    LocalizedTextBindings b;
    b.BindLabel(label, L"PST_FILTER_SUBJECT");
    b.BindLabel(label, L"PST_FILTER_LABEL");  // the key is replaced, not added
    b.BindLabel(gone, L"PST_FILTER_TO");
    b.BindCombo(list, {L"PST_FILTER_SUBJECT", L"PST_FILTER_FROM"});
    b.BindCombo(list, {L"PST_FILTER_SUBJECT", L"PST_FILTER_FROM", L"PST_FILTER_TO"});
    // Binding a control again replaces its entry: two labels and one list remain after five calls.
    // The list has the three texts of its second binding.
    EXPECT_EQ(b.LabelCount(), 2u);
    EXPECT_EQ(b.ComboCount(), 1u);
    EXPECT_EQ(label->GetLabel().ToStdWstring(), KeyText(L"PST_FILTER_LABEL"));
    ASSERT_EQ(list->GetCount(), 3u);
    list->SetSelection(2);
    // A child window is deleted at once, so the pointer is dead from here on. The Apply below must
    // notice that and leave this binding out.
    gone->Destroy();

    manager->SetLanguageFile(L"zz");
    b.Apply();
    EXPECT_EQ(label->GetLabel().ToStdWstring(), L"Zuchen in:");
    EXPECT_EQ(list->GetString(1).ToStdWstring(), L"Zon");
    EXPECT_EQ(list->GetString(2).ToStdWstring(), L"Zu");
    // Filling a list anew drops its selection in the toolkit, so Apply has to set it again.
    EXPECT_EQ(list->GetSelection(), 2);

    // The folder goes back before the language is switched, since language files are looked up in
    // it; the temporary one holds only zz.
    manager->programFolder = saved;
    manager->SetLanguageFile(L"en");
    b.Apply();
    EXPECT_EQ(list->GetString(1).ToStdWstring(), KeyText(L"PST_FILTER_FROM"));
    frame->Destroy();
    vt_gui::Pump(20);
}

}  // namespace
