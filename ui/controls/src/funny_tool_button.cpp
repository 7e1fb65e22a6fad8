/*
 * Paints a toolbar button whose face and icon come from the theme's push-button painter, while the
 * caption is measured, coloured and drawn here. The layout step stores the caption's size and the
 * size of its box, and painting reads those fields to place the text, so a layout has to run
 * before the first paint. Painting first settles the icon and its tint, then the face, and draws
 * the caption last, on top of the face. The caption's colour follows from the button's state and
 * the theme's accent.
 */
#include "ui/funny_tool_button.h"

#include <wx/dc.h>
#include <wx/image.h>

#include "ui/quillmarsh_themes.h"

using namespace platform_ui;

namespace {

constexpr COLORREF kDisabledCaption = 0xE28E53;
constexpr COLORREF kLightCaption = 0xDCDCDC;

// The hover tint of an icon: grey-scale in the bar's colour at saturation
// 0.3, then the hue moved by 50 degrees.
wxImage HoverTinted(const wxBitmap& icon, COLORREF barColour) {
    // The conversion yields a separate image, so the tinting below leaves the caller's bitmap as
    // it was.
    wxImage image = icon.ConvertToImage();
    Hls hls = RgbToHls(barColour);
    hls.s = 0.3;
    IconMakeMonochromeTinted(image, HlsToRgb(hls));
    IconAdjustHls(image, 50, -2, -2);
    return image;
}

}  // namespace

CFunnyToolButton::CFunnyToolButton(CExtToolControlBar* bar, int cmdId, const std::wstring& caption,
                                   double iconLightness)
    : CExtBarButton(bar, cmdId, 0), m_caption(caption), m_iconLightness(iconLightness) {}

// The measured height of these two lines is the least height of the caption box, so buttons with
// one-line and two-line captions come out equally high.
const std::wstring& CFunnyToolButton::CaptionSample() {
    static const std::wstring sample = L"AapqWZz\nAapqWZz";
    return sample;
}

// An invalid bitmap is ignored and the icon used so far stays.
void CFunnyToolButton::SetOwnIcon(const wxBitmap& icon) {
    if (icon.IsOk()) m_ownIcon = icon;
}

const wxBitmap* CFunnyToolButton::GetIconPtr() const {
    return m_ownIcon.IsOk() ? &m_ownIcon : CExtBarButton::GetIconPtr();
}

wxSize CFunnyToolButton::CalculateLayout(wxDC& dc, const wxSize& sizePreCalc, bool horizontal) {
    const wxSize base = CExtBarButton::CalculateLayout(dc, sizePreCalc, horizontal);
    if (m_caption.empty()) return base;
    const wxFont previous = dc.GetFont();
    dc.SetFont(g_PaintManager->m_FontNormal);
    wxRect caption, sample;
    DrawKitText(dc, m_caption, caption, DT_CALCRECT);
    DrawKitText(dc, CaptionSample(), sample, DT_CALCRECT);
    // The caller goes on using this DC, so its font is put back after measuring.
    dc.SetFont(previous);
    m_captionWidth = caption.width + 6;
    m_captionHeight = caption.height;
    m_captionBoxHeight = std::max(m_captionHeight, sample.height);
    m_captionBoxWidth = std::max(m_captionWidth, sample.height);
    // With a base height of 22, a one-line caption 13 high and a sample 26 high, the height is 22
    // + 4 + 26 = 52, or 22 + 4 + 13 = 39 when m_singleLineCaption is set.
    const wxSize size(std::max(base.x, m_captionBoxWidth),
                      base.y + 4 + (m_singleLineCaption ? m_captionHeight : m_captionBoxHeight));
    SetActiveSize(size);
    return size;
}

// Later steps override earlier ones: plain state colour, accent rule, white face, then the
// button's own colour. The accent's average decides whether it is dark: (60, 90, 120) gives 90,
// below 128, so an enabled caption at rest becomes light.
COLORREF CFunnyToolButton::CaptionColor(const CaptionState& s, COLORREF accent, COLORREF buttonText,
                                        COLORREF buttonShadow) const {
    COLORREF c = s.enabled ? buttonText : buttonShadow;
    const bool lit = s.hovered || s.pressed;
    if (accent == quillmarsh_palette::kBlue) {
        c = s.enabled ? (lit ? quillmarsh_palette::kBlue : quillmarsh_palette::kWhite) : kDisabledCaption;
    } else if ((RedOf(accent) + GreenOf(accent) + BlueOf(accent)) / 3 < 128) {
        c = s.enabled ? (lit ? buttonText : kLightCaption) : buttonShadow;
    }
    // A white face would swallow a white or light caption, whatever the accent.
    if (s.whiteFace) c = quillmarsh_palette::kBlue;
    // The button's own colour wins even over the white face, but a disabled button keeps its
    // disabled colour.
    if (s.enabled && m_captionColor != kNoColor) c = m_captionColor;
    return c;
}

void CFunnyToolButton::Paint(wxDC& dc) {
    const wxRect rect = Rect();
    if (!IsVisible() || IsHiddenByLayout() || !RectVisible(dc, rect)) return;
    CExtPaintManager* pm = g_PaintManager.operator->();
    const CExtToolControlBar* bar = GetBar();
    const bool pressed = IsPressed();
    const bool enabled = IsEnabled();
    const bool hovered = IsHovered() && (bar == nullptr || !bar->IsPopupTracking());

    const wxBitmap* base = GetIconPtr();
    wxBitmap large;
    if (base != nullptr && bar != nullptr && bar->IsLargeIcons()) {
        // The enlarged copy lives in a variable outside this block because `base` points to it
        // until the face has been painted.
        large = wxBitmap(base->ConvertToImage().Scale(base->GetWidth() * 2, base->GetHeight() * 2));
        base = &large;
    }
    const wxBitmap* icon = base;

    // Icon tint. The hover tint lives in a scratch copy of its own, so that
    // `m_tintedIcon` always holds the resting state's lightness tint.
    const COLORREF accent = pm->GetColor(kit_color::kAccent);
    const COLORREF barColour = pm->GetColor(kit_color::kToolbarLeft);
    wxBitmap hoverIcon;
    if (accent == quillmarsh_palette::kBlue && (hovered || pressed) && enabled && icon != nullptr) {
        hoverIcon = wxBitmap(HoverTinted(*icon, barColour));
        icon = &hoverIcon;
    }
    // A lightness below -1 switches the resting tint off. The tint starts from `base`, not from
    // `icon`, which may already carry the hover tint; it is built once and then reused.
    if (m_iconLightness >= -1 && base != nullptr) {
        if (!m_tintedIcon.IsOk()) {
            wxImage image = HoverTinted(*base, barColour);
            IconAdjustHls(image, 0, m_iconLightness, 0);
            IconAdjustAlpha(image, -0.5);
            m_tintedIcon = wxBitmap(image);
        }
        if (!hovered && !pressed) icon = &m_tintedIcon;
    }

    PAINTPUSHBUTTONDATA d = MakePaintData();
    if (m_noHighlight) d.hovered = d.pushed = false;  // the resting face in every state
    // The painter must not draw a text of its own, since the caption is drawn separately below.
    d.text.clear();
    d.icon = icon;
    d.textAlign = m_flatLayout ? 9 : 17;
    d.iconAlign = 5;
    const bool whiteFace = (hovered || pressed) && enabled && !m_noHighlight;
    if (whiteFace) d.clrForceFace = quillmarsh_palette::kWhite;
    pm->PaintPushButton(dc, d);

    wxRect caption = Deflated(rect, 3);
    // The box sits at the bottom and the caption is centred in it by hand. For a caption rectangle
    // at y 3 with height 54, a box of 26 and text of 13, y becomes 31 and then 37.
    if (!m_flatLayout && !m_singleLineCaption) {
        caption.y = caption.y + caption.height - m_captionBoxHeight;
        caption.height = m_captionBoxHeight;
        caption.y += (m_captionBoxHeight - m_captionHeight) / 2;
    }
    caption.x += (m_captionBoxWidth - m_captionWidth) / 2;
    if (pressed) caption.Offset(pm->GetPushedOffset());

    const COLORREF colour = CaptionColor({enabled, hovered, pressed, whiteFace}, accent, pm->GetColor(COLOR_BTNTEXT),
                                         pm->GetColor(COLOR_BTNSHADOW));
    caption.y += m_captionOffsetY;
    wxFont font = pm->m_FontNormal;
    // Underlined() returns a new font, so the theme's shared font stays without underline.
    if ((enabled && hovered) || pressed) font = font.Underlined();
    dc.SetFont(font);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(ToWxColour(colour));
    DrawKitText(dc, m_caption, caption, DT_CENTER | DT_VCENTER);
}
