/*
 * Shows one offer as a modal dialog with a picture, a rich text and a row of buttons.
 * ShowOfferDialog turns away offers that are not ready or are blocked, then hands its copy to the
 * dialog before showing it. The init event reads that copy, decodes the picture and places the
 * controls by the numbers from ComputePromoLayout, so the offer must be set between construction
 * and ShowModal. The button handlers finish through EndWith.
 */
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/locale_manager.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "platform_ui/browser.h"
#include "services/offer_picture.h"
#include "ui/maker_art.h"
#include "ui/offer_dialogs.h"
#include "ui/picture_bitmap.h"
#include "ui/rich_content.h"

namespace vt_ui {

// The offer's picture: clickable, with the hand cursor over it.
class COfferPicture : public wxWindow {
public:
    COfferPicture(wxWindow* parent, wxWindowID id) : wxWindow(parent, id) {
        SetCursor(wxCursor(wxCURSOR_HAND));
        // Tells wxWidgets that the paint handler draws the whole area, background included, so
        // there is no separate erase before it and less flicker.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            if (m_bitmap.IsOk()) dc.DrawBitmap(m_bitmap, 0, 0);
        });
    }
    // Takes a bitmap already scaled to the window, since the paint handler draws it unscaled at
    // the top left corner. Refresh() asks for the repaint.
    void SetPicture(const wxBitmap& bitmap) {
        m_bitmap = bitmap;
        Refresh();
    }
    const wxBitmap& Picture() const { return m_bitmap; }

private:
    wxBitmap m_bitmap;
};

namespace {

constexpr int kMinPictureWidth = 860;
constexpr int kDefaultPictureHeight = 264;

std::wstring Text(const wchar_t* key) { return GetLocaleManager()->GetTextString(key); }

}  // namespace

// Works out positions from plain numbers, without touching a window. The picture is at least 860
// wide and keeps its proportions: 430 by 100 becomes 860 by 200, while 1000 by 300 stays as it is.
// Without a usable picture the area is 860 by 264.
PromoLayout ComputePromoLayout(int width, int height, bool decoded, bool hasPicturePath, wxSize button,
                               int templateRichHeight) {
    PromoLayout l;
    if (decoded && width > 0 && height > 0) {
        l.pictureWidth = std::max(width, kMinPictureWidth);
        // Multiplies before dividing to keep the precision, in 64 bits so that the product of two
        // large sizes does not overflow an int.
        l.pictureHeight = static_cast<int>(static_cast<std::int64_t>(height) * l.pictureWidth / width);
    } else {
        l.pictureWidth = kMinPictureWidth;
        l.pictureHeight = kDefaultPictureHeight;
    }
    l.richX = 10;
    l.richY = l.pictureHeight;
    l.richWidth = l.pictureWidth - 40;
    // Depends on the path and not on the decoding: an offer whose picture failed to load still
    // gets the template height, and one without a path gets a text area as tall as the picture
    // area.
    l.richHeight = hasPicturePath ? templateRichHeight : l.pictureHeight;
    l.rowTop = l.richY + l.richHeight + 20;
    l.okX = 20;
    l.remindShown = decoded;
    if (decoded) {
        // With buttons 100 wide the row starts at 20, 140 and 260. When the remind button is
        // hidden, the last one moves up to 140 and leaves no hole.
        l.remindX = button.x + 40;
        l.noThanksX = 2 * button.x + 60;
    } else {
        l.noThanksX = button.x + 40;
    }
    l.cancelX = l.pictureWidth - button.x - 20;
    l.clientWidth = l.pictureWidth;
    // The hidden close button's bottom plus its height.
    l.clientHeight = l.rowTop + 2 * button.y;
    return l;
}

CDlgPromo::CDlgPromo(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
    SetBackgroundColour(*wxWHITE);
    m_picture = new COfferPicture(this, kIdOfferPicture);
    m_rich = new CRichContentWindow(this, kIdRichContent, wxDefaultPosition, wxSize(200, 100));
    m_action = new wxButton(this, wxID_OK, wxEmptyString);
    m_remind = new wxButton(this, kIdRemindLater, wxEmptyString);
    m_noThanks = new wxButton(this, kIdNoThanks, wxEmptyString);
    m_close = new wxButton(this, wxID_CANCEL, wxEmptyString);
    m_close->Hide();
    m_check = new wxCheckBox(this, kIdOfferCheck, wxEmptyString);
    m_action->SetDefault();

    // The contents are filled in on this event and not here, because m_promo is assigned only
    // after the constructor has returned.
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAction(); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemindLater(); }, kIdRemindLater);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnNoThanks(); }, kIdNoThanks);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(wxID_CANCEL); }, wxID_CANCEL);
    m_picture->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { OnPictureClicked(); });
}

CDlgPromo::~CDlgPromo() = default;

void CDlgPromo::OnInitDialog() {
    // The event may come again when the dialog is shown again; the contents are set up once only.
    if (m_initialised) return;
    m_initialised = true;
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    m_action->SetFont(bold);
    SetTitle(wxString(m_promo.m_buttonText));
    m_action->SetLabel(wxString(m_promo.m_buttonText));
    m_remind->SetLabel(wxString(Text(L"REMINDLETTER")));
    m_noThanks->SetLabel(wxString(Text(L"NOTHANKS")));
    m_close->SetLabel(wxString(Text(L"TERM_CLOSE")));

    m_rich->SetStandardFonts(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize());
    const std::wstring page = L"<div style='padding: 5pt;'>" + m_promo.m_text + L"<div>";

    // The picture is checked and decoded again: the cache is only a file.
    CxImage decoded;
    std::string why;
    const bool hasPath = !m_promo.m_imagePath.empty();
    // An empty path skips the loading. Either failure leaves ok false, which passes zero sizes to
    // the layout and selects the default picture below.
    const bool ok =
        hasPath && services::LoadOfferPicture(platform::WideToUtf8(m_promo.m_imagePath), decoded, why);
    const wxSize button = ConvertDialogToPixels(wxSize(100, 27));
    const int templateRich = ConvertDialogToPixels(wxSize(500, 100)).y;
    m_layout =
        ComputePromoLayout(ok ? static_cast<int>(decoded.GetWidth()) : 0,
                           ok ? static_cast<int>(decoded.GetHeight()) : 0, ok, hasPath, button, templateRich);
    const PromoLayout& l = m_layout;
    m_picture->SetSize(0, 0, l.pictureWidth, l.pictureHeight);
    // The bitmap is produced at exactly the layout's size, as COfferPicture does no scaling. The
    // default picture is drawn to the same size.
    m_picture->SetPicture(ok ? wxBitmap(PictureToImage(decoded, l.pictureWidth, l.pictureHeight))
                             : DrawDefaultOfferPicture(l.pictureWidth, l.pictureHeight));
    m_rich->SetSize(l.richX, l.richY, l.richWidth, l.richHeight);
    m_rich->SetPage(wxString(page));
    m_check->Hide();
    m_action->SetSize(l.okX, l.rowTop, button.x, button.y);
    m_remind->Show(l.remindShown);
    // remindX is assigned only for a decoded picture, the same condition that sets remindShown, so
    // it must not be read otherwise.
    if (l.remindShown) m_remind->SetSize(l.remindX, l.rowTop, button.x, button.y);
    m_noThanks->SetSize(l.noThanksX, l.rowTop, button.x, button.y);
    m_close->SetSize(l.cancelX, l.rowTop, button.x, button.y);
    SetClientSize(l.clientWidth, l.clientHeight);
}

// EndModal is allowed only while the dialog runs modally; shown in any other way it is just
// hidden. The return code is set in both cases.
void CDlgPromo::EndWith(int code) {
    if (IsModal())
        EndModal(code);
    else
        Hide();
    SetReturnCode(code);
}

// The link is opened only if it passes IsWebAddress. The dialog closes with wxID_OK whether or not
// a page was opened.
void CDlgPromo::OnAction() {
    if (platform_ui::IsWebAddress(m_promo.m_link)) platform_ui::OpenInBrowser(m_promo.m_link);
    EndWith(wxID_OK);
}

// With no link a click on the picture does nothing and the dialog stays open, whereas the action
// button closes it even then.
void CDlgPromo::OnPictureClicked() {
    if (!m_promo.m_link.empty()) OnAction();
}

void CDlgPromo::OnRemindLater() { EndWith(wxID_CANCEL); }

// Differs from OnRemindLater only in the Block() call. Both end with wxID_CANCEL, so the return
// code does not tell them apart.
void CDlgPromo::OnNoThanks() {
    m_promo.Block();
    EndWith(wxID_CANCEL);
}

// Returns whether the dialog was shown, not which button ended it. The caller's offer is const and
// is not changed through this reference.
bool ShowOfferDialog(wxWindow* parent, const CPromo& promo) {
    CPromo offer = promo;
    if (!offer.m_ready || offer.IsBlocked()) return false;
    CDlgPromo dialog(parent);
    dialog.m_promo = offer;
    dialog.ShowModal();
    return true;
}

}  // namespace vt_ui
