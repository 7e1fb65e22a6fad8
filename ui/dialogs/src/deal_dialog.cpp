/*
 * Builds and shows a modal offer dialog: an HTML page with two embedded buttons that open web
 * addresses. BuildDealPage fills the language texts through FormatLanguageText; the constructor
 * keeps that page in m_page and shows a copy rewritten by ForHtmlWindow. The page refers to the
 * buttons and the picture by the names push_button, push_button2 and boxes.bmp, so these must
 * match on both sides. They are registered before the page is set, and the final height is
 * measured from the page afterwards.
 */
#include <wx/settings.h>

#include "foundation/locale_manager.h"
#include "platform_ui/browser.h"
#include "services/web_links.h"
#include "ui/maker_art.h"
#include "ui/offer_dialogs.h"
#include "ui/rich_content.h"

namespace vt_ui {
namespace {

std::wstring Text(const wchar_t* key) { return GetLocaleManager()->GetTextString(key); }

// Letters outside a to z stay as they are, so the result does not depend on the locale.
std::wstring UpperAsciiLetters(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

// Reads each source character once and does not rescan the output, so the ampersand of an entity
// written here is not escaped a second time.
std::wstring EscapeMarkup(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
            case L'&':
                out += L"&amp;";
                break;
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            case L'"':
                out += L"&quot;";
                break;
            case L'\'':
                out += L"&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The page's class and div styles as the toolkit's HTML window reads them
// (it takes styles on spans, and alignment as an attribute).
std::wstring ForHtmlWindow(std::wstring page) {
    const std::wstring kText =
        L"<span style='font-family:Arial;font-size:14pt;color:#2d538c;font-weight:bold;'>";
    // Must equal the heading's opening tag in BuildDealPage character for character, or the search
    // fails and the heading stays unconverted.
    const std::wstring header =
        L"<div class='gtext' style='font-family:Segoe UI Light;font-size:28pt;text-align:center;'>";
    if (const std::size_t at = page.find(header); at != std::wstring::npos) {
        const std::size_t end = page.find(L"</div>", at + header.size());
        if (end != std::wstring::npos) {
            // The closing tag (6 characters) goes first because it lies behind the opening one;
            // the other order would shift the text and leave end pointing at the wrong place.
            page.replace(end, 6, L"</span></div>");
            page.replace(at, header.size(),
                         L"<div align=center><span style='font-size:28pt;color:#2d538c;'>");
        }
    }
    // The opening tag searched for is 20 characters long; stepping by the length of its
    // replacement resumes the search just behind it.
    for (std::size_t at = 0; (at = page.find(L"<span class='gtext'>", at)) != std::wstring::npos;
         at += kText.size())
        page.replace(at, 20, kText);
    return page;
}

}  // namespace

// Values fill %s, %d, %i and %u strictly in order, whichever letter is used, and are not scanned
// for placeholders themselves. With the value 30, "%d%% off" becomes "30% off". A placeholder
// without a value left, an unknown letter or a final percent sign is copied as it stands, and
// surplus values are ignored.
std::wstring FormatLanguageText(const std::wstring& text, const std::vector<std::wstring>& values) {
    std::wstring out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const wchar_t c = text[i + 1];
        if (c == L'%') {
            out += L'%';
            ++i;
        } else if ((c == L's' || c == L'd' || c == L'i' || c == L'u') && next < values.size()) {
            out += values[next++];
            ++i;
        } else {
            out += L'%';
        }
    }
    return out;
}

// The partner name and the coupon are escaped, while language texts go in unescaped, so markup in
// a translation takes effect. The same percentage serves both deals and the saving line.
std::wstring BuildDealPage(const std::wstring& partnerName, int partnerOff, const std::wstring& affiliateId) {
    const std::wstring off = std::to_wstring(partnerOff);
    std::wstring page =
        L"<html><head><style>html { margin: 10pt; } inline_control {float:right; "
        L"display:inline-block;width:10em; "
        L"height:2.5em;} p { margin-bottom: 3pt; } p { width:100%; } .gtext{font-family:Arial; "
        L"font-size:14pt; "
        L"color:#2d538c; font-weight:bold;}</style></head><body><div><div class='gtext' "
        L"style='font-family:Segoe UI "
        L"Light;font-size:28pt;text-align:center;'>";
    page += FormatLanguageText(Text(L"ONLYFORUSERS"), {EscapeMarkup(partnerName)});
    page += L"</div><br>&nbsp;<br></p>";
    page += L"<p> <span class='gtext'><font size=10 color=#7ab500>" + Text(L"TDEAL") + L"&nbsp;#1: </font>";
    page += FormatLanguageText(Text(L"PROMODEAL"), {off});
    page += L"</span></p><p><span class='gtext'>";
    page += L"<inline_control id=\"push_button\" ></inline_control></span></p><br/><br/><br/>";
    page += L"<p> <span class='gtext'><font size=10 color=#7ab500>" + Text(L"TDEAL") + L"&nbsp;#2: </font>";
    page += FormatLanguageText(Text(L"OFFFORSOFTWARE"), {off});
    page +=
        L"</span></p><p><img src='boxes.bmp' style='float:left;margin-right:10px;'><span "
        L"class='gtext'><br>&nbsp;<br>";
    // Upper case comes before escaping; the other way round would also change the letters inside
    // the entities.
    page += Text(L"TCOUPON") + L": " + EscapeMarkup(UpperAsciiLetters(affiliateId));
    page += L"<br><font color=#7ab500>" + FormatLanguageText(Text(L"SAVEPERC"), {off}) + L"</font>&nbsp;";
    page += UpperAsciiLetters(Text(L"TTODAY")) + L"!</span>";
    page += L"<p><inline_control id=\"push_button2\"></inline_control></p> ";
    page += L"</div></body></html>";
    return page;
}

MyExtButton::MyExtButton(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxButton(parent, id, label) {
    // The address is read at the click, so m_url can be set after construction, as CDlgGOTD does.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { platform_ui::OpenInBrowser(m_url); });
}

CDlgGOTD::CDlgGOTD(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString(Text(L"APP_NAME")), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
    const wxSize size = ConvertDialogToPixels(wxSize(543, 311));
    SetClientSize(size);
    m_rich = new CRichContentWindow(this, kIdRichContent, wxPoint(0, 0), size);
    m_rich->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    m_rich->SetBorders(FromDIP(13));  // the page's 10 pt margin

    wxFont bold = GetFont();
    bold.SetPixelSize(wxSize(0, 20));
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    m_order = new MyExtButton(m_rich, kIdOrderButton, wxString(Text(L"ID_HELP_ORDERONLINE")));
    m_order->m_url = services::BuildOrderUrl(L"gotd_order_button", nullptr);
    m_order->SetBitmap(DrawOrderIcon(24));
    m_order->SetFont(bold);
    // Sized after the bitmap and the bold font are set, so that the button's best size takes both
    // into account.
    m_order->SetInitialSize();
    m_deal = new MyExtButton(m_rich, kIdDealButton, wxString(Text(L"GETNOW")));
    m_deal->m_url = services::BuildPromoUrl(L"gotd_promos");
    m_deal->SetBitmap(DrawDealIcon(24));
    m_deal->SetFont(bold);
    m_deal->SetInitialSize();
    m_rich->AddInlineControl(L"push_button", m_order);
    m_rich->AddInlineControl(L"push_button2", m_deal);
    PutRichPicture(L"boxes.bmp", DrawBoxesPicture());

    m_page = BuildDealPage(services::GetPartnerName(), services::GetPartnerOff(), services::GetAffiliateId());
    m_rich->SetPage(wxString(ForHtmlWindow(m_page)));

    // As tall as the page down to the deal button, and twice its height more.
    const wxRect deal = m_rich->InlineControlRect(L"push_button2");
    // GetBottom is the last row inside the button, hence the 1: a button at y 300 with height 40
    // gives 339 + 1 + 80 = 420. With an empty rectangle the dialog keeps its first size.
    if (!deal.IsEmpty()) {
        SetClientSize(size.x, deal.GetBottom() + 1 + 2 * deal.height);
        m_rich->SetSize(GetClientSize());
    }
}

CDlgGOTD::~CDlgGOTD() = default;

void ShowDailyDealDialog(wxWindow* parent) {
    CDlgGOTD dialog(parent);
    dialog.ShowModal();
}

}  // namespace vt_ui
