// The main window's language texts: the menu bar of its template with the
// viewer's commands, the texts of its controls and option pages, its lists,
// and the one-time set-up of the Help menu and the menu icons.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/notebook.h>

#include "pictures/converter_settings.h"
#include "services/web_links.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"
#include "ui/wait_dialog.h"
#include "ui/maker_commands.h"
#include "ui/page_art.h"
#include "ui/page_convert.h"
#include "ui/page_effects.h"
#include "ui/page_resize.h"
#include "ui/page_rotate.h"
#include "ui/page_tools.h"
#include "ui/text_bindings.h"
#include "ui/ui_text.h"
#include "ui/viewer_panel.h"

using namespace vt_ui;

namespace {

// Puts the current language's texts into the main window. ApplyTexts is the entry: it sets the
// title, then the menu bar through AddViewerMenuItems, then the controls, pages and lists, and
// last the wait window if there is one. It can run again on a live window, because menu items and
// controls are found by id and the viewer's commands are inserted once and relabelled after that.
// Refilling a list drops its choice, so ApplyControlTexts notes the choices first and puts them
// back afterwards. CreateMenuBar has to run before the menu texts can take effect, since without a
// bar those steps do nothing.
enum class Owner { Dialog, Effects, Rotate, Resize, Convert, Tools };

// One row of the text tables: the window in which the id is looked up, the control's id, and the
// key of its text.
struct ControlText {
    Owner owner;
    int id;
    const wchar_t* key;
};

// The texts set before the convert page's own...
constexpr ControlText kFirstTexts[] = {
    {Owner::Dialog, kIdAddFiles, L"IDC_ADD_FILES"},
    {Owner::Dialog, kIdAddFolder, L"IDC_ADD_DIR"},
    {Owner::Dialog, kIdRemoveSelected, L"IDC_REMOVE_SEL"},
    {Owner::Dialog, kIdRemoveAll, L"IDC_REMOVE_ALL"},
    {Owner::Effects, kIdGrayscale, L"IDC_GRAYSCALE"},
    {Owner::Effects, kIdNormalize, L"IDC_NORMOLIZE"},
    {Owner::Rotate, kIdStaticChanges, L"IDC_STATIC_CHANGES"},
    {Owner::Resize, kIdWidthLabel, L"IDC_STATIC_WIDTH"},
    {Owner::Resize, kIdHeightLabel, L"IDC_STATIC_HEIGHT"},
    {Owner::Resize, kIdKeepAspect, L"IDC_CHECK_FIXIMAGE"},
    {Owner::Resize, kIdSwitchSides, L"IDC_CHECK_SWITCHWH"},
    {Owner::Resize, kIdSmartCrop, L"IDC_CHECK_SMART_CROP"},
    {Owner::Resize, kIdDoNotEnlarge, L"IDC_NOT_RESIZE_SMALL"},
    {Owner::Resize, kIdHeightPriority, L"IDC_CHECK_HEIGHT"},
    {Owner::Convert, kIdFormatLabel, L"IDC_STATIC_FORMAT"},
    {Owner::Convert, kIdQualityLabel, L"IDC_JPEG_QUALITY"},
};

// ...and after them.
constexpr ControlText kLaterTexts[] = {
    {Owner::Dialog, kIdDestinationLabel, L"IDC_STATIC_DEST"},
    {Owner::Dialog, kIdOptions, L"IDC_OPTIONS"},
    {Owner::Dialog, kIdStart, L"IDC_START"},
    {Owner::Tools, kIdWatermarks, L"WATERMARS"},
    {Owner::Tools, kIdRename, L"IDC_STATIC_RENAME"},
    {Owner::Dialog, kIdFolderStructure, L"IDC_CHECK_STRUCTURED"},
    {Owner::Rotate, kIdAutoRotate, L"IDC_CHECK_AUTO_ROTATE"},
    {Owner::Resize, kIdCanvasSize, L"USE_CANVAS"},
};

// The menu commands that take the images of the menu bitmap, in its order
// (0: the tenth image belongs to no command).
constexpr int kMenuIconCommands[] = {kIdAddFiles,
                                     kIdAddFolder,
                                     kIdRemoveSelected,
                                     services::kCmdOrderOnline,
                                     kCmdExit,
                                     kIdRemoveAll,
                                     kCmdHelpAbout,
                                     kCmdHelpContents,
                                     kCmdFeedback,
                                     0,
                                     kIdViewThumbnails,
                                     kIdViewLargeIcons,
                                     kIdViewSmallIcons,
                                     kIdViewList,
                                     kIdViewDetails,
                                     services::kCmdCheckNewVersion,
                                     services::kCmdSoftwareDeals,
                                     services::kCmdTodayOffer,
                                     32818,
                                     services::kCmdNewsletter,
                                     services::kCmdProducts,
                                     services::kCmdSupport};

// A command that the bar does not hold is skipped, so callers may name commands that a given menu
// lacks. The template in CreateMenuBar, for example, has no item for kIdViewLargeIcons or
// kIdViewList.
void SetItemText(wxMenuBar* bar, int command, const std::wstring& text) {
    if (wxMenuItem* item = bar->FindItem(MenuId(command))) item->SetItemLabel(wxString(text));
}

// Tells a menu by a command inside it, which holds good when its title is translated or its
// position changes.
bool MenuHolds(wxMenu* menu, int command) { return menu->FindItem(MenuId(command)) != nullptr; }

// A missing list gives -1, the same value as a list with no choice, and Reselect treats both as
// nothing to restore.
void RememberSelection(const wxChoice* list, int& selection) { selection = list ? list->GetSelection() : -1; }

// Leaves the list as it is when nothing was remembered or the index no longer fits: in a list of
// three entries 2 is selected and 3 is ignored.
void Reselect(wxChoice* list, int selection) {
    if (selection != -1 && selection < static_cast<int>(list->GetCount())) list->SetSelection(selection);
}

// An entry's position is its meaning: the picture commands read the selected index as the unit, so
// the order must stay the same in every language. Clearing also drops the selection, which the
// caller has to restore.
void FillUnits(wxChoice* list) {
    list->Clear();
    list->Append("%");
    list->Append(wxString(KeyText(L"PIXEL")));
    list->Append(wxString(KeyText(L"KB")));
}

}  // namespace

// The English labels here stand until ApplyMainMenuTexts and ApplyMakerMenuTexts replace them by
// command id. The menus pass to the bar and the bar to the window, so nothing is deleted here.
void CVellumtideDlg::CreateMenuBar() {
    // The window's menu template.
    auto* file = new wxMenu;
    file->Append(kIdAddFiles, "Add F&ile(s)...");
    file->Append(kIdAddFolder, "Add F&older...");
    file->Append(kIdRemoveSelected, "Remove &Selected");
    file->Append(kIdRemoveAll, "Remove &All");
    file->AppendSeparator();
    file->Append(MenuId(kCmdExit), "&Exit");
    auto* view = new wxMenu;
    view->Append(kIdViewThumbnails, "&Thumbnails");
    view->Append(kIdViewSmallIcons, "&Small Icons");
    view->Append(kIdViewDetails, "Details");
    auto* maker = new wxMenu;
    maker->AppendSeparator();
    auto* help = new wxMenu;
    help->Append(MenuId(kCmdHelpContents), "&Contents");
    help->Append(MenuId(kCmdFeedback), "&Send feedback");
    help->Append(MenuId(kCmdSendLog), "&Send log to support");
    help->AppendSeparator();
    help->Append(MenuId(kCmdHelpAbout), "&About");
    auto* bar = new wxMenuBar;
    // File has to be the first menu and View the second: ApplyMainMenuTexts titles them by the
    // positions 0 and 1, and AddViewerMenuItems inserts into menu 0. Help is found by its About
    // command and may move.
    bar->Append(file, "&File");
    bar->Append(view, "&View");
    bar->Append(maker, "Quillmarsh");
    bar->Append(help, "&Help");
    SetMenuBar(bar);
}

void CVellumtideDlg::ApplyTexts() {
    SetTitle(wxString(KeyText(L"APP_NAME")));
    AddViewerMenuItems();
    ApplyControlTexts();
    if (m_waitWindow) m_waitWindow->ApplyTexts();
}

// Works in three steps: note the choices, write texts and refill lists, then restore the choices.
// The option pages and the destination box must exist by now, while the viewer may still be null.
void CVellumtideDlg::ApplyControlTexts() {
    wxChoice* format = m_convertPage->FormatCombo();
    wxChoice* widthUnit = m_resizePage->WidthUnitCombo();
    wxChoice* heightUnit = m_resizePage->HeightUnitCombo();
    int formatSel = -1, widthSel = -1, heightSel = -1;
    RememberSelection(format, formatSel);
    RememberSelection(widthUnit, widthSel);
    RememberSelection(heightUnit, heightSel);
    // The text is kept beside the index because the box can hold a typed folder that is not in its
    // list, and then the index alone would lose it.
    const std::wstring destText = m_destination->GetValue().ToStdWstring();
    const int destSel = m_destination->GetSelection();
    std::vector<wxString> destItems;
    // Starts at 1 because entry 0 is the translated overwrite choice, which is added afresh below;
    // the folders after it carry over unchanged.
    for (unsigned i = 1; i < m_destination->GetCount(); ++i) destItems.push_back(m_destination->GetString(i));

    // Dialog has no page and gives null here; apply never asks for it, as it looks those controls
    // up on the dialog itself.
    const auto owner = [this](Owner o) -> wxWindow* {
        switch (o) {
            case Owner::Effects: return m_effectsPage;
            case Owner::Rotate: return m_rotatePage;
            case Owner::Resize: return m_resizePage;
            case Owner::Convert: return m_convertPage;
            case Owner::Tools: return m_toolsPage;
            default: return nullptr;
        }
    };
    const auto apply = [&](const ControlText& t) {
        wxWindow* control = t.owner == Owner::Dialog ? Control(t.id) : ChildById(owner(t.owner), t.id);
        SetTextByKey(control, t.key);
    };
    for (const ControlText& t : kFirstTexts) apply(t);
    m_convertPage->ApplyTexts();
    for (const ControlText& t : kLaterTexts) apply(t);
    UpdateExportCount();

    FillUnits(widthUnit);
    FillUnits(heightUnit);
    format->Clear();
    // The order matches the numbers in pst_format: 0 is PDF, 1 is HTML, 2 is TXT.
    for (const wchar_t* key : {L"FORMAT_PDF", L"FORMAT_HTML", L"FORMAT_TXT"}) format->Append(wxString(KeyText(key)));
    const int stored = g_settings.pst_format;
    // A stored number outside 0 to 2 falls back to PDF. This is only the starting choice: if the
    // box had a selection before the refill, Reselect puts that one back over it, so a choice not
    // yet stored survives a change of language.
    format->SetSelection(stored >= 0 && stored <= 2 ? stored : 0);
    Reselect(widthUnit, widthSel);
    Reselect(heightUnit, heightSel);
    Reselect(format, formatSel);
    m_resizePage->FillSizePresets();
    m_resizePage->m_keepAspect = 1;

    // The destination list keeps its folders and its choice in the new
    // language. Folder names are compared exactly: on this system two
    // names that differ in case are two folders.
    m_destination->Clear();
    // Has to be entry 0, since both the copy loop above and the test below know it by that index.
    m_destination->Append(wxString(KeyText(L"OVERWRITE_DIR")));
    for (const wxString& item : destItems) m_destination->Append(item);
    // The overwrite choice is restored by index, because the remembered text is still in the
    // former language and would not be found in the new list.
    if (destSel == 0) {
        m_destination->SetSelection(0);
    } else if (!destText.empty()) {
        const int found = m_destination->FindString(wxString(destText), true);
        if (found != wxNOT_FOUND)
            m_destination->SetSelection(found);
        else
            m_destination->SetValue(wxString(destText));
    }

    // The option pages stay created but are not shown in this window.
    while (m_tabs->GetPageCount() > 0) m_tabs->RemovePage(0);
    // RemovePage detaches a page without destroying it. The page pointers used throughout this
    // method depend on that, and deleting the pages instead would leave them dangling on the next
    // run.
    m_tabs->Hide();
    m_tabs->Refresh();
    if (m_viewer) m_viewer->ApplyTexts();

    // The lookup's result is used unchecked, so this id must belong to an existing wxCheckBox.
    static_cast<wxCheckBox*>(Control(kIdFolderStructure))->SetValue(m_scanSubfolders);
    m_resizePage->UpdateData(false);
}

// The first run inserts the viewer's commands above Exit and later runs only relabel them; the
// presence of the save command tells the two apart. ApplyMainMenuTexts accepts a null bar, so it
// can be called ahead of the check.
void CVellumtideDlg::AddViewerMenuItems() {
    wxMenuBar* bar = GetMenuBar();
    ApplyMainMenuTexts(bar);
    if (bar == nullptr || bar->GetMenuCount() == 0) return;
    wxMenu* file = bar->GetMenu(0);
    // The toolkit reads the part after the tab as the shortcut. It is joined on here, so
    // translations hold the words alone, and relabelling below passes it again to keep the
    // shortcut.
    const wxString save = wxString(KeyText(L"VIEWER_MENU_SAVE_MSG")) + "\tCtrl+S";
    const wxString print = wxString(KeyText(L"VIEWER_MENU_PRINT")) + "\tCtrl+P";
    const wxString settings(KeyText(L"VIEWER_MENU_SETTINGS"));
    if (file->FindChildItem(MenuId(kCmdSaveMessage)) == nullptr) {
        size_t pos = file->GetMenuItemCount();
        file->FindChildItem(MenuId(kCmdExit), &pos);
        // In the menu as CreateMenuBar builds it Exit is at 5, so save, print and settings land at
        // 5, 6 and 7, the separator at 8, and Exit moves to 9.
        file->Insert(pos, MenuId(kCmdSaveMessage), save);
        file->Insert(pos + 1, MenuId(kCmdPrintMessage), print);
        file->Insert(pos + 2, MenuId(kCmdSettings), settings);
        file->InsertSeparator(pos + 3);
    } else {
        // The three commands are inserted together, so finding the first means the other two are
        // there to be relabelled.
        file->SetLabel(MenuId(kCmdSaveMessage), save);
        file->SetLabel(MenuId(kCmdPrintMessage), print);
        file->SetLabel(MenuId(kCmdSettings), settings);
    }
    bar->Refresh();
}

// Menu titles are set by position and therefore guarded by the menu count; items are set by
// command id wherever they are.
void CVellumtideDlg::ApplyMainMenuTexts(wxMenuBar* bar) {
    if (bar == nullptr) return;
    if (bar->GetMenuCount() > 0) bar->SetMenuLabel(0, wxString(KeyText(L"MENU_FILE")));
    SetItemText(bar, kCmdExit, KeyText(L"MENU_FILE_EXIT"));
    // These four keys also label the dialog's buttons through kFirstTexts, so a changed text shows
    // in both places.
    SetItemText(bar, kIdAddFiles, KeyText(L"IDC_ADD_FILES"));
    SetItemText(bar, kIdAddFolder, KeyText(L"IDC_ADD_DIR"));
    SetItemText(bar, kIdRemoveSelected, KeyText(L"IDC_REMOVE_SEL"));
    SetItemText(bar, kIdRemoveAll, KeyText(L"IDC_REMOVE_ALL"));
    if (bar->GetMenuCount() > 1) bar->SetMenuLabel(1, wxString(KeyText(L"MENU_VIEW")));
    SetItemText(bar, kIdViewThumbnails, KeyText(L"IDC_VIEW_THUMB"));
    SetItemText(bar, kIdViewLargeIcons, KeyText(L"IDC_VIEW_LARGE"));
    SetItemText(bar, kIdViewSmallIcons, KeyText(L"IDC_VIEW_SMALL"));
    SetItemText(bar, kIdViewList, KeyText(L"IDC_VIEW_LIST"));
    SetItemText(bar, kIdViewDetails, KeyText(L"IDC_VIEW_REPORT"));
    ApplyMakerMenuTexts(bar);
}

void CVellumtideDlg::ApplyMakerMenuTexts(wxMenuBar* bar) {
    if (bar == nullptr) return;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        wxMenu* menu = bar->GetMenu(i);
        // About is tested first, so a menu that holds both About and the order command gets the
        // Help title.
        if (MenuHolds(menu, kCmdHelpAbout))
            bar->SetMenuLabel(i, wxString(KeyText(L"MENU_HELP")));
        else if (MenuHolds(menu, services::kCmdOrderOnline))
            bar->SetMenuLabel(i, wxString(KeyText(L"MENU_HELP_ORDER")));
    }
    // Goes as an argument into the three texts filled below. The menu title in CreateMenuBar
    // spells the name out separately, so a change of name has to be made in both places.
    const std::wstring maker = L"Quillmarsh";
    SetItemText(bar, kCmdHelpContents, KeyText(L"MENU_HELP_CONTACTS"));
    SetItemText(bar, kCmdHelpAbout, KeyText(L"MENU_HELP_ABOUT"));
    SetItemText(bar, services::kCmdOrderOnline, KeyText(L"MENU_HELP_ORDER"));
    SetItemText(bar, services::kCmdCheckNewVersion, KeyText(L"CHECK_NEW_VER"));
    SetItemText(bar, services::kCmdSoftwareDeals, KeyText(L"SOFTWARE_DEALS"));
    SetItemText(bar, services::kCmdTodayOffer, KeyText(L"TODAYS_OFFER"));
    SetItemText(bar, services::kCmdNewsletter, FillText(KeyText(L"FREE_NEWS"), {maker}));
    SetItemText(bar, services::kCmdProducts, FillText(KeyText(L"VENDOR_PRODUCTS"), {maker}));
    SetItemText(bar, services::kCmdSupport, FillText(KeyText(L"QMSUPPORT"), {maker}));
    SetItemText(bar, kCmdFeedback, services::GetReportBugMenuText());
    SetItemText(bar, kCmdSendLog, KeyText(L"MENU_HELP_SENDLOG"));
}

// The Help menu is set up ahead of the icons because the loop can only give an image to items that
// are in the bar when it runs.
void CVellumtideDlg::SetupMainMenu(wxMenuBar* menu) {
    if (menu == nullptr) return;
    SetupHelpMenu(menu);
    int image = 0;
    for (int command : kMenuIconCommands) {
        if (command != 0)
            if (wxMenuItem* item = menu->FindItem(MenuId(command))) item->SetBitmap(PageIcon(14000 + image, 16));
        // Counts table positions, not items found, so an absent command or the 0 entry still uses
        // up its image. kIdViewThumbnails, at position 10, gets 14010 whether or not the items
        // before it exist.
        ++image;
    }
}
