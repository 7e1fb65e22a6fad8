/*
 * Brings a picture to the size its settings ask for and readies it for encoding. RunResizeChain
 * applies the effects first, lets PlanResize do the arithmetic without touching the picture, and
 * hands the plan to ApplyResizePlan, which resamples and then either crops or adds a canvas. The
 * encoder options go onto the picture last. Computed sizes are cut rather than rounded, and a plan
 * with a side of 0 causes no resample.
 */
#include "pictures/resize_chain.h"

#include <algorithm>

#include "pictures/converter_settings.h"
#include "pictures/effects.h"
#include "platform_imaging/cx_image.h"

namespace {

float F(unsigned v) { return static_cast<float>(v); }

/// A size in single precision cut toward zero; beyond 32 bits it stays at
/// the largest side, which no resample accepts.
unsigned Cut(float v) {
    // Written as a negation so that NaN, which fails every comparison, gives 0 as well.
    if (!(v > 0.0f)) return 0;
    // 4294967040 is the largest float below 2^32; casting anything larger to unsigned would be
    // undefined. The returned value turns into -1 in Resample's signed cast, and Resample2 fails
    // on that.
    if (v >= 4294967040.0f) return 0xFFFFFFFFu;
    return static_cast<unsigned>(v);
}

PictureSize SizeOf(const CxImage& image) { return {image.GetWidth(), image.GetHeight()}; }

// Red sits in the lowest byte of the packed colour: 0x00112233 gives blue 0x11, green 0x22, red
// 0x33.
RGBQUAD ToQuad(ColorRef colorref) {
    return RGBQUAD{static_cast<std::uint8_t>(colorref >> 16), static_cast<std::uint8_t>(colorref >> 8),
                   static_cast<std::uint8_t>(colorref), 0};
}

/// True when an indexed picture's palette holds `colour` as an opaque entry,
/// so that a canvas filled by palette index gets exactly that colour.
bool PaletteHolds(const CxImage& image, RGBQUAD colour) {
    // The nearest entry may still be a different colour, hence the exact comparison below.
    const std::uint8_t index = image.GetNearestIndex(colour);
    const RGBQUAD entry = image.GetPaletteColor(index);
    if (entry.rgbRed != colour.rgbRed || entry.rgbGreen != colour.rgbGreen || entry.rgbBlue != colour.rgbBlue)
        return false;
    // Margins filled with the transparent index would vanish instead of showing the colour.
    if (image.GetTransIndex() == index) return false;
    return !image.PaletteAlphaEnabled() || entry.rgbReserved == 255;
}

bool Resample(CxImage& image, PictureSize size, int interpolation) {
    return image.Resample2(static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height),
                           static_cast<InterpolationMethod>(interpolation), OVERFLOW_REPEAT, nullptr, true);
}

}  // namespace

ResizeRequest ResizeRequestFromSettings(const CConverterSettings& s) {
    return {static_cast<unsigned>(s.resizeWidth), static_cast<unsigned>(s.resizeHeight), s.widthInPercent != 0,
            s.heightInPercent != 0};
}

// Smart crop example: a 400x300 picture and a 100x100 box compare 0.33 with 0.25, so the height
// leads and the result is 133x100, which SmartCropRect then trims. An empty picture gives 0x0,
// which also keeps the divisions below away from zero.
PictureSize PlanResizeSize(PictureSize picture, const ResizeRequest& box, const ResizeOptions& options) {
    const unsigned W = picture.width;
    const unsigned H = picture.height;
    if (W == 0 || H == 0) return {};
    const float fW = F(box.width);
    const float fH = F(box.height);
    // Smart crop covers the box: the side that needs the larger scale leads.
    if (options.smartCrop) {
        if (fH / F(H) > fW / F(W)) return {Cut(F(W) * fH / F(H)), Cut(fH)};
        return {Cut(fW), Cut(F(H) * fW / F(W))};
    }
    // The percentages of the driving side are 32-bit unsigned arithmetic;
    // with keep aspect the other side follows the driving side's new size
    // (in pixels that is the box's side; in percent its share of the picture).
    PictureSize n;
    if (options.heightPriority || (options.switchSides && H > W)) {
        n.height = box.heightInPercent ? static_cast<std::uint32_t>(H * box.height) / 100u : box.height;
        // A percentage on the following side wins over keepAspect, which counts only when that
        // side is given in pixels.
        n.width = box.widthInPercent ? Cut(F(W) * fW / 100.0f)
                  : options.keepAspect ? Cut(F(W) * F(n.height) / F(H))
                                       : Cut(fW);
    } else {
        // For 800x600 with a width of 400 pixels and keepAspect, the height becomes 600 * 400 /
        // 800 = 300.
        n.width = box.widthInPercent ? static_cast<std::uint32_t>(W * box.width) / 100u : box.width;
        n.height = box.heightInPercent ? Cut(F(H) * fH / 100.0f)
                   : options.keepAspect ? Cut(F(H) * F(n.width) / F(W))
                                        : Cut(fH);
    }
    return n;
}

// With notSmaller set, one side that reaches the picture's own is enough to refuse: 800x600 to
// 400x600 is not resampled.
bool NeedsResample(PictureSize target, PictureSize picture, bool notSmaller) {
    if (target.width == 0 || target.height == 0) return false;
    if (notSmaller && (target.width >= picture.width || target.height >= picture.height)) return false;
    return target != picture;
}

CropRect SmartCropRect(PictureSize picture, PictureSize box) {
    if (box.width == 0 || box.height == 0) return {0, 0, picture.width, picture.height};
    const auto margin = [](unsigned side, unsigned boxSide) {
        // The same cut margin comes off both ends, so an odd excess keeps one pixel more than the
        // box: 133 against 100 gives 16 and keeps columns 16 to 117. A side within the box loses
        // nothing.
        return side > boxSide ? static_cast<unsigned>((F(side) - F(boxSide)) * 0.5f) : 0u;
    };
    const unsigned left = margin(picture.width, box.width);
    const unsigned top = margin(picture.height, box.height);
    return {left, top, picture.width - left, picture.height - top};
}

// Keeps the picture's size when both directions have at least two pixels of room, one for each
// margin; otherwise the picture is scaled to touch the canvas, which can also enlarge it slightly.
// Example: 800x600 on 400x400 becomes 400x300 with dx 0 and dy 50.
CanvasPlacement PlaceOnCanvas(PictureSize picture, PictureSize canvas) {
    CanvasPlacement p{picture};
    if (canvas.width == 0 || canvas.height == 0) return p;
    // Signed 64-bit, so a picture larger than the canvas gives a negative room instead of wrapping
    // round.
    const long long roomX = static_cast<long long>(canvas.width) - picture.width;
    const long long roomY = static_cast<long long>(canvas.height) - picture.height;
    if ((roomX < 2 || roomY < 2) && picture.width != 0 && picture.height != 0) {
        const double pw = picture.width;
        const double ph = picture.height;
        if (ph / canvas.height > pw / canvas.width) {
            p.fitted = {static_cast<unsigned>(canvas.height * pw / ph), canvas.height};
        } else {
            p.fitted = {canvas.width, static_cast<unsigned>(canvas.width * ph / pw)};
        }
        // A very flat picture must not fit to a side of 0.
        p.fitted.width = std::max(p.fitted.width, 1u);
        p.fitted.height = std::max(p.fitted.height, 1u);
    }
    // An odd remainder is dropped: a canvas of 101 around 50 gets margins of 25, and the result is
    // 100 wide.
    p.dx = canvas.width > p.fitted.width ? (canvas.width - p.fitted.width) / 2 : 0;
    p.dy = canvas.height > p.fitted.height ? (canvas.height - p.fitted.height) / 2 : 0;
    return p;
}

ResizePlan PlanResize(PictureSize picture, const CConverterSettings& settings, const ResizeOptions& options) {
    ResizePlan plan;
    plan.box = {static_cast<unsigned>(settings.resizeWidth), static_cast<unsigned>(settings.resizeHeight)};
    plan.size = PlanResizeSize(picture, ResizeRequestFromSettings(settings), options);
    plan.smartCrop = options.smartCrop;
    plan.doNotEnlarge = options.doNotEnlarge;
    return plan;
}

// `from` is the size the plan was made for, which may differ from the image's present size. The
// outcome names the step that failed and the size it aimed at; earlier steps stay applied to the
// image.
ResizeOutcome ApplyResizePlan(CxImage& image, const ResizePlan& plan, PictureSize from,
                              const CConverterSettings& settings) {
    const bool planned = plan.size.width != 0 && plan.size.height != 0;
    // An image that no longer has the size `from` must still reach the planned size, even when the
    // plan equals `from` and NeedsResample alone would say no.
    const bool reduced = SizeOf(image) != from;
    if ((NeedsResample(plan.size, from, plan.doNotEnlarge) || (reduced && planned)) &&
        !Resample(image, plan.size, settings.interpolation))
        return {ResizeOutcome::kResample, plan.size};

    if (plan.smartCrop) {
        // Read again after the resample, and also right when that was skipped: the margins come
        // from the real size.
        const PictureSize now = SizeOf(image);
        const CropRect r = SmartCropRect(now, plan.box);
        if (r != CropRect{0, 0, now.width, now.height} &&
            !image.Crop(static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
                        static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom)))
            return {ResizeOutcome::kCrop, plan.box};
        // Smart crop ends here, so the canvas settings have no effect with it.
        return {};
    }
    // A canvas without a side (the stored values are taken as they are)
    // would divide by zero: it counts as no canvas.
    if (!settings.canvasUse || settings.canvasWidth < 1 || settings.canvasHeight < 1) return {};
    const PictureSize canvas{static_cast<unsigned>(settings.canvasWidth), static_cast<unsigned>(settings.canvasHeight)};
    const CanvasPlacement place = PlaceOnCanvas(SizeOf(image), canvas);
    // Passes false because the fitted size applies even where it enlarges; doNotEnlarge governs
    // the planned size only.
    if (NeedsResample(place.fitted, SizeOf(image), false) && !Resample(image, place.fitted, settings.interpolation))
        return {ResizeOutcome::kResample, place.fitted};
    if (place.dx == 0 && place.dy == 0) return {};
    const RGBQUAD colour = ToQuad(settings.canvasColor);
    // A palette picture fills its canvas with the nearest entry, which can
    // be another colour or the transparent one: it turns 24-bit first
    // unless its palette holds the canvas colour.
    if (image.IsIndexed() && !PaletteHolds(image, colour)) image.IncreaseBpp(24);
    const auto dx = static_cast<std::int32_t>(place.dx);
    const auto dy = static_cast<std::int32_t>(place.dy);
    if (!image.Expand(dx, dy, dx, dy, colour)) return {ResizeOutcome::kCanvas, canvas};
    return {};
}

// Only stores values for a later encode; the pixels stay as they are. A resolution of 0 or less
// becomes 96 in the setters.
void SetEncoderOptions(CxImage& image, const CConverterSettings& settings) {
    image.SetJpegQuality(settings.jpegQuality);
    image.SetCodecOption(settings.tifCompression, CX_FORMAT_TIF);
    image.SetCodecOption(settings.gifCompression, CX_FORMAT_GIF);
    image.SetCodecOption(settings.jpegOptions, CX_FORMAT_JPG);
    image.SetCodecOption(settings.pngInterlace, CX_FORMAT_PNG);
    image.SetXDPI(settings.xDpi);
    image.SetYDPI(settings.yDpi);
}

void RunResizeChain(CxImage* image, const CConverterSettings& settings, const ResizeOptions& options) {
    if (!image || !image->IsValid()) return;
    ApplyEffects(image, 1.0, 1.0, settings);
    // In target size mode the sides are left alone here, yet the encoder options below are still
    // set. Validity is tested again because the effects have run since the first test.
    if (!settings.targetSizeMode && image->IsValid()) {
        // Measured after the effects, so the plan fits whatever size they leave.
        const PictureSize now = SizeOf(*image);
        ApplyResizePlan(*image, PlanResize(now, settings, options), now, settings);
    }
    SetEncoderOptions(*image, settings);
}

// Writes both flags back into the caller's settings, even when the image is null or invalid. The
// chain itself reads them from `options`.
void TransformImage(CxImage* image, CConverterSettings& settings, const ResizeOptions& options) {
    settings.smartCrop = options.smartCrop ? 1 : 0;
    settings.doNotEnlarge = options.doNotEnlarge ? 1 : 0;
    RunResizeChain(image, settings, options);
}
