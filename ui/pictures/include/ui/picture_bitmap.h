#pragma once
// The imaging kit's pictures on the toolkit: a picture scaled and
// composited (alpha, transparent index, palette alpha) over a background
// colour, as a toolkit image or bitmap, or drawn into a device context.

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

class CxImage;
class wxDC;

namespace vt_ui {

/// The picture scaled to w x h over `under`; smoothing filters when the
/// size differs. An invalid image when the picture is empty or a side is
/// not positive.
wxImage PictureToImage(const CxImage& picture, int w, int h, bool smooth = true,
                       const wxColour& under = wxColour(255, 255, 255));

/// A bitmap of the picture at its own size, over `under`.
wxBitmap MakeBitmap(const CxImage& picture, const wxColour& under = wxColour(255, 255, 255));

/// Draws the picture scaled into `rect`, composited over `under` (what
/// the caller painted there). Nothing for an empty picture or rectangle.
void DrawPicture(wxDC& dc, const CxImage& picture, const wxRect& rect, bool smooth,
                 const wxColour& under = wxColour(255, 255, 255));

/// The kit's colour 0x00BBGGRR as the toolkit's colour.
wxColour ColourOf(unsigned colorref);

}  // namespace vt_ui
