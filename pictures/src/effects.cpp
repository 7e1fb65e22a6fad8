/*
 * Applies the picture effects in place: orientation, grayscale, contrast stretch, then the text
 * and image watermarks. ApplyEffects fixes that order, so the marks are placed on the turned
 * picture and keep their own colours on a grayscale one. The two scale factors say how far the
 * picture was reduced, and fonts, offsets and the logo shrink with them. A layer that has no text
 * or no loadable logo is skipped silently, leaving the picture as the earlier steps made it.
 */
#include "pictures/effects.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

#include "pictures/converter_settings.h"
#include "pictures/format_ids.h"
#include "platform_imaging/cx_image.h"

namespace {

// Horizontal and vertical placement of a watermark position 0..6.
enum class Column { Left, Centre, Right };
enum class Row { Top, Middle, Bottom };

// Positions 0, 1 and 2 are the top row from left to right, 3 is the middle, and 4, 5 and 6 are the
// bottom row. Any other number is centred horizontally.
Column ColumnOf(int position) {
    if (position == 0 || position == 4) return Column::Left;
    if (position == 2 || position == 6) return Column::Right;
    return Column::Centre;
}

Row RowOf(int position) {
    if (position < 3) return Row::Top;
    if (position == 3) return Row::Middle;
    return Row::Bottom;
}

std::wstring LayerText(const wchar_t* text, std::size_t capacity) {
    // The settings arrays may be full to the last element with no terminator, so the search for
    // the end stops at the capacity.
    return std::wstring(text, wcsnlen(text, capacity));
}

CxLogFont ToLogFont(const FontSpec& f) {
    CxLogFont font;
    font.lfHeight = f.lfHeight;
    font.lfWidth = f.lfWidth;
    font.lfEscapement = f.lfEscapement;
    font.lfOrientation = f.lfOrientation;
    font.lfWeight = f.lfWeight;
    font.lfItalic = f.lfItalic;
    font.lfUnderline = f.lfUnderline;
    font.lfStrikeOut = f.lfStrikeOut;
    font.lfCharSet = f.lfCharSet;
    font.lfOutPrecision = f.lfOutPrecision;
    font.lfClipPrecision = f.lfClipPrecision;
    font.lfQuality = f.lfQuality;
    font.lfPitchAndFamily = f.lfPitchAndFamily;
    font.lfFaceName = LayerText(f.lfFaceName, std::size(f.lfFaceName));
    return font;
}

// The EXIF setting excludes all the manual ones: with it on, rotation, flip, mirror and the free
// angle are not looked at. The manual steps run in a fixed order, so flip and mirror act on the
// picture as already turned.
void ApplyOrientation(CxImage& image, const CConverterSettings& s) {
    if (s.autoRotateExif) {
        ApplyExifOrientation(image, image.nExifOrientation);
        return;
    }
    const int v = s.rotation;
    if (v > 0) {
        // Quarter turns rounded up, with the surplus turned back: 90 gives (89 / 90) + 1 = 1 right
        // turn, 180 gives 2. For 100 there are 2 right turns and, since 180 exceeds 100, 1 left
        // turn.
        const int right = (v - 1) / 90 + 1;
        for (int i = 0; i < right; ++i) image.RotateRight();
        if (90 * right > v) {
            const int left = ((90 * right - v) - 1) / 90 + 1;
            for (int i = 0; i < left; ++i) image.RotateLeft();
        }
    } else if (v < 0) {
        const int left = (-v - 1) / 90 + 1;
        for (int i = 0; i < left; ++i) image.RotateLeft();
    }
    if (s.flip) image.Flip(false, true);
    if (s.mirror) image.Mirror(false, true);
    if (s.freeAngle != 0) {
        RGBQUAD fill{};
        // Stays null for fill modes other than 0 and 1, which leaves the choice of background to
        // Rotate2.
        RGBQUAD* fillColour = nullptr;
        if (s.freeFillMode == 0) {
            // Read after the turns and mirroring above, so this is the corner of the picture as it
            // now stands.
            fill = image.GetPixelColor(0, 0, true);
            fillColour = &fill;
        } else if (s.freeFillMode == 1) {
            fill = RGBQUAD{0, 0, 0, 0};
            fillColour = &fill;
        }
        image.Rotate2(static_cast<float>(s.freeAngle), nullptr, static_cast<InterpolationMethod>(s.freeInterpolation),
                      static_cast<OverflowMethod>(s.freeOverflow), fillColour, true, s.freeKeepSize != 0);
    }
}

void DrawTextLayer(CxImage& image, const WatermarkLayer& layer, double scaleX, double scaleY) {
    const std::wstring text = LayerText(layer.text, std::size(layer.text));
    if (text.empty()) return;
    // On a reduced picture the font is reduced too, so the block is measured
    // in that font and the offsets are reduced alike: the text keeps its
    // place and size relative to the picture.
    const bool reduced = scaleY < 1.0;
    WatermarkLayer scaled;
    const WatermarkLayer* measured = &layer;
    if (reduced) {
        scaled = layer;
        // The cast cuts toward zero: a height of -19 at scale 0.5 becomes -9. The sign, and with
        // it the meaning of the height, is kept.
        scaled.font.lfHeight = static_cast<std::int32_t>(layer.font.lfHeight * scaleY);
        measured = &scaled;
    }
    const WatermarkTextSize block = MeasureWatermarkText(measured);
    const auto W = static_cast<std::int32_t>(image.GetWidth());
    const auto H = static_cast<std::int32_t>(image.GetHeight());

    std::int32_t x = 0;
    switch (ColumnOf(layer.position)) {
        case Column::Left: x = 0; break;
        case Column::Right: x = W - block.cx; break;
        case Column::Centre: x = W / 2 - block.cx / 2; break;
    }
    std::int32_t y = 0;
    // Here y names the lower edge of the block. With a picture 600 high and a block of 60, top
    // gives 60, middle 300 + 30 = 330 and bottom 600.
    switch (RowOf(layer.position)) {
        case Row::Top: y = block.cy; break;
        case Row::Middle: y = H / 2 + block.cy / 2; break;
        case Row::Bottom: y = H; break;
    }
    x += reduced ? static_cast<std::int32_t>(layer.offsetX * scaleX) : layer.offsetX;
    y += reduced ? static_cast<std::int32_t>(layer.offsetY * scaleY) : layer.offsetY;

    CxTextInfo info;
    info.text = text.substr(0, 4095);
    info.font = ToLogFont(measured->font);
    info.textColor = layer.textColor;
    info.align = layer.align;
    info.smooth = 0;
    info.opaque = layer.opaque;
    info.boxColor = layer.backColor;
    // The layer stores percent, the text call takes a fraction: 70 becomes 0.7.
    info.boxOpacity = static_cast<float>(layer.opacity) / 100.0f;
    info.boxOutline = 0;
    info.boxRound = 0;
    image.DrawStringEx(nullptr, x, y, &info, true);
}

/// Gives every logo pixel the layer's level, scaled by the pixel's own
/// alpha so that the logo's transparent parts stay transparent.
void SetLogoAlpha(CxImage& logo, std::uint8_t level) {
    // Palette transparency becomes an alpha plane first, so that it takes
    // part in the scaling below.
    if (logo.IsIndexed() && (logo.GetTransIndex() >= 0 || logo.PaletteAlphaEnabled())) logo.IncreaseBpp(24);
    // Without an alpha plane there is nothing to scale, so one level for the whole logo is enough.
    if (!logo.AlphaIsValid()) {
        logo.AlphaCreate();
        logo.AlphaSet(level);
        return;
    }
    for (std::uint32_t y = 0; y < logo.GetHeight(); ++y) {
        std::uint8_t* row = logo.AlphaGetRow(y);
        if (row == nullptr) continue;
        for (std::uint32_t x = 0; x < logo.GetWidth(); ++x) {
            // Worked out in int, so the product cannot overflow: a pixel alpha of 128 at level 204
            // gives 26112 / 255 = 102.
            row[x] = static_cast<std::uint8_t>(row[x] * level / 255);
        }
    }
}

void MixImageLayer(CxImage& image, const WatermarkLayer& layer, double sx, double sy) {
    const std::wstring path = LayerText(layer.imagePath, std::size(layer.imagePath));
    if (path.empty()) return;
    const unsigned id = GetImageFormatId(std::wstring_view(path));
    // The format comes from the path alone; a name that matches no known format drops the layer
    // before any file is opened.
    if (id == 0) return;
    CxImage logo;
    if (!logo.Load(path.c_str(), id) || !logo.IsValid()) return;

    // The size before resampling, because the placement below multiplies by the scale factors
    // itself.
    const double w = logo.GetWidth();
    const double h = logo.GetHeight();
    const auto W = static_cast<std::int32_t>(image.GetWidth());
    const auto H = static_cast<std::int32_t>(image.GetHeight());

    // The offsets given to Mix are the logo's position negated, with y counted from the bottom. A
    // 100 by 50 logo at scale 1 on an 800 by 600 picture gets x = 100 - 800 = -700 at the right, y
    // = 50 - 600 = -550 at the top and 0 at the bottom.
    std::int32_t yOff = 0;
    switch (RowOf(layer.position)) {
        case Row::Top: yOff = static_cast<std::int32_t>(h * sy - H); break;
        case Row::Middle: yOff = static_cast<std::int32_t>(h * sy * 0.5 - H / 2); break;
        case Row::Bottom: yOff = 0; break;
    }
    std::int32_t xOff = 0;
    switch (ColumnOf(layer.position)) {
        case Column::Left: xOff = 0; break;
        case Column::Right: xOff = static_cast<std::int32_t>(w * sx - W); break;
        case Column::Centre: xOff = static_cast<std::int32_t>(w * sx * 0.5 - W / 2); break;
    }
    const auto xOffset = static_cast<std::int32_t>(xOff - layer.offsetX * sx);
    const auto yOffset = static_cast<std::int32_t>(yOff - layer.offsetY * sy);

    // A higher setting makes the logo fainter, unlike the text layer's box: 20 gives 255 - 51 =
    // 204, and 100 gives 0.
    SetLogoAlpha(logo, static_cast<std::uint8_t>(255 - (layer.opacity * 255) / 100));
    if (sx != 1.0 && sy != 1.0) {
        logo.Resample(static_cast<std::int32_t>(w * sx), static_cast<std::int32_t>(h * sy), 1, nullptr);
    }
    image.Mix(logo, MixAlphaBlend, xOffset, yOffset, false, true);
}

}  // namespace

bool IsGrayColor(std::uint32_t color) {
    // Red sits in the lowest byte, as in a Windows COLORREF.
    const std::uint32_t r = color & 0xFF;
    const std::uint32_t g = (color >> 8) & 0xFF;
    const std::uint32_t b = (color >> 16) & 0xFF;
    return r == g && g == b;
}

void ApplyExifOrientation(CxImage& image, int orientation) {
    switch (orientation) {
        case 2: image.Mirror(false, true); break;
        case 3: image.Rotate180(); break;
        case 4: image.Flip(false, true); break;
        // The turn must come before the mirroring: mirroring first and then turning right would
        // give the result of orientation 7.
        case 5: image.RotateRight(); image.Mirror(false, true); break;
        case 6: image.RotateRight(); break;
        case 7: image.RotateLeft(); image.Mirror(false, true); break;
        case 8: image.RotateLeft(); break;
        // Orientation 1 means upright; 0 and numbers above 8 are treated the same way.
        default: break;
    }
}

// Width is that of the line with the most characters, not the widest drawn one. Height is the line
// count plus two, times the height of one line: three lines of 20 pixels give 100. Empty text or a
// failed measurement gives a zero size.
WatermarkTextSize MeasureWatermarkText(const WatermarkLayer* layer) {
    if (layer == nullptr) return {};
    const std::wstring text = LayerText(layer->text, std::size(layer->text));
    if (text.empty()) return {};

    // Lines end at carriage returns; a line feed after one belongs to the
    // next line's characters.
    std::size_t lines = 1;
    std::wstring longest;
    std::size_t start = 0;
    for (;;) {
        // For "ab", CR, LF, "cdef" the pieces are "ab" and a line feed plus "cdef", so two lines.
        // A carriage return at the very end adds an empty line to the count.
        const std::size_t cr = text.find(L'\r', start);
        const std::wstring line = text.substr(start, cr == std::wstring::npos ? std::wstring::npos : cr - start);
        if (line.size() > longest.size()) longest = line;
        if (cr == std::wstring::npos) break;
        ++lines;
        start = cr + 1;
    }
    // The line feed counts toward the length but is not drawn.
    std::erase(longest, L'\n');

    std::int32_t cx = 0;
    std::int32_t cy = 0;
    if (!CxImage::MeasureText(ToLogFont(layer->font), longest, &cx, &cy)) return {};
    return {cx, static_cast<std::int32_t>((lines + 2) * static_cast<std::size_t>(cy))};
}

void ApplyEffects(CxImage* image, double scaleX, double scaleY, const CConverterSettings& settings) {
    if (image == nullptr || !image->IsValid()) return;
    ApplyOrientation(*image, settings);
    if (settings.grayscale) image->GrayScale();
    if (settings.normalize) image->HistogramStretch(0);
    // A palette of at most 8 bits may not hold a coloured text or box, so the picture becomes
    // 24-bit first. GIF pictures keep their palette, and gray on gray needs no change. The test
    // looks at the colours alone, even when the text is empty.
    if (!(IsGrayColor(settings.textLayer.backColor) && IsGrayColor(settings.textLayer.textColor)) &&
        image->GetBpp() <= 8 && image->GetType() != CX_FORMAT_GIF) {
        image->IncreaseBpp(24);
    }
    DrawTextLayer(*image, settings.textLayer, scaleX, scaleY);
    MixImageLayer(*image, settings.imageLayer, scaleX, scaleY);
}

void ApplyEffects(CxImage* image, double scaleX, double scaleY) { ApplyEffects(image, scaleX, scaleY, g_settings); }
