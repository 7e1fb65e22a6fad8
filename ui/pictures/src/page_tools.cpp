/*
 * Shows two buttons that open the host's rename and watermark dialogs. The watermark button starts
 * disabled and is switched through EnableWatermarks. A watermark dialog that is not accepted has
 * its changes to the shared settings undone from a copy.
 */
#include "ui/page_tools.h"

#include <wx/button.h>

#include "pictures/converter_settings.h"
#include "ui/control_ids.h"
#include "ui/option_page_host.h"
#include "ui/page_art.h"
#include "ui/ui_text.h"

using namespace vt_ui;

CPageTools::CPageTools(wxWindow* parent, OptionPageHost* host) : wxPanel(parent, wxID_ANY), m_host(host) {
    SetSize(560, 190);
    auto* rename = new wxButton(this, kIdRename, "Rename FIles", wxPoint(10, 10), wxSize(200, 40));
    rename->SetBitmap(PageIcon(169, 24));
    rename->SetBitmapMargins(5, 5);
    auto* watermarks = new wxButton(this, kIdWatermarks, "Watermarks", wxPoint(220, 10), wxSize(200, 40));
    watermarks->SetBitmap(PageIcon(166, 24));
    watermarks->SetBitmapMargins(5, 5);
    watermarks->Disable();
    rename->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRename(); });
    watermarks->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnWatermarks(); });
}

void CPageTools::OnRename() { m_host->RunRenameDialog(); }

void CPageTools::OnWatermarks() {
    // The copy must be taken before the dialog runs; when the dialog returns false, the whole
    // settings object is put back, not just the watermark fields.
    const CConverterSettings copy(g_settings);
    if (!m_host->RunWatermarkDialog(KeyText(L"WATERMARS"))) g_settings = copy;
}

void CPageTools::EnableWatermarks(bool on) { FindWindow(kIdWatermarks)->Enable(on); }
