#pragma once
// A picture field of a fixed size that shows one picture fitted into it, with
// the effects pipeline (the settings record's options and both watermark
// layers) applied to the shown copy at the field's scale, so every option
// change shows at once. It keeps the picture reduced to its client size:
// each redraw copies that and runs the effects on the copy.

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/image.h>

#include <string>

#include "platform_imaging/cx_image.h"

namespace vt_ui {

class CEffectsPreview : public wxControl {
public:
    CEffectsPreview(wxWindow* parent, int id, const wxSize& size);

    /// Apply the effects when drawing (the logo field turns them off).
    bool m_applyEffects = true;

    /// Loads a picture file now (the program's picture loader, thumbnail
    /// mode) and shows it; a file that does not load leaves what is shown.
    bool LoadImage(const std::wstring& path);

    /// Takes the picture over: fitted into the field's size (less a one-pixel
    /// border) and padded with white, or with the canvas colour when the
    /// canvas is on; the scale factors are client size / picture size.
    void SetImage(CxImage& picture);

    /// Lets the picture go: the field shows white.
    void ClearPicture();

    /// Draws the held picture again (with the effects when they are on);
    /// every paint of the field does too.
    void RedrawPicture();

    bool HasPicture() const { return m_image.IsValid() && m_image.GetWidth() > 0 && m_image.GetHeight() > 0; }
    const CxImage& HeldPicture() const { return m_image; }
    double ScaleX() const { return m_scaleX; }
    double ScaleY() const { return m_scaleY; }
    /// The size the field was made with (its size on the screen).
    wxSize FieldSize() const { return m_size; }
    /// What the last redraw painted, and where (client coordinates).
    const wxImage& ShownImage() const { return m_shownImage; }
    const wxRect& ShownRect() const { return m_shownRect; }

private:
    void Render();
    void OnPaint(wxPaintEvent&);
    wxSize DoGetBestSize() const override { return m_size; }

    wxSize m_size;
    CxImage m_image;
    std::int32_t m_imageWidth = 0;
    std::int32_t m_imageHeight = 0;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    wxImage m_shownImage;
    wxBitmap m_shown;
    wxRect m_shownRect;
};

}  // namespace vt_ui
