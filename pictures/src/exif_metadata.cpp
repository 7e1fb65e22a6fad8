/*
 * Reads size, orientation, thumbnail and comment out of JPEG files and buffers. Two scanners walk
 * the segments, one over a file and one over memory, and both look for any marker of a given set.
 * The Exif segment they find goes to the TIFF helpers, which follow directory offsets and check
 * them against the segment before use. File functions rewind first, so they can be called in any
 * order on one open file, but they leave its position moved. Pointers returned by the buffer
 * functions point into the caller's data and last only as long as it does.
 */
#include "pictures/exif_metadata.h"

#include <sys/stat.h>

#include <cstring>

#include "byte_order.h"
#include "platform/strings.h"

using pictures::detail::Be;
using pictures::detail::TiffView;

// The first element is the number of markers that follow, the form InSet expects. 0xC4, 0xC8 and
// 0xCC are absent because they lie in the same range but do not start a frame.
const std::uint8_t kStartOfFrameMarkers[14] = {13,   0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6,
                                               0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF};

namespace {

bool InSet(const std::uint8_t* set, std::uint8_t marker) {
    // A null set matches nothing, so a scan with it runs until the image data or an error.
    if (!set) return false;
    for (unsigned i = 1; i <= set[0]; ++i)
        if (set[i] == marker) return true;
    return false;
}

std::int64_t FileLength(std::FILE* file) {
    struct stat st {};
    if (!file || ::fstat(fileno(file), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// The segment scan on a file: -1 not a JPEG, 0 start-of-scan or
// end-of-image, 1 found (data read), -2 any other failure (a length that
// does not fit, a file that ends or a byte that is no marker first).
int ScanFile(std::FILE* file, const std::uint8_t* set, JpegSegment* out) {
    const std::int64_t size = FileLength(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -2;
    std::uint8_t soi[2];
    if (std::fread(soi, 1, 2, file) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return -1;
    std::uint8_t h[4];
    if (std::fread(h, 1, 4, file) != 4) return -2;
    // At the top of each round `h` holds a marker and its length, and the file stands at the first
    // payload byte.
    while (h[0] == 0xFF) {
        const std::int64_t len = static_cast<std::int64_t>(Be(h + 2, 2)) - 2;
        const std::int64_t pos = std::ftell(file);
        if (len < 0 || size - pos < len) return -2;
        // Tested before the stop markers, so a set may itself name start-of-scan.
        if (InSet(set, h[1])) {
            std::memcpy(out->header, h, 4);
            out->data.resize(static_cast<std::size_t>(len));
            if (len > 0 && std::fread(out->data.data(), 1, out->data.size(), file) != out->data.size()) return -2;
            return 1;
        }
        if (h[1] == 0xDA || h[1] == 0xD9) return 0;
        if (std::fseek(file, static_cast<long>(len), SEEK_CUR) != 0) return -2;
        if (std::fread(h, 1, 4, file) != 4) return -2;
    }
    return -2;
}

JpegImageSize SizeOfFrame(const std::uint8_t* d, std::size_t n) {
    // A frame payload holds the sample precision, two bytes of height, two of width and the
    // component count. The bytes 08 04 38 07 80 03 mean 1920 wide and 1080 high, so width is taken
    // from the later pair.
    if (!d || n < 6) return {};
    return {static_cast<std::uint32_t>(Be(d + 3, 2)), static_cast<std::uint32_t>(Be(d + 1, 2))};
}

std::string FrameInfo(const std::uint8_t* d, std::size_t n) {
    if (!d || n < 6) return {};
    char buf[96];
    // For 8-bit precision and three components the end reads "3 x 8 bits color".
    std::snprintf(buf, sizeof buf, "%d x %d pixels, %d x %d bits color", static_cast<int>(Be(d + 3, 2)),
                  static_cast<int>(Be(d + 1, 2)), d[5], d[0]);
    return buf;
}

// The IFD0 entry of the orientation tag (offset in the TIFF view), or 0.
std::uint64_t FindOrientationEntry(const TiffView& tiff) {
    // Zero can mean "not found" because an entry lies at least 2 bytes in, behind its directory's
    // count.
    const std::uint64_t ifd = tiff.U32(4);
    if (!tiff.Has(ifd, 2)) return 0;
    const std::uint64_t count = tiff.U16(ifd);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t e = ifd + 2 + i * 12;
        if (!tiff.Has(e, 12)) return 0;
        // Only an entry with exactly one value is accepted; the search continues past others with
        // the same tag.
        if (tiff.U16(e) == 0x0112 && tiff.U32(e + 4) == 1) return e;
    }
    return 0;
}

}  // namespace

const std::uint8_t* FindJpegMarkerInBuffer(const std::uint8_t* data, std::size_t length, const std::uint8_t* set,
                                           std::size_t* segmentLength) {
    if (segmentLength) *segmentLength = 0;
    if (!data || length < 4 || data[0] != 0xFF || data[1] != 0xD8) return nullptr;
    std::size_t pos = 2;
    while (length - pos >= 6 && data[pos] == 0xFF) {
        const std::size_t len = static_cast<std::size_t>(Be(data + pos + 2, 2));
        // A segment that claims more than the buffer holds ends the search, so a returned pointer
        // has its full length behind it.
        if (len < 2 || len - 2 > length - pos - 4) return nullptr;
        if (InSet(set, data[pos + 1])) {
            if (segmentLength) *segmentLength = len - 2;
            return data + pos + 4;
        }
        if (data[pos + 1] == 0xDA || data[pos + 1] == 0xD9) return nullptr;
        pos += 2 + len;
    }
    return nullptr;
}

bool CheckExifHeader(const std::uint8_t*& data, std::size_t& length) {
    if (!data || length <= 30 || std::memcmp(data, "Exif\0", 5) != 0) return false;
    if (data[6] != 'I' && data[6] != 'M') return false;
    data += 6;
    length -= 6;
    return true;
}

// Returns the stored orientation, or 0 if there is none, and replaces it in place when newValue is
// not 0. The bytes may be a whole JPEG, recognized by its leading 0xFF, or an Exif segment
// payload. Nothing is added when the tag is missing, and the return value is the old one even
// after a write.
int GetExifOrientation(std::uint8_t* data, std::size_t length, int newValue) {
    if (!data) return 0;
    if (length > 0 && data[0] == 0xFF) {
        static const std::uint8_t kApp1[2] = {1, 0xE1};
        std::size_t segment = 0;
        const std::uint8_t* app1 = FindJpegMarkerInBuffer(data, length, kApp1, &segment);
        if (!app1) return 0;
        data = const_cast<std::uint8_t*>(app1);  // points into the caller's own writable bytes
        length = segment;
    }
    // The check advances this copy and shortens `length`, while `data` stays on the header; that
    // is why the view starts at data + 6 with the length as it is now.
    const std::uint8_t* start = data;
    if (!CheckExifHeader(start, length)) return 0;
    TiffView tiff = TiffView::Loose(data + 6, length);
    const std::uint64_t e = FindOrientationEntry(tiff);
    if (e == 0) return 0;
    int value = 0;
    switch (tiff.U16(e + 2)) {
        // The field is read by its stored type: 1 and 6 are single bytes, 3 and 8 are 16 bits
        // wide, 4 and 9 are 32 bits wide. Other types count as 0.
        case 1: case 6: value = tiff.data()[e + 8]; break;
        case 3: case 8: value = static_cast<int>(tiff.U16(e + 8)); break;
        case 4: case 9: value = static_cast<int>(tiff.U32(e + 8)); break;
        default: value = 0;
    }
    if (newValue != 0) {
        tiff.Put16(e + 2, 3);
        // The entry becomes a 16-bit value. The four value bytes are cleared first so that no part
        // of a wider old value remains; in the reverse order the clearing would wipe out the new
        // value.
        tiff.Put32(e + 8, 0);
        tiff.Put16(e + 8, static_cast<std::uint32_t>(newValue));
    }
    return value & 0xFFFF;
}

const std::uint8_t* LocateExifThumbnail(const std::uint8_t* data, std::size_t length, std::size_t* thumbLength) {
    if (thumbLength) *thumbLength = 0;
    if (!CheckExifHeader(data, length)) return nullptr;
    const TiffView tiff = TiffView::Loose(const_cast<std::uint8_t*>(data), length);
    const std::uint64_t ifd0 = tiff.U32(4);
    if (!tiff.Has(ifd0, 2)) return nullptr;
    // The link to the next directory follows the last 12-byte entry: IFD0 at 8 with 10 entries
    // puts it at 8 + 2 + 120 = 130. A link of 0 means there is no IFD1 and so no thumbnail.
    const std::uint64_t next = ifd0 + 2 + std::uint64_t{tiff.U16(ifd0)} * 12;
    if (!tiff.Has(next, 4)) return nullptr;
    const std::uint64_t ifd1 = tiff.U32(next);
    if (ifd1 == 0 || !tiff.Has(ifd1, 2)) return nullptr;
    const std::uint64_t count = tiff.U16(ifd1);
    std::uint64_t offset = 0, bytes = 0;
    bool haveOffset = false, haveLength = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t e = ifd1 + 2 + i * 12;
        if (!tiff.Has(e, 12)) return nullptr;
        const std::uint32_t tag = tiff.U16(e), type = tiff.U16(e + 2);
        // Tags 0x0201 and 0x0202 give the offset and the byte length of the JPEG thumbnail.
        if (tiff.U32(e + 4) != 1 || (tag != 0x0201 && tag != 0x0202)) continue;
        std::uint64_t v;
        if (type == 3 || type == 8) v = tiff.U16(e + 8);
        else if (type == 4 || type == 9) v = tiff.U32(e + 8);
        else continue;
        if (tag == 0x0201) offset = v, haveOffset = true;
        else bytes = v, haveLength = true;
        // The two tags may come in either order, and the search ends once both are known. The
        // range must lie inside the block and not be empty.
        if (haveOffset && haveLength) {
            if (!tiff.Has(offset, bytes) || bytes == 0) return nullptr;
            if (thumbLength) *thumbLength = static_cast<std::size_t>(bytes);
            return data + offset;
        }
    }
    return nullptr;
}

JpegImageSize ReadJpegImageSizeFromBuffer(const std::uint8_t* data, std::size_t length) {
    std::size_t n = 0;
    const std::uint8_t* sof = FindJpegMarkerInBuffer(data, length, kStartOfFrameMarkers, &n);
    return SizeOfFrame(sof, n);
}

std::string FormatJpegImageInfoFromBuffer(const std::uint8_t* data, std::size_t length) {
    std::size_t n = 0;
    const std::uint8_t* sof = FindJpegMarkerInBuffer(data, length, kStartOfFrameMarkers, &n);
    return FrameInfo(sof, n);
}

std::optional<JpegSegment> FindJpegSegment(std::FILE* file, const std::uint8_t* markerSet) {
    JpegSegment s;
    // Not a JPEG, no such segment and a read failure all come back as an empty result.
    if (ScanFile(file, markerSet, &s) != 1) return std::nullopt;
    return s;
}

bool ReadJpegSegment(std::FILE* file, std::uint8_t marker, std::vector<std::uint8_t>* data) {
    // Cleared up front, so after a false return the vector is empty and never holds data from an
    // earlier call.
    if (data) data->clear();
    const std::uint8_t set[2] = {1, marker};
    JpegSegment s;
    if (!data || ScanFile(file, set, &s) != 1) return false;
    *data = std::move(s.data);
    return true;
}

// Returns the number of bytes copied, or the scan's own code of 0, -1 or -2 when nothing was
// found. A segment longer than the buffer is cut to `size` without notice.
int ReadJpegSegmentInto(std::FILE* file, std::uint8_t marker, std::uint8_t* buffer, std::size_t size) {
    const std::uint8_t set[2] = {1, marker};
    JpegSegment s;
    const int rc = ScanFile(file, set, &s);
    if (rc != 1) return rc;
    const std::size_t n = std::min(size, s.data.size());
    if (n > 0 && !buffer) return -2;
    if (n > 0) std::memcpy(buffer, s.data.data(), n);
    return static_cast<int>(n);
}

JpegImageSize ReadJpegImageSize(std::FILE* file) {
    const auto s = FindJpegSegment(file, kStartOfFrameMarkers);
    return s ? SizeOfFrame(s->data.data(), s->data.size()) : JpegImageSize{};
}

std::string FormatJpegImageInfo(std::FILE* file) {
    const auto s = FindJpegSegment(file, kStartOfFrameMarkers);
    return s ? FrameInfo(s->data.data(), s->data.size()) : std::string();
}

int ReadExifOrientation(std::FILE* file) {
    std::vector<std::uint8_t> app1;
    if (!ReadJpegSegment(file, 0xE1, &app1)) return 0;
    return GetExifOrientation(app1.data(), app1.size(), 0);
}

namespace {

// Decodes JPEG bytes into `info` (picture, size from its frame segment).
bool DecodeInto(const std::uint8_t* jpeg, std::size_t n, ExifThumbnailInfo* info) {
    // The size is filled in before decoding, so it may be set even when false is returned;
    // pictureType is set on success only.
    const JpegImageSize size = ReadJpegImageSizeFromBuffer(jpeg, n);
    info->width = static_cast<std::uint16_t>(size.width);
    info->height = static_cast<std::uint16_t>(size.height);
    if (!info->bitmap.Decode(jpeg, n, CX_FORMAT_JPG)) return false;
    info->pictureType = 6;
    return true;
}

}  // namespace

bool ReadExifThumbnail(std::FILE* file, ExifThumbnailInfo* info) {
    if (!info) return false;
    *info = ExifThumbnailInfo{};
    std::vector<std::uint8_t> app1;
    if (!ReadJpegSegment(file, 0xE1, &app1)) return false;
    // Set before the thumbnail is looked for, so the main picture's orientation is there even if
    // the function then returns false.
    info->orientation = static_cast<std::uint8_t>(GetExifOrientation(app1.data(), app1.size(), 0));
    std::size_t n = 0;
    const std::uint8_t* thumb = LocateExifThumbnail(app1.data(), app1.size(), &n);
    if (!thumb) return false;
    if (!DecodeInto(thumb, n, info)) return false;
    // A thumbnail that carries an orientation of its own tells it better.
    std::vector<std::uint8_t> copy(thumb, thumb + n);
    // The reader takes writable bytes, hence the copy; passing 0 as the new value means nothing is
    // changed.
    if (const int own = GetExifOrientation(copy.data(), copy.size(), 0); own != 0)
        info->orientation = static_cast<std::uint8_t>(own);
    return true;
}

std::vector<std::uint8_t> ReadExifThumbnailBytes(std::FILE* file) {
    std::vector<std::uint8_t> app1;
    if (!ReadJpegSegment(file, 0xE1, &app1)) return {};
    std::size_t n = 0;
    const std::uint8_t* thumb = LocateExifThumbnail(app1.data(), app1.size(), &n);
    // The bytes are copied out because `thumb` points into app1, which ends with this function.
    return thumb ? std::vector<std::uint8_t>(thumb, thumb + n) : std::vector<std::uint8_t>();
}

bool LoadJpegPictureFile(std::FILE* file, ExifThumbnailInfo* info) {
    if (!info) return false;
    *info = ExifThumbnailInfo{};
    const std::int64_t size = FileLength(file);
    // Files above 1 GiB are refused, since the whole file is held in memory.
    if (size <= 0 || size > (std::int64_t{1} << 30) || std::fseek(file, 0, SEEK_SET) != 0) return false;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (std::fread(data.data(), 1, data.size(), file) != data.size()) return false;
    info->orientation = static_cast<std::uint8_t>(GetExifOrientation(data.data(), data.size(), 0));
    return DecodeInto(data.data(), data.size(), info);
}

std::string ReadJpegComment(std::FILE* file) {
    std::vector<std::uint8_t> c;
    if (!ReadJpegSegment(file, 0xFE, &c)) return {};
    while (!c.empty() && c.back() == 0) c.pop_back();
    const std::string bytes(c.begin(), c.end());
    const std::wstring asUtf8 = platform::Utf8ToWide(bytes);
    // A replacement character in the decoded text is taken as a sign that the bytes are not UTF-8.
    // They are then read as Latin-1, where each byte is its own code point: 0xE9 becomes U+00E9
    // and is returned as the UTF-8 bytes C3 A9.
    if (asUtf8.find(L'\xFFFD') == std::wstring::npos) return bytes;
    std::wstring latin1;
    for (std::uint8_t b : c) latin1.push_back(static_cast<wchar_t>(b));
    return platform::WideToUtf8(latin1);
}

// Gives the EXIF orientation that results from applying `transform` to a picture with orientation
// `o`. A missing orientation, 0, counts as upright, and values above 8 or below 0 come back
// unchanged.
int CombineOrientation(int transform, int o) {
    if (o == 0) o = 1;
    if (o < 1 || o > 8) return o;
    // Each table is indexed by the old orientation minus 1. Right turns lead from 1 to 6, 3, 8 and
    // back to 1; kLeft undoes kRight, and the other three tables undo themselves when applied
    // twice. Any edit has to keep these relations.
    static const int kRight[8] = {6, 7, 8, 5, 2, 3, 4, 1};
    static const int kHalf[8] = {3, 4, 1, 2, 7, 8, 5, 6};
    static const int kLeft[8] = {8, 5, 6, 7, 4, 1, 2, 3};
    static const int kMirror[8] = {2, 1, 4, 3, 6, 5, 8, 7};
    static const int kFlip[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    switch (transform) {
        case 1: case 2: return kRight[o - 1];
        case 3: return kHalf[o - 1];
        case 4: case 5: return kLeft[o - 1];
        case 6: return kMirror[o - 1];
        case 7: return kFlip[o - 1];
        default: return o;
    }
}
