#pragma once
// The two offer dialogs: CDlgPromo shows one fetched offer (its picture,
// rich text and an action button that opens the offer's link; the user can
// postpone or refuse it for good), CDlgGOTD the partner builds' daily-deal
// page with two buttons that open the order page and the partner's offers.
// The rich content is laid out by CRichContentWindow.

#include <wx/button.h>
#include <wx/dialog.h>

#include <string>
#include <vector>

#include "services/promo.h"

class wxCheckBox;

namespace vt_ui {

class CRichContentWindow;
class COfferPicture;

enum OfferDialogId : int {
    kIdRemindLater = 22223,
    kIdNoThanks = 22224,
    kIdOfferPicture = 12094,
    /// 123132, folded below the toolkit's id limit of 32767.
    kIdOfferCheck = 123132 & 0x7FFF,
    kIdRichContent = 12322,
    kIdOrderButton = 10012,
    kIdDealButton = 10013,
};

/// Where the offer dialog's parts go, in client pixels (toolkit-free).
struct PromoLayout {
    int pictureWidth = 0, pictureHeight = 0;
    int richX = 0, richY = 0, richWidth = 0, richHeight = 0;
    int rowTop = 0;
    int okX = 0, remindX = 0, noThanksX = 0, cancelX = 0;
    bool remindShown = true;
    int clientWidth = 0, clientHeight = 0;
};

/// The layout for a decoded picture of `width` x `height` (`decoded`
/// false: the default picture), an offer with or without a picture path,
/// buttons of `button` size, and the rich window's template height.
PromoLayout ComputePromoLayout(int width, int height, bool decoded, bool hasPicturePath, wxSize button,
                               int templateRichHeight);

class CDlgPromo : public wxDialog {
public:
    explicit CDlgPromo(wxWindow* parent);
    ~CDlgPromo() override;

    /// The offer shown; the caller copies a ready offer in before showing.
    CPromo m_promo;

    /// Builds the texts, the picture and the layout (once; showing the
    /// dialog runs it).
    void OnInitDialog();

    void OnAction();
    void OnPictureClicked();
    void OnRemindLater();
    void OnNoThanks();

    const PromoLayout& Layout() const { return m_layout; }
    CRichContentWindow* RichContent() const { return m_rich; }

private:
    void EndWith(int code);

    bool m_initialised = false;
    PromoLayout m_layout;
    wxButton* m_action = nullptr;
    wxButton* m_remind = nullptr;
    wxButton* m_noThanks = nullptr;
    wxButton* m_close = nullptr;
    wxCheckBox* m_check = nullptr;
    COfferPicture* m_picture = nullptr;
    CRichContentWindow* m_rich = nullptr;
};

/// A button that opens its address in the browser when clicked.
class MyExtButton : public wxButton {
public:
    MyExtButton(wxWindow* parent, wxWindowID id, const wxString& label);
    std::wstring m_url;
};

/// The daily-deal page for the partner values: the texts "ONLYFORUSERS"
/// (with the partner's name), "TDEAL", "PROMODEAL", "OFFFORSOFTWARE",
/// "TCOUPON" with the affiliate id in capitals, "SAVEPERC" and "TTODAY",
/// and the places "push_button" and "push_button2" of the two buttons.
/// Language texts are formatted by FormatLanguageText; the partner's
/// name and the affiliate id are escaped as markup.
std::wstring BuildDealPage(const std::wstring& partnerName, int partnerOff, const std::wstring& affiliateId);

/// A language text with printf-style conversions filled in order: "%s",
/// "%d", "%i" and "%u" take the next value, "%%" gives "%"; any other "%"
/// and conversions without a value stay as they are, so no translation can
/// break the formatting.
std::wstring FormatLanguageText(const std::wstring& text, const std::vector<std::wstring>& values);

class CDlgGOTD : public wxDialog {
public:
    explicit CDlgGOTD(wxWindow* parent);
    ~CDlgGOTD() override;

    MyExtButton* OrderButton() const { return m_order; }
    MyExtButton* DealButton() const { return m_deal; }
    CRichContentWindow* RichContent() const { return m_rich; }
    const std::wstring& Page() const { return m_page; }

private:
    CRichContentWindow* m_rich = nullptr;
    MyExtButton* m_order = nullptr;
    MyExtButton* m_deal = nullptr;
    std::wstring m_page;
};

/// Shows a ready offer that is not blocked in CDlgPromo (modal); false,
/// showing nothing, for any other offer.
bool ShowOfferDialog(wxWindow* parent, const CPromo& promo);

/// Shows CDlgGOTD modally.
void ShowDailyDealDialog(wxWindow* parent);

}  // namespace vt_ui
