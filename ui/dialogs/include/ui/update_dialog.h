#pragma once
// The update dialog: tells the user that a newer version exists and asks
// whether to update; its check box switches the background version check
// off for good. Callers act on the result (OK: open the update or order
// page). Also the interactive check that shows it.

#include <wx/dialog.h>

#include <string>

class wxButton;
class wxCheckBox;
class wxStaticBitmap;
class wxStaticText;

namespace vt_ui {

/// Control ids of the dialog.
enum UpdateDialogId : int {
    kIdUpdateButton = 7,
    kIdUpdateHeader = 1088,
    kIdUpdateBody = 1109,
    kIdUpdatePicture = 12131,
    /// 123132, folded below the toolkit's id limit of 32767.
    kIdDontUpdate = 123132 & 0x7FFF,
};

/// What the dialog shows for a version text (toolkit-free).
struct UpdateDialogTexts {
    /// The new version's whole-number part is greater than the program's.
    bool major = false;
    std::wstring caption;
    std::wstring checkBox;
    std::wstring updateButton;
    std::wstring cancelButton;
    std::wstring header;
    /// Paragraphs separated by CR LF CR LF.
    std::wstring body;
    bool checkBoxShown = true;
};

/// The texts for `version`: "UPDATE", "DONT_UPDATE", "ID_HELP_ORDERONLINE"
/// (major) or "UPDATE", "IDCANCEL"; the body "UPDATE_INFO" with every "%s"
/// replaced by the version, and for a major update "MAJOR_UPDATE_INFO" with
/// "%s" and then "%d" replaced ("50") and "%%" shown as "%"; the box hidden for a major update
/// unless `onceMajorUpdate`.
UpdateDialogTexts BuildUpdateDialogTexts(const std::wstring& version, bool onceMajorUpdate);

class CDlgUpdate : public wxDialog {
public:
    /// Builds the dialog for `newVersion` (not shown); ShowModal gives
    /// wxID_OK for the update button and wxID_CANCEL otherwise.
    CDlgUpdate(const std::wstring& newVersion, wxWindow* parent);
    ~CDlgUpdate() override;

    const UpdateDialogTexts& Texts() const { return m_texts; }
    wxCheckBox* DontUpdateBox() const { return m_dontUpdate; }

    void OnUpdateButton();
    void OnCancelButton();

private:
    void CreateControls();
    void ApplyDontUpdate();

    std::wstring m_newVersion;
    UpdateDialogTexts m_texts;
    wxStaticText* m_header = nullptr;
    wxStaticText* m_body = nullptr;
    wxStaticBitmap* m_picture = nullptr;
    wxCheckBox* m_dontUpdate = nullptr;
    wxButton* m_update = nullptr;
    wxButton* m_cancel = nullptr;
};

/// The interactive check: fetches the version; "NOUPDATES" when none came
/// or it equals the program's; otherwise the update dialog, and on OK the
/// order page (major) or the text of "APP_UPDATING_URL" in the browser.
/// Stores the check time when a version came.
void ManualUpdateCheck(wxWindow* parent);

}  // namespace vt_ui
