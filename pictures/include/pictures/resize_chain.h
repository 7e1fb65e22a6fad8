#pragma once
// The resize and canvas chain: a decoded picture turned into the picture a
// conversion saves. The effects run first; then the new size is worked out
// from the resize settings (pixels or percent, aspect, switched sides,
// height priority), the picture is resampled (not when that would enlarge
// it and do-not-enlarge is on), and either cropped to the exact box (smart
// crop) or centred on a canvas; last the encoder options and the resolution
// are set. The size arithmetic is exposed on its own so that it can be
// checked without pictures, and the command-line converter runs the same
// steps with a box of its own.

#include <cstdint>
#include <string>

class CxImage;
class CConverterSettings;

struct PictureSize {
    unsigned width = 0;
    unsigned height = 0;
    bool operator==(const PictureSize&) const = default;
};

/// The resize page's five check boxes.
struct ResizeOptions {
    bool keepAspect = false;
    bool smartCrop = false;
    bool switchSides = false;
    bool doNotEnlarge = false;
    bool heightPriority = false;
};

/// The box the resize settings ask for: sides in pixels, or in percent of
/// the picture's side.
struct ResizeRequest {
    unsigned width = 0;
    unsigned height = 0;
    bool widthInPercent = false;
    bool heightInPercent = false;
};

/// The box of the settings record's resize fields.
ResizeRequest ResizeRequestFromSettings(const CConverterSettings& settings);

/// The size a picture of size `picture` is resampled to. The driving side
/// is the height with height priority, or with switched sides for a portrait
/// picture, else the width; it takes the box's side (a percentage in 32-bit
/// unsigned arithmetic). The other side, in single precision, is its own
/// percentage, or follows the driving side's new size with keep aspect, or
/// takes the box's side. Smart crop instead covers the box (percent does not
/// apply). Results are cut toward zero; a picture without a side gives 0.
PictureSize PlanResizeSize(PictureSize picture, const ResizeRequest& box, const ResizeOptions& options);

/// True when the picture is to be resampled to `target`: both sides above 0,
/// a size that differs, and with `notSmaller` a target smaller on both sides.
bool NeedsResample(PictureSize target, PictureSize picture, bool notSmaller);

struct CropRect {
    unsigned left = 0;
    unsigned top = 0;
    unsigned right = 0;   ///< exclusive
    unsigned bottom = 0;  ///< exclusive
    bool operator==(const CropRect&) const = default;
};

/// The centred part of a picture of size `picture` that a smart crop to
/// `box` keeps: half the excess off each side, so an odd excess leaves one
/// pixel more than the box. A side not larger than the box is kept whole
/// (also when do-not-enlarge kept the picture below its planned size), and
/// without a box (a side of 0) the whole picture.
CropRect SmartCropRect(PictureSize picture, PictureSize box);

struct CanvasPlacement {
    PictureSize fitted;  ///< the picture's size once fitted into the canvas
    unsigned dx = 0;     ///< canvas colour added left and right
    unsigned dy = 0;     ///< canvas colour added at the top and the bottom
};

/// Where a picture goes on a canvas: a picture without at least 2 pixels of
/// room on each side is first fitted into the canvas keeping its aspect
/// ratio (in double precision, no side below 1), then centred in whole
/// pixels. A canvas without a side places nothing.
CanvasPlacement PlaceOnCanvas(PictureSize picture, PictureSize canvas);

/// What the size steps of one picture do.
struct ResizePlan {
    PictureSize box;            ///< the box a smart crop fills
    PictureSize size;           ///< the size to resample to (a side of 0: keep the picture)
    bool smartCrop = false;     ///< crop to the box; otherwise the canvas of the settings, when in use
    bool doNotEnlarge = false;  ///< no resampling unless smaller on both sides
};

/// The plan of the resize settings for a picture of size `picture`.
ResizePlan PlanResize(PictureSize picture, const CConverterSettings& settings, const ResizeOptions& options);

/// Which step of ApplyResizePlan failed, and the size it asked for.
struct ResizeOutcome {
    enum Step { kNone, kResample, kCrop, kCanvas } failed = kNone;
    PictureSize size;
};

/// Resamples, then crops to the plan's box or centres the picture on the
/// settings' canvas (`canvasUse`, both sides at least 1, `canvasColor`),
/// each resample with the settings' `interpolation`. `from` is the size
/// the plan was made for; a picture that was decoded reduced (its size
/// differs from `from`) is always resampled to the plan's size. A canvas
/// colour that a palette picture does not hold makes it 24-bit first, so
/// the canvas gets exactly that colour. A failed step stops the chain and
/// leaves the picture valid as the earlier steps made it.
ResizeOutcome ApplyResizePlan(CxImage& image, const ResizePlan& plan, PictureSize from,
                              const CConverterSettings& settings);

/// The output options of the settings on the picture: JPEG quality, the
/// TIFF, GIF, JPEG and PNG codec options, and the resolution.
void SetEncoderOptions(CxImage& image, const CConverterSettings& settings);

/// The whole chain with `settings` as it stands: the effects, the size
/// steps (skipped in target-file-size mode, where the size is settled when
/// the JPEG is written) and the encoder options. Reports nothing; the
/// picture stays valid whatever step fails. Writes nothing, so threads may
/// share one settings record.
void RunResizeChain(CxImage* image, const CConverterSettings& settings, const ResizeOptions& options);

/// The chain after copying the page's smart-crop and do-not-enlarge boxes
/// into `settings` (`smartCrop`, `doNotEnlarge`), which other readers of the
/// record take from there.
void TransformImage(CxImage* image, CConverterSettings& settings, const ResizeOptions& options);
