/*
 * Builds a panel of turn buttons and an auto-rotate check box that edit the shared converter
 * settings. A click on turn, mirror or flip changes one field of g_settings and then asks the host
 * to redraw, so the picture is worked out again from the settings and no pixels are touched here.
 * Free rotation is handed to a dialog of the host. The check box also locks the buttons, so manual
 * turns can't be changed while automatic rotation is on.
 */
#include "ui/page_rotate.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include "pictures/converter_settings.h"
#include "ui/control_ids.h"
#include "ui/option_page_host.h"
#include "ui/option_page_rules.h"
#include "ui/page_art.h"

using namespace vt_ui;

namespace {

// The order matters: the constructor pairs these ids by index with its icon list, and the check
// box handler walks the same list to lock the buttons.
constexpr int kTurnButtons[] = {kIdRotateLeft, kIdRotateRight, kIdMirror, kIdFlip, kIdFreeRotate};

}  // namespace

CPageRoate::CPageRoate(wxWindow* parent, OptionPageHost* host) : wxPanel(parent, wxID_ANY), m_host(host) {
    SetSize(560, 190);
    const int icons[] = {159, 158, 161, 160, 157};
    int x = 10;
    // The step of 58 is the button width of 50 plus a gap of 8, giving x = 10, 68, 126, 184, 242.
    for (std::size_t i = 0; i < std::size(kTurnButtons); ++i, x += 58) {
        auto* b = new wxButton(this, kTurnButtons[i], "", wxPoint(x, 10), wxSize(50, 50));
        b->SetBitmap(PageIcon(icons[i], 32));
    }
    new wxCheckBox(this, kIdAutoRotate, "Auto Rotate", wxPoint(10, 70), wxSize(300, 22));
    // The template's note stays hidden and disabled.
    auto* note = new wxStaticText(this, kIdStaticChanges, "", wxPoint(10, 100), wxSize(400, 20));
    note->Hide();
    note->Disable();

    // FindWindow looks the controls up by id, so the binding has to come after they are created.
    FindWindow(kIdRotateLeft)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRotateLeft(); });
    FindWindow(kIdRotateRight)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRotateRight(); });
    FindWindow(kIdMirror)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMirror(); });
    FindWindow(kIdFlip)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFlip(); });
    FindWindow(kIdFreeRotate)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFreeRotate(); });
    FindWindow(kIdAutoRotate)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAutoRotateClicked(); });
}

void CPageRoate::OnRotateLeft() {
    g_settings.rotation = RotatedLeft(g_settings.rotation);
    m_host->RefreshPicture();
}

void CPageRoate::OnRotateRight() {
    g_settings.rotation = RotatedRight(g_settings.rotation);
    m_host->RefreshPicture();
}

void CPageRoate::OnMirror() {
    // A toggle that stores plain 0 or 1, whatever non-zero value was there before.
    g_settings.mirror = g_settings.mirror ? 0 : 1;
    m_host->RefreshPicture();
}

void CPageRoate::OnFlip() {
    g_settings.flip = g_settings.flip ? 0 : 1;
    m_host->RefreshPicture();
}

void CPageRoate::OnFreeRotate() {
    // A dialog that returns false causes no redraw.
    if (m_host->RunAngleDialog()) m_host->RefreshPicture();
}

void CPageRoate::OnAutoRotateClicked() {
    m_autoRotate = static_cast<wxCheckBox*>(FindWindow(kIdAutoRotate))->GetValue() ? 1 : 0;
    g_settings.autoRotateExif = static_cast<std::uint8_t>(m_autoRotate);
    // Locking the buttons leaves rotation, mirror and flip in the settings as they were.
    for (int id : kTurnButtons) FindWindow(id)->Enable(m_autoRotate == 0);
    m_host->RefreshPicture();
}
