/*
 * Builds the archive viewer's main window, keeps its controls in place as it is resized, and
 * carries its settings from start to close. The constructor lays out the controls at the
 * template's size before it enlarges the window, then adds the viewer, the stored values and the
 * pipe server. Scans, the pipe and the viewer's workers post private messages, and
 * OnPrivateMessage applies them to the window. Shutdown ends these sources before the values are
 * saved, while the controls still exist.
 */
#include "ui/main_dialog.h"
#include "ui/wide_path.h"
#include "ui/about_dialog.h"

#include <dlfcn.h>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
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
#include "services/web_links.h"
#include "ui/control_ids.h"
#include "ui/engine_archive.h"
#include "ui/page_art.h"
#include "ui/page_convert.h"
#include "ui/page_effects.h"
#include "ui/page_resize.h"
#include "ui/page_rotate.h"
#include "ui/page_tools.h"
#include "pictures/converter_settings.h"
#include "platform_imaging/cx_image.h"
#include "ui/dib_static.h"
#include "ui/thumbnail_buttons.h"
#include "ui/thumbs_list.h"
#include "ui/viewer_panel.h"
#include "ui/viewer_text.h"
#include "ui/ui_text.h"
#include "ui/wait_dialog.h"

using namespace vt_ui;

namespace {

wxRect ToWx(const Rect& r) { return wxRect(r.x, r.y, r.w, r.h); }

// The factory is made at its first use, so SetArchiveFactory can be called before any window
// exists without depending on the order of static initialization.
CVellumtideDlg::ArchiveFactory& Factory() {
    static CVellumtideDlg::ArchiveFactory factory = [] { return vt_ui::MakeEngineArchive(); };
    return factory;
}

}  // namespace

void CVellumtideDlg::SetArchiveFactory(ArchiveFactory factory) {
    // An empty factory brings the engine archive back. A window asks the factory once, in its
    // constructor, so a change reaches windows built afterwards.
    Factory() = factory ? std::move(factory) : ArchiveFactory([] { return vt_ui::MakeEngineArchive(); });
}

// The order of the steps matters: the controls come before the layout, the pages before the texts
// and the stored values, and the viewer before the command line's archive, because OpenArchive
// does nothing without it.
CVellumtideDlg::CVellumtideDlg(const std::wstring& commandLine)
    : wxFrame(nullptr, wxID_ANY, wxString(UiText(L"APP_NAME", L"Vellumtide"))), m_commandLine(commandLine) {
    SetIcon(ProgramIcon());
    CreateMenuBar();
    m_root = new wxPanel(this, wxID_ANY);
    const DialogTemplate& t = MainDialogTemplate();
    // The window and the panel take the template's size first, because the layout's first pass
    // measures the controls against the panel's client area.
    SetClientSize(t.clientWidth, t.clientHeight);
    m_root->SetSize(0, 0, t.clientWidth, t.clientHeight);
    CreateControls();

    // The first call records where the controls stand at the template's size; the second already
    // places them by the rules taken from that.
    LayoutControls(true);
    LayoutControls(false);
    CreatePages();
    // The start-up has made the settings' language current already.
    ApplyTexts();
    // The tabs' pictures (the text routine has removed the tabs themselves).
    auto* tabImages = new wxImageList(32, 32, true, 4);
    for (int icon : {187, 188, 189, 190, 191}) tabImages->Add(PageIcon(icon, 32));
    // AssignImageList hands the list over to the tab control, which deletes it; SetImageList would
    // leave it to this window.
    m_tabs->AssignImageList(tabImages);
    SetActivePage(0);

    // The window opens 45 % wider and 30 pixels higher than its template.
    const wxSize size = GetSize();
    // The product is cut to whole pixels: a width of 801 gives 1161.45 and so 1161. The layout was
    // measured before this, so the controls follow the growth by their rules.
    SetSize(static_cast<int>(size.x * 1.45), size.y + 30);
    SetMinSize(wxSize(kMinWindowWidth, kMinWindowHeight));
    const wxRect frame = GetRect();
    m_frameRect = {frame.x, frame.y, frame.width, frame.height};

    m_busyTimer = std::make_unique<wxTimer>();
    m_busyTimer->Bind(wxEVT_TIMER, &CVellumtideDlg::OnBusyTimer, this);
    BindCommandTable();

    // Factory() gives the stored function and the second pair of brackets calls it for a new
    // archive. The busy timer exists by now, which ShowBusy relies on when the viewer calls it.
    m_viewer = std::make_unique<CViewerPanel>(this, m_root, m_list, Factory()());
    m_viewer->Create();
    m_treeFolderMode = ViewerController::IsFolderMode();
    m_waitWindow = new CWaitDlg(this, [this] { OnFolderScanDone(); });
    // The message is queued, so the web view is created when the event is handled and not in the
    // middle of this constructor.
    platform_ui::PostPrivateMessage(this, {kMsgCreatePreview, 0, nullptr, 0});
    // The Start button in the dialog's font, bold.
    if (!m_boldFont.IsOk()) m_boldFont = m_root->GetFont().Bold();
    m_controls[kIdStart]->SetFont(m_boldFont);
    // This reads and fills the resize and convert pages as well as the destination list, so it
    // can't come before CreatePages.
    LoadDialogSettings();
    SetupMainMenu(GetMenuBar());
    OpenCommandLineArchive();

    std::string error;
    // The callback copies the text into a shared string and posts it, so the text outlives the
    // call and the list is changed by the message handler. If the server does not start, the user
    // is told and the window goes on without it.
    if (!m_pipeServer.Start([this](const std::wstring& text) {
            platform_ui::PostPrivateMessage(this, {kMsgAddPath, 0, std::make_shared<std::wstring>(text), 0});
        }, error)) {
        platform_ui::ShowMessageBox(nullptr, L"Server - can not create a pipe", L"Vellumtide", platform_ui::BoxKind::Error);
    }
    // The list starts in its details view: that view's button stands out.
    ResetViewButtons();
    SetViewButtonFlat(kIdViewDetails, false);
    // A dump of an earlier run: the problem report is offered once the window shows.
    if (QmLogReport::HasCrashDump()) platform_ui::PostPrivateMessage(this, {kMsgOfferCrashReport, 0, nullptr, 0});
    AttachMakerServicesWindow(this);
}

CVellumtideDlg::~CVellumtideDlg() {
    // After a normal close this does nothing. A window deleted without a close event still stops
    // its workers and saves here, before the frame deletes the child controls.
    Shutdown();
    m_viewer.reset();  // deletes the shown preview's files and closes the archive
}

// Each control is registered in m_controls under its id, also when it is hidden below. Hidden ones
// are still needed: the settings read the destination list, and ShowBusy brings the progress bar
// back.
void CVellumtideDlg::CreateControls() {
    const DialogTemplate& t = MainDialogTemplate();
    // A control must have a rectangle in the template: at() throws for an id that is missing
    // there.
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
    m_picture = new CDIBStatic(m_root, kIdPicture, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
    m_picture->SetNotifyTarget(this);
    place(m_picture, kIdPicture);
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
    for (auto [id, icon] : {std::pair{kIdViewThumbnails, 172}, {kIdViewSmallIcons, 175}, {kIdViewDetails, 174},
                            {kIdViewList, 173}, {kIdViewLargeIcons, 176}})
        static_cast<wxButton*>(m_controls[id])->SetBitmap(PageIcon(icon, 16));

    // The viewer shows neither the converter's controls nor its pages.
    for (int id : {kIdAddFolder, kIdRemoveSelected, kIdRemoveAll, kIdViewThumbnails, kIdViewLargeIcons,
                   kIdViewSmallIcons, kIdViewList, kIdViewDetails, kIdFolderStructure, kIdDestinationLabel,
                   kIdDestination, kIdBrowse, kIdOptions, kIdStart, kIdOffer, kIdOptionTabs, kIdProgress})
        m_controls[id]->Hide();
    // As the default button it answers the Enter key, so Enter opens the archive file dialog's
    // command.
    static_cast<wxButton*>(m_controls[kIdAddFiles])->SetDefault();
    // The offer button shows in a partner build, or once the maker-services
    // thread reports an offer (it asks the maker off this thread).
    if (services::IsPartnerBuild()) m_controls[kIdOffer]->Show();
}

// The preview is looked up first and gives null until it has been created. Then come the window's
// own controls and last the viewer's, which can't be found before the constructor has made the
// viewer.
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

// The first pass must run while the controls still have their template rectangles, since later
// places are derived from it. Later passes read the panel's client size, so the panel has to be
// resized beforehand.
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
            // An id without a control at this moment is passed over.
            if (wxWindow* w = Control(id)) w->SetSize(ToWx(r));
        }
    }
    m_root->Refresh();
}

// The pages are children of the tab control, which deletes them; the members are plain pointers
// and must not be deleted here.
void CVellumtideDlg::CreatePages() {
    // Children of the tab control, in this order; the tab control itself
    // is hidden by the text routine, so they are never shown here.
    m_toolsPage = new CPageTools(m_tabs, this);
    m_rotatePage = new CPageRoate(m_tabs, this);
    m_resizePage = new CPageResize(m_tabs, this);
    m_effectsPage = new CPageEffects(m_tabs, this);
    m_convertPage = new CPageConvert(m_tabs, this);
    for (wxWindow* page : std::initializer_list<wxWindow*>{m_toolsPage, m_rotatePage, m_resizePage, m_effectsPage,
                                                           m_convertPage})
        page->Hide();
}

Rect CVellumtideDlg::OnSizing(SizingEdge edge, const Rect& proposed) const { return ApplySizingLimits(edge, proposed); }

void CVellumtideDlg::OnSize(wxSizeEvent& event) {
    event.Skip();
    // Size events can arrive before the constructor has created the panel.
    if (m_root == nullptr) return;
    // The size hints keep the window at its smallest size; where they are
    // not kept, the dragged edge is held here.
    const wxRect frame = GetRect();
    const Rect now{frame.x, frame.y, frame.width, frame.height};
    if (now.w < kMinWindowWidth || now.h < kMinWindowHeight) {
        // The dragged edge is found by comparing the last rectangle with the new one. The held
        // rectangle is stored before SetSize, so a size event raised by that call compares with
        // it, and the layout is left to that event.
        const Rect held = OnSizing(DraggedEdge(m_frameRect, now), now);
        m_frameRect = held;
        SetSize(ToWx(held));
        return;
    }
    m_frameRect = now;
    // The panel goes first because the layout reads its client size. The picture area comes after
    // the controls below it, whose new places set its height, and the viewer is laid out last.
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
    // The picture ends five pixels above the highest of the three controls. With a client height
    // of 600 and that control at 570, the margin is 35 and the picture's bottom edge lies at 565.
    // If none of them starts above the client's bottom edge, the margin stays 40.
    if (highest < client.y) margin = client.y - highest + 5;
    const wxRect r = picture->GetRect();
    const int w = client.x - r.x - 13;
    const int h = client.y - r.y - margin;
    // In a window too small for more than 80 pixels each way the picture keeps its last size; the
    // preview is still laid over it.
    if (w > 80 && h > 80) picture->SetSize(r.x, r.y, w, h);
    PositionHtmlPreview();
}

void CVellumtideDlg::PositionHtmlPreview() {
    if (m_htmlPreview != nullptr) m_htmlPreview->SetSize(Control(kIdPicture)->GetRect());
}

bool CVellumtideDlg::EnsureHtmlPreview() {
    if (m_htmlPreview != nullptr) return true;
    if (m_previewAttempted) return false;
    // The attempt is marked before anything can fail, so later calls return false at once and the
    // user sees the failure message a single time. An area below four pixels uses up the attempt
    // too.
    m_previewAttempted = true;
    wxWindow* picture = Control(kIdPicture);
    if (picture == nullptr) return false;
    const wxRect r = picture->GetRect();
    std::wstring error;
    if (r.width < 4 || r.height < 4) {
        error = L"Preview area is too small.";
    } else {
        // The picture makes room for the web view in the same place, and is shown again below if
        // the view can't be created.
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
    // This message number comes from a function call and can't be a case label, so it is compared
    // before the switch. Its wParam carries the button's address.
    if (m.message == ThumbnailLeftClickMessage()) {
        OnThumbnailClicked(reinterpret_cast<const CThumbnailButton*>(m.wParam));
        return;
    }
    switch (m.message) {
        case kMsgCreatePreview: EnsureHtmlPreview(); break;
        case kMsgImageLoaded: OnPreviewImageLoaded(m.wParam != 0, static_cast<std::uint32_t>(m.lParam)); break;
        case kMsgOfferCrashReport: OnCrashReportOffer(); break;
        // The payload of this message and the next must be a wide string, as the pipe's and the
        // scanner's callbacks post it; it is read without a check.
        case kMsgAddPath: OnHandedOverText(*static_cast<std::wstring*>(m.payload.get())); break;
        case kMsgAddFile: OnAddScannedFile(*static_cast<std::wstring*>(m.payload.get())); break;
        // The maker-services thread's news: a new version is left to the
        // default handling (its text goes with the event); an offer shows
        // the offer button.
        case services::WM_NEW_VERSION_FOUND: break;
        case services::WM_PROMO_AVAILABLE:
            if (wxWindow* offer = Control(kIdOffer)) offer->Show();
            break;
        case kMsgScanDone:
            // Each scan stops on its own flag: the window waits for the last one.
            if (m_scanner.Running() == 0 && m_waitWindow != nullptr) m_waitWindow->Hide();
            if (m_viewer) m_viewer->Controller().UpdateExportCount();
            break;
        default:
            // Results still in the queue after Shutdown are dropped, because the controller has
            // been shut down by then.
            if (m_viewer && !m_shutDown) {
                m_viewer->Controller().HandlePosted({m.message, m.wParam, m.payload, m.generation});
                // The counterpart of OpenArchive: the two buttons come back when the folders have
                // arrived and no opening is under way any more.
                if (m.message == kMsgFoldersLoaded && !m_viewer->Controller().Opening()) {
                    m_controls[kIdAddFiles]->Enable();
                    m_controls[kIdStart]->Enable();
                }
            }
            break;
    }
}

void CVellumtideDlg::PostViewerResult(vt_ui::PostedResult r) {
    platform_ui::PostPrivateMessage(this, {r.message, r.wParam, std::move(r.payload), r.generation});
}

void CVellumtideDlg::OnHandedOverText(const std::wstring& text) {
    std::error_code ec;
    // The folder test comes first, so a folder named "old.pst" is scanned and not taken for an
    // archive. With the error code a path that can't be examined counts as no folder instead of
    // throwing.
    if (std::filesystem::is_directory(WidePath(text), ec))
        StartFolderScan(text);
    else if (IsArchivePath(text))
        m_list->AddFile(text);
}

void CVellumtideDlg::OpenArchive(const std::wstring& path) {
    // The buttons are disabled only if the controller took the path and is still opening it;
    // otherwise no later message could be relied on to enable them again.
    if (m_viewer && m_viewer->Controller().OpenArchive(path) && m_viewer->Controller().Opening()) {
        m_controls[kIdAddFiles]->Disable();
        m_controls[kIdStart]->Disable();
    }
}

void CVellumtideDlg::OpenCommandLineArchive() {
    // The path must come in quotes, and the first and last characters are cut off: ten characters
    // "/a/b.pst" with quotes leave eight. Shorter text has no room for both quotes, and for an
    // empty one the length would wrap around.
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
    // Both callbacks just post, so rows are added and the wait window is hidden by the message
    // handler. Several scans can overlap; the window then stays until none is running.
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
    // The count is refreshed for the first path, the eleventh, the twenty-first and so on, which
    // saves work in large folders. The message at the scan's end brings the final count up to
    // date.
    if (m_addedPaths++ % 10 == 0 && m_viewer) m_viewer->Controller().UpdateExportCount();
    if (m_waitWindow != nullptr && m_waitWindow->IsShown()) m_waitWindow->SetFocus();
}

void CVellumtideDlg::OnFolderScanDone() {
    // This asks the scans to stop, and the window is hidden without waiting for them. Paths
    // already posted still become rows.
    m_scanner.RequestStop();
    if (m_waitWindow != nullptr) m_waitWindow->Hide();
    if (m_viewer) m_viewer->Controller().UpdateExportCount();
}

void CVellumtideDlg::ShowBusy(bool on, const std::wstring& text) {
    if (on) {
        m_progress->Show();
        m_progress->Pulse();
        // The gauge moves one step for each pulse, so the timer repeats it every 30 milliseconds.
        m_busyTimer->Start(30);
    } else {
        // The timer stops before the value is set: another pulse would put the gauge back into its
        // running state.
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

namespace {

// Selects an index of a list as the stored value names it; an index the list
// does not hold leaves it without a selection.
void SelectStored(wxChoice* list, int index) {
    list->SetSelection(index >= 0 && index < static_cast<int>(list->GetCount()) ? index : wxNOT_FOUND);
}

}  // namespace

void CVellumtideDlg::LoadDialogSettings() {
    // A value that is not stored leaves what the controls hold.
    DialogValues v;
    // The current values go in first, so a setting that was never stored comes back from the load
    // unchanged.
    v.width = static_cast<int>(m_resizePage->m_width);
    v.height = static_cast<int>(m_resizePage->m_height);
    // The unit lists start with no choice of their own: the page's units.
    const int widthUnit = m_resizePage->WidthUnitCombo()->GetSelection();
    const int heightUnit = m_resizePage->HeightUnitCombo()->GetSelection();
    // A list without a choice reports a negative index, and the page's last unit is used in its
    // place.
    v.widthType = widthUnit >= 0 ? widthUnit : m_resizePage->m_prevWidthUnit;
    v.heightType = heightUnit >= 0 ? heightUnit : m_resizePage->m_prevHeightUnit;
    v.format = m_convertPage->FormatCombo()->GetSelection();
    vt_ui::LoadDialogSettings(v, KeyText(L"OVERWRITE_DIR"));
    if (!v.lastDir.empty()) {
        m_destination->Append(wxString(v.lastDir));
        m_destination->SetValue(wxString(v.lastDir));
    }
    m_resizePage->m_width = static_cast<std::uint32_t>(v.width);
    m_resizePage->m_height = static_cast<std::uint32_t>(v.height);
    SelectStored(m_resizePage->WidthUnitCombo(), v.widthType);
    SelectStored(m_resizePage->HeightUnitCombo(), v.heightType);
    SelectStored(m_convertPage->FormatCombo(), v.format);
    // The remembered units follow the lists after loading, including a stored index that the list
    // did not hold and that left it without a choice.
    m_resizePage->m_prevWidthUnit = m_resizePage->WidthUnitCombo()->GetSelection();
    m_resizePage->m_prevHeightUnit = m_resizePage->HeightUnitCombo()->GetSelection();
    if (m_resizePage->IsTargetSizeMode()) m_resizePage->SetTargetSizeMode(true);
    m_resizePage->UpdateData(false);
    // The loaded set is kept as the base for saving: SaveDialogSettings replaces the fields it
    // reads from the controls, and any others are written back as loaded.
    m_values = v;
}

void CVellumtideDlg::SaveDialogSettings() {
    // The values as the controls and pages hold them now.
    m_values.lastDir = m_destination->GetValue().ToStdWstring();
    // Width and height come from the page's members, not from the text of its edit fields. The
    // pages must still exist, which is why Shutdown calls this before the window is destroyed.
    m_values.width = static_cast<int>(m_resizePage->m_width);
    m_values.height = static_cast<int>(m_resizePage->m_height);
    m_values.widthType = m_resizePage->WidthUnitCombo()->GetSelection();
    m_values.heightType = m_resizePage->HeightUnitCombo()->GetSelection();
    m_values.format = m_convertPage->FormatCombo()->GetSelection();
    vt_ui::SaveDialogSettings(m_values, KeyText(L"OVERWRITE_DIR"));
}

// ---- What the option pages ask of the window ----------------------------

// GetPreviewImageWidth and the other picture questions: picture_commands.cpp.

void CVellumtideDlg::ExportChoicesChanged() {
    // Before the viewer exists there is no tree to adjust; the constructor records the export mode
    // itself right after creating the viewer.
    if (!m_viewer) return;
    // The tree's boxes are put back to the folders' own choice only when the
    // export mode changed: every other change, and the Start command itself,
    // keeps the folders the user ticked.
    const bool folderMode = ViewerController::IsFolderMode();
    if (folderMode != m_treeFolderMode) m_viewer->ApplyFolderCheckMode();
    m_treeFolderMode = folderMode;
    m_viewer->Controller().UpdateExportCount();
}

// ---- View buttons ---------------------------------------------------------

void CVellumtideDlg::SetViewButtonFlat(int id, bool flat) {
    // The state is recorded even if the button can't be found or styled, because IsViewButtonFlat
    // answers from this map and not from the toolkit.
    m_viewButtonFlat[id] = flat;
    wxWindow* button = Control(id);
    if (button == nullptr) return;
    // The toolkit's button relief: none for the flat look, normal raised.
    using SetRelief = void (*)(void*, int);
    // The function is looked up once among the libraries already loaded. Without it the recorded
    // state still changes and the button is merely repainted.
    static const auto setRelief = reinterpret_cast<SetRelief>(::dlsym(RTLD_DEFAULT, "gtk_button_set_relief"));
    // In GTK's numbering 2 is no relief and 0 the normal one. A button without a native handle is
    // left alone.
    if (setRelief != nullptr && button->GetHandle() != nullptr) setRelief(button->GetHandle(), flat ? 2 : 0);
    button->Refresh();
}

void CVellumtideDlg::ResetViewButtons() {
    for (int id : {kIdViewThumbnails, kIdViewLargeIcons, kIdViewSmallIcons, kIdViewList, kIdViewDetails})
        SetViewButtonFlat(id, true);
}

bool CVellumtideDlg::IsViewButtonFlat(int id) const {
    const auto it = m_viewButtonFlat.find(id);
    // A button whose state was never set counts as flat.
    return it == m_viewButtonFlat.end() || it->second;
}

void CVellumtideDlg::Shutdown() {
    if (m_shutDown) return;
    // The flag is set first, so a second call, such as the destructor's after a close, returns at
    // once and does not save twice.
    m_shutDown = true;
    DetachMakerServicesWindow(this);
    UnbindCommandTable();
    // The sources of messages and timer ticks are ended one after another before the values are
    // stored, so none of them is left working for a window that is about to go.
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
