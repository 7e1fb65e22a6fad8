/*
 * Turns a decoded picture into wxWidgets images and bitmaps. PictureToImage does the work: it
 * draws into a byte buffer filled with the background colour, then swaps the channels for wxImage.
 * The other two picture functions wrap it, one at the picture's own size and one scaled to a
 * rectangle.
 */
#include "ui/picture_bitmap.h"

#include <wx/dc.h>

#include <cstdint>
#include <vector>

#include "platform_imaging/cx_image.h"

namespace vt_ui {

wxImage PictureToImage(const CxImage& picture, int w, int h, bool smooth, const wxColour& under) {
    if (!picture.IsValid() || w <= 0 || h <= 0) return wxImage();
    // Rows are packed without padding, as in wxImage, so one index can address both buffers below.
    const int stride = w * 3;
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < bgr.size(); i += 3) {
        bgr[i] = under.Blue();
        bgr[i + 1] = under.Green();
        bgr[i + 2] = under.Red();
    }
    picture.DrawToBuffer(bgr.data(), w, h, stride, 0, 0, w, h, smooth);
    // The false skips clearing the image, because the loop below writes each byte.
    wxImage image(w, h, false);
    unsigned char* rgb = image.GetData();
    for (std::size_t i = 0; i < bgr.size(); i += 3) {
        rgb[i] = bgr[i + 2];
        rgb[i + 1] = bgr[i + 1];
        rgb[i + 2] = bgr[i];
    }
    return image;
}

wxBitmap MakeBitmap(const CxImage& picture, const wxColour& under) {
    const wxImage image = PictureToImage(picture, static_cast<int>(picture.GetWidth()),
                                         static_cast<int>(picture.GetHeight()), false, under);
    return image.IsOk() ? wxBitmap(image, 24) : wxBitmap();
}

void DrawPicture(wxDC& dc, const CxImage& picture, const wxRect& rect, bool smooth, const wxColour& under) {
    const wxImage image = PictureToImage(picture, rect.width, rect.height, smooth, under);
    if (image.IsOk()) dc.DrawBitmap(wxBitmap(image, 24), rect.x, rect.y, false);
}

wxColour ColourOf(unsigned colorref) {
    // Red sits in the lowest byte: 0xFF8040 gives red 64, green 128, blue 255.
    return wxColour(static_cast<unsigned char>(colorref & 0xFF), static_cast<unsigned char>((colorref >> 8) & 0xFF),
                    static_cast<unsigned char>((colorref >> 16) & 0xFF));
}

}  // namespace vt_ui
