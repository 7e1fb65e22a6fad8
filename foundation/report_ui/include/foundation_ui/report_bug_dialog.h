#pragma once
// The problem report dialog: a note, an e-mail address and whether the log
// and the crash dumps go along; Send uploads the report.

#include <wx/dialog.h>

#include <string>

#include "foundation/report_bug.h"

class wxCheckBox;
class wxTextCtrl;

namespace QmLogReport {

/// Control ids of the dialog.
inline constexpr int kIdReportNote = 201;
inline constexpr int kIdReportEmail = 202;
inline constexpr int kIdReportDiagnostics = 203;

class CReportBugDlg : public wxDialog {
public:
    /// Builds the dialog with the controller's texts; the diagnostics box is
    /// ticked and the note box has the focus.
    CReportBugDlg(wxWindow* parent, const ReportBugController& controller);

    /// Runs the dialog: wxID_OK after Send, wxID_CANCEL otherwise.
    int RunModal();

    std::wstring m_note;
    std::wstring m_email;
    bool m_hasDumps;
    bool m_sendDiagnostics = true;
    bool m_afterCrash;

    wxTextCtrl* NoteBox() const { return m_noteBox; }
    wxTextCtrl* EmailBox() const { return m_emailBox; }
    wxCheckBox* DiagnosticsBox() const { return m_diagnosticsBox; }

private:
    void OnOK(wxCommandEvent& event);

    wxTextCtrl* m_noteBox = nullptr;
    wxTextCtrl* m_emailBox = nullptr;
    wxCheckBox* m_diagnosticsBox = nullptr;
};

/// Shows the dialog modally over `parent` (may be null). After Send it
/// uploads the report under a wait cursor and shows the outcome in a message
/// box; `afterCrash` gives the crash wording and the dumps of the earlier run.
void ShowReportBugDialog(wxWindow* parent, bool afterCrash);

}  // namespace QmLogReport
