/*
 * Shows two check boxes for picture effects, each with an icon above it. A click turns over the
 * matching flag in g_settings and then has the host refresh its picture.
 */
#include "ui/page_effects.h"

#include <wx/checkbox.h>
#include <wx/statbmp.h>

#include "pictures/converter_settings.h"
#include "ui/control_ids.h"
#include "ui/option_page_host.h"
#include "ui/page_art.h"

using namespace vt_ui;

CPageEffects::CPageEffects(wxWindow* parent, OptionPageHost* host) : wxPanel(parent, wxID_ANY), m_host(host) {
    SetSize(560, 190);
    new wxStaticBitmap(this, kIdGrayscalePicture, PageIcon(176, 64), wxPoint(20, 10), wxSize(64, 64));
    new wxStaticBitmap(this, kIdNormalizePicture, PageIcon(171, 64), wxPoint(200, 10), wxSize(64, 64));
    auto* grayscale = new wxCheckBox(this, kIdGrayscale, "Grayscale Picture", wxPoint(10, 84), wxSize(170, 22));
    auto* normalize = new wxCheckBox(this, kIdNormalize, "Normalize Colors", wxPoint(190, 84), wxSize(170, 22));
    // The template's sepia box and its picture stay hidden.
    new wxStaticBitmap(this, kIdSepiaPicture, PageIcon(1137, 64), wxPoint(380, 10), wxSize(64, 64));
    new wxCheckBox(this, kIdSepia, "", wxPoint(370, 84), wxSize(170, 22));
    // Hidden and without a handler, but still children of the page under their ids.
    FindWindow(kIdSepiaPicture)->Hide();
    FindWindow(kIdSepia)->Hide();
    grayscale->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnGrayscaleClicked(); });
    normalize->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnNormalizeClicked(); });
}

// The flags are turned over, not read from the boxes: box and flag start
// out unchecked and false together.
void CPageEffects::OnGrayscaleClicked() {
    // Any non-zero value becomes 0. Setting the box from code raises no click, so whoever does
    // that must set the flag too, or the two part.
    g_settings.grayscale = g_settings.grayscale ? 0 : 1;
    m_host->RefreshPicture();
}

void CPageEffects::OnNormalizeClicked() {
    g_settings.normalize = g_settings.normalize ? 0 : 1;
    // The flag changes first, so that the refresh can show it. The host must not be null here.
    m_host->RefreshPicture();
}
