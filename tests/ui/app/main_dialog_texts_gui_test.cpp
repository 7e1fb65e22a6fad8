// The main window's language texts: with a second language every control,
// list, column header and menu item shows that language's text of its own
// key and changes back; the menus keep their items; the lists keep their
// choices; and the About box.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/webview.h>

#include <algorithm>
#include <map>
#include <set>

#include "foundation/builtin_texts.h"
#include "foundation/locale_manager.h"
#include "gui_helpers.h"
#include "pictures/converter_settings.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "test_support.h"
#include "ui/about_dialog.h"
#include "ui/control_ids.h"
#include "ui/language_choice.h"
#include "ui/main_dialog.h"
#include "ui/option_page_rules.h"
#include "ui/page_convert.h"
#include "ui/page_effects.h"
#include "ui/page_resize.h"
#include "ui/page_rotate.h"
#include "ui/page_tools.h"
#include "ui/text_bindings.h"
#include "ui/thumbs_list.h"
#include "ui/ui_text.h"
#include "ui/viewer_panel.h"

namespace {

using namespace vt_ui;

// A language in which every key's text is "T_" and the key, with the
// number and text places of its English text kept in order.
std::wstring TestText(const std::wstring& key, const std::wstring& english) {
    // A text with one number place, such as that of PST_EXPORT_COUNT, becomes "T_PST_EXPORT_COUNT
    // %d". The places are kept because callers fill them in. The bound i + 1 keeps the look at the
    // next character inside the text, and an empty text gives no round at all.
    std::wstring text = L"T_" + key;
    for (std::size_t i = 0; i + 1 < english.size(); ++i)
        if (english[i] == L'%' && (english[i + 1] == L'd' || english[i + 1] == L's')) text += L" %" + std::wstring(1, english[i + 1]);
    return text;
}

// Writes the test language as xx.lan into a temporary folder and makes that folder the program
// folder for as long as the object lives. The tests declare it before their Window, so the window
// is closed before the language is put back.
struct TestLanguage {
    vt_test::TempDir dir;
    // Read by the member initialiser, thus before the constructor's body replaces the folder.
    std::wstring savedFolder = GetLocaleManager()->programFolder;
    TestLanguage() {
        std::wstring file = L"APP_LANGUAGE=Testish\n";
        // Holds the keys already written: when both tables have a key, the product table's entry
        // is used, because that table is walked first. APP_LANGUAGE is left out since the file's
        // first line has given it.
        std::set<std::wstring> keys;
        for (auto table : {builtin_texts::ProductTable(), builtin_texts::FrameworkTable()})
            for (const auto& t : table)
                if (keys.insert(t.key).second && std::wstring(t.key) != L"APP_LANGUAGE")
                    file += std::wstring(t.key) + L"=" + TestText(t.key, t.text) + L"\n";
        // Keys without a built-in text.
        for (const wchar_t* key : {L"EML_INCLUDE_IMAGES", L"MENU_HELP_REPORTBUG"})
            file += std::wstring(key) + L"=T_" + key + L"\n";
        vt_test::WriteFile(dir / "xx.lan", platform::WideToUtf8(file));
        // The slash is added because the temporary folder's path is taken without one.
        GetLocaleManager()->programFolder = platform::Utf8ToWide(dir.path().string()) + L"/";
    }
    // English is chosen once while the temporary folder is still set and once more after the saved
    // folder is back, so the manager ends with the language and the folder the other tests start
    // from.
    ~TestLanguage() {
        GetLocaleManager()->SetLanguageFile(L"en");
        GetLocaleManager()->programFolder = savedFolder;
        GetLocaleManager()->SetLanguageFile(L"en");
    }
    // Changes the manager's language only. A window that is already open keeps its texts until
    // ReapplyMainWindowTexts or ApplyTexts is called.
    static void Use(const wchar_t* base) { GetLocaleManager()->SetLanguageFile(base); }
};

// Opens the main window for one test and closes it at the end. The folders come from the base
// class, which is built before the constructor's body and destroyed after the destructor's, so
// they are in place for the window's whole life.
struct Window : vt_gui::UserFolders {
    CVellumtideDlg* dlg = nullptr;
    Window() {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        dlg = new CVellumtideDlg();
        dlg->Show();
        // The preview is created some time after the window shows, so the tests start only when it
        // is there or the time is up.
        vt_gui::PumpUntil([&] { return dlg->HtmlPreview() != nullptr; }, 10000);
    }
    ~Window() {
        dlg->Close(true);
        // Lets the events that follow the close run while the user folders still exist.
        vt_gui::Pump(50);
    }
    wxComboBox* Destination() const { return static_cast<wxComboBox*>(dlg->Control(kIdDestination)); }
};

// Every language-bearing text of the window, by where it shows.
std::map<std::string, std::wstring> WindowTexts(CVellumtideDlg* dlg) {
    // The keys are paths of control ids and class names, such as "/id:class/id:class/item0". They
    // stay the same while the window lives, so two maps taken before and after a language change
    // can be compared entry by entry.
    std::map<std::string, std::wstring> out;
    out["title"] = dlg->GetTitle().ToStdWstring();
    // A std::function, because the lambda calls itself for the children and a plain lambda has no
    // name to call.
    std::function<void(wxWindow*, const std::string&)> walk = [&](wxWindow* w, const std::string& path) {
        const std::string here = path + "/" + std::to_string(w->GetId()) + ":" + platform::WideToUtf8(w->GetClassInfo()->GetClassName());
        // Taken before the type checks, since several of them return early and the tip would be
        // lost.
        if (!w->GetToolTipText().empty()) out[here + "/tip"] = w->GetToolTipText().ToStdWstring();
        // Choices and combo boxes share this base. Their items are recorded but not the current
        // value, which may be a folder the user typed.
        if (auto* items = dynamic_cast<wxItemContainer*>(w)) {
            for (unsigned i = 0; i < items->GetCount(); ++i)
                out[here + "/item" + std::to_string(i)] = items->GetString(i).ToStdWstring();
            return;
        }
        // Only the headers are language texts; the rows hold data. GetColumn fills in just the
        // fields named by the mask, so without it the text would stay empty.
        if (auto* list = dynamic_cast<wxListCtrl*>(w)) {
            for (int c = 0; c < list->GetColumnCount(); ++c) {
                wxListItem item;
                item.SetMask(wxLIST_MASK_TEXT);
                list->GetColumn(c, item);
                out[here + "/column" + std::to_string(c)] = item.GetText().ToStdWstring();
            }
            return;
        }
        if (auto* book = dynamic_cast<wxNotebook*>(w))
            for (size_t p = 0; p < book->GetPageCount(); ++p) out[here + "/tab"] = book->GetPageText(p).ToStdWstring();
        // Controls that hold the user's data or are made of parts of their own.
        if (dynamic_cast<wxTextCtrl*>(w) || dynamic_cast<wxDatePickerCtrl*>(w) || dynamic_cast<wxTreeCtrl*>(w) ||
            dynamic_cast<wxWebView*>(w))
            return;
        // Other windows, such as plain panels, add no label of their own, but their children are
        // still walked.
        if (dynamic_cast<wxStaticText*>(w) || dynamic_cast<wxButton*>(w) || dynamic_cast<wxCheckBox*>(w) ||
            dynamic_cast<wxRadioButton*>(w) || dynamic_cast<wxStaticBox*>(w))
            out[here] = w->GetLabel().ToStdWstring();
        // The option pages are reached here too: they are children of the tab control, although it
        // counts no pages.
        for (wxWindow* child : w->GetChildren()) walk(child, here);
    };
    for (wxWindow* child : dlg->GetChildren()) walk(child, "");
    wxMenuBar* bar = dlg->GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
        out["menu" + std::to_string(m)] = bar->GetMenuLabel(m).ToStdWstring();
        for (const wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
            if (!item->IsSeparator())
                out["menu" + std::to_string(m) + "/" + std::to_string(item->GetId())] = item->GetItemLabel().ToStdWstring();
    }
    return out;
}

// Lists the command ids menu by menu, separators included, so that comparing two results also
// notices an item or a separator that was added, lost or moved.
std::vector<std::vector<int>> MenuItems(CVellumtideDlg* dlg) {
    std::vector<std::vector<int>> out;
    wxMenuBar* bar = dlg->GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
        out.emplace_back();
        for (const wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) out.back().push_back(item->GetId());
    }
    return out;
}

// A missing control gives a text that no key has, so the comparison fails with a readable message
// instead of using a null pointer.
std::wstring Label(wxWindow* w) { return w ? w->GetLabel().ToStdWstring() : L"<missing>"; }

// The control of each language key, as the window's text tables say.
struct Keyed {
    // Either "dialog" or the name of an option page, as Find reads it.
    const char* where;
    int id;
    const wchar_t* key;
};

// Ids are looked up within the named page, not in the whole window. Any name that is not listed
// here falls through to the tools page, so a misspelt name shows up as a missing control there.
wxWindow* Find(CVellumtideDlg* dlg, const char* where, int id) {
    const std::string w = where;
    if (w == "dialog") return dlg->Control(id);
    wxWindow* page = w == "effects"  ? static_cast<wxWindow*>(dlg->EffectsPage())
                     : w == "rotate" ? static_cast<wxWindow*>(dlg->RotatePage())
                     : w == "resize" ? static_cast<wxWindow*>(dlg->ResizePage())
                     : w == "convert" ? static_cast<wxWindow*>(dlg->ConvertPage())
                                      : static_cast<wxWindow*>(dlg->ToolsPage());
    return ChildById(page, id);
}

// The keys are looked up literally, so odd spellings such as IDC_NORMOLIZE and WATERMARS have to
// stay as the language tables have them.
const Keyed kKeyed[] = {
    {"dialog", kIdAddFiles, L"VTV_OPEN_FILE"},  // the viewer's text over the table's "IDC_ADD_FILES"
    {"dialog", kIdAddFolder, L"IDC_ADD_DIR"},
    {"dialog", kIdRemoveSelected, L"IDC_REMOVE_SEL"},
    {"dialog", kIdRemoveAll, L"IDC_REMOVE_ALL"},
    {"effects", kIdGrayscale, L"IDC_GRAYSCALE"},
    {"effects", kIdNormalize, L"IDC_NORMOLIZE"},
    {"rotate", kIdStaticChanges, L"IDC_STATIC_CHANGES"},
    {"resize", kIdWidthLabel, L"IDC_STATIC_WIDTH"},
    {"resize", kIdHeightLabel, L"IDC_STATIC_HEIGHT"},
    {"resize", kIdKeepAspect, L"IDC_CHECK_FIXIMAGE"},
    {"resize", kIdSwitchSides, L"IDC_CHECK_SWITCHWH"},
    {"resize", kIdSmartCrop, L"IDC_CHECK_SMART_CROP"},
    {"resize", kIdDoNotEnlarge, L"IDC_NOT_RESIZE_SMALL"},
    {"resize", kIdHeightPriority, L"IDC_CHECK_HEIGHT"},
    {"convert", kIdFormatLabel, L"IDC_STATIC_FORMAT"},
    {"convert", kIdQualityLabel, L"IDC_JPEG_QUALITY"},
    {"convert", kIdExportGroup, L"PST_EXPORT_MODE_GROUP"},
    {"convert", kIdExportFolders, L"PST_EXPORT_FOLDERS"},
    {"convert", kIdExportMessages, L"PST_EXPORT_MESSAGES"},
    {"convert", kIdIncludeImages, L"EML_INCLUDE_IMAGES"},
    {"convert", kIdMergeSingle, L"PST_MERGE_SINGLE"},
    {"dialog", kIdDestinationLabel, L"IDC_STATIC_DEST"},
    {"dialog", kIdOptions, L"IDC_OPTIONS"},
    {"dialog", kIdStart, L"IDC_START"},
    {"tools", kIdWatermarks, L"WATERMARS"},
    {"tools", kIdRename, L"IDC_STATIC_RENAME"},
    {"dialog", kIdFolderStructure, L"IDC_CHECK_STRUCTURED"},
    {"rotate", kIdAutoRotate, L"IDC_CHECK_AUTO_ROTATE"},
    {"resize", kIdCanvasSize, L"USE_CANVAS"},
    {"dialog", kIdFilterLabel, L"PST_FILTER_LABEL"},
    {"dialog", kIdSearch, L"PST_FILTER_APPLY"},
};

// Each control shows its own key's text; in the test language that text
// is the key's own ("T_" and the key).
void ExpectKeyedTexts(CVellumtideDlg* dlg, bool translated) {
    // Gives the expected text from the same manager the window reads. That alone would prove
    // little, since a key missing from the language could give the same wrong text on both sides;
    // so in the test language the text must also begin with "T_" and the key. A call of rfind with
    // position 0 tests the beginning only.
    const auto text = [translated](const wchar_t* key) {
        const std::wstring t = KeyText(key);
        if (translated) {
            EXPECT_EQ(t.rfind(std::wstring(L"T_") + key, 0), 0u) << platform::WideToUtf8(t);
        }
        return t;
    };
    for (const Keyed& k : kKeyed) {
        SCOPED_TRACE(platform::WideToUtf8(k.key));
        EXPECT_EQ(Label(Find(dlg, k.where, k.id)), text(k.key));
    }
    std::wstring count = text(L"PST_EXPORT_COUNT");
    // No message is checked in a new window, so the count shows 0: "T_PST_EXPORT_COUNT %d" becomes
    // "T_PST_EXPORT_COUNT 0". The text must contain %d, because replace throws when find gives
    // npos.
    count.replace(count.find(L"%d"), 2, L"0");
    EXPECT_EQ(Label(dlg->Control(kIdExportCount)), count);
    // Lists: the unit lists, the format list, the size presets, the filter lists.
    wxChoice* unit = dlg->ResizePage()->WidthUnitCombo();
    // Items are checked by their index, so one that moved within its list fails just like one with
    // a wrong text. Positions left out, such as item 0 here, have no key in this check.
    EXPECT_EQ(unit->GetString(1).ToStdWstring(), text(L"PIXEL"));
    EXPECT_EQ(unit->GetString(2).ToStdWstring(), text(L"KB"));
    EXPECT_EQ(dlg->ResizePage()->HeightUnitCombo()->GetString(1).ToStdWstring(), text(L"PIXEL"));
    wxChoice* format = dlg->ConvertPage()->FormatCombo();
    EXPECT_EQ(format->GetString(0).ToStdWstring(), text(L"FORMAT_PDF"));
    EXPECT_EQ(format->GetString(1).ToStdWstring(), text(L"FORMAT_HTML"));
    EXPECT_EQ(format->GetString(2).ToStdWstring(), text(L"FORMAT_TXT"));
    wxChoice* presets = dlg->ResizePage()->PresetCombo();
    EXPECT_EQ(presets->GetString(0).ToStdWstring(), text(L"PICK_SIZE"));
    EXPECT_EQ(presets->GetString(2).ToStdWstring(), text(L"IDC_CHECK_KEEP_SIZE"));
    // Only the first destination is a language text; the items after it are folders.
    EXPECT_EQ(static_cast<wxComboBox*>(dlg->Control(kIdDestination))->GetString(0).ToStdWstring(), text(L"OVERWRITE_DIR"));
    auto* field = static_cast<wxChoice*>(dlg->Control(kIdFilterField));
    EXPECT_EQ(field->GetString(3).ToStdWstring(), text(L"PST_FILTER_BODY"));
    auto* preset = static_cast<wxChoice*>(dlg->Control(kIdDatePreset));
    EXPECT_EQ(preset->GetString(4).ToStdWstring(), text(L"PST_DATE_PRESET_CUSTOM"));
    const wchar_t* columns[] = {L"PST_COL_SUBJECT", L"PST_COL_FROM", L"PST_COL_TO", L"PST_COL_DATE", L"PST_COL_SIZE"};
    for (int c = 0; c < 5; ++c) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        dlg->MessageList()->GetColumn(c, item);
        EXPECT_EQ(item.GetText().ToStdWstring(), text(columns[c]));
    }
    // Menus by command.
    wxMenuBar* bar = dlg->GetMenuBar();
    // A menu item and a button can share an id and still have different keys: kIdAddFiles shows
    // IDC_ADD_FILES in the menu but VTV_OPEN_FILE on the button in kKeyed.
    const std::pair<int, const wchar_t*> items[] = {
        {kIdAddFiles, L"IDC_ADD_FILES"},        {kIdAddFolder, L"IDC_ADD_DIR"},
        {kIdRemoveSelected, L"IDC_REMOVE_SEL"}, {kIdRemoveAll, L"IDC_REMOVE_ALL"},
        {kCmdExit, L"MENU_FILE_EXIT"},          {kIdViewThumbnails, L"IDC_VIEW_THUMB"},
        {kIdViewSmallIcons, L"IDC_VIEW_SMALL"}, {kIdViewDetails, L"IDC_VIEW_REPORT"},
        {kCmdHelpContents, L"MENU_HELP_CONTACTS"}, {kCmdSendLog, L"MENU_HELP_SENDLOG"},
        {32791, L"CHECK_NEW_VER"},              {kCmdHelpAbout, L"MENU_HELP_ABOUT"},
        {kCmdSettings, L"VIEWER_MENU_SETTINGS"},
    };
    for (auto [id, key] : items) {
        SCOPED_TRACE(platform::WideToUtf8(key));
        // A failure here leaves this function only; the calling test goes on. ASSERT needs a
        // function that returns void, which this one is.
        ASSERT_NE(bar->FindItem(MenuId(id)), nullptr);
        EXPECT_EQ(bar->FindItem(MenuId(id))->GetItemLabel().ToStdWstring(), text(key));
    }
    // The shortcut after the tab is not part of the language text, so it is the same in both
    // languages.
    EXPECT_EQ(bar->FindItem(MenuId(kCmdSaveMessage))->GetItemLabel().ToStdWstring(), text(L"VIEWER_MENU_SAVE_MSG") + L"\tCtrl+S");
    EXPECT_EQ(bar->FindItem(MenuId(kCmdPrintMessage))->GetItemLabel().ToStdWstring(), text(L"VIEWER_MENU_PRINT") + L"\tCtrl+P");
    EXPECT_EQ(bar->GetMenuLabel(0).ToStdWstring(), text(L"MENU_FILE"));
    EXPECT_EQ(bar->GetMenuLabel(1).ToStdWstring(), text(L"MENU_VIEW"));
    EXPECT_EQ(bar->GetMenuLabel(2).ToStdWstring(), text(L"MENU_HELP"));
    EXPECT_EQ(dlg->GetTitle().ToStdWstring(), text(L"APP_NAME"));
}

// Texts that are no language's: fixed by the window's templates.
bool FixedText(const std::wstring& t) {
    // An empty text counts as fixed, so a control without a label passes in either language.
    if (t.empty() || t == L"%" || t == L"..." || t == L"Start each email on a new page") return true;
    for (const wchar_t* p : FixedSizePresetTexts()) if (t == p) return true;
    for (const wchar_t* p : TargetSizePresetTexts()) if (t == p) return true;
    return false;
}

TEST(MainDialogTextsGui, EveryTextFollowsTheLanguageAndComesBack) {
    TestLanguage language;
    Window w;
    CVellumtideDlg* dlg = w.dlg;
    // Both snapshots are taken before the language changes; they are what the window has to return
    // to at the end.
    const auto english = WindowTexts(dlg);
    const auto menus = MenuItems(dlg);
    ExpectKeyedTexts(dlg, false);

    // A language chosen in an options dialog reaches the window this way.
    TestLanguage::Use(L"xx");
    // Reaches the open window without being given a pointer to it. The way back below calls
    // ApplyTexts on the window itself, so both ways are covered.
    ReapplyMainWindowTexts();
    ExpectKeyedTexts(dlg, true);
    const auto translated = WindowTexts(dlg);
    EXPECT_EQ(MenuItems(dlg), menus);
    // The loop below looks up each place of the new map in the old one with at, which throws if
    // the place was not there before.
    ASSERT_EQ(translated.size(), english.size());
    // Nothing keeps an English text: every text is the new language's, or
    // one that no language gives.
    for (const auto& [where, text] : translated) {
        SCOPED_TRACE(where + " = " + platform::WideToUtf8(text));
        EXPECT_TRUE(text.rfind(L"T_", 0) == 0 || FixedText(text));
        // Texts that are fixed in English are exempt, as they are meant to stay equal. For the
        // others, an unchanged text means that the control was passed over.
        if (!FixedText(english.at(where))) {
            EXPECT_NE(text, english.at(where));
        }
    }

    TestLanguage::Use(L"en");
    dlg->ApplyTexts();
    EXPECT_EQ(WindowTexts(dlg), english);
    EXPECT_EQ(MenuItems(dlg), menus);
}

TEST(MainDialogTextsGui, ALanguageChangeKeepsTheListsAndTheirChoices) {
    TestLanguage language;
    Window w;
    CVellumtideDlg* dlg = w.dlg;
    wxComboBox* dest = w.Destination();
    // The list already has its language item at index 0, so these two folders become items 1 and
    // 2.
    dest->Append("/x/out");
    dest->Append("/x/second");
    // Each selection is set by hand, so a refresh that rebuilds a list and forgets its choice is
    // noticed below.
    dlg->ResizePage()->WidthUnitCombo()->SetSelection(0);
    dlg->ResizePage()->HeightUnitCombo()->SetSelection(2);
    dlg->ConvertPage()->FormatCombo()->SetSelection(1);
    dlg->ResizePage()->m_keepAspect = 0;
    dlg->ResizePage()->UpdateData(false);

    struct Case {
        const char* name;
        std::function<void()> choose;
        std::wstring text;  // empty: the first item, in the new language
        // With wxNOT_FOUND only the text is compared, not the selection.
        int selection;
    };
    // The cases run one after another on the same window, and each makes its own choice before the
    // language changes.
    const Case cases[] = {
        {"a folder of the list", [&] { dest->SetSelection(2); }, L"/x/second", 2},
        {"the first item", [&] { dest->SetSelection(0); }, L"", 0},
        {"a folder typed by hand", [&] { dest->SetValue("/typed/there"); }, L"/typed/there", wxNOT_FOUND},
        // Names differing in case are different folders here.
        {"another case", [&] { dest->SetValue("/x/OUT"); }, L"/x/OUT", wxNOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.choose();
        TestLanguage::Use(L"xx");
        dlg->ApplyTexts();
        // Still three: the first item is replaced by its new text, and no second one is added
        // beside it.
        ASSERT_EQ(dest->GetCount(), 3u);
        EXPECT_EQ(dest->GetString(0).ToStdWstring(), L"T_OVERWRITE_DIR");
        EXPECT_EQ(dest->GetString(1).ToStdWstring(), L"/x/out");
        // When the first item was chosen, the box has to show its new text, not the English one
        // kept as if it had been typed. A folder, whether chosen or typed, stays as it was.
        EXPECT_EQ(dest->GetValue().ToStdWstring(), c.text.empty() ? L"T_OVERWRITE_DIR" : c.text);
        if (c.selection != wxNOT_FOUND) {
            EXPECT_EQ(dest->GetSelection(), c.selection);
        }
        EXPECT_EQ(dlg->ResizePage()->WidthUnitCombo()->GetSelection(), 0);
        EXPECT_EQ(dlg->ResizePage()->HeightUnitCombo()->GetSelection(), 2);
        EXPECT_EQ(dlg->ConvertPage()->FormatCombo()->GetSelection(), 1);
        // Every text refresh switches the aspect ratio on.
        EXPECT_EQ(dlg->ResizePage()->m_keepAspect, 1);
        EXPECT_TRUE(static_cast<wxCheckBox*>(ChildById(dlg->ResizePage(), kIdKeepAspect))->GetValue());
        dlg->ResizePage()->m_keepAspect = 0;
        TestLanguage::Use(L"en");
        dlg->ApplyTexts();
    }

    // The viewer's File commands are put in once, and only renamed after.
    dlg->AddViewerMenuItems();
    // The second call must find the items of the first and add nothing.
    dlg->AddViewerMenuItems();
    int saves = 0;
    for (const wxMenuItem* item : dlg->GetMenuBar()->GetMenu(0)->GetMenuItems())
        saves += item->GetId() == MenuId(kCmdSaveMessage) ? 1 : 0;
    EXPECT_EQ(saves, 1);
    // The count includes separators: the eight commands of the File menu and two separators.
    EXPECT_EQ(dlg->GetMenuBar()->GetMenu(0)->GetMenuItemCount(), 10u);
}

TEST(MainDialogTextsGui, AStoredFormatOutsideTheListSelectsPdf) {
    for (int stored : {0, 2, 3, 7, -1}) {
        SCOPED_TRACE(stored);
        // Set before the window is built, because the page takes its selection from the setting at
        // that time. The list has the indexes 0 to 2, so 2 is kept as it is, while 3, 7 and -1 are
        // outside and fall back to 0, which is PDF.
        g_settings.pst_format = stored;
        Window w;
        EXPECT_EQ(w.dlg->ConvertPage()->FormatCombo()->GetSelection(), stored == 2 ? 2 : 0);
    }
    // g_settings is shared by the whole program, so the last value tried, -1, must not reach the
    // next test.
    g_settings.pst_format = 0;
}

TEST(MainDialogTextsGui, PagesLieOnTheHiddenTabControlViewButtonsAndTheBoldStart) {
    Window w;
    CVellumtideDlg* dlg = w.dlg;
    auto* tabs = static_cast<wxNotebook*>(dlg->Control(kIdOptionTabs));
    EXPECT_FALSE(tabs->IsShown());
    // The pages are plain children and were not added as notebook pages, so the tab control counts
    // none.
    EXPECT_EQ(tabs->GetPageCount(), 0u);
    // Children of the tab control, in their order, never shown.
    std::vector<wxWindow*> pages(tabs->GetChildren().begin(), tabs->GetChildren().end());
    const std::vector<wxWindow*> expected = {dlg->ToolsPage(), dlg->RotatePage(), dlg->ResizePage(), dlg->EffectsPage(),
                                             dlg->ConvertPage()};
    EXPECT_EQ(pages, expected);
    for (wxWindow* page : expected) EXPECT_FALSE(page->IsShown());
    EXPECT_EQ(dlg->ActivePage(), 0);
    dlg->SetActivePage(3);
    EXPECT_EQ(dlg->ActivePage(), 3);

    EXPECT_EQ(dlg->Control(kIdStart)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    // The details view stands out; the others are flat until reset.
    for (int id : {kIdViewThumbnails, kIdViewLargeIcons, kIdViewSmallIcons, kIdViewList})
        EXPECT_TRUE(dlg->IsViewButtonFlat(id)) << id;
    EXPECT_FALSE(dlg->IsViewButtonFlat(kIdViewDetails));
    dlg->ResetViewButtons();
    EXPECT_TRUE(dlg->IsViewButtonFlat(kIdViewDetails));

    // The window holds its smallest size by the edge being dragged.
    const Rect held = dlg->OnSizing(SizingEdge::Left, {400, 50, 900, 600});
    EXPECT_EQ(held, (Rect{100, 50, kMinWindowWidth, 600}));

    // The viewer's own controls go and come back; the converter's stay hidden.
    CViewerPanel* viewer = dlg->Viewer();
    viewer->ShowPanel(false);
    for (int id : {kIdFolderTree, kIdSplitter, kIdFilterLabel, kIdFilterField, kIdFilterText, kIdSearch})
        EXPECT_FALSE(dlg->Control(id)->IsShown()) << id;
    // Shown by hand first, so that the last check proves ShowPanel(true) hides it again rather
    // than finding it hidden already.
    dlg->Control(kIdStart)->Show();
    viewer->ShowPanel(true);
    for (int id : {kIdFolderTree, kIdSplitter, kIdFilterLabel, kIdFilterField, kIdFilterText, kIdSearch})
        EXPECT_TRUE(dlg->Control(id)->IsShown()) << id;
    EXPECT_FALSE(dlg->Control(kIdStart)->IsShown());
    EXPECT_EQ(dlg->MessageList()->GetColumnCount(), 5);
}

TEST(MainDialogTextsGui, AboutBoxInBothLanguages) {
    TestLanguage language;
    // No Window is built in this test, so the toolkit has to be started here.
    EXPECT_TRUE(vt_gui::StartToolkitForTest());
    for (const wchar_t* base : {L"en", L"xx"}) {
        TestLanguage::Use(base);
        // A new box is made for each language, after the language is chosen, and its texts are
        // read without showing it.
        auto* about = new CAboutDlg();
        EXPECT_EQ(about->GetTitle().ToStdWstring(), KeyText(L"APP_NAME"));
        EXPECT_EQ(Label(about->FindWindow(CAboutDlg::kIdProductLine)), KeyText(L"APP_NAME") + L" " + KeyText(L"APP_VER"));
        EXPECT_EQ(Label(about->FindWindow(CAboutDlg::kIdRightsNotice)), KeyText(L"MSG_COPYRIGHT"));
        EXPECT_EQ(Label(about->FindWindow(CAboutDlg::kIdRightsNotice2)), KeyText(L"MSG_COPYRIGHT2"));
        about->Destroy();
    }
    // The loop ended with the test language, which is still in use here.
    EXPECT_EQ(KeyText(L"APP_VER"), L"T_APP_VER");
    TestLanguage::Use(L"en");
    EXPECT_EQ(KeyText(L"APP_VER"), L"3.2");
    // Destroy may put off the deletion of a box until events are handled, so they are pumped once
    // before the test ends.
    vt_gui::Pump(20);
}

}  // namespace
