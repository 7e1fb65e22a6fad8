#pragma once
// The effects pipeline: the picture options of the settings record applied
// to one picture in place (orientation, free rotation, grey, normalising,
// colour depth, the text watermark and the logo watermark).

#include <cstdint>

class CxImage;
class CConverterSettings;
struct WatermarkLayer;

/// Width and height of a watermark text block in pixels.
struct WatermarkTextSize {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

/// Applies the options of `settings` to `image`. `scaleX` and `scaleY` are
/// the ratio between the size the picture is shown at and its real size (1
/// and 1 for a conversion), so watermarks keep their proportions on a
/// reduced copy. A step that fails leaves the picture as it found it and the
/// later steps still run. Reports nothing.
void ApplyEffects(CxImage* image, double scaleX, double scaleY, const CConverterSettings& settings);

/// `ApplyEffects` with the process-wide settings record.
void ApplyEffects(CxImage* image, double scaleX, double scaleY);

/// Turns and mirrors `image` as the EXIF orientation 1..8 says; any other
/// value changes nothing.
void ApplyExifOrientation(CxImage& image, int orientation);

/// Size of a text layer's block: the extent of its longest line (lines end
/// with a carriage return) by the number of lines plus two. (0, 0) for an
/// empty text.
WatermarkTextSize MeasureWatermarkText(const WatermarkLayer* layer);

/// True when the red, green and blue bytes of a 0x00BBGGRR colour are equal.
bool IsGrayColor(std::uint32_t color);
