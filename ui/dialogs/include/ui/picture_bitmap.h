#pragma once
// A picture of the imaging kit as the toolkit's image.

#include <wx/image.h>

class CxImage;

namespace vt_ui {

/// `picture` scaled to `w` x `h` (smoothed when the size differs) over
/// white: its alpha, transparent index and palette alpha blended.
wxImage PictureToImage(const CxImage& picture, int w, int h);

}  // namespace vt_ui
