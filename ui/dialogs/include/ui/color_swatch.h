#pragma once
// A colour shown as a filled square: the swatch bitmap, and the picture
// field that shows it and reports a click (as a button command with its id).

#include <wx/bitmap.h>
#include <wx/control.h>

#include "platform_ui/kit_gdi.h"

namespace vt_ui {

/// A bitmap of `width` x `height` whose every pixel is `colour`; not valid
/// (IsOk false) when it cannot be made.
wxBitmap CreateColorSwatchBitmap(int width, int height, COLORREF colour);

/// The size the option dialogs show their colours at.
inline constexpr int kSwatchSize = 100;

class CColorSwatch : public wxControl {
public:
    CColorSwatch(wxWindow* parent, int id, const wxSize& size = wxSize(kSwatchSize, kSwatchSize));

    /// Shows `bitmap` (drawn at the top left) and repaints.
    void SetBitmap(const wxBitmap& bitmap);
    const wxBitmap& GetBitmap() const { return m_bitmap; }

    /// Disabled, the swatch shows its colour greyed.
    bool Enable(bool enable = true) override;

private:
    void OnPaint(wxPaintEvent&);
    void OnLeftUp(wxMouseEvent&);
    wxSize DoGetBestSize() const override { return m_size; }

    wxBitmap m_bitmap;
    wxSize m_size;
};

}  // namespace vt_ui
