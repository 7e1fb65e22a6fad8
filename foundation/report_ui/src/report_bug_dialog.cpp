/*
 * Shows the problem report form and carries the user's decision to the report controller.
 * ShowReportBugDialog creates the controller first, because the dialog takes its texts and crash
 * state from it, then runs the dialog modally. Confirming copies the controls into the dialog's
 * public members, which are passed to the controller's Send; any other ending goes to Cancelled.
 * The outcome of a Send is shown in a message box.
 */
#include "foundation_ui/report_bug_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "foundation/locale_manager.h"
#include "platform_ui/prompter.h"

namespace QmLogReport {
namespace {

// Positions in dialog units, as the dialog was first drawn (300 x 190).
struct Place {
    int x, y, cx, cy;
};

}  // namespace

CReportBugDlg::CReportBugDlg(wxWindow* parent, const ReportBugController& controller)
    : m_hasDumps(controller.HasDumps()), m_afterCrash(controller.AfterCrash()) {
    const ReportBugTexts texts = controller.Texts();
    Create(parent, wxID_ANY, texts.title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // Turns a Place into a pixel position and size. A dialog unit is a quarter of the average
    // character width and an eighth of its height, so with an 8 x 16 pixel font the width 286
    // becomes 572 pixels and the height 18 becomes 36. The window has to exist first, as its font
    // sets the scale.
    auto at = [this](Place p) {
        return std::make_pair(ConvertDialogToPixels(wxPoint(p.x, p.y)), ConvertDialogToPixels(wxSize(p.cx, p.cy)));
    };
    SetClientSize(ConvertDialogToPixels(wxSize(300, 190)));

    // Added in tab order.
    auto [introPos, introSize] = at({7, 7, 286, 18});
    auto* intro = new wxStaticText(this, wxID_ANY, texts.intro, introPos, introSize);
    intro->Wrap(introSize.x);
    auto [whatPos, whatSize] = at({7, 29, 286, 8});
    new wxStaticText(this, wxID_ANY, texts.what, whatPos, whatSize);
    auto [notePos, noteSize] = at({7, 40, 286, 55});
    m_noteBox = new wxTextCtrl(this, kIdReportNote, wxEmptyString, notePos, noteSize, wxTE_MULTILINE | wxVSCROLL);
    auto [emailLabelPos, emailLabelSize] = at({7, 102, 62, 8});
    new wxStaticText(this, wxID_ANY, texts.email, emailLabelPos, emailLabelSize);
    auto [emailPos, emailSize] = at({72, 100, 221, 13});
    m_emailBox = new wxTextCtrl(this, kIdReportEmail, wxEmptyString, emailPos, emailSize);
    auto [diagPos, diagSize] = at({7, 119, 286, 18});
    m_diagnosticsBox = new wxCheckBox(this, kIdReportDiagnostics, texts.diagnostics, diagPos, diagSize);
    auto [sendPos, sendSize] = at({182, 169, 52, 14});
    auto* send = new wxButton(this, wxID_OK, texts.send, sendPos, sendSize);
    auto [cancelPos, cancelSize] = at({238, 169, 52, 14});
    new wxButton(this, wxID_CANCEL, texts.cancel, cancelPos, cancelSize);

    send->SetDefault();  // Enter in the e-mail box sends; the note box keeps its line breaks
    SetDefaultItem(send);
    m_diagnosticsBox->SetValue(true);
    m_noteBox->SetFocus();
    // Replaces the default handling of the Send button, since OnOK does not skip the event; Cancel
    // and the close box keep wxDialog's own.
    Bind(wxEVT_BUTTON, &CReportBugDlg::OnOK, this, wxID_OK);
    CentreOnParent();
}

void CReportBugDlg::OnOK(wxCommandEvent&) {
    m_note = m_noteBox->GetValue().ToStdWstring();
    m_email = m_emailBox->GetValue().ToStdWstring();
    m_sendDiagnostics = m_diagnosticsBox->GetValue();
    EndModal(wxID_OK);
}

// Folds every result other than wxID_OK into wxID_CANCEL, so callers have two cases.
int CReportBugDlg::RunModal() { return ShowModal() == wxID_OK ? wxID_OK : wxID_CANCEL; }

void ShowReportBugDialog(wxWindow* parent, bool afterCrash) {
    ReportBugController controller(afterCrash);
    CReportBugDlg dialog(parent, controller);
    if (dialog.RunModal() != wxID_OK) {
        controller.Cancelled();
        return;
    }
    // The wait cursor stays until the user has read the outcome.
    wxBusyCursor wait;
    const ReportBugOutcome outcome = controller.Send(dialog.m_note, dialog.m_email, dialog.m_sendDiagnostics);
    const std::wstring title = GetLocaleManager()->GetTextString(L"APP_NAME");
    platform_ui::ShowMessageBox(parent, outcome.message, title,
                                outcome.sent ? platform_ui::BoxKind::Info : platform_ui::BoxKind::Warning);
}

}  // namespace QmLogReport
