#pragma once
// The EXIF tag table of the metadata dump: label, unit, formatter and value
// texts of each tag the dump shows.

#include <cstdint>

namespace pictures::detail {

/// A value text; a list ends with the value kValueListEnd, whose text (or
/// null) stands for values not in the list.
struct ExifValueText {
    std::int32_t value;
    const char* text;
};
inline constexpr std::int32_t kValueListEnd = static_cast<std::int32_t>(0x80000000u);

/// Formatters of the dump: plain, aperture, exposure time, shutter speed,
/// maker note, focal length.
enum ExifFormatter : int { kPlain = 0, kAperture = 16, kExposure = 32, kShutter = 48, kMakerNote = 64, kFocal = 80 };

struct ExifTagInfo {
    std::uint16_t tag;
    int formatter;
    int unit;                     ///< index into kExifUnits
    const ExifValueText* values;  ///< null when the value is printed as it is
    const char* label;            ///< null for an offset slot
    int slot;                     ///< ExifOffsets slot 1..5 when label is null
};

extern const char* const kExifUnits[10];

/// The entry of a tag, or null.
const ExifTagInfo* FindExifTag(std::uint16_t tag);

}  // namespace pictures::detail
