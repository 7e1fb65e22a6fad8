#pragma once
// The pictures of the update and offer dialogs, drawn at run time.

#include <wx/bitmap.h>
#include <wx/image.h>

namespace vt_ui {

/// The update picture (a circle with an upward arrow), `size` pixels square.
wxBitmap DrawUpdateIcon(int size);
/// The major-update picture (a badge with a double arrow).
wxBitmap DrawMajorUpdateIcon(int size);
/// The order button's picture (a basket).
wxBitmap DrawOrderIcon(int size);
/// The deal button's picture (a gift box).
wxBitmap DrawDealIcon(int size);
/// The boxes of the daily-deal page, 227 x 96 pixels.
wxImage DrawBoxesPicture();
/// The offer dialog's picture when an offer has none of its own.
wxBitmap DrawDefaultOfferPicture(int width, int height);

}  // namespace vt_ui
