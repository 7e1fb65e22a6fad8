/*
 * Renders a picture at a requested size into a wxImage. The picture is drawn into a tightly packed
 * buffer that starts out white, then the first and third bytes of each pixel are swapped, because
 * wxImage keeps red first. A width or height of zero or less gives an invalid image.
 */
#include "ui/picture_bitmap.h"

#include <cstdint>
#include <vector>

#include "platform_imaging/cx_image.h"

namespace vt_ui {

wxImage PictureToImage(const CxImage& picture, int w, int h) {
    if (w <= 0 || h <= 0) return wxImage();
    const int stride = w * 3;
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), 255);
    picture.DrawToBuffer(bgr.data(), w, h, stride, 0, 0, w, h, true);
    wxImage image(w, h, false);
    unsigned char* rgb = image.GetData();
    for (std::size_t i = 0; i < bgr.size(); i += 3) {
        rgb[i] = bgr[i + 2];
        rgb[i + 1] = bgr[i + 1];
        rgb[i + 2] = bgr[i];
    }
    return image;
}

}  // namespace vt_ui
