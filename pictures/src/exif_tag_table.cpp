/*
 * Holds the constant data that turns EXIF tag numbers into readable output, plus the lookup into
 * it. A tag's row names a formatter, a unit index and, where numbers stand for words, a pointer to
 * one of the value lists defined first. Rows without a label carry a slot number instead, for
 * entries that are offsets rather than printable values. A caller gets a row from FindExifTag,
 * then follows its pointer into a value list or its index into kExifUnits. Nothing here changes at
 * run time, so lookups from several threads need no lock.
 */
#include "exif_tag_table.h"

namespace pictures::detail {
namespace {

// Short name for the end mark that closes the lists below. The rows keep a bare pointer with no
// length, so a list without this last entry would be read past its end. It is the lowest 32-bit
// signed number, which no list uses as an ordinary value.
constexpr std::int32_t E = kValueListEnd;

// Matched by value, not by position: 6 is the second entry here. A compression number such as 5
// runs on to the end entry, whose null text means there are no words for it.
const ExifValueText kCompression[] = {{1, "uncompressed"}, {6, "JPEG"}, {E, nullptr}};
const ExifValueText kPhotometric[] = {{0, "white is zero"}, {1, "black is zero"}, {2, "RGB"}, {3, "palette"},
                                      {5, "CMYK"}, {6, "YCbCr"}, {8, "CIELab"}, {E, nullptr}};
// The one list whose end entry has a text: an orientation of 0 or 9 comes out as "undefined",
// where the other lists offer null for an unlisted value.
const ExifValueText kOrientation[] = {{1, "top left"},    {2, "top right"},    {3, "bottom right"},
                                      {4, "bottom left"}, {5, "left top"},     {6, "right top"},
                                      {7, "right bottom"}, {8, "left bottom"}, {E, "undefined"}};
// Shared by two rows, 0x0128 for the picture and 0xA210 for the focal plane, so a changed text
// shows up under both labels.
const ExifValueText kResolutionUnit[] = {{2, "inch L"}, {3, "centimeter L"}, {E, nullptr}};
const ExifValueText kYCbCrPositioning[] = {{1, "centered"}, {2, "co-sited"}, {E, nullptr}};
const ExifValueText kExposureProgram[] = {{0, "not defined"},       {1, "manual"},          {2, "normal program"},
                                          {3, "aperture priority"}, {4, "shutter priority"}, {5, "creative program"},
                                          {6, "action program"},    {7, "portrait mode"},   {8, "landscape mode"},
                                          {E, nullptr}};
const ExifValueText kComponents[] = {{0, ""}, {1, "Y"}, {2, "Cb"}, {3, "Cr"}, {4, "R"}, {5, "G"}, {6, "B"}, {E, nullptr}};
// The texts double with each step, as powers of two: -2 gives 1/4, 0 gives 1 and 3 gives 8. The
// last two are rounded, 15 for 16 and 30 for 32. Negative keys work because the value field is
// signed. Brightness (0x9203) and exposure bias (0x9204) both use this list.
const ExifValueText kFlStops[] = {{-2, "1/4 fl"}, {-1, "1/2 fl"}, {0, "1 fl"},  {1, "2 fl"}, {2, "4 fl"},
                                  {3, "8 fl"},    {4, "15 fl"},   {5, "30 fl"}, {E, nullptr}};
// The jump from 6 to 255 is why this cannot become a plain array indexed by the value.
const ExifValueText kMetering[] = {{0, "unknown"}, {1, "Average"}, {2, "Center weighted average"}, {3, "Spot"},
                                   {4, "Multi spot"}, {5, "Pattern"}, {6, "Partial"}, {255, "other"}, {E, nullptr}};
// Numbers 5 to 8 and 16 have no entry and end at the null text. Keep such gaps when adding a
// source, since the number stored in the picture is the key.
const ExifValueText kLightSource[] = {
    {0, "unknown"},        {1, "Daylight"},         {2, "Fluorescent"},           {3, "Tungsten"},
    {4, "Flash"},          {9, "Fine weather"},     {10, "Cloudy weather"},       {11, "Shade"},
    {12, "Daylight fluorescent"},  {13, "Day white fluorescent"}, {14, "Cool white fluorescent"},
    {15, "White fluorescent"},     {17, "Standard light A"},      {18, "Standard light B"},
    {19, "Standard light C"},      {20, "D55"}, {21, "D65"}, {22, "D75"}, {23, "D50"},
    {24, "ISO Studio Tungsten"},   {E, nullptr}};
// The keys are sums of flags, but each listed combination is matched as one whole number. For
// example 0x4D is 0x40 + 0x08 + 0x04 + 0x01: red-eye, compulsory mode, return light not detected,
// fired. A combination that is not listed, such as 0x08, is not put together from its parts and
// ends at the null text, so a new combination needs its own entry.
const ExifValueText kFlash[] = {
    {0x00, "Flash did not fire"},
    {0x01, "Flash fired"},
    {0x05, "Strobe return light not detected"},
    {0x07, "Strobe return light detected"},
    {0x09, "Flash fired, compulsory flash mode"},
    {0x0D, "Flash fired, compulsory flash mode, return light not detected"},
    {0x0F, "Flash fired, compulsory flash mode, return light detected"},
    {0x10, "Flash did not fire, compulsory flash mode"},
    {0x18, "Flash did not fire, auto mode"},
    {0x19, "Flash fired, auto mode"},
    {0x1D, "Flash fired, auto mode, return light not detected"},
    {0x1F, "Flash fired, auto mode, return light detected"},
    {0x20, "No flash function"},
    {0x41, "Flash fired, red-eye reduction mode"},
    {0x45, "Flash fired, red-eye reduction mode, return light not detected"},
    {0x47, "Flash fired, red-eye reduction mode, return light detected"},
    {0x49, "Flash fired, compulsory flash mode, red-eye reduction mode"},
    {0x4D, "Flash fired, compulsory flash mode, red-eye, return light not detected"},
    {0x4F, "Flash fired, compulsory flash mode, red-eye, return light detected"},
    {0x59, "Flash fired, auto mode, red-eye reduction mode"},
    {0x5D, "Flash fired, auto mode, red-eye, return light not detected"},
    {0x5F, "Flash fired, auto mode, red-eye, return light detected"},
    {E, nullptr}};
// The same 16-bit pattern is listed twice: 0xFFFF is 65535 when read as unsigned and -1 when read
// as signed. In the 32-bit value field these are different numbers, so both entries are needed for
// the text to be found either way.
const ExifValueText kColorSpace[] = {{1, "sRGB"}, {-1, "uncalibred"}, {0xFFFF, "uncalibred"}, {E, nullptr}};
// There is no entry for 6, so that value gets no text.
const ExifValueText kSensing[] = {{1, "not defined"},  {2, "One-chip color area sensor"},
                                  {3, "Two-chip color area sensor"}, {4, "Three-chip color area sensor"},
                                  {5, "Color sequential area sensor"}, {7, "Trilinear sensor"},
                                  {8, "Color sequential linear sensor"}, {E, nullptr}};
const ExifValueText kFileSource[] = {{3, "DSC"}, {E, nullptr}};
const ExifValueText kSceneType[] = {{1, "Directly photographed"}, {E, nullptr}};
const ExifValueText kCustomRendered[] = {{0, "Normal process"}, {1, "Custom process"}, {E, nullptr}};
const ExifValueText kExposureMode[] = {{0, "Auto exposure"}, {1, "Manual exposure"}, {2, "Auto bracket"}, {E, nullptr}};
const ExifValueText kWhiteBalance[] = {{0, "Auto white balance"}, {1, "Manual white balance"}, {E, nullptr}};
const ExifValueText kSceneCapture[] = {{0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night scene"},
                                       {E, nullptr}};
const ExifValueText kGainControl[] = {{0, "None"},          {1, "Low gain up"},     {2, "High gain up"},
                                      {3, "Low gain down"}, {4, "High gain down"}, {E, nullptr}};
// Serves sharpness (0xA40A) as well as contrast (0xA408); wording that fits only one of them would
// be wrong for the other.
const ExifValueText kContrast[] = {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}, {E, nullptr}};
const ExifValueText kSaturation[] = {{0, "Normal"}, {1, "Low saturation"}, {2, "High saturation"}, {E, nullptr}};
// Belongs to 0xA40C, whose label "Subject distance" is also that of 0x9206. That other row has no
// list and prints a number in meters, so a label does not identify a row; the tag does.
const ExifValueText kSubjectRange[] = {{0, "unknown"}, {1, "Macro"}, {2, "Close view"}, {3, "Distant view"},
                                       {E, nullptr}};

// Units: "", mm, inch, bits, pixels, seconds, bits/pixel, pixel/inch, meters, bytes.
const ExifTagInfo kTags[] = {
    {0x0006, 0, 0, nullptr, "Image Type", 0},
    {0x0007, 0, 0, nullptr, "Firmware Version", 0},
    {0x0008, 0, 0, nullptr, "Image number", 0},
    {0x0009, 0, 0, nullptr, "Owner name", 0},
    {0x000C, 0, 0, nullptr, "Camera serial number", 0},
    {0x0100, 0, 4, nullptr, "Image Width", 0},
    {0x0101, 0, 4, nullptr, "Image Height", 0},
    {0x0102, 0, 3, nullptr, "Bits per colors", 0},
    {0x0103, 0, 0, kCompression, "Compression", 0},
    {0x0106, 0, 0, kPhotometric, "Photometric interpret.", 0},
    {0x011C, 0, 0, nullptr, "Planar configuration", 0},
    {0x010E, 0, 0, nullptr, "Image description", 0},
    {0x010F, 0, 0, nullptr, "Maker", 0},
    {0x0110, 0, 0, nullptr, "Model", 0},
    {0x0111, 0, 0, nullptr, nullptr, 2},
    {0x0112, 0, 0, kOrientation, "Orientation", 0},
    {0x0115, 0, 0, nullptr, "Samples per pixel", 0},
    {0x0116, 0, 0, nullptr, "ROWS_PER_STRIP", 0},
    {0x0117, 0, 0, nullptr, "STRIP_BYTE_COUNTS", 0},
    {0x011A, 0, 0, nullptr, "X Resolution", 0},
    {0x011B, 0, 0, nullptr, "Y Resolution", 0},
    {0x0128, 0, 0, kResolutionUnit, "Resolution unit", 0},
    {0x0131, 0, 0, nullptr, "Software", 0},
    {0x0132, 0, 0, nullptr, "DateTime", 0},
    {0x013E, 0, 0, nullptr, "White point", 0},
    {0x013F, 0, 0, nullptr, "Primary Chromaticities", 0},
    {0x0201, 0, 0, nullptr, nullptr, 4},
    {0x0202, 0, 0, nullptr, nullptr, 5},
    {0x0211, 0, 0, nullptr, "YCBCR_Coefficients", 0},
    {0x0212, 0, 0, nullptr, "YCbCr sub Sampling", 0},
    {0x0213, 0, 0, kYCbCrPositioning, "YCbCr_Positioning", 0},
    {0x0214, 0, 0, nullptr, "Reference Black White", 0},
    {0x8298, 0, 0, nullptr, "Copyright", 0},
    {0x829A, kExposure, 5, nullptr, "Exposure time", 0},
    {0x829D, 0, 0, nullptr, "Fnumber", 0},
    {0x8769, 0, 0, nullptr, nullptr, 1},
    {0x8822, 0, 0, kExposureProgram, "Exposure program", 0},
    {0x8825, 0, 0, nullptr, nullptr, 3},
    {0x8827, 0, 0, nullptr, "Iso speed rating", 0},
    {0x9000, 0, 0, nullptr, "EXIF Version", 0},
    {0x9003, 0, 0, nullptr, "Org. dateTime", 0},
    {0x9004, 0, 0, nullptr, "Digit. dateTime", 0},
    {0x9101, 0, 0, kComponents, "Component config.", 0},
    {0x9102, 0, 6, nullptr, "Compressed BPP", 0},
    {0x9201, kShutter, 5, nullptr, "Shutter speed", 0},
    {0x9202, kAperture, 0, nullptr, "Aperture", 0},
    {0x9203, 0, 0, kFlStops, "Brightness", 0},
    {0x9204, 0, 0, kFlStops, "Exposure bias", 0},
    {0x9205, kAperture, 0, nullptr, "Max aperture", 0},
    {0x9206, 0, 8, nullptr, "Subject distance", 0},
    {0x9207, 0, 0, kMetering, "Metering mode", 0},
    {0x9208, 0, 0, kLightSource, "Light source", 0},
    {0x9209, 0, 0, kFlash, "Flash", 0},
    {0x920A, kFocal, 1, nullptr, "Focal length", 0},
    {0x927C, kMakerNote, 0, nullptr, "", 0},
    {0x9286, 0, 0, nullptr, "User comment", 0},
    {0xA000, 0, 0, nullptr, "FlashPix Version", 0},
    {0xA001, 0, 0, kColorSpace, "Color space", 0},
    {0xA002, 0, 0, nullptr, "EXIF image width", 0},
    {0xA003, 0, 0, nullptr, "EXIF image height", 0},
    {0xA004, 0, 0, nullptr, "Related sound file", 0},
    {0xA005, 0, 0, nullptr, nullptr, 4},
    {0xA20E, 0, 0, nullptr, "FocalPlane X Res", 0},
    {0xA20F, 0, 0, nullptr, "FocalPlane Y Res", 0},
    {0xA210, 0, 0, kResolutionUnit, "FocalPlane Res unit", 0},
    {0xA215, 0, 0, nullptr, "Exposure index", 0},
    {0xA217, 0, 0, kSensing, "Sensing methode", 0},
    {0xA300, 0, 0, kFileSource, "File source", 0},
    {0xA301, 0, 0, kSceneType, "Scene type", 0},
    {0xA401, 0, 0, kCustomRendered, "Custom rendered", 0},
    {0xA402, 0, 0, kExposureMode, "Exposure mode", 0},
    {0xA403, 0, 0, kWhiteBalance, "White balance", 0},
    {0xA404, 0, 0, nullptr, "Digital zoom ratio", 0},
    {0xA405, 0, 0, nullptr, "Focal length 35mm film", 0},
    {0xA406, 0, 0, kSceneCapture, "Scene capture type", 0},
    {0xA407, 0, 0, kGainControl, "Gain control", 0},
    {0xA408, 0, 0, kContrast, "Contrast", 0},
    {0xA409, 0, 0, kSaturation, "Saturation", 0},
    {0xA40A, 0, 0, kContrast, "Sharpness", 0},
    {0xA40B, 0, 0, nullptr, "Device setting", 0},
    {0xA40C, 0, 0, kSubjectRange, "Subject distance", 0},
};

}  // namespace

// The position is the meaning: rows store the index, so a new unit goes at the end, and the size
// here and in the header grows with it. Focal length has unit 1 and gets "mm"; exposure time has
// unit 5 and gets "seconds". The header's extern declaration gives this const array the external
// linkage that other source files need.
const char* const kExifUnits[10] = {"",        "mm",          "inch",         "bits",   "pixels",
                                    "seconds", "bits/pixel ", "pixel/inch ", "meters", "bytes"};

// Returns a pointer into the constant table, valid for the whole run and not to be freed. A tag
// without a row gives null, which the caller must test before reading a field.
const ExifTagInfo* FindExifTag(std::uint16_t tag) {
    // A plain scan from the top, because the rows are not in strict tag order: 0x011C stands
    // before 0x010E, so a binary search could miss entries. If a tag were entered twice, the first
    // row would win.
    for (const ExifTagInfo& t : kTags)
        if (t.tag == tag) return &t;
    return nullptr;
}

}  // namespace pictures::detail
