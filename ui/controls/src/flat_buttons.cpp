// The flat tool button and the accent button.

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/tooltip.h>

#include "foundation/locale_manager.h"
#include "ui/flat_controls.h"

using namespace platform_ui;
using namespace flat_palette;

namespace {

// Only measures, since DT_CALCRECT draws nothing. The caller must select the font first, and the
// prefix handling matches the drawing calls in DrawItem, so measured and painted widths agree.
int TextWidth(wxDC& dc, const std::wstring& text) {
    wxRect r;
    DrawKitText(dc, text, r, DT_CALCRECT | DT_SINGLELINE);
    return r.width;
}

}  // namespace

// --- CUiToolButton ----------------------------------------------------------

bool CUiToolButton::Create(wxWindow* parent, int id, int glyph, const wchar_t* textKey,
                           LocalizedTextBindings* bindings, COLORREF glyphColor, const wchar_t* tooltipKey) {
    m_glyph = glyph;
    m_glyphColor = glyphColor;
    m_tooltipKey = tooltipKey;
    // The size is a placeholder; the owning bar gives the real one in its Layout from
    // MeasureWidth.
    if (!COwnerDrawButton::Create(parent, id, wxString(), wxDefaultPosition, wxSize(10, 10))) return false;
    SetFont(GetBodyFont());
    // Without a text key the label stays empty, which makes this a glyph-only button in
    // MeasureWidth and DrawItem.
    if (bindings != nullptr && textKey != nullptr) bindings->BindLabel(this, textKey);
    if (m_tooltipKey != nullptr) SetToolTip(wxString(RequestTooltipText()));
    return true;
}

std::wstring CUiToolButton::RequestTooltipText() {
    // Fetched from the locale manager each time, so a language change reaches the tooltip; the
    // result is cached for HandleMouseMove to compare against.
    if (m_tooltipKey != nullptr) m_tooltipText = GetLocaleManager()->GetTextString(m_tooltipKey);
    return m_tooltipText;
}

int CUiToolButton::MeasureWidth(wxDC& dc) const {
    const int glyphPart = m_glyph != 0 ? GetLineHeight() + 7 : 0;
    const std::wstring text = GetLabel().ToStdWstring();
    // A button without text is as wide as the standard button height, whatever its glyph.
    if (text.empty()) return GetButtonHeight();
    dc.SetFont(GetBodyFont());
    // The 24 pixels become 12 on each side once DrawItem centres the content. A 17-pixel glyph and
    // 50 pixels of text give 24 + 50 + 24 = 98. The paddings and the gap of 7 must stay in step
    // with DrawItem. The body font remains selected in dc afterwards.
    return glyphPart + TextWidth(dc, text) + 24;
}

int CUiToolButton::MeasureWidth() {
    // A client drawing context needs a real window, so a button without one reports a default
    // width.
    if (GetHandle() == nullptr) return GetButtonHeight();
    wxClientDC dc(this);
    return MeasureWidth(dc);
}

void CUiToolButton::HandleMouseMove() {
    // Only the first move after entering does any work. If the leave tracking could not be
    // started, m_tracking stays false and the next move tries again.
    if (m_tracking) return;
    m_tracking = TrackMouseLeave();
    m_hovered = true;
    // The tooltip's text is fetched when the pointer comes over the button.
    if (m_tooltipKey != nullptr) {
        const std::wstring before = m_tooltipText;
        // The tooltip is set again only when its text changed.
        if (RequestTooltipText() != before) SetToolTip(wxString(m_tooltipText));
    }
    Refresh();
}

void CUiToolButton::HandleMouseLeave() {
    m_hovered = false;
    // Cleared so that the next entry asks for leave tracking again.
    m_tracking = false;
    Refresh();
}

void CUiToolButton::DrawItem(DRAWITEMSTRUCT& dis) {
    wxDC& dc = *dis.dc;
    const wxRect r = dis.rcItem;
    const bool pressed = (dis.itemState & ODS_SELECTED) != 0;
    const bool disabled = (dis.itemState & ODS_DISABLED) != 0;
    const COLORREF textColour = m_onDarkBand ? (disabled ? kBandDisabledText : kWhite) : (disabled ? kDisabledText : kText);

    if (m_onDarkBand && GetParent() != nullptr) {
        // The button continues the band it sits on.
        const wxRect parent = GetParent()->GetClientRect();
        const wxRect mine = GetRect();
        // GetRect is in the parent's coordinates, which lets each row of the button take the
        // colour the header has at that height; there is no visible edge between them.
        FillGradientInFrame(dc, r, mine, parent, kAccent, kAccentDark);
        const int centre = mine.y + mine.height / 2;
        // One representative band colour, taken at the button's middle, serves as the base for the
        // lighter pressed, hover and frame shades. With a parent height of 48 and a button from 8
        // to 39, the centre is 23 and the blend 48 percent. An empty parent skips the division.
        const COLORREF m =
            parent.height > 0 ? BlendColor(kAccent, kAccentDark, MulDiv(centre - parent.y, 100, parent.height)) : kAccent;
        if (pressed) FillSolidRect(dc, r, BlendColor(m, kWhite, 18));
        else if (m_hovered) FillSolidRect(dc, r, BlendColor(m, kWhite, 12));
        const COLORREF frame = BlendColor(m, kWhite, 35);
        Draw3dRect(dc, r, frame, frame);
    } else {
        FillFramed(dc, r, pressed ? kPressedFace : (m_hovered ? kHoverFace : kFace), kFrame);
    }

    const std::wstring text = GetLabel().ToStdWstring();
    dc.SetFont(GetBodyFont());
    const int g = m_glyph != 0 ? GetLineHeight() : 0;
    const int textWidth = text.empty() ? 0 : TextWidth(dc, text);
    const int gap = (m_glyph != 0 && !text.empty()) ? 7 : 0;
    // Centres glyph, gap and text as one group, but keeps at least 6 pixels on the left, so
    // content too wide for the button loses its end and not its glyph.
    int x = std::max(r.x + (r.width - textWidth - gap - g) / 2, r.x + 6);
    if (m_glyph != 0) {
        // A disabled button gives up its own glyph colour for the same grey as its text.
        const COLORREF glyph = disabled ? (m_onDarkBand ? kBandDisabledText : kDisabledText) : m_glyphColor;
        DrawFlatGlyph(dc, m_glyph, wxPoint(x, r.y + (r.height - g) / 2), g, glyph);
        x += g;
        if (!text.empty()) x += 7;
    }
    if (!text.empty()) {
        dc.SetFont(GetBodyFont());
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetTextForeground(ToWxColour(textColour));
        wxRect area(x, r.y, r.x + r.width - 4 - x, r.height);
        DrawKitText(dc, text, area, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    }
    if (dis.itemState & ODS_FOCUS) DrawFocusRect(dc, Deflated(r, 2));
}

// --- CUiAccentButton --------------------------------------------------------

bool CUiAccentButton::Create(wxWindow* parent, int id, const wchar_t* textKey, LocalizedTextBindings* bindings,
                             bool primary) {
    m_primary = primary;
    if (!COwnerDrawButton::Create(parent, id, wxString(), wxDefaultPosition, wxSize(10, 10))) return false;
    // The window's own font is the regular one even for a primary button; DrawItem and
    // GetPreferredWidth choose the bold one themselves.
    SetFont(GetBodyFont());
    if (bindings != nullptr && textKey != nullptr) bindings->BindLabel(this, textKey);
    return true;
}

int CUiAccentButton::GetPreferredWidth(int minimum) {
    // Passes the font DrawItem will use, because measuring with the window's font would come out
    // too narrow for a bold label. The 18 pixels are added on each side, and the label must
    // already be set.
    return MeasureTextWidth(this, m_primary ? &GetBodyBoldFont() : &GetBodyFont(), 18, minimum);
}

void CUiAccentButton::HandleMouseMove() {
    // Tracking and hover are kept apart: a failed tracking request is repeated on the next move,
    // while the repaint happens just once per entry.
    if (!m_tracking) m_tracking = TrackMouseLeave();
    if (!m_hovered) {
        m_hovered = true;
        Refresh();
    }
}

void CUiAccentButton::HandleMouseLeave() {
    m_tracking = false;
    if (m_hovered) {
        m_hovered = false;
        Refresh();
    }
}

void CUiAccentButton::DrawItem(DRAWITEMSTRUCT& dis) {
    wxDC& dc = *dis.dc;
    const bool pressed = (dis.itemState & ODS_SELECTED) != 0;
    const bool disabled = (dis.itemState & ODS_DISABLED) != 0;
    COLORREF fill, frame, text;
    if (m_primary) {
        // The order decides which state wins: disabled over pressed, pressed over hovered. The
        // secondary style below has no hover colour.
        fill = disabled ? kAccentDisabled : pressed ? kAccentDark : m_hovered ? kAccentHover : kAccent;
        frame = disabled ? kAccentDisabled : kAccentDark;
        text = kWhite;
        dc.SetFont(GetBodyBoldFont());
    } else {
        fill = pressed ? kPressedFace : kFace;
        frame = kSecondaryFrame;
        text = disabled ? kDisabledText : kText;
        dc.SetFont(GetBodyFont());
    }
    FillFramed(dc, dis.rcItem, fill, frame);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(ToWxColour(text));
    // Drawing works on a copy, leaving the item's rectangle intact for the focus frame.
    wxRect area = dis.rcItem;
    DrawKitText(dc, GetLabel().ToStdWstring(), area, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    if (dis.itemState & ODS_FOCUS) DrawFocusRect(dc, Deflated(dis.rcItem, 3));
}
