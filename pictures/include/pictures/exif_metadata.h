#pragma once
// A reader of JPEG files and of the EXIF block in their APP1 segment: JPEG
// segments by marker, the pixel size from the start-of-frame segment, the
// EXIF orientation (read and rewritten in place), the thumbnail embedded in
// the EXIF block, and every EXIF tag as text (the tags parsed by libexif).
// It works on a seekable file or on bytes in memory, never on a decoded
// picture.
//
// Every operation reports absence rather than errors: empty results, 0 or
// false. Every length and offset is checked against the data at hand. The
// byte order of a block belongs to the call that reads it, so any thread
// may use the reader.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform_imaging/cx_image.h"

/// The thirteen start-of-frame markers, as a marker set (count, then codes).
extern const std::uint8_t kStartOfFrameMarkers[14];

/// One JPEG segment: FF, marker, the 2-byte length, then its data.
struct JpegSegment {
    std::uint8_t header[4] = {};
    std::vector<std::uint8_t> data;
};

struct JpegImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// What ReadExifThumbnail and LoadJpegPictureFile fill.
struct ExifThumbnailInfo {
    CxImage bitmap;                ///< the decoded thumbnail; empty when none
    std::uint16_t width = 0;       ///< from the thumbnail's own start-of-frame segment
    std::uint16_t height = 0;
    std::uint8_t orientation = 0;  ///< of the main EXIF block; 0 when absent
    std::uint8_t pictureType = 0;  ///< 6 once a bitmap was made
};

/// One row of a report-view dump: the list's image index, label, value.
struct ExifDumpRow {
    int image = 0;
    std::string label;
    std::string value;
};

// ---- on a seekable file (position changes; length from the file) -----------

/// The first segment whose marker is in `markerSet`, before start-of-scan.
std::optional<JpegSegment> FindJpegSegment(std::FILE* file, const std::uint8_t* markerSet);
/// The data of the first segment with `marker`; false (and empty) when none.
bool ReadJpegSegment(std::FILE* file, std::uint8_t marker, std::vector<std::uint8_t>* data);
/// The same into a buffer of `size` bytes: the bytes read, 0 when the scan
/// met start-of-scan or end-of-image first, -1 when the file is no JPEG,
/// -2 on any other failure.
int ReadJpegSegmentInto(std::FILE* file, std::uint8_t marker, std::uint8_t* buffer, std::size_t size);
/// Width and height of the first start-of-frame segment; {0, 0} when none.
JpegImageSize ReadJpegImageSize(std::FILE* file);
/// "W x H pixels, C x P bits color"; empty without a start-of-frame segment.
std::string FormatJpegImageInfo(std::FILE* file);
/// Orientation of the APP1 EXIF block; 0 when absent.
int ReadExifOrientation(std::FILE* file);
/// The EXIF thumbnail, decoded, with its size and the picture's orientation.
bool ReadExifThumbnail(std::FILE* file, ExifThumbnailInfo* info);
/// The embedded thumbnail JPEG's bytes; empty when none.
std::vector<std::uint8_t> ReadExifThumbnailBytes(std::FILE* file);
/// The whole file decoded as a JPEG: picture, size and its orientation.
bool LoadJpegPictureFile(std::FILE* file, ExifThumbnailInfo* info);
/// Every EXIF tag as text, or (with `list`) as rows. Data that libexif found
/// damaged ends the text with "***wrong data***\n".
std::string DumpExif(std::FILE* file, std::vector<ExifDumpRow>* list);
/// The first comment segment (FE) as text, bytes taken as Latin-1 unless
/// they form UTF-8; empty when none.
std::string ReadJpegComment(std::FILE* file);

// ---- on memory ----------------------------------------------------------------

/// Data of the first segment with a marker of `markerSet` in JPEG bytes (a
/// pointer into them) and its length; null when none.
const std::uint8_t* FindJpegMarkerInBuffer(const std::uint8_t* data, std::size_t length,
                                           const std::uint8_t* markerSet, std::size_t* segmentLength);
/// True for an APP1 payload ("Exif" 0, then "II" or "MM") of more than 30
/// bytes; then moves `data` to the TIFF header and takes 6 off `length`.
bool CheckExifHeader(const std::uint8_t*& data, std::size_t& length);
/// The orientation entry of IFD0 (an APP1 payload, or JPEG bytes starting
/// with FF). With `newValue` not 0 it is rewritten in place as a SHORT.
/// Returns the old value, 0 when there is none.
int GetExifOrientation(std::uint8_t* data, std::size_t length, int newValue);
/// The thumbnail of an APP1 payload (a pointer into it) and its length.
const std::uint8_t* LocateExifThumbnail(const std::uint8_t* data, std::size_t length, std::size_t* thumbLength);
JpegImageSize ReadJpegImageSizeFromBuffer(const std::uint8_t* data, std::size_t length);
std::string FormatJpegImageInfoFromBuffer(const std::uint8_t* data, std::size_t length);

/// Orientation of a picture of orientation `o` after `transform` (1, 2
/// right turn, 3 half turn, 4, 5 left turn, 6 mirror, 7 flip).
int CombineOrientation(int transform, int o);

/// Process-wide: list tags that the tag table does not know (" **unknow xxxx ").
void SetDumpUnknownExifTags(bool on);
