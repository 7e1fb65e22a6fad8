// The main window's command table: every button, menu command, notification
// and private message routed to its handler, in one place and in one order;
// and the small commands beside it: adding archives, the destination folder,
// the options dialog, help, feedback, the version check on demand, the
// special offer, dropped files, exit, About, the window menu, the crash
// report offer and the keys that the window takes before its controls.

#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/utils.h>

#include <ctime>
#include <filesystem>

#include "foundation/log.h"
#include "foundation_ui/report_bug_dialog.h"
#include "pictures/converter_settings.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform_ui/browser.h"
#include "platform_ui/private_message.h"
#include "platform_ui/prompter.h"
#include "services/promo.h"
#include "services/version_check.h"
#include "services/web_links.h"
#include "ui/about_dialog.h"
#include "ui/control_ids.h"
#include "ui/dib_static.h"
#include "ui/folder_pick.h"
#include "ui/language_choice.h"
#include "ui/main_dialog.h"
#include "ui/offer_dialogs.h"
#include "ui/options_dialog.h"
#include "ui/thumbs_list.h"
#include "ui/ui_text.h"
#include "ui/update_dialog.h"
#include "ui/wide_path.h"

using namespace vt_ui;

namespace {

// The system-menu commands that show the About box: the item the window
// adds has the first id.
constexpr int kFirstAboutCommand = kCmdAbout;
constexpr int kLastAboutCommand = kCmdAbout + 15;

// The window whose texts follow a language change.
CVellumtideDlg* g_textsWindow = nullptr;

bool KeepInAddress(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '@' || c == '+';
}

bool KeepInSubject(unsigned char c) { return KeepInAddress(c) && c != '@' && c != '+'; }

std::wstring Encoded(const std::wstring& text, bool (*keep)(unsigned char)) {
    return platform::Utf8ToWide(platform::PercentEncode(platform::WideToUtf8(text), keep));
}

void ShowInfo(wxWindow* owner, const std::wstring& text) {
    platform_ui::ShowMessageBox(owner, text, KeyText(L"APP_NAME"), platform_ui::BoxKind::Info);
}

}  // namespace

void CVellumtideDlg::BindCommandTable() {
    using Handler = void (CVellumtideDlg::*)();
    const auto command = [this](int id, Handler handler) {
        Bind(wxEVT_MENU, [this, handler](wxCommandEvent&) { (this->*handler)(); }, MenuId(id));
    };
    const auto button = [this](int id, Handler handler) {
        if (wxWindow* control = Control(id))
            control->Bind(wxEVT_BUTTON, [this, handler](wxCommandEvent&) { (this->*handler)(); });
    };

    // WM_SYSCOMMAND: the window menu (Alt+Space) hands its commands to
    // OnSysCommand itself: its ids would meet the folded ids of the menu bar.
    // WM_PAINT and WM_QUERYDRAGICON: the window manager shows the window's
    // icon (set by the constructor) while the window is minimised or dragged.
    // WM_SIZE and WM_SIZING: the layout, with the smallest size held by the dragged edge.
    Bind(wxEVT_SIZE, &CVellumtideDlg::OnSize, this);
    command(kCmdExit, &CVellumtideDlg::OnFileExit);
    command(kCmdHelpAbout, &CVellumtideDlg::OnHelpAbout);
    command(kCmdHelpContents, &CVellumtideDlg::OnHelpContents);
    command(services::kCmdSoftwareDeals, &QuillmarshHandler::OnSoftwareDeals);
    command(services::kCmdTodayOffer, &QuillmarshHandler::OnTodayOffer);
    command(services::kCmdNewsletter, &QuillmarshHandler::OnNewsletter);
    command(services::kCmdProducts, &QuillmarshHandler::OnProducts);
    command(services::kCmdSupport, &QuillmarshHandler::OnSupport);
    command(services::kCmdOrderOnline, &QuillmarshHandler::OnOrderOnline);
    command(services::kCmdCheckNewVersion, &CVellumtideDlg::OnCheckUpdates);
    command(kCmdFeedback, &CVellumtideDlg::OnSendFeedback);
    command(kCmdSendLog, &QuillmarshHandler::OnSendLog);
    for (auto [id, handler] : {std::pair<int, Handler>{kIdAddFiles, &CVellumtideDlg::OnAddFiles},
                               {kIdAddFolder, &CVellumtideDlg::OnAddFolder},
                               {kIdRemoveSelected, &CVellumtideDlg::OnRemoveSelected},
                               {kIdRemoveAll, &CVellumtideDlg::OnRemoveAll}}) {
        command(id, handler);
        button(id, handler);
    }
    button(kIdBrowse, &CVellumtideDlg::OnBrowseDestination);
    button(kIdStart, &CVellumtideDlg::OnStart);
    button(kIdOptions, &CVellumtideDlg::OnOptions);
    command(kCmdSettings, &CVellumtideDlg::OnOptions);
    command(kCmdSaveMessage, &CVellumtideDlg::OnViewerSaveAs);
    command(kCmdPrintMessage, &CVellumtideDlg::OnViewerPrint);
    m_list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CVellumtideDlg::OnListContextMenu, this);
    command(kCmdSaveAttachments, &CVellumtideDlg::OnViewerSaveAttachments);
    // WM_DESTROY: the workers stop and the values are stored before the window goes.
    Bind(wxEVT_CLOSE_WINDOW, &CVellumtideDlg::OnClose, this);
    DragAcceptFiles(true);
    Bind(wxEVT_DROP_FILES, [this](wxDropFilesEvent& e) {
        std::vector<std::wstring> files;
        for (int i = 0; i < e.GetNumberOfFiles(); ++i) files.push_back(e.GetFiles()[i].ToStdWstring());
        OnDropFiles(files);
    });
    Bind(EVT_PICTURE_CLICKED, [this](wxCommandEvent&) { OnPreview(); }, kIdPicture);
    for (auto [id, handler] : {std::pair<int, Handler>{kIdViewThumbnails, &CVellumtideDlg::OnViewThumbnails},
                               {kIdViewLargeIcons, &CVellumtideDlg::OnViewLargeIcons},
                               {kIdViewSmallIcons, &CVellumtideDlg::OnViewSmallIcons},
                               {kIdViewList, &CVellumtideDlg::OnViewList},
                               {kIdViewDetails, &CVellumtideDlg::OnViewDetails}}) {
        command(id, handler);
        button(id, handler);
    }
    // LVN_ITEMCHANGED of the list, the folder tree's and the filter bar's
    // notifications, the paging timer and the splitter's mouse: the viewer
    // panel binds its own controls. The private messages (the scanned and
    // handed-over paths, the loaded picture, the crash report offer, the
    // preview, the folders, pages and counts, the thumbnail click) come as
    // one event.
    Bind(platform_ui::EVT_PRIVATE_MESSAGE, &CVellumtideDlg::OnPrivateMessage, this);
    m_list->Bind(wxEVT_LIST_KEY_DOWN, &CVellumtideDlg::OnMessageListKeyDown, this);
    m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        e.Skip();
        OnTabSelChange();
    });
    // WM_SHOWWINDOW: the default handling only.
    button(kIdOffer, &CVellumtideDlg::OnSpecialOffer);

    // The keys that the window takes before any control.
    Bind(wxEVT_CHAR_HOOK, &CVellumtideDlg::OnCharHook, this);
    // A language chosen in the options dialog re-texts this window.
    g_textsWindow = this;
    SetMainWindowTextsHandler([] {
        if (g_textsWindow != nullptr) g_textsWindow->ApplyTexts();
    });
}

void CVellumtideDlg::UnbindCommandTable() {
    if (g_textsWindow != this) return;
    g_textsWindow = nullptr;
    SetMainWindowTextsHandler({});
}

// ---- Commands ---------------------------------------------------------------

void CVellumtideDlg::OnFileExit() { Close(); }

void CVellumtideDlg::OnHelpAbout() {
    CAboutDlg about(this);
    about.ShowModal();
}

void CVellumtideDlg::OnHelpContents() {
    const std::filesystem::path help = platform::ProgramFolder() / "Vellumtide.chm";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(help, ec)) {
        // Without the file the desktop would open nothing: say so.
        ShowInfo(this, FillText(UiText(L"HELP_FILE_MISSING", L"The help file was not found:\n%s"), {PathWide(help)}));
        return;
    }
    // A desktop without a viewer for the file opens nothing; that is not reported.
    platform_ui::OpenDocument(PathWide(help));
}

std::wstring CVellumtideDlg::FeedbackAddress() {
    // Both texts come from the language file: encoded, neither can add a
    // header or a parameter to the message (the quotes and blanks of the
    // subject are encoded too). They are kept whole, however long.
    const std::wstring subject = L"\"" + KeyText(L"APP_NAME") + L" - support request\"";
    return L"mailto:" + Encoded(KeyText(L"SUPPORT_EMAIL"), KeepInAddress) + L"?Subject=" +
           Encoded(subject, KeepInSubject);
}

void CVellumtideDlg::OnSendFeedback() {
    // A desktop without a mail program opens nothing; that is not reported.
    platform_ui::OpenMailAddress(FeedbackAddress());
}

void CVellumtideDlg::FetchLatestVersionText(std::wstring* version, std::wstring* address) {
    if (version == nullptr || address == nullptr) return;
    *version = services::GetLatestVersionText();
}

void CVellumtideDlg::OnCheckUpdates() {
    std::wstring version, address;
    {
        wxBusyCursor wait;
        FetchLatestVersionText(&version, &address);
    }
    if (version.empty()) {
        ShowInfo(this, KeyText(L"NOUPDATES"));
        return;
    }
    {
        // The maker-services thread saves the record too.
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        g_settings.lastUpdate = static_cast<std::int64_t>(std::time(nullptr));
        g_settings.Save();
    }
    if (version == KeyText(L"APP_VER")) {
        ShowInfo(this, KeyText(L"NOUPDATES"));
        return;
    }
    CDlgUpdate dialog(version, this);
    if (dialog.ShowModal() == wxID_OK) platform_ui::OpenInBrowser(address.empty() ? KeyText(L"APP_UPDATING_URL") : address);
}

void CVellumtideDlg::OnAddFiles() {
    // The filter matches the extensions in any case ("ARCHIVE.PST", "Mail.Ost").
    const auto path = platform_ui::AskOpenPath(this, UiText(L"VTV_OPEN_FILE", L"Open PST/OST file..."),
                                               L"Outlook data files (*.pst;*.ost)|*.pst;*.ost||");
    if (path) OpenArchive(*path);
}

void CVellumtideDlg::OnAddFolder() { OnAddFiles(); }

void CVellumtideDlg::OnBrowseDestination() {
    std::wstring folder;
    int checked = 1;
    const int result = PickFolder(this, L"", L"", folder, checked);
    if (result != kFolderPicked) {
        ShowFolderPickError(result);
        return;
    }
    // Also when the list holds it already.
    m_destination->Append(wxString(folder));
    m_destination->SetSelection(static_cast<int>(m_destination->GetCount()) - 1);
}

void CVellumtideDlg::OnOptions() {
    // A changed language re-texts the window through the texts handler.
    COptionsDlg dialog(this);
    dialog.ShowModal();
}

void CVellumtideDlg::OnSpecialOffer() {
    if (services::IsPartnerBuild()) {
        ShowDailyDealDialog(this);
        return;
    }
    CPromo promo;
    if (!promo.DownloadImage()) return;
    CDlgPromo dialog(this);
    dialog.m_promo = promo;
    dialog.ShowModal();
}

void CVellumtideDlg::OnDropFiles(const std::vector<std::wstring>& files) {
    // Only the first dropped path counts, and only an archive file. The
    // path is taken whole: a cut one could name another file.
    if (files.empty()) return;
    const std::wstring& first = files.front();
    std::error_code ec;
    if (IsArchivePath(first) && !std::filesystem::is_directory(WidePath(first), ec)) OpenArchive(first);
}

void CVellumtideDlg::OnTabSelChange() { SetActivePage(m_tabs->GetSelection()); }

bool CVellumtideDlg::OnSysCommand(int id) {
    if (id < kFirstAboutCommand || id > kLastAboutCommand) return false;
    OnHelpAbout();
    return true;
}

void CVellumtideDlg::ShowSystemMenu() {
    // The desktop's own window menu cannot take items: this one holds the
    // item the program adds to it.
    wxMenu menu;
    menu.Append(kCmdAbout, "&About Vellumtide...");
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        if (!OnSysCommand(e.GetId())) e.Skip();
    });
    PopupMenu(&menu, wxPoint(0, 0));
}

void CVellumtideDlg::OnCrashReportOffer() {
    QmLogReport::WriteLog(L"crash.offer", L"prev session ended with a dump");
    QmLogReport::ShowReportBugDialog(this, true);
}

bool CVellumtideDlg::PreTranslateMessage(const wxKeyEvent& key) {
    const int code = key.GetKeyCode();
    // Esc never closes or changes anything here.
    if (code == WXK_ESCAPE) return true;
    if (!key.ControlDown()) return false;
    if (code == 'A' || code == 'a') {
        if (m_list->GetItemCount() > 0) m_list->SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        UpdateExportCount();
        return false;  // the focused control sees the key too
    }
    if (key.ShiftDown() || key.AltDown()) return false;
    int command = 0;
    if (code == 'S' || code == 's') command = kCmdSaveMessage;
    else if (code == 'P' || code == 'p') command = kCmdPrintMessage;
    if (command == 0) return false;
    wxCommandEvent event(wxEVT_MENU, MenuId(command));
    event.SetEventObject(this);
    ProcessWindowEvent(event);
    return true;
}

void CVellumtideDlg::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_SPACE && event.GetModifiers() == wxMOD_ALT) {
        ShowSystemMenu();
        return;
    }
    if (!PreTranslateMessage(event)) event.Skip();
}
