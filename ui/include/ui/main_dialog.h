#pragma once
// The program's one main window: the archive viewer with its message list,
// preview and filter bar, the converter's controls (hidden), the menu bar,
// the placement of every control, and the window's own stored values.

#include <wx/frame.h>

#include <map>
#include <memory>
#include <string>

#include "ui/dialog_layout.h"
#include "ui/dialog_settings.h"
#include "ui/single_instance.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxGauge;
class wxNotebook;
class wxPanel;
class wxStaticText;
class wxThreadEvent;
class wxWebView;
class wxWebViewEvent;
class CThumbsListCtrl;

class CVellumtideDlg : public wxFrame {
public:
    /// Builds the window (not shown). `commandLine` is the program's
    /// command-line text, for the archive or folder named on it.
    explicit CVellumtideDlg(const std::wstring& commandLine = L"");
    ~CVellumtideDlg() override;

    /// Measures (first time) or moves every control by its rule.
    void LayoutControls(bool firstTime);

    /// Creates the HTML preview once over the picture area; false when the
    /// program runs without it.
    bool EnsureHtmlPreview();

    /// True for a ".pst" or ".ost" extension, without regard to case.
    static bool IsArchivePath(const std::wstring& path);

    void LoadDialogSettings();
    void SaveDialogSettings();

    /// The control with that id on the window's client area, or null.
    wxWindow* Control(int id) const;

    /// The rectangle of a control in client coordinates.
    vt_ui::Rect ControlRect(int id) const;

    wxWebView* HtmlPreview() const { return m_htmlPreview; }
    CThumbsListCtrl* MessageList() const { return m_list; }
    const vt_ui::DialogValues& Values() const { return m_values; }

    /// Stops the workers and stores the values; the window then goes.
    void Shutdown();

private:
    void CreateControls();
    void CreateMenuBar();
    void OnSize(wxSizeEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnPrivateMessage(wxThreadEvent& event);
    void OnMenuExit(wxCommandEvent& event);
    void OnNavigating(wxWebViewEvent& event);
    void OnNewWindow(wxWebViewEvent& event);
    void ResizePreviewArea();
    void PositionHtmlPreview();
    void OnHandedOverText(const std::wstring& text);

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
    std::wstring m_shownPreviewUrl;
    vt_ui::DialogLayout m_layout;
    vt_ui::DialogValues m_values;
    vt_ui::PipeServer m_pipeServer;
};
