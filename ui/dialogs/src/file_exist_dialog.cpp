/*
 * Asks what to do when a destination file already exists and returns the answer to the caller,
 * which may be on a worker thread. The six buttons pass their answers to Choose, which ends the
 * modal loop; ShowFor turns the outcome into one number. AskOverwrite shows the dialog directly on
 * the main thread, or queues it there and waits.
 */
#include "ui/file_exist_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <future>
#include <memory>

#include "dialog_helpers.h"

namespace vt_ui {

using namespace dialog_detail;

namespace {

struct AnswerButton {
    int id;
    const wchar_t* key;
    int answer;
};

// The buttons in their row order.
constexpr AnswerButton kButtons[] = {
    {wxID_OK, L"OVER", kOverwrite},          {kIdExistsOverwriteAll, L"IDC_OVERALL", kOverwriteAll},
    {kIdExistsRename, L"IDC_REMAME", kRename}, {kIdExistsRenameAll, L"IDC_REMAMEALL", kRenameAll},
    {wxID_CANCEL, L"SKIP", kSkip},           {kIdExistsSkipAll, L"IDC_SKIPALL", kSkipAll},
};

int ShowFor(wxWindow* parent, const std::wstring& destination) {
    CFileExistDlg dialog(parent, destination);
    // Leaving the dialog without a button, for example by closing its window, counts as skipping
    // this one file.
    return dialog.ShowModal() == wxID_OK ? dialog.Answer() : kSkip;
}

}  // namespace

CFileExistDlg::CFileExistDlg(wxWindow* parent, const std::wstring& path)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_path(path) {
    m_texts.BindLabel(this, L"FILE_EXISTS");
    const int gap = ConvertDialogToPixels(wxSize(4, 4)).x;
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(BoundLabel(this, kIdExistsText, L"IDC_STATIC_EXISTS", m_texts), 0, wxLEFT | wxRIGHT | wxTOP, gap * 3);
    // The path as it is: no mnemonics, cut in the middle when too long.
    auto* shownPath = new wxStaticText(this, kIdExistsPath, wxEmptyString, wxDefaultPosition,
                                       wxSize(ConvertDialogToPixels(wxSize(240, 0)).x, -1),
                                       wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    shownPath->SetLabelText(wxString(m_path));
    shownPath->SetToolTip(wxString(m_path));
    all->Add(shownPath, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap * 3);
    all->Add(BoundLabel(this, kIdExistsQuestion, L"IDC_STATIC_WOULDOVER", m_texts), 0, wxALL, gap * 3);

    // The grid fills row by row: overwrite, overwrite all and rename above; rename all, skip and
    // skip all below.
    auto* grid = new wxGridSizer(2, 3, gap * 2, gap * 2);
    for (const AnswerButton& b : kButtons) {
        auto* button = new wxButton(this, b.id, wxEmptyString);
        m_texts.BindLabel(button, b.key);
        const int answer = b.answer;
        // The event is not skipped, so the dialog's own handling of OK and Cancel does not run as
        // well.
        button->Bind(wxEVT_BUTTON, [this, answer](wxCommandEvent&) { Choose(answer); });
        grid->Add(button, 0, wxEXPAND);
    }
    all->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap * 3);
    SetSizerAndFit(all);
    SetEscapeId(wxID_CANCEL);
    FindWindow(wxID_OK)->SetFocus();
    static_cast<wxButton*>(FindWindow(wxID_OK))->SetDefault();
}

void CFileExistDlg::Choose(int answer) {
    m_answer = answer;
    // Skip all must end with wxID_OK too: with wxID_CANCEL, ShowFor would return plain kSkip and
    // the choice for the remaining files would be lost.
    if (IsModal()) EndModal(answer == kSkip ? wxID_CANCEL : wxID_OK);
}

int CFileExistPrompter::AskOverwrite(const std::wstring& destination) {
    if (wxThread::IsMain()) return ShowFor(m_parent, destination);
    // A file thread: the window's thread shows the dialog; this one waits.
    if (wxTheApp == nullptr) return kSkip;
    // The promise is shared because it cannot be copied, while both this function and the queued
    // call need it.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    wxWindow* parent = m_parent;
    wxTheApp->CallAfter([answer, parent, destination] { answer->set_value(ShowFor(parent, destination)); });
    // Blocks until the dialog is answered. The main thread must keep handling events meanwhile; if
    // it waited for this thread, neither would go on.
    return result.get();
}

}  // namespace vt_ui
