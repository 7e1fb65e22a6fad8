/*
 * Shows a small picture of a fixed size, with the current effects applied when m_applyEffects is
 * set. SetImage reduces the picture to a thumbnail once and records the scales; Render then works
 * on a copy of it, applies the effects, fits the result into the frame and leaves a bitmap and its
 * place for OnPaint. Changing the picture goes through RedrawPicture, which renders and asks for a
 * repaint.
 */
#include "ui/effects_preview.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#include "pictures/converter_settings.h"
#include "pictures/effects.h"
#include "pictures/picture_loading.h"
#include "ui/picture_bitmap.h"

namespace vt_ui {

CEffectsPreview::CEffectsPreview(wxWindow* parent, int id, const wxSize& size)
    : wxControl(parent, id, wxDefaultPosition, size, wxBORDER_NONE), m_size(size) {
    // OnPaint covers the full area itself, so the system need not erase the background first,
    // which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // A field of a fixed size: the layout may place it but not resize it,
    // so the picture is fitted to that size even before the first layout.
    SetMinSize(size);
    SetMaxSize(size);
    Bind(wxEVT_PAINT, &CEffectsPreview::OnPaint, this);
}

// An exception counts as a failed load. After a failure the previous picture stays and is drawn
// again.
bool CEffectsPreview::LoadImage(const std::wstring& path) {
    CxImage picture;
    bool loaded = false;
    try {
        loaded = LoadImageFile(path, &picture) && picture.IsValid();
    } catch (...) {
        loaded = false;
    }
    if (loaded) SetImage(picture);
    else RedrawPicture();
    return loaded;
}

void CEffectsPreview::SetImage(CxImage& picture) {
    m_image.Transfer(picture);
    const wxSize client = m_size;
    // The 2 leaves one pixel on each side for the frame; the lower limit of 1 keeps a tiny field
    // from giving a zero or negative size.
    const int cw = std::max(1, client.x - 2);
    const int ch = std::max(1, client.y - 2);
    COLORREF background = 0xFFFFFF;
    if (g_settings.canvasUse != 0) background = g_settings.canvasColor;
    // Size and scales must be taken before Thumbnail shrinks m_image. For a field 202 wide and a
    // picture 4000 wide, cw is 200 and m_scaleX is 0.05.
    m_imageWidth = static_cast<std::int32_t>(m_image.GetWidth());
    m_imageHeight = static_cast<std::int32_t>(m_image.GetHeight());
    m_scaleX = m_imageWidth != 0 ? static_cast<double>(cw) / m_imageWidth : 1.0;
    m_scaleY = m_imageHeight != 0 ? static_cast<double>(ch) / m_imageHeight : 1.0;
    RGBQUAD fill{};
    // A COLORREF holds red in its lowest byte, then green, then blue, so 0x0000FF is pure red.
    fill.rgbRed = static_cast<std::uint8_t>(background & 0xFF);
    fill.rgbGreen = static_cast<std::uint8_t>((background >> 8) & 0xFF);
    fill.rgbBlue = static_cast<std::uint8_t>((background >> 16) & 0xFF);
    m_image.Thumbnail(cw, ch, fill);
    RedrawPicture();
}

void CEffectsPreview::ClearPicture() {
    m_image.Destroy();
    m_imageWidth = m_imageHeight = 0;
    m_scaleX = m_scaleY = 1.0;
    RedrawPicture();
}

void CEffectsPreview::RedrawPicture() {
    Render();
    Refresh(false);
}

void CEffectsPreview::Render() {
    m_shownImage = wxImage();
    m_shown = wxBitmap();
    m_shownRect = wxRect();
    if (HasPicture()) {
        const wxSize client = m_size;
        const int left = 1, top = 1;
        const int cw = std::max(1, client.x - 2);
        const int ch = std::max(1, client.y - 2);
        // The effects work on a copy because Render runs at each paint; on m_image itself they
        // would pile up.
        CxImage copy(m_image);
        if (m_applyEffects) ApplyEffects(&copy, m_scaleX, m_scaleY);
        const int w = static_cast<int>(copy.GetWidth());
        const int h = static_cast<int>(copy.GetHeight());
        if (w > 0 && h > 0) {
            wxRect place;
            // A picture smaller than the frame in both directions is centred without being
            // enlarged.
            if (w < cw && h < ch) {
                place = wxRect(left + (cw - w) / 2, top + (ch - h) / 2, w, h);
            } else {
                const float rW = static_cast<float>(cw) / static_cast<float>(w);
                const float rH = static_cast<float>(ch) / static_cast<float>(h);
                // The smaller ratio decides, so the picture fits both ways. For 400 x 200 in a 200
                // x 150 area, rW is 0.5 and rH 0.75: the width becomes 200, the height 200 * 200 /
                // 400 = 100, and the top 1 + 25 = 26.
                if (rH >= rW) {
                    const int drawnH = static_cast<int>(static_cast<unsigned>(h) * static_cast<unsigned>(cw) /
                                                        static_cast<unsigned>(w));
                    place = wxRect(left, top + (ch - drawnH) / 2, cw, drawnH);
                } else {
                    const int drawnW = static_cast<int>(static_cast<unsigned>(w) * static_cast<unsigned>(ch) /
                                                        static_cast<unsigned>(h));
                    place = wxRect(left + (cw - drawnW) / 2, top, drawnW, ch);
                }
            }
            // The integer division can bring a very flat or narrow picture down to zero; then just
            // the empty frame is drawn.
            if (place.width > 0 && place.height > 0) {
                m_shownImage = PictureToImage(copy, place.width, place.height);
                m_shown = wxBitmap(m_shownImage);
                m_shownRect = place;
            }
        }
    }
}

void CEffectsPreview::OnPaint(wxPaintEvent&) {
    // Every paint draws the settings as they are now (another page of a
    // dialog may have changed them while this field was hidden).
    Render();
    wxPaintDC dc(this);
    const wxSize client = m_size;
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 0, client.x, client.y);
    if (m_shown.IsOk()) dc.DrawBitmap(m_shown, m_shownRect.x, m_shownRect.y);
}

}  // namespace vt_ui
