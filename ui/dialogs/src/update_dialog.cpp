/*
 * Offers a newer program version to the user. ManualUpdateCheck asks for the latest version,
 * reports when there is nothing new, and otherwise shows CDlgUpdate; after OK it opens a web page.
 * The dialog prepares its texts with BuildUpdateDialogTexts first, because CreateControls takes
 * labels, picture and the visibility of the check box from them. Both buttons store a ticked check
 * box before they close the dialog. Access to g_settings is made under the settings mutex.
 */
#include "ui/update_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cmath>
#include <ctime>
#include <cwchar>
#include <mutex>

#include "foundation/locale_manager.h"
#include "pictures/converter_settings.h"
#include "platform_ui/browser.h"
#include "platform_ui/prompter.h"
#include "services/version_check.h"
#include "services/web_links.h"
#include "ui/maker_art.h"

namespace vt_ui {
namespace {

std::wstring Text(const wchar_t* key) { return GetLocaleManager()->GetTextString(key); }

// Goes on after the inserted text, so a replacement that contains the pattern is not replaced
// again. The pattern must not be empty, or the search would never end.
void ReplaceAll(std::wstring& text, std::wstring_view from, const std::wstring& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// Only the whole parts count: from 3.9 to 4.0 is a major step, from 3.1 to 3.9 is not.
bool IsMajor(const std::wstring& version) {
    return std::trunc(services::ParseVersionNumber(version)) >
           std::trunc(services::ParseVersionNumber(services::kProgramVersion));
}

// Line breaks as the toolkit's labels take them.
wxString Label(std::wstring text) {
    ReplaceAll(text, L"\r\n", L"\n");
    return wxString(text);
}

// Works on a copy, so one base font can serve several controls. A width of 0 lets the toolkit pick
// the one that fits the height; without bold the weight of the base stays.
wxFont PixelFont(const wxFont& base, int pixels, bool bold) {
    wxFont font = base;
    font.SetPixelSize(wxSize(0, pixels));
    if (bold) font.SetWeight(wxFONTWEIGHT_BOLD);
    return font;
}

}  // namespace

// Collects all texts without touching a window. The major flag decides the button text, the
// additional paragraph and whether the check box appears.
UpdateDialogTexts BuildUpdateDialogTexts(const std::wstring& version, bool onceMajorUpdate) {
    UpdateDialogTexts t;
    t.major = IsMajor(version);
    t.caption = Text(L"UPDATE");
    t.checkBox = Text(L"DONT_UPDATE");
    t.updateButton = t.major ? Text(L"ID_HELP_ORDERONLINE") : Text(L"UPDATE");
    t.cancelButton = Text(L"IDCANCEL");
    t.header = Text(L"UPDATE") + L" - v" + version;
    // Plain replacement, never a format: the texts come from language files.
    t.body = Text(L"UPDATE_INFO");
    ReplaceAll(t.body, L"%s", version);
    if (t.major) {
        std::wstring more = Text(L"MAJOR_UPDATE_INFO");
        ReplaceAll(more, L"%s", version);
        // Turns "%d%% off" into "50%% off", which the next replacement makes "50% off".
        ReplaceAll(more, L"%d", L"50");
        // The text was written for printf ("%d%% off"): its doubled sign shows as one.
        ReplaceAll(more, L"%%", L"%");
        t.body += L"\r\n\r\n" + more;
    }
    // For an ordinary update the check box is always offered; for a major one only if
    // onceMajorUpdate was set.
    t.checkBoxShown = !t.major || onceMajorUpdate;
    return t;
}

CDlgUpdate::CDlgUpdate(const std::wstring& newVersion, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_newVersion(newVersion) {
    bool onceMajor = false;
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        onceMajor = g_settings.onceMajorUpdate != 0;
    }
    try {
        // If this throws, the assignment does not take place and the controls are made from
        // m_texts as it was constructed.
        m_texts = BuildUpdateDialogTexts(m_newVersion, onceMajor);
    } catch (...) {
        // The dialog is shown all the same, with what could be set.
    }
    CreateControls();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnUpdateButton(); }, kIdUpdateButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelButton(); }, wxID_CANCEL);
}

CDlgUpdate::~CDlgUpdate() = default;

void CDlgUpdate::CreateControls() {
    SetTitle(wxString(m_texts.caption));
    m_header = new wxStaticText(this, kIdUpdateHeader, wxString(m_texts.header), wxDefaultPosition,
                                wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    const int pictureSize = m_texts.major ? 128 : 256;
    // The picture is drawn at 128 or 256 pixels and then scaled to at most 90 dialog units, so it
    // is shrunk where needed but never enlarged.
    const int shown = std::min(pictureSize, ConvertDialogToPixels(wxSize(90, 0)).x);
    wxImage picture =
        (m_texts.major ? DrawMajorUpdateIcon(pictureSize) : DrawUpdateIcon(pictureSize)).ConvertToImage();
    m_picture = new wxStaticBitmap(this, kIdUpdatePicture,
                                   wxBitmap(picture.Scale(shown, shown, wxIMAGE_QUALITY_HIGH)));
    m_body = new wxStaticText(this, kIdUpdateBody, Label(m_texts.body));
    m_dontUpdate = new wxCheckBox(this, kIdDontUpdate, wxString(m_texts.checkBox));
    // A hidden check box takes no room in the sizer, and ApplyDontUpdate ignores it.
    m_dontUpdate->Show(m_texts.checkBoxShown);
    m_update = new wxButton(this, kIdUpdateButton, wxString(m_texts.updateButton));
    m_cancel = new wxButton(this, wxID_CANCEL, wxString(m_texts.cancelButton));
    m_update->SetDefault();
    if (m_texts.major) m_update->SetBitmap(DrawOrderIcon(24));

    const wxFont base = GetFont();
    m_header->SetFont(PixelFont(base, 25, true));
    m_body->SetFont(PixelFont(base, 20, false));
    m_update->SetFont(PixelFont(base, 20, true));
    m_cancel->SetFont(PixelFont(base, 20, false));
    // On a dark window background the texts take the accent blue.
    if (wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW).Red() < 128) {
        m_header->SetForegroundColour(wxColour(0, 122, 217));
        m_body->SetForegroundColour(wxColour(0, 122, 217));
    }

    // The arrangement of the original template: header, picture beside the
    // body, the check box, then the two buttons.
    const wxSize unit = ConvertDialogToPixels(wxSize(8, 8));
    // Wrapping measures with the current font, so it has to follow the SetFont calls above.
    m_body->Wrap(ConvertDialogToPixels(wxSize(212, 0)).x);
    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    middle->Add(m_picture, 0, wxALIGN_TOP | wxRIGHT, unit.x);
    middle->Add(m_body, 1, wxALIGN_CENTRE_VERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_update, 0, wxRIGHT, unit.x * 2);
    buttons->Add(m_cancel, 0);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(m_header, 0, wxEXPAND | wxTOP | wxLEFT | wxRIGHT, unit.y);
    all->Add(middle, 1, wxEXPAND | wxALL, unit.x);
    all->Add(m_dontUpdate, 0, wxLEFT | wxRIGHT, unit.x);
    all->Add(buttons, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, unit.y);
    SetSizerAndFit(all);
    // SetSizerAndFit sets a minimum size of its own, so this one has to come after it to take
    // effect.
    SetMinClientSize(ConvertDialogToPixels(wxSize(333, 177)));
    Fit();
    CentreOnParent();
}

// Acts only on a visible, ticked box. An unticked one leaves the stored value as it is and does
// not turn updates on again.
void CDlgUpdate::ApplyDontUpdate() {
    if (m_dontUpdate == nullptr || !m_dontUpdate->IsShown() || !m_dontUpdate->GetValue()) return;
    std::lock_guard lock(CFrameworkSettings::SaveMutex());
    g_settings.disableUpdates = 1;
    g_settings.Save();
}

void CDlgUpdate::OnUpdateButton() {
    ApplyDontUpdate();
    EndModal(wxID_OK);
}

// Declining can also switch off updates. Esc and the window's close button arrive here too, as
// wxDialog turns them into a press of the cancel button.
void CDlgUpdate::OnCancelButton() {
    ApplyDontUpdate();
    EndModal(wxID_CANCEL);
}

void ManualUpdateCheck(wxWindow* parent) {
    // Zeroed first, so that a call that writes nothing leaves an empty string, which is reported
    // below as no updates.
    wchar_t version[services::kVersionBufferSize] = {};
    services::GetLatestVersion(version);
    const std::wstring title = Text(L"APP_NAME");
    if (version[0] == 0) {
        platform_ui::ShowMessageBox(parent, Text(L"NOUPDATES"), title, platform_ui::BoxKind::Info);
        return;
    }
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        // The time is recorded as soon as a version was obtained, whatever the user decides
        // afterwards. A check that brought none leaves the old time.
        g_settings.lastUpdate = static_cast<std::int64_t>(std::time(nullptr));
        g_settings.Save();
    }
    // Compares the texts for equality, not for order.
    if (std::wcscmp(version, services::kProgramVersion) == 0) {
        platform_ui::ShowMessageBox(parent, Text(L"NOUPDATES"), title, platform_ui::BoxKind::Info);
        return;
    }
    CDlgUpdate dialog(version, parent);
    if (dialog.ShowModal() != wxID_OK) return;
    // This limit is a fixed number, unlike IsMajor, which compares with the running version. 4.2
    // leads to the order page, 3.9 is cut to 3 and leads to the updating page.
    if (std::trunc(services::ParseVersionNumber(version)) > 3)
        platform_ui::OpenInBrowser(services::BuildOrderUrl(L"update_ok", Text(L"UPDATE_COUPON").c_str()));
    else
        platform_ui::OpenInBrowser(Text(L"APP_UPDATING_URL"));
}

}  // namespace vt_ui
