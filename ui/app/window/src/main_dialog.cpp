#include "ui/main_dialog.h"
#include "ui/wide_path.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include <algorithm>
#include <filesystem>

#include "foundation/crash_handler.h"
#include "foundation/log.h"
#include "foundation_ui/report_bug_dialog.h"
#include "ui/html_preview.h"
#include "ui/maker_commands.h"
#include "platform/strings.h"
#include "platform_ui/private_message.h"
#include "platform_ui/prompter.h"
#include "services/version_check.h"
#include "ui/control_ids.h"
#include "ui/engine_archive.h"
#include "ui/thumbs_list.h"
#include "ui/viewer_panel.h"
#include "ui/viewer_text.h"
#include "ui/ui_text.h"
#include "ui/wait_dialog.h"

using namespace vt_ui;

namespace {

wxRect ToWx(const Rect& r) { return wxRect(r.x, r.y, r.w, r.h); }

CVellumtideDlg::ArchiveFactory& Factory() {
    static CVellumtideDlg::ArchiveFactory factory = [] { return vt_ui::MakeEngineArchive(); };
    return factory;
}

// The window's icon: an envelope drawn at run time.
wxIcon MakeIcon() {
    wxBitmap bmp(32, 32, 32);
    {
        wxMemoryDC dc(bmp);
        dc.SetBackground(wxBrush(wxColour(40, 90, 160)));
        dc.Clear();
        dc.SetPen(wxPen(wxColour(255, 255, 255), 2));
        dc.SetBrush(wxBrush(wxColour(235, 240, 250)));
        dc.DrawRectangle(4, 8, 24, 16);
        dc.DrawLine(4, 8, 16, 18);
        dc.DrawLine(28, 8, 16, 18);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bmp);
    return icon;
}

}  // namespace

void CVellumtideDlg::SetArchiveFactory(ArchiveFactory factory) {
    Factory() = factory ? std::move(factory) : ArchiveFactory([] { return vt_ui::MakeEngineArchive(); });
}

CVellumtideDlg::CVellumtideDlg(const std::wstring& commandLine)
    : wxFrame(nullptr, wxID_ANY, wxString(UiText(L"APP_NAME", L"Vellumtide"))), m_commandLine(commandLine) {
    SetIcon(MakeIcon());
    CreateMenuBar();
    m_root = new wxPanel(this, wxID_ANY);
    const DialogTemplate& t = MainDialogTemplate();
    SetClientSize(t.clientWidth, t.clientHeight);
    m_root->SetSize(0, 0, t.clientWidth, t.clientHeight);
    CreateControls();

    LayoutControls(true);
    LayoutControls(false);

    // The window opens 45 % wider and 30 pixels higher than its template.
    const wxSize size = GetSize();
    SetSize(static_cast<int>(size.x * 1.45), size.y + 30);
    SetMinSize(wxSize(kMinWindowWidth, kMinWindowHeight));

    Bind(wxEVT_SIZE, &CVellumtideDlg::OnSize, this);
    Bind(wxEVT_CLOSE_WINDOW, &CVellumtideDlg::OnClose, this);
    Bind(platform_ui::EVT_PRIVATE_MESSAGE, &CVellumtideDlg::OnPrivateMessage, this);
    Bind(wxEVT_MENU, &CVellumtideDlg::OnMenuExit, this, MenuId(kCmdExit));
    // Add File(s) and Add Folder both show the archive open dialog.
    Bind(wxEVT_MENU, &CVellumtideDlg::OnOpenFileCommand, this, kIdAddFiles);
    Bind(wxEVT_MENU, &CVellumtideDlg::OnOpenFileCommand, this, kIdAddFolder);
    m_controls[kIdAddFiles]->Bind(wxEVT_BUTTON, &CVellumtideDlg::OnOpenFileCommand, this);
    m_busyTimer = std::make_unique<wxTimer>();
    m_busyTimer->Bind(wxEVT_TIMER, &CVellumtideDlg::OnBusyTimer, this);

    BindMessageCommands();
    m_viewer = std::make_unique<CViewerPanel>(this, m_root, m_list, Factory()());
    m_viewer->Create();
    m_waitWindow = new CWaitDlg(this, [this] { OnFolderScanDone(); });
    platform_ui::PostPrivateMessage(this, {kMsgCreatePreview, 0, nullptr, 0});
    LoadDialogSettings();
    OpenCommandLineArchive();

    std::string error;
    if (!m_pipeServer.Start([this](const std::wstring& text) {
            platform_ui::PostPrivateMessage(this, {kMsgAddPath, 0, std::make_shared<std::wstring>(text), 0});
        }, error)) {
        platform_ui::ShowMessageBox(nullptr, L"Server - can not create a pipe", L"Vellumtide", platform_ui::BoxKind::Error);
    }
    // A dump of an earlier run: the problem report is offered once the window shows.
    if (QmLogReport::HasCrashDump()) platform_ui::PostPrivateMessage(this, {kMsgOfferCrashReport, 0, nullptr, 0});
    AttachMakerServicesWindow(this);
}

CVellumtideDlg::~CVellumtideDlg() {
    Shutdown();
    m_viewer.reset();  // deletes the shown preview's files and closes the archive
}

void CVellumtideDlg::CreateMenuBar() {
    auto* file = new wxMenu;
    file->Append(kIdAddFiles, wxString(UiText(L"IDC_ADD_FILES", L"Add F&ile(s)...")));
    file->Append(kIdAddFolder, wxString(UiText(L"IDC_ADD_DIR", L"Add F&older...")));
    file->Append(kIdRemoveSelected, wxString(UiText(L"IDC_REMOVE_SEL", L"Remove &Selected")));
    file->Append(kIdRemoveAll, wxString(UiText(L"IDC_REMOVE_ALL", L"Remove &All")));
    file->AppendSeparator();
    file->Append(MenuId(kCmdSaveMessage), wxString(UiText(L"VIEWER_MENU_SAVE_MSG", L"Save message as...")) + "\tCtrl+S");
    file->Append(MenuId(kCmdPrintMessage), wxString(UiText(L"VIEWER_MENU_PRINT", L"Print...")) + "\tCtrl+P");
    file->Append(MenuId(kCmdSettings), wxString(UiText(L"VIEWER_MENU_SETTINGS", L"Settings...")));
    file->AppendSeparator();
    file->Append(MenuId(kCmdExit), wxString(UiText(L"MENU_FILE_EXIT", L"&Exit")));

    auto* view = new wxMenu;
    view->Append(kIdViewThumbnails, wxString(UiText(L"IDC_VIEW_THUMB", L"&Thumbnails")));
    view->Append(kIdViewSmallIcons, wxString(UiText(L"IDC_VIEW_SMALL", L"&Small Icons")));
    view->Append(kIdViewDetails, wxString(UiText(L"IDC_VIEW_REPORT", L"&Details")));

    auto* help = new wxMenu;
    help->Append(MenuId(kCmdHelpContents), wxString(UiText(L"MENU_HELP_CONTACTS", L"&Contents")));
    help->Append(MenuId(kCmdFeedback), wxString(UiText(L"MENU_HELP_FEEDBACK", L"&Send feedback")));
    help->Append(MenuId(kCmdSendLog), wxString(UiText(L"MENU_HELP_SENDLOG", L"&Send log to support")));
    help->AppendSeparator();
    help->Append(MenuId(kCmdHelpAbout), wxString(UiText(L"MENU_HELP_ABOUT", L"&About")));

    auto* bar = new wxMenuBar;
    bar->Append(file, wxString(UiText(L"MENU_FILE", L"&File")));
    bar->Append(view, wxString(UiText(L"MENU_VIEW", L"&View")));
    bar->Append(help, wxString(UiText(L"MENU_HELP", L"&Help")));
    SetMenuBar(bar);
}

void CVellumtideDlg::CreateControls() {
    const DialogTemplate& t = MainDialogTemplate();
    auto place = [&](wxWindow* w, int id) {
        w->SetSize(ToWx(t.rects.at(id)));
        m_controls[id] = w;
        return w;
    };
    auto button = [&](int id, const wchar_t* text) {
        return place(new wxButton(m_root, id, wxString(text), wxDefaultPosition, wxDefaultSize), id);
    };
    button(kIdAddFiles, UiText(L"VTV_OPEN_FILE", L"Open PST/OST file...").c_str());
    button(kIdAddFolder, L"Add Folder...");
    button(kIdRemoveSelected, L"Remove Selected");
    button(kIdRemoveAll, L"Remove all");
    for (int id : {kIdViewThumbnails, kIdViewLargeIcons, kIdViewSmallIcons, kIdViewList, kIdViewDetails})
        button(id, L"");
    button(kIdOptions, L"Options");
    button(kIdBrowse, L"...");
    button(kIdStart, L"Start");
    button(kIdOffer, L"");
    place(new wxPanel(m_root, kIdPicture, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN), kIdPicture);
    place(new wxCheckBox(m_root, kIdFolderStructure, "Keep folder structure"), kIdFolderStructure);
    place(new wxStaticText(m_root, kIdDestinationLabel, "Destination"), kIdDestinationLabel);
    m_destination = new wxComboBox(m_root, kIdDestination);
    m_destination->Append(wxString(UiText(L"OVERWRITE_DIR", L"Overwrite original files")));
    place(m_destination, kIdDestination);
    m_status = new wxStaticText(m_root, kIdStatus, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    place(m_status, kIdStatus);
    m_progress = new wxGauge(m_root, kIdProgress, 100);
    place(m_progress, kIdProgress);
    place(new wxStaticText(m_root, kIdExportCount, "", wxDefaultPosition, wxDefaultSize,
                           wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END | wxALIGN_RIGHT),
          kIdExportCount);
    m_list = new CThumbsListCtrl(m_root, kIdMessageList, wxDefaultPosition, wxDefaultSize);
    place(m_list, kIdMessageList);
    m_tabs = new wxNotebook(m_root, kIdOptionTabs);
    place(m_tabs, kIdOptionTabs);

    // The viewer shows neither the converter's controls nor its pages.
    for (int id : {kIdAddFolder, kIdRemoveSelected, kIdRemoveAll, kIdViewThumbnails, kIdViewLargeIcons,
                   kIdViewSmallIcons, kIdViewList, kIdViewDetails, kIdFolderStructure, kIdDestinationLabel,
                   kIdDestination, kIdBrowse, kIdOptions, kIdStart, kIdOffer, kIdOptionTabs, kIdProgress})
        m_controls[id]->Hide();
    static_cast<wxButton*>(m_controls[kIdAddFiles])->SetDefault();
}

wxWindow* CVellumtideDlg::Control(int id) const {
    if (id == kIdHtmlPreview) return m_htmlPreview;
    auto it = m_controls.find(id);
    if (it != m_controls.end()) return it->second;
    return m_viewer ? m_viewer->ControlById(id) : nullptr;
}

Rect CVellumtideDlg::ControlRect(int id) const {
    wxWindow* w = Control(id);
    if (w == nullptr) return {};
    const wxRect r = w->GetRect();
    return {r.x, r.y, r.width, r.height};
}

bool CVellumtideDlg::IsArchivePath(const std::wstring& path) { return vt_ui::IsArchivePath(path); }

void CVellumtideDlg::LayoutControls(bool firstTime) {
    const wxSize client = m_root->GetClientSize();
    if (firstTime) {
        std::map<int, Rect> rects;
        for (const auto& [id, w] : m_controls) {
            const wxRect r = w->GetRect();
            rects[id] = {r.x, r.y, r.width, r.height};
        }
        m_layout.Measure(rects, client.x, client.y);
    } else {
        for (const auto& [id, r] : m_layout.Arrange(client.x, client.y)) {
            if (wxWindow* w = Control(id)) w->SetSize(ToWx(r));
        }
    }
    m_root->Refresh();
}

void CVellumtideDlg::OnSize(wxSizeEvent& event) {
    event.Skip();
    if (m_root == nullptr) return;
    m_root->SetSize(GetClientSize());
    if (!m_controls.empty()) LayoutControls(false);
    ResizePreviewArea();
    if (m_viewer) m_viewer->Layout();
}

void CVellumtideDlg::ResizePreviewArea() {
    wxWindow* picture = Control(kIdPicture);
    if (picture == nullptr) return;
    const wxSize client = m_root->GetClientSize();
    int margin = 40;
    int highest = client.y;
    for (int id : {kIdStatus, kIdProgress, kIdOffer})
        if (wxWindow* w = Control(id)) highest = std::min(highest, w->GetRect().y);
    if (highest < client.y) margin = client.y - highest + 5;
    const wxRect r = picture->GetRect();
    const int w = client.x - r.x - 13;
    const int h = client.y - r.y - margin;
    if (w > 80 && h > 80) picture->SetSize(r.x, r.y, w, h);
    PositionHtmlPreview();
}

void CVellumtideDlg::PositionHtmlPreview() {
    if (m_htmlPreview != nullptr) m_htmlPreview->SetSize(Control(kIdPicture)->GetRect());
}

bool CVellumtideDlg::EnsureHtmlPreview() {
    if (m_htmlPreview != nullptr) return true;
    if (m_previewAttempted) return false;
    m_previewAttempted = true;
    wxWindow* picture = Control(kIdPicture);
    if (picture == nullptr) return false;
    const wxRect r = picture->GetRect();
    std::wstring error;
    if (r.width < 4 || r.height < 4) {
        error = L"Preview area is too small.";
    } else {
        picture->Hide();
        m_htmlPreview = CreateSafeWebView(m_root, kIdHtmlPreview, error);
    }
    if (m_htmlPreview != nullptr) {
        PositionHtmlPreview();
        return true;
    }
    if (!m_previewFailureShown) {
        m_previewFailureShown = true;
        platform_ui::ShowMessageBox(this,
                                    (error.empty() ? L"WebBrowser control could not be created." : error) +
                                        L"\n\nThe program will run without HTML preview.",
                                    UiText(L"APP_NAME", L"Vellumtide"), platform_ui::BoxKind::Warning);
    }
    picture->Show();
    return false;
}

void CVellumtideDlg::OnPrivateMessage(wxThreadEvent& event) {
    const platform_ui::PrivateMessage m = platform_ui::MessageOf(event);
    switch (m.message) {
        case kMsgCreatePreview: EnsureHtmlPreview(); break;
        case kMsgOfferCrashReport: QmLogReport::ShowReportBugDialog(this, true); break;
        case kMsgAddPath: OnHandedOverText(*static_cast<std::wstring*>(m.payload.get())); break;
        case kMsgAddFile: OnAddScannedFile(*static_cast<std::wstring*>(m.payload.get())); break;
        // The maker-services thread's news: left to the default handling
        // (the version text goes with the event).
        case services::WM_NEW_VERSION_FOUND:
        case services::WM_PROMO_AVAILABLE: break;
        case kMsgScanDone:
            // Each scan stops on its own flag: the window waits for the last one.
            if (m_scanner.Running() == 0 && m_waitWindow != nullptr) m_waitWindow->Hide();
            if (m_viewer) m_viewer->Controller().UpdateExportCount();
            break;
        default:
            if (m_viewer && !m_shutDown) {
                m_viewer->Controller().HandlePosted({m.message, m.wParam, m.payload, m.generation});
                if (m.message == kMsgFoldersLoaded) m_controls[kIdAddFiles]->Enable();
            }
            break;
    }
}

void CVellumtideDlg::PostViewerResult(vt_ui::PostedResult r) {
    platform_ui::PostPrivateMessage(this, {r.message, r.wParam, std::move(r.payload), r.generation});
}

void CVellumtideDlg::OnHandedOverText(const std::wstring& text) {
    std::error_code ec;
    if (std::filesystem::is_directory(WidePath(text), ec))
        StartFolderScan(text);
    else if (IsArchivePath(text))
        m_list->AddFile(text);
}

void CVellumtideDlg::OpenArchive(const std::wstring& path) {
    if (m_viewer && m_viewer->Controller().OpenArchive(path) && m_viewer->Controller().Opening())
        m_controls[kIdAddFiles]->Disable();
}

void CVellumtideDlg::OpenCommandLineArchive() {
    if (m_commandLine.size() < 2) return;
    const std::wstring path = m_commandLine.substr(1, m_commandLine.size() - 2);
    std::error_code ec;
    if (std::filesystem::is_directory(WidePath(path), ec))
        StartFolderScan(path);
    else if (IsArchivePath(path))
        OpenArchive(path);
}

void CVellumtideDlg::StartFolderScan(const std::wstring& folder) {
    if (m_waitWindow != nullptr) m_waitWindow->ShowWaiting();
    m_scanner.Start(
        WidePath(folder), m_scanSubfolders,
        [this](const std::wstring& path) {
            platform_ui::PostPrivateMessage(this, {kMsgAddFile, 0, std::make_shared<std::wstring>(path), 0});
        },
        [this] { platform_ui::PostPrivateMessage(this, {kMsgScanDone, 0, nullptr, 0}); });
}

void CVellumtideDlg::OnAddScannedFile(const std::wstring& path) {
    if (!IsArchivePath(path)) return;
    m_list->AddFile(path);
    if (m_addedPaths++ % 10 == 0 && m_viewer) m_viewer->Controller().UpdateExportCount();
    if (m_waitWindow != nullptr && m_waitWindow->IsShown()) m_waitWindow->SetFocus();
}

void CVellumtideDlg::OnFolderScanDone() {
    m_scanner.RequestStop();
    if (m_waitWindow != nullptr) m_waitWindow->Hide();
    if (m_viewer) m_viewer->Controller().UpdateExportCount();
}

void CVellumtideDlg::ShowBusy(bool on, const std::wstring& text) {
    if (on) {
        m_progress->Show();
        m_progress->Pulse();
        m_busyTimer->Start(30);
    } else {
        m_busyTimer->Stop();
        m_progress->SetValue(0);
        m_progress->Hide();
    }
    SetStatusLine(on ? text : L"");
}

void CVellumtideDlg::OnBusyTimer(wxTimerEvent&) { m_progress->Pulse(); }

void CVellumtideDlg::SetStatusLine(const std::wstring& text) { m_status->SetLabel(wxString(text)); }

void CVellumtideDlg::ShowHtmlPage(const std::wstring& path) {
    if (m_htmlPreview != nullptr) ShowHtmlFile(m_htmlPreview, path);
}

void CVellumtideDlg::ShowBlankPage() { ShowBlankPreview(m_htmlPreview); }

void CVellumtideDlg::OnOpenFileCommand(wxCommandEvent&) {
    // The filter matches the extensions in any case ("ARCHIVE.PST", "Mail.Ost").
    const auto path = platform_ui::AskOpenPath(this, UiText(L"VTV_OPEN_FILE", L"Open PST/OST file..."),
                                               L"Outlook data files (*.pst;*.ost)|*.pst;*.ost||");
    if (path) OpenArchive(*path);
}

void CVellumtideDlg::LoadDialogSettings() {
    vt_ui::LoadDialogSettings(m_values, UiText(L"OVERWRITE_DIR", L"Overwrite original files"));
    if (!m_values.lastDir.empty()) {
        m_destination->Append(wxString(m_values.lastDir));
        m_destination->SetValue(wxString(m_values.lastDir));
    }
}

void CVellumtideDlg::SaveDialogSettings() {
    m_values.lastDir = m_destination->GetValue().ToStdWstring();
    vt_ui::SaveDialogSettings(m_values, UiText(L"OVERWRITE_DIR", L"Overwrite original files"));
}

void CVellumtideDlg::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    DetachMakerServicesWindow(this);
    if (m_viewer) m_viewer->Controller().Shutdown();
    if (m_busyTimer) m_busyTimer->Stop();
    m_pipeServer.Stop();
    m_scanner.StopAll();
    SaveDialogSettings();
}

void CVellumtideDlg::OnClose(wxCloseEvent& event) {
    Shutdown();
    event.Skip();  // the frame destroys itself
}

void CVellumtideDlg::OnMenuExit(wxCommandEvent&) { Close(); }
