#pragma once
// The program's one main window: the archive viewer with its message list,
// preview and filter bar, the converter's controls (hidden), the menu bar,
// the placement of every control, and the window's own stored values.

#include <wx/frame.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/dialog_layout.h"
#include "ui/dialog_settings.h"
#include "ui/folder_scan.h"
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
class wxThreadEvent;
class wxTimer;
class wxTimerEvent;
class wxWebView;
class wxListEvent;
class CThumbsListCtrl;
class CViewerPanel;
namespace vt_ui {
class CWaitDlg;
}

class CVellumtideDlg : public wxFrame, public vt_ui::ViewerHost {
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

private:
    void CreateControls();
    void CreateMenuBar();
    void OnSize(wxSizeEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnPrivateMessage(wxThreadEvent& event);
    void OnMenuExit(wxCommandEvent& event);
    void ResizePreviewArea();
    void PositionHtmlPreview();
    void OnHandedOverText(const std::wstring& text);
    void OnOpenFileCommand(wxCommandEvent& event);
    void OnListContextMenu(wxListEvent& event);
    void BindMessageCommands();
    const vt_ui::ViewerMessage* SelectedMessageOrSay(vt_ui::ViewerArchive& archive);
    void OnBusyTimer(wxTimerEvent& event);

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
};
