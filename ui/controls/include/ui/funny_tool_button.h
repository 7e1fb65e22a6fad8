#pragma once
// A toolbar button of the UI kit that shows its icon with a caption of up
// to two lines underneath, sized so that buttons with one-line and two-line
// captions line up, and coloured to match the program's themes.

#include <wx/bitmap.h>

#include <string>

#include "platform_ui/kit_controls.h"

class CFunnyToolButton : public platform_ui::CExtBarButton {
public:
    /// A button of `bar` for `cmdId` (style 0); an `iconLightness` below -1
    /// switches the icon tint off.
    CFunnyToolButton(platform_ui::CExtToolControlBar* bar, int cmdId, const std::wstring& caption,
                     double iconLightness);

    /// Replaces the command's icon when `icon` is valid.
    void SetOwnIcon(const wxBitmap& icon);

    /// The base size, widened and heightened for the caption box.
    wxSize CalculateLayout(wxDC& dc, const wxSize& sizePreCalc, bool horizontal) override;
    /// `m_ownIcon` when set, else the button's icon.
    const wxBitmap* GetIconPtr() const override;
    /// Face and icon through the theme, then the caption.
    void Paint(wxDC& dc) override;

    /// The two-line sample that sets the caption box's height.
    static const std::wstring& CaptionSample();

    std::wstring m_caption;
    int m_captionBoxWidth = 0, m_captionBoxHeight = 0, m_captionWidth = 0, m_captionHeight = 0;
    wxBitmap m_tintedIcon;
    double m_iconLightness;
    bool m_noHighlight = false;
    bool m_flatLayout = false;
    int m_captionOffsetY = 0;
    COLORREF m_captionColor = platform_ui::kNoColor;
    bool m_singleLineCaption = false;
    wxBitmap m_ownIcon;

    /// The caption's colour for a button's state under a theme whose
    /// accent (kit identifier 3039) is `accent`.
    struct CaptionState {
        bool enabled = true, hovered = false, pressed = false, whiteFace = false;
    };
    COLORREF CaptionColor(const CaptionState& state, COLORREF accent, COLORREF buttonText,
                          COLORREF buttonShadow) const;
};
