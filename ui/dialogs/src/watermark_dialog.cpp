/*
 * Edits the text and logo watermark layers in a two-page sheet. The pages work directly on
 * g_settings, so RunWatermarkEditor keeps a copy beforehand and puts it back unless the user
 * confirms.
 */
#include "ui/watermark_dialog.h"

#include <wx/bookctrl.h>
#include <wx/button.h>

#include <mutex>

#include "dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "ui/flat_drawing.h"
#include "ui/option_art.h"

namespace vt_ui {

using namespace dialog_detail;

CWatermarkDlg::CWatermarkDlg(const wxString& caption, wxWindow* parent, int firstPage,
                             const std::wstring& currentPicture) {
    // No Apply button: every change is live; no Help button: there is no
    // help topic for the sheet.
    Create(parent, wxID_ANY, caption);
    SetIcon(DrawGlyphIcon(flat_glyph::kPagePlus));
    CreateButtons(wxOK | wxCANCEL);
    wxBookCtrlBase* book = GetBookCtrl();
    // Each page receives a pointer into g_settings, so its edits do not wait for OK.
    m_textPage = new CWatermarkPage(book, true, &g_settings.textLayer, currentPicture);
    m_logoPage = new CWatermarkPage(book, false, &g_settings.imageLayer, currentPicture);
    book->AddPage(m_textPage, KeyText(L"TEXT_WATERMARK"));
    book->AddPage(m_logoPage, KeyText(L"LOGO_IMAGE"));
    // A page number out of range is ignored and the sheet opens on its default page.
    if (firstPage >= 0 && firstPage < static_cast<int>(book->GetPageCount()))
        book->SetSelection(static_cast<std::size_t>(firstPage));
    LayoutDialog();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
}

void CWatermarkDlg::OnOK() {
    wxBookCtrlBase* book = GetBookCtrl();
    for (std::size_t i = 0; i < book->GetPageCount(); ++i) {
        auto* page = dynamic_cast<CWatermarkPage*>(book->GetPage(i));
        if (page == nullptr) continue;
        // The page is brought to the front before it is checked, so if it fails the sheet stays
        // open with that page in view.
        book->SetSelection(i);
        if (!page->Validate()) return;
    }
    EndModal(wxID_OK);
}

int RunWatermarkEditor(wxWindow* parent, const std::wstring& currentPicture) {
    CConverterSettings before;
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        before = g_settings;
    }
    int result = wxID_CANCEL;
    {
        // The inner block destroys the sheet and its pages before the old settings are restored.
        CWatermarkDlg sheet(KeyText(L"WATERMARS"), parent, 0, currentPicture);
        result = sheet.ShowModal();
    }
    if (result != wxID_OK) {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        g_settings = before;
    }
    return result;
}

}  // namespace vt_ui
