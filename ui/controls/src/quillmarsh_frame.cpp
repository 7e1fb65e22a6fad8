// The second theme's painters of frames, push-button text and toolbar text
// fields, and the caption font of the kit's frames.

#include <wx/dc.h>
#include <wx/fontenum.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <cwctype>

#include "platform_ui/kit_controls.h"
#include "platform_ui/visual_style.h"
#include "ui/quillmarsh_themes.h"

using namespace platform_ui;
using namespace quillmarsh_palette;

namespace {

/// Face names hold at most 31 characters and the terminator.
constexpr std::size_t kFaceCapacity = 31;

// The full list of installed faces is walked on each call, and case is ignored in the comparison.
// An empty name counts as not installed.
bool FaceInstalled(const std::wstring& face) {
    if (face.empty()) return false;
    for (const wxString& name : wxFontEnumerator::GetFacenames())
        if (FontFaceEnumProc(name.ToStdWstring(), face) == 0) return true;
    return false;
}

// A caption button of the visual-style branch: white with a blue glyph
// when hovered or pressed, dark blue with a white glyph otherwise.
enum class Glyph { Minimize, MaxRestore, Close };

// `centring` is the size used to centre the glyph and `g` the glyph's side. The frame painter
// passes the minimize button's values for all three buttons, so their glyphs match in size and
// offset. A size of 18 and a `g` of 9 give an offset of (18 - 9) / 2 = 4.
void PaintFlatCaptionButton(wxDC& dc, const wxRect& r, int state, Glyph glyph, const wxSize& centring, int g) {
    if (!RectVisible(dc, r)) return;
    const bool lit = state == kNcButtonHovered || state == kNcButtonPressed;
    FillSolidRect(dc, r, lit ? kWhite : kDarkBlue);
    dc.SetPen(wxPen(ToWxColour(lit ? kBlue : kWhite), 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const int x = r.x + (centring.x - g) / 2;
    const int y = r.y + (centring.y - g) / 2;
    switch (glyph) {
        case Glyph::Minimize:
            dc.DrawLine(x, r.y + g, x + g, r.y + g);
            break;
        case Glyph::MaxRestore:
            dc.DrawRectangle(x, y, g, g);
            break;
        case Glyph::Close:
            // Each diagonal reaches its end corner (one pixel past it).
            dc.DrawLine(x, y, x + g + 1, y + g + 1);
            dc.DrawLine(x + g, y, x - 1, y + g + 1);
            break;
    }
}

// Pressed and disabled states become frame-control flags; a hovered button looks the same as a
// resting one. With `withState` false the button is drawn in its resting look whatever its state.
void PaintClassicCaptionButton(wxDC& dc, const wxRect& r, int state, unsigned kind, bool withState = true) {
    if (!RectVisible(dc, r)) return;
    unsigned flags = kind;
    if (withState && state == kNcButtonPressed) flags |= DFCS_PUSHED;
    if (withState && state == kNcButtonDisabled) flags |= DFCS_INACTIVE;
    DrawCaptionFrameControl(dc, r, flags);
}

}  // namespace

// Orders two names without regard to case and returns 0 only for a full match. A name that is the
// beginning of the other sorts first: "Arial" against "Arial Black" gives -1.
int FontFaceEnumProc(const std::wstring& enumeratedFace, const std::wstring& wantedFace) {
    const std::size_t n = std::min(enumeratedFace.size(), wantedFace.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wint_t a = std::towlower(enumeratedFace[i]), b = std::towlower(wantedFace[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (enumeratedFace.size() == wantedFace.size()) return 0;
    return enumeratedFace.size() < wantedFace.size() ? -1 : 1;
}

// Returns an invalid font when the system metrics cannot be read, so callers have to test IsOk().
// The face replacement below concerns the menu font only; the small caption font keeps the face
// the system reports.
wxFont CreateCaptionFont(bool allowFallbackFace, bool smallCaption) {
    NonClientMetrics ncm;
    if (!GetNonClientMetrics(ncm)) return wxFont();
    // The toolkit's fonts carry no character set of their own: both take
    // the screen's (the default set).
    ncm.smallCaptionFont.charset = ncm.menuFont.charset = 1;
    const std::wstring& kitFace = GetKitResources().uiFontFace;
    // The kit's face is looked up under its full name and only then cut to 31 characters. The
    // fallback is tried only if that face is not installed and the caller allows it.
    if (FaceInstalled(kitFace)) ncm.menuFont.face = kitFace.substr(0, kFaceCapacity);
    else if (allowFallbackFace && FaceInstalled(L"Tahoma")) ncm.menuFont.face = L"Tahoma";
    return FontFromLogFont(smallCaption ? ncm.smallCaptionFont : ncm.menuFont);
}

void CExtPaintManagerQuillmarshNew::NcFrame_GetMetrics(KitMargins& borders, KitMargins& insets,
                                                       const wxWindow* window) const {
    // Both results are cleared first, so a window without the kit's frame gets zero margins rather
    // than leftover values.
    borders = insets = KitMargins{};
    if (!KitFrameApplied(window)) return;
    borders = {2, 2, 2, 2};
    insets = borders;
    // The height of an active caption is used whatever the window's state, so activation does not
    // move the client area. A caption height of 24 gives a top inset of 26.
    insets.top += GetCaptionHeight(true);
}

// Paints from back to front: frame and caption background, caption buttons, icon, then the caption
// text. There are two looks, a flat blue one when a visual style is available and a classic one
// with system-style edges; icon and text are handled in common after either.
void CExtPaintManagerQuillmarshNew::NcFrame_Paint(wxDC& dc, const PAINTNCFRAMEDATA& d) {
    KitMargins border, insets;
    NcFrame_GetMetrics(border, insets, d.window);
    wxRect icon = d.rcIcon;
    // The opened style only selects the branch; nothing is drawn through it. A failed open leads
    // to the classic look, just as switched-off theming does.
    const std::unique_ptr<VisualStyle> style = IsAppThemed() ? VisualStyle::Open(d.window, L"WINDOW") : nullptr;
    const wxRect& f = d.rcFrame;
    if (style) {
        const int h = GetCaptionHeight(d.active);
        const wxRect band(f.x, f.y, f.width, border.top + h);
        // The flat look replaces the icon rectangle it was given. Both corner points belong to a
        // wxRect, so with a border of 2 and a caption of 24 it runs from 3 to 25, which is 23
        // pixels a side.
        icon = wxRect(wxPoint(3, 3), wxPoint(border.top + h - 1, border.top + h - 1));
        FillGradientSteps(dc, band, kBlue, kDarkBlue, true);
        // The side strips start below the band, otherwise they would paint over the ends of its
        // gradient.
        const int below = band.y + band.height;
        FillSolidRect(dc, wxRect(f.x, below, border.left, f.y + f.height - below), kBlue);
        FillSolidRect(dc, wxRect(f.x + f.width - border.right, below, border.right, f.y + f.height - below), kBlue);
        FillSolidRect(dc, wxRect(f.x, f.y + f.height - border.bottom, f.width, border.bottom), kBlue);
        Draw3dRect(dc, f, kBlue, kBlue);
        const int g = d.rcMinimize.height / 2;
        const wxSize centring = d.rcMinimize.GetSize();
        PaintFlatCaptionButton(dc, d.rcMinimize, d.stateMinimize, Glyph::Minimize, centring, g);
        PaintFlatCaptionButton(dc, d.rcMaxRestore, d.stateMaxRestore, Glyph::MaxRestore, centring, g);
        PaintFlatCaptionButton(dc, d.rcClose, d.stateClose, Glyph::Close, centring, g);
    } else {
        FillSolidRect(dc, f, GetThemeColor(COLOR_BTNFACE));
        // A maximized window shows no side edges, so its caption takes the frame's whole width;
        // otherwise it lines up with the client area.
        const int left = d.maximized ? f.x : d.rcClient.x;
        const int right = d.maximized ? f.x + f.width : d.rcClient.x + d.rcClient.width;
        const wxRect caption(left, f.y + border.top, right - left, GetCaptionHeight(d.active));
        // The gradient needs both the system's setting and more than 8 bits per pixel; without
        // either one the caption is filled with a single colour.
        if (KitGradientCaptions() && KitScreenBitsPerPixel() > 8) {
            FillGradientSteps(dc, caption, GetThemeColor(d.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION),
                              GetThemeColor(d.active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION),
                              true);
        } else {
            FillSolidRect(dc, caption, GetThemeColor(COLOR_ACTIVECAPTION));
        }
        // Two nested one-pixel edges, the second one pixel further in, make up the raised border.
        // They come after the background fill, which would cover them.
        if (!d.maximized) {
            Draw3dRect(dc, f, GetThemeColor(COLOR_BTNFACE), GetThemeColor(COLOR_3DDKSHADOW));
            Draw3dRect(dc, Deflated(f, 1), GetThemeColor(COLOR_BTNHIGHLIGHT), GetThemeColor(COLOR_BTNSHADOW));
        }
        PaintClassicCaptionButton(dc, d.rcHelp, d.stateHelp, DFCS_CAPTIONHELP);
        PaintClassicCaptionButton(dc, d.rcMinimize, d.stateMinimize, DFCS_CAPTIONMIN);
        if (d.maximized) PaintClassicCaptionButton(dc, d.rcMaxRestore, d.stateMaxRestore, DFCS_CAPTIONRESTORE, false);
        else PaintClassicCaptionButton(dc, d.rcMaxRestore, d.stateMaxRestore, DFCS_CAPTIONMAX);
        PaintClassicCaptionButton(dc, d.rcClose, d.stateClose, DFCS_CAPTIONCLOSE);
    }

    if (d.icon != nullptr && d.icon->IsOk() && RectVisible(dc, icon)) {
        // An icon that already fits is drawn as it is, since scaling would only soften it. Should
        // scaling fail, the unscaled icon is drawn at the same corner.
        if (d.icon->GetWidth() == icon.width && d.icon->GetHeight() == icon.height) {
            dc.DrawBitmap(*d.icon, icon.x, icon.y, true);
        } else {
            const wxImage scaled = d.icon->ConvertToImage().Scale(icon.width, icon.height, wxIMAGE_QUALITY_HIGH);
            dc.DrawBitmap(scaled.IsOk() ? wxBitmap(scaled) : *d.icon, icon.x, icon.y, true);
        }
    }

    const COLORREF textColour = GetThemeColor(d.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);
    if (textColour == kNoColor || d.caption.empty() || !RectVisible(dc, d.rcText)) return;
    unsigned flags = d.captionAlign;
    if (d.window != nullptr && d.window->GetLayoutDirection() == wxLayout_RightToLeft && (flags & DT_CENTER) == 0) {
        flags = (flags & DT_RIGHT) != 0 ? (flags & ~DT_RIGHT) : (flags | DT_RIGHT);
        flags |= DT_RTLREADING;
    }
    // If no font can be made, the text is drawn in the font the DC already has.
    const wxFont font = CreateCaptionFont(false, true);
    if (font.IsOk()) dc.SetFont(font);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(ToWxColour(textColour));
    wxRect text = d.rcText;
    // DT_NOPREFIX shows an ampersand in a window title as a character instead of turning it into
    // an underline. A title too long for its rectangle ends in an ellipsis.
    DrawKitText(dc, d.caption, text, flags | DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_CENTER);
}

// Works in four steps: choose the colour, measure the text, place the measured box inside
// `rcText`, draw. Nothing on the DC is changed when the client area, the text or its rectangle is
// empty.
void CExtPaintManagerQuillmarshNew::PaintPushButtonText(wxDC& dc, const wxRect& rcText, PAINTPUSHBUTTONDATA& d) {
    if (IsRectEmpty(d.rcClient) || d.text.empty() || IsRectEmpty(rcText)) return;
    bool menuBar = false;
    // `src` is an untyped pointer, so the kind has to be checked before the cast.
    if (d.srcKind == KitSource::BarButton && d.src != nullptr) {
        const auto* button = static_cast<const CExtBarButton*>(d.src);
        menuBar = button->GetBar() != nullptr && button->GetBar()->IsMenuBar() &&
                  !(button->IsSliderButton() && d.param == 7);
    }
    COLORREF colour;
    if (d.enabled) {
        // kNoColor means not set and passes the choice on. A pushed and hovered button without a
        // pressed colour takes the hover colour, then the normal one, then the theme's button
        // text.
        if (d.pushed && d.clrPressed != kNoColor) colour = d.clrPressed;
        else if (d.hovered && d.clrHover != kNoColor) colour = d.clrHover;
        else colour = d.clrNormal != kNoColor ? d.clrNormal : GetThemeColor(COLOR_BTNTEXT);
        // On a menu bar these two colours replace whatever was chosen above, including colours set
        // by the caller.
        if (menuBar) colour = (d.hovered || d.pushed) ? kBlue : kWhite;
    } else {
        // The button-face colour is used only if raised disabled text is switched off; otherwise
        // the raised drawing below sets its own two colours.
        colour = d.clrDisabled != kNoColor ? d.clrDisabled : GetThemeColor(COLOR_BTNFACE);
    }

    const wxFont previous = dc.GetFont();
    dc.SetFont(d.font != nullptr ? *d.font : (d.defaultButton ? m_FontBold : m_FontNormal));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const int angle = d.horizontal ? 0 : 90;
    const bool rtl = d.rtl || GetKitResources().rightToLeft;

    unsigned measure = DT_CALCRECT | (d.multiline ? DT_WORDBREAK : DT_SINGLELINE);
    if (rtl) measure |= DT_RTLREADING;
    wxRect box(rcText.GetTopLeft(), wxSize(rcText.width, rcText.height));
    // This pass draws nothing; it only resizes `box` to the text, and the placement below depends
    // on that size.
    DrawKitText(dc, d.text, box, measure, angle);
    if (rtl && d.horizontal && d.srcKind == KitSource::PushButton) box.width += 2;

    unsigned flags = d.multiline ? DT_WORDBREAK : DT_SINGLELINE;
    // For a width of 80 and text of 50 the free width is 30, so right alignment shifts by 30 and
    // centring by 15. Text of 100 gives -20, and centred text then sticks out by 10 on either
    // side.
    const int freeWidth = rcText.width - box.width, freeHeight = rcText.height - box.height;
    box.x = rcText.x;
    box.y = rcText.y;
    // The two lowest bits hold the horizontal alignment as one value, so they are compared after
    // masking instead of being tested bit by bit.
    if ((d.textAlign & 3) == kAlignRight) {
        box.x += freeWidth;
        flags |= DT_RIGHT;
    } else if ((d.textAlign & 3) == kAlignCenter) {
        box.x += freeWidth / 2;
        flags |= DT_CENTER;
    }
    // Text marked neither bottom nor top is centred vertically.
    if ((d.textAlign & kAlignBottom) != 0) {
        box.y += freeHeight;
        flags |= DT_BOTTOM;
    } else if ((d.textAlign & kAlignTop) == 0) {
        box.y += freeHeight / 2;
        flags |= DT_VCENTER;
    }
    // The text follows the face, which looks pressed in.
    if (d.pushed) box.Offset(GetPushedOffset());

    // The light copy, one pixel down and to the right, has to come first so that the
    // shadow-coloured text lies over it and looks engraved.
    if (!d.enabled && d.clrDisabled == kNoColor && !d.noRaisedDisabledText) {
        wxRect raised = box;
        raised.Offset(1, 1);
        dc.SetTextForeground(ToWxColour(GetThemeColor(COLOR_BTNHIGHLIGHT)));
        DrawKitText(dc, d.text, raised, flags, angle);
        dc.SetTextForeground(ToWxColour(GetThemeColor(COLOR_BTNSHADOW)));
    } else {
        dc.SetTextForeground(ToWxColour(colour));
    }
    DrawKitText(dc, d.text, box, flags, angle);
    // Only the font is restored; text colour and background mode stay as set here.
    dc.SetFont(previous);
}

// Draws the frame, then the text area's background, then the text. A disabled field is one pixel
// smaller on each side and gets a flat frame in the window colour in place of the themed one.
void CExtPaintManagerQuillmarshNew::PaintToolbarTextField(wxDC& dc, const PAINTTOOLBARTEXTFIELDDATA& d) {
    const bool enabled = (d.flags & kFieldEnabled) != 0;
    const COLORREF back = GetThemeColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    const wxRect outer = enabled ? d.rcOuter : Deflated(d.rcOuter, 1);
    const COLORREF frame = GetThemeColor(COLOR_WINDOW);
    if (d.flags & kFieldDropDown) {
        if (enabled) {
            FillSolidRect(dc, outer, back);
            PaintComboFrame(dc, outer, false);
            // A clipping region left on the DC would also limit the background fill and the text
            // that follow.
            dc.DestroyClippingRegion();
        } else {
            Draw3dRect(dc, outer, frame, frame);
            // The arrow takes the right end of the field: in a field 100 wide with a button width
            // of 16 it starts at 84.
            const int w = GetDropDownButtonWidth();
            PaintDropDownGlyph(dc, wxRect(outer.x + outer.width - w, outer.y, w, outer.height),
                               FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
        }
    } else if (enabled) {
        PaintTextFieldFrame(dc, outer);
    } else {
        Draw3dRect(dc, outer, frame, frame);
    }
    wxRect field = d.rcText;
    // A disabled field's background gives up one pixel at the top and one at the bottom: a height
    // of 18 at y 4 becomes 16 at y 5.
    if (!enabled) {
        field.y += 1;
        field.height -= 2;
    }
    // The fill comes before the test for empty text, so a field that has been emptied loses its
    // old text.
    FillSolidRect(dc, field, back);
    if (d.text.empty()) return;
    dc.SetFont(m_FontNormal);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(enabled ? *wxBLACK : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    wxRect text = d.rcText;
    text.Offset(2, 2);
    unsigned flags = d.dtFlags;
    if (GetKitResources().rightToLeft) flags |= DT_RTLREADING | DT_RIGHT;
    DrawKitText(dc, d.text, text, flags);
}
