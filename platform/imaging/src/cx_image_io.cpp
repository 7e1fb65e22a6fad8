/*
 * Turns files, streams and memory buffers into pictures and back, using codecs found by a numeric
 * format id. Loading gathers all bytes first and ends in DecodeByType, which decodes into a
 * temporary picture and takes it over only on success, so a failed attempt keeps the old pixels.
 * An id of 0 means that the format is found from the content. Saving encodes into memory before
 * anything is written. Single-picture calls leave the reason for a failure in m_lastError, while
 * those for several pictures use the caller's error string.
 */
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "codecs/codec.h"
#include "file_io.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"

namespace {

constexpr const char* kUnknownFormat = "Decode: Unknown or wrong format";
constexpr const char* kNullFile = "null file handler";

// Ids outside these ranges, 16 among them, make Load skip the direct attempt and go by content.
bool KnownKitId(std::uint32_t id) { return (id >= 1 && id <= 15) || (id >= 17 && id <= 19); }

}  // namespace

bool CxImage::Load(const wchar_t* fileName, std::uint32_t imagetype) {
    if (!fileName) {
        m_lastError = kNullFile;
        return false;
    }
    // Wide names are converted as UTF-8, whatever the process locale.
    return Load(std::filesystem::path(platform::WideToUtf8(fileName)), imagetype);
}

// Tries the named format first and then falls back to the content, so a file with the wrong
// extension can still load.
bool CxImage::Load(const std::filesystem::path& fileName, std::uint32_t imagetype) {
    // Set before decoding because DecodeByType hands the name on to its temporary picture.
    szFileName = fileName;
    std::vector<std::uint8_t> data;
    if (KnownKitId(imagetype)) {
        if (!imaging::ReadWholeFile(fileName, data)) {
            m_lastError = "Load: cannot open " + fileName.string();
            return false;
        }
        if (Decode(data.data(), data.size(), imagetype)) return true;
    }
    // The search by content overwrites m_lastError, so the message of the first attempt is saved
    // here.
    const std::string kept = m_lastError;
    // Bytes read for the first attempt are used again; the file is read here only if there are
    // none yet.
    if (data.empty() && !imaging::ReadWholeFile(fileName, data)) {
        m_lastError = "Load: cannot open " + fileName.string();
        return false;
    }
    const bool ok = Decode(data.data(), data.size(), 0);
    // If both attempts fail, the named format's own error tells the caller more than the general
    // one from the search.
    if (!ok && imagetype != 0) m_lastError = kept;
    return ok;
}

// Reads from the stream's current position to its end and holds everything in memory. The stream
// stays open.
bool CxImage::Decode(std::FILE* hFile, std::uint32_t imagetype) {
    if (!hFile) {
        m_lastError = kNullFile;
        return false;
    }
    std::vector<std::uint8_t> data;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, hFile)) > 0) data.insert(data.end(), buf, buf + n);
    return Decode(data.data(), data.size(), imagetype);
}

bool CxImage::Decode(const std::uint8_t* buffer, std::size_t size, std::uint32_t imagetype) {
    // A null buffer of size 0 is let through as empty input.
    if (!buffer && size > 0) {
        m_lastError = kNullFile;
        return false;
    }
    // A named type is the only one tried here; the fallback to the content belongs to Load.
    if (imagetype != 0) return DecodeByType(buffer, size, imagetype, false);
    // The first codec that succeeds wins, so the probing order matters. A codec without a sniff
    // function is tested by decoding, which makes it slower to rule out.
    for (const imaging::codec::Codec* c : imaging::codec::ProbeOrder()) {
        if (!c->decode) continue;
        if (c->sniff && !c->sniff(buffer, size)) continue;
        if (DecodeByType(buffer, size, c->id, true)) return true;
    }
    m_lastError = kUnknownFormat;
    return false;
}

// The byContent flag tells a format found by searching from one the caller named; it affects how
// orientation is handled.
bool CxImage::DecodeByType(const std::uint8_t* data, std::size_t size, std::uint32_t type, bool byContent) {
    const imaging::codec::Codec* codec = imaging::codec::Find(type);
    if (!codec || !codec->decode) {
        m_lastError = kUnknownFormat;
        return false;
    }
    CxImage img;
    // The temporary picture needs the settings that steer decoding, such as the frame and the
    // memory limit.
    img.m_frame = m_frame;
    img.m_jpegScale = m_jpegScale;
    img.m_scaleChooser = m_scaleChooser;
    // A JPEG found by its content keeps no EXIF orientation (below), so the
    // chooser must not plan for one.
    if (byContent && m_scaleChooser) {
        img.m_scaleChooser = [chooser = m_scaleChooser](std::uint32_t w, std::uint32_t h, int) { return chooser(w, h, 0); };
    }
    img.m_memoryLimit = m_memoryLimit;
    img.m_retrieveAllFrames = m_retrieveAllFrames;
    img.szFileName = szFileName;
    imaging::codec::DecodeExtra extra;
    std::string error;
    bool ok = false;
    // Running out of memory becomes an ordinary error; other exceptions pass through to the
    // caller.
    try {
        // Gives the codec a pointer that is not null even for empty input.
        ok = codec->decode(data ? data : reinterpret_cast<const std::uint8_t*>(""), size, img, extra, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        ok = false;
    }
    if (!ok) {
        m_lastError = std::string(codec->name) + ": " + (error.empty() ? kUnknownFormat : error);
        return false;
    }
    // Keep the caller's encoder settings; take the picture and what the file told.
    m_width = img.m_width;
    m_height = img.m_height;
    m_bpp = img.m_bpp;
    m_pixels = std::move(img.m_pixels);
    m_palette = std::move(img.m_palette);
    m_alpha = std::move(img.m_alpha);
    // The selection and pMask2 were laid out for the previous picture, whose size may differ.
    m_selection.clear();
    pMask2.clear();
    m_selectionBox = {static_cast<std::int32_t>(m_width), 0, 0, static_cast<std::int32_t>(m_height)};
    m_transIndex = img.m_transIndex;
    m_alphaPalette = img.m_alphaPalette;
    m_type = type;
    m_xdpi = img.m_xdpi;
    m_ydpi = img.m_ydpi;
    m_numFrames = img.m_numFrames;
    m_frames = std::move(img.m_frames);
    m_frameDelay = img.m_frameDelay;
    m_disposal = img.m_disposal;
    m_loops = img.m_loops;
    m_decodeScale = img.m_decodeScale;
    // Taken only when the caller named JPEG, in step with the chooser above, which is told 0 for a
    // JPEG found by content.
    if (type == CX_FORMAT_JPG && !byContent) nExifOrientation = extra.exifOrientation;
    // A codec may set a different name in the temporary picture; an empty or equal one changes
    // nothing.
    if (!img.szFileName.empty() && img.szFileName != szFileName) szFileName = img.szFileName;
    m_lastError.clear();
    return true;
}

// The other single-picture Encode calls and Save build on this one. On failure out is empty, so no
// partial file data gets through.
bool CxImage::Encode(std::vector<std::uint8_t>& out, std::uint32_t imagetype) {
    out.clear();
    if (!IsValid()) {
        m_lastError = "Encode: no picture";
        return false;
    }
    const imaging::codec::Codec* codec = imaging::codec::Find(imagetype);
    // A codec may be able to read a format but not write it, so finding one is not enough.
    if (!codec || !codec->encode) {
        m_lastError = "Encode: format not supported for writing";
        return false;
    }
    std::string error;
    bool ok = false;
    try {
        ok = codec->encode(*this, out, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
    }
    if (!ok) {
        out.clear();
        m_lastError = std::string(codec->name) + ": " + (error.empty() ? "encoding failed" : error);
    }
    return ok;
}

// Encoding is finished before the first write, so an encoding error leaves the stream as it was.
bool CxImage::Encode(std::FILE* hFile, std::uint32_t imagetype) {
    if (!hFile) {
        m_lastError = kNullFile;
        return false;
    }
    std::vector<std::uint8_t> out;
    if (!Encode(out, imagetype)) return false;
    if (std::fwrite(out.data(), 1, out.size(), hFile) != out.size()) {
        m_lastError = "Encode: write failed";
        return false;
    }
    return true;
}

// On success the caller owns the buffer and releases it with FreeMemory, as it comes from malloc
// and not from new. On failure the buffer is null and the size 0.
bool CxImage::Encode(std::uint8_t*& buffer, std::int32_t& size, std::uint32_t imagetype) {
    buffer = nullptr;
    size = 0;
    std::vector<std::uint8_t> out;
    if (!Encode(out, imagetype)) return false;
    // The size is returned as a signed 32-bit number, which ends at 2147483647.
    if (out.size() > 0x7FFFFFFF) {
        m_lastError = "Encode: result too large";
        return false;
    }
    // Asks for at least one byte, because malloc(0) may return null and would then look like a
    // lack of memory.
    buffer = static_cast<std::uint8_t*>(std::malloc(out.size() ? out.size() : 1));
    if (!buffer) {
        m_lastError = "not enough memory";
        return false;
    }
    std::memcpy(buffer, out.data(), out.size());
    size = static_cast<std::int32_t>(out.size());
    return true;
}

void CxImage::FreeMemory(void* memblock) { std::free(memblock); }

bool CxImage::Save(const wchar_t* fileName, std::uint32_t imagetype) {
    if (!fileName) {
        m_lastError = kNullFile;
        return false;
    }
    return Save(std::filesystem::path(platform::WideToUtf8(fileName)), imagetype);
}

// A picture that cannot be encoded never reaches the file step, so an existing file is not
// touched.
bool CxImage::Save(const std::filesystem::path& fileName, std::uint32_t imagetype) {
    std::vector<std::uint8_t> out;
    if (!Encode(out, imagetype)) return false;
    std::string error;
    if (!imaging::WriteFileAtomic(fileName, out, error)) {
        m_lastError = error;
        return false;
    }
    return true;
}

// Puts several pictures into one file image. It leaves m_lastError alone; error may be null and is
// written only on failure.
bool CxImage::Encode(std::vector<std::uint8_t>& out, CxImage* const* pImages, int pagecount,
                     std::uint32_t imagetype, std::string* error) {
    out.clear();
    std::string err;
    const imaging::codec::Codec* codec = imaging::codec::Find(imagetype);
    bool ok = false;
    if (!pImages || pagecount <= 0) {
        err = "Encode: no pictures";
    } else if (!codec || !codec->encodeMulti) {
        err = "Encode: format holds one picture only";
    } else {
        ok = true;
        // Every picture is checked before the codec starts, so a single null or empty one fails
        // the whole call.
        for (int i = 0; i < pagecount; ++i)
            if (!pImages[i] || !pImages[i]->IsValid()) ok = false;
        if (!ok) {
            err = "Encode: no picture";
        } else {
            try {
                ok = codec->encodeMulti(pImages, pagecount, out, err);
            } catch (const std::bad_alloc&) {
                ok = false;
                err = "not enough memory";
            }
        }
    }
    if (!ok) {
        out.clear();
        if (error) *error = err;
    }
    return ok;
}

bool CxImage::Save(const std::filesystem::path& fileName, CxImage* const* pImages, int pagecount,
                   std::uint32_t imagetype, std::string* error) {
    std::vector<std::uint8_t> out;
    if (!Encode(out, pImages, pagecount, imagetype, error)) return false;
    std::string err;
    if (!imaging::WriteFileAtomic(fileName, out, err)) {
        if (error) *error = err;
        return false;
    }
    return true;
}

// An unknown id is unsupported in both directions; otherwise the answer depends on whether the
// codec has the function for that direction.
bool CxImage::IsFormatSupported(std::uint32_t imagetype, bool forWriting) {
    const imaging::codec::Codec* c = imaging::codec::Find(imagetype);
    if (!c) return false;
    return forWriting ? c->encode != nullptr : c->decode != nullptr;
}

// Expects an extension without the dot and compares only its first three letters, ignoring case:
// "JPEG" becomes "jpe" and gives 3, "tiff" becomes "tif" and gives 6. The result is 0 for an
// unknown name, which Load takes as a request to go by content.
std::uint32_t CxImage::GetTypeIdFromName(const wchar_t* ext) {
    if (!ext) return 0;
    std::string p;
    for (int i = 0; i < 3 && ext[i]; ++i) {
        const wchar_t c = ext[i];
        // A character beyond ASCII becomes '?', which no table entry contains, so it cannot be cut
        // down to a matching letter.
        p.push_back(static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : (c < 128 ? c : '?')));
    }
    static const struct {
        const char* name;
        std::uint32_t id;
    } kNames[] = {{"bmp", 1},  {"jpg", 3},  {"jpe", 3},  {"jfi", 3},  {"gif", 2},  {"png", 4},  {"ico", 5},
                  {"cur", 5},  {"tif", 6},  {"tga", 7},  {"pcx", 8},  {"wbm", 9},  {"wmf", 10}, {"emf", 10},
                  {"jp2", 11}, {"j2k", 11}, {"jpc", 12}, {"j2c", 12}, {"pgx", 13}, {"ras", 15}, {"pnm", 14},
                  {"pgm", 14}, {"ppm", 14}, {"mng", 17}, {"jng", 17}, {"ska", 18}};
    for (const auto& n : kNames)
        if (p == n.name) return n.id;
    // These extensions share the single id 19, so the id alone does not tell them apart.
    static const char* const kRaw[] = {"nef", "crw", "cr2", "mrw", "raf", "erf", "3fr", "dcr", "raw",
                                       "dng", "pef", "x3f", "arw", "sr2", "mef", "orf", "ari", "dpx",
                                       "srf", "bay", "kdc", "nrw", "ptx", "rwl", "rw2", "srw"};
    for (const char* r : kRaw)
        if (p == r) return 19;
    return 0;
}
