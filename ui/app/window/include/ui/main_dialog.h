#pragma once
// The program's one main window: the archive viewer with its message list,
// preview and filter bar, the converter's controls and option pages
// (hidden), the menu bar, the language texts of all of them, the placement
// of every control, its command table with the small commands, the archive
// export command, and the window's own stored values.

#include <wx/font.h>
#include <wx/frame.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/control_ids.h"
#include "ui/dialog_layout.h"
#include "ui/dialog_settings.h"
#include "ui/folder_scan.h"
#include "ui/maker_commands.h"
#include "ui/option_page_host.h"
#include "ui/single_instance.h"
#include "ui/viewer_controller.h"
#include "ui/viewer_host.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxGauge;
class wxNotebook;
class wxPanel;
class wxStaticText;
class wxKeyEvent;
class wxThreadEvent;
class wxTimer;
class wxTimerEvent;
class wxWebView;
class wxListEvent;
class wxMenuBar;
class CThumbsListCtrl;
class CViewerPanel;
class CPageConvert;
class CPageEffects;
class CPageResize;
class CPageRoate;
class CPageTools;
class CDIBStatic;
class CThumbnailButton;
class CxImage;
namespace vt_ui {
struct ResizePageValues;
class CWaitDlg;
}

class CVellumtideDlg : public wxFrame,
                       public vt_ui::QuillmarshHandler,
                       public vt_ui::ViewerHost,
                       public vt_ui::OptionPageHost {
public:
    /// Makes the archive object of each new window (tests put their own in).
    using ArchiveFactory = std::function<std::unique_ptr<vt_ui::ViewerArchive>()>;
    static void SetArchiveFactory(ArchiveFactory factory);

    /// Builds the window (not shown). `commandLine` is the program's
    /// command-line text, for the archive or folder named on it.
    explicit CVellumtideDlg(const std::wstring& commandLine = L"");
    ~CVellumtideDlg() override;

    /// Measures (first time) or moves every control by its rule.
    void LayoutControls(bool firstTime);
    /// A proposed window rectangle while `edge` is dragged, held at the
    /// smallest size by the dragged edge.
    vt_ui::Rect OnSizing(vt_ui::SizingEdge edge, const vt_ui::Rect& proposed) const;

    // Language texts and menus.
    /// Every language text of the window again: title, menus, controls,
    /// pages, lists, the viewer's texts and column headers.
    void ApplyTexts();
    void ApplyControlTexts();
    /// The menu bar's texts and the viewer's three File commands.
    void AddViewerMenuItems();
    /// Once at start: the Help menu's maker items and the menu icons.
    void SetupMainMenu(wxMenuBar* menu);
    static void ApplyMainMenuTexts(wxMenuBar* menu);
    static void ApplyMakerMenuTexts(wxMenuBar* menu);

    // The option pages (created on the tab control, never shown).
    CPageTools* ToolsPage() const { return m_toolsPage; }
    CPageRoate* RotatePage() const { return m_rotatePage; }
    CPageResize* ResizePage() const { return m_resizePage; }
    CPageEffects* EffectsPage() const { return m_effectsPage; }
    CPageConvert* ConvertPage() const { return m_convertPage; }
    void SetActivePage(int index) { m_activePage = index; }
    int ActivePage() const { return m_activePage; }

    /// The five view buttons flat; the view command then raises its own.
    void ResetViewButtons();
    bool IsViewButtonFlat(int id) const;

    // The archive export behind the (hidden) Start button.
    /// Checks the destination and the selection, stores the choices, and
    /// exports with the progress bar and counter shown.
    void OnStart();
    /// The export step alone; the Start button and the status afterwards.
    int RunExport();
    void UpdateExportCount();
    /// Clear the selection of every row (the Delete key runs the first).
    void OnRemoveSelected();
    void OnRemoveAll();

    // vt_ui::OptionPageHost
    int GetPreviewImageWidth() const override;
    int GetPreviewImageHeight() const override;
    int GetWidthInPixels() override;
    int GetHeightInPixels() override;
    void RefreshPicture() override;
    void ReloadPicture() override;
    void ExportChoicesChanged() override;
    void RunCanvasDialog() override;
    bool RunAngleDialog() override;
    void RunRenameDialog() override;
    bool RunWatermarkDialog(const std::wstring& caption) override;

    /// Creates the HTML preview once over the picture area; false when the
    /// program runs without it.
    bool EnsureHtmlPreview() override;

    /// True for a ".pst" or ".ost" extension, without regard to case.
    static bool IsArchivePath(const std::wstring& path);

    void LoadDialogSettings();
    void SaveDialogSettings();

    /// The control with that id on the window's client area, or null.
    wxWindow* Control(int id) const override;

    /// The rectangle of a control in client coordinates.
    vt_ui::Rect ControlRect(int id) const;

    wxWebView* HtmlPreview() const { return m_htmlPreview; }
    CThumbsListCtrl* MessageList() const { return m_list; }
    const vt_ui::DialogValues& Values() const { return m_values; }

    /// Stops the workers and stores the values; the window then goes.
    void Shutdown();

    wxWindow* HostWindow() override { return this; }

    CViewerPanel* Viewer() const { return m_viewer.get(); }

    /// Opens an archive in the background (ignored for other extensions and
    /// while an opening runs).
    void OpenArchive(const std::wstring& path);
    /// The folder or archive named on the command line (a quoted path).
    void OpenCommandLineArchive();
    /// Scans a folder for archives in the background; each becomes a row.
    void StartFolderScan(const std::wstring& folder);
    int RunningScans() const { return m_scanner.Running(); }
    /// Adds an archive path as a row of the list (other paths are ignored).
    void OnAddScannedFile(const std::wstring& path);
    /// The wait window's Cancel: every running scan stops, the window hides.
    void OnFolderScanDone();
    /// The wait window, shown while a folder scan runs.
    vt_ui::CWaitDlg* WaitWindow() const { return m_waitWindow; }

    /// Busy state: the running progress bar and the status text.
    void ShowBusy(bool on, const std::wstring& text) override;
    void SetStatusLine(const std::wstring& text) override;
    void ShowHtmlPage(const std::wstring& path) override;
    void ShowBlankPage() override;
    // Commands on the selected message.
    /// The first selected row's message, else the focused row's; -1 when none.
    int GetSelectedMessageIndex() const;
    void OnViewerSaveAs();
    void OnViewerPrint();
    void OnViewerSaveAttachments();
    /// Prints the shown message into a PDF file without the print dialog.
    bool PrintPreviewToFile(const std::wstring& pdfPath);

    /// Queues a viewer worker's result to this window (any thread).
    void PostViewerResult(vt_ui::PostedResult result) override;

    // The picture converter's preview.
    /// The picture area (control 1014).
    CDIBStatic* PictureControl() const { return m_picture; }
    /// The path last chosen for the picture preview.
    const std::wstring& CurrentFile() const { return m_currentFile; }
    /// The picture control loads the current file in the background when
    /// its extension names a picture format.
    void PreviewCurrentFile();
    /// The click on the picture area: the current file converted with the
    /// current options, shown in the image preview dialog.
    void OnPreview();
    /// A thumbnail button's left click: its file becomes the current file.
    void OnThumbnailClicked(const CThumbnailButton* button);
    /// A quoted path handed to the window (the quotes are cut from `text`):
    /// a folder is scanned; an archive becomes the current file when there
    /// is none, then a row.
    void OnAddPathMessage(std::wstring& text);
    /// What the resize page holds.
    vt_ui::ResizePageValues ReadResizePage() const;
    /// The view commands (1128 thumbnails, 1129 large icons, 1130 small
    /// icons, 1131 list, 1132 details): the list's view mode.
    void OnViewMode(int command);
    void OnViewThumbnails() { OnViewMode(vt_ui::kIdViewThumbnails); }
    void OnViewLargeIcons() { OnViewMode(vt_ui::kIdViewLargeIcons); }
    void OnViewSmallIcons() { OnViewMode(vt_ui::kIdViewSmallIcons); }
    void OnViewList() { OnViewMode(vt_ui::kIdViewList); }
    void OnViewDetails() { OnViewMode(vt_ui::kIdViewDetails); }

    // The small commands of the command table.
    /// Closes the window as its OK would.
    void OnFileExit();
    void OnHelpAbout();
    /// Opens "Vellumtide.chm" beside the program with the desktop's viewer.
    void OnHelpContents();
    /// Opens the user's mail program on a message to the support address.
    void OnSendFeedback();
    /// The "mailto:" address of the feedback command, encoded.
    static std::wstring FeedbackAddress();
    /// Asks the maker's version page now; the update dialog for a version
    /// text other than the program's.
    void OnCheckUpdates();
    /// The version page's text (at most nine characters) into `version`;
    /// `address` stays as it is. Nothing when either is missing.
    static void FetchLatestVersionText(std::wstring* version, std::wstring* address);
    /// Add File(s) and Add Folder: both the archive open dialog.
    void OnAddFiles();
    void OnAddFolder();
    /// A folder from the folder picker goes to the end of the destination
    /// list and is chosen.
    void OnBrowseDestination();
    /// The options dialog, modally.
    void OnOptions();
    /// The daily deal (partner build) or the maker's current offer.
    void OnSpecialOffer();
    /// Files dropped on the window: the first, when it is an archive, opens.
    void OnDropFiles(const std::vector<std::wstring>& files);
    /// The tab control's chosen tab becomes the active page.
    void OnTabSelChange();
    /// A command of the window menu; ids 16 to 31 show the About box. False
    /// for any other id (left to the default handling).
    bool OnSysCommand(int id);
    /// The window menu (its About item) at the window's top left corner.
    void ShowSystemMenu();
    /// The problem report of an earlier run's crash, offered once.
    void OnCrashReportOffer();
    /// Keys before any control sees them: true when the key is used up.
    bool PreTranslateMessage(const wxKeyEvent& key);

private:
    void CreateControls();
    void CreateMenuBar();
    void CreatePages();
    void SetViewButtonFlat(int id, bool flat);
    void OnMessageListKeyDown(wxListEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnPrivateMessage(wxThreadEvent& event);
    void ResizePreviewArea();
    void PositionHtmlPreview();
    void OnHandedOverText(const std::wstring& text);
    void OnListContextMenu(wxListEvent& event);
    const vt_ui::ViewerMessage* SelectedMessageOrSay(vt_ui::ViewerArchive& archive);
    void OnBusyTimer(wxTimerEvent& event);
    void OnPreviewImageLoaded(bool loaded, std::uint32_t resolutions);
    /// Routes every row of the command table to its handler.
    void BindCommandTable();
    /// Ends what BindCommandTable set up outside the window.
    void UnbindCommandTable();
    void OnCharHook(wxKeyEvent& event);

    std::wstring m_commandLine;
    wxPanel* m_root = nullptr;
    std::map<int, wxWindow*> m_controls;
    CThumbsListCtrl* m_list = nullptr;
    wxComboBox* m_destination = nullptr;
    wxStaticText* m_status = nullptr;
    wxGauge* m_progress = nullptr;
    wxNotebook* m_tabs = nullptr;
    wxWebView* m_htmlPreview = nullptr;
    bool m_previewAttempted = false;
    bool m_previewFailureShown = false;
    bool m_shutDown = false;
    vt_ui::DialogLayout m_layout;
    vt_ui::DialogValues m_values;
    vt_ui::PipeServer m_pipeServer;
    vt_ui::FolderScanner m_scanner;
    bool m_scanSubfolders = true;
    int m_addedPaths = 0;
    vt_ui::CWaitDlg* m_waitWindow = nullptr;
    std::unique_ptr<CViewerPanel> m_viewer;
    std::unique_ptr<wxTimer> m_busyTimer;
    CPageTools* m_toolsPage = nullptr;
    CPageRoate* m_rotatePage = nullptr;
    CPageResize* m_resizePage = nullptr;
    CPageEffects* m_effectsPage = nullptr;
    CPageConvert* m_convertPage = nullptr;
    int m_activePage = 0;
    wxFont m_boldFont;
    std::map<int, bool> m_viewButtonFlat;
    vt_ui::Rect m_frameRect;  // the window's last rectangle, for the dragged edge
    bool m_treeFolderMode = true;  // the export mode the tree's boxes were last set for
    CDIBStatic* m_picture = nullptr;
    std::wstring m_currentFile;
    std::unique_ptr<CxImage> m_previewPicture;
};
