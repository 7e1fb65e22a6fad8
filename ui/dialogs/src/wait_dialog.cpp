/*
 * Shows a small window with an animation and a cancel button while work is going on. Cancelling
 * calls the function given by the owner, or just hides the window if there is none.
 */
#include "ui/wait_dialog.h"

#include <wx/animate.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include "platform/paths.h"

namespace vt_ui {

CWaitDlg::CWaitDlg(wxWindow* parent, std::function<void()> onCancel, const std::filesystem::path& animation)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxFRAME_TOOL_WINDOW | wxBORDER_RAISED),
      m_onCancel(std::move(onCancel)) {
    m_picture = new wxAnimationCtrl(this, kIdWaitPicture, wxNullAnimation, wxDefaultPosition, wxSize(48, 48));
    m_cancel = new wxButton(this, wxID_CANCEL, wxEmptyString);
    m_texts.BindLabel(m_cancel, L"IDCANCEL");
    auto* all = new wxBoxSizer(wxVERTICAL);
    const int gap = ConvertDialogToPixels(wxSize(6, 6)).x;
    all->Add(m_picture, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, gap);
    all->Add(m_cancel, 0, wxALIGN_CENTRE_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(all);
    SetMinClientSize(ConvertDialogToPixels(wxSize(90, 0)));
    Fit();

    const std::filesystem::path& file = animation;
    std::error_code ec;
    // The error_code form reports a missing or unreadable path as false and does not throw, so the
    // dialog opens without a picture.
    if (std::filesystem::is_regular_file(file, ec)) {
        wxLogNull quiet;  // a damaged file only leaves the picture empty
        wxAnimation animation;
        if (animation.LoadFile(wxString::FromUTF8(file.string())) && animation.IsOk()) {
            m_picture->SetAnimation(animation);
            // Remembers whether the animation really started, not just that a file was found.
            m_hasAnimation = m_picture->Play();
        }
    }
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        // The close is vetoed where possible, so the window is not destroyed here and closing
        // takes the same path as the cancel button.
        if (event.CanVeto()) event.Veto();
        OnCancel();
    });
}

std::filesystem::path CWaitDlg::AnimationPath() { return platform::ProgramFolder() / "wait.gif"; }

void CWaitDlg::ShowWaiting() {
    CentreOnParent();
    Show();
    Raise();
}

void CWaitDlg::OnCancel() {
    if (m_onCancel) m_onCancel();
    else Hide();
}

}  // namespace vt_ui
