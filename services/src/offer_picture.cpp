/*
 * Turns downloaded or stored picture bytes into an image, refusing sizes outside the permitted
 * range before the decoder runs. ReadPictureHeader picks the format from the leading bytes, not
 * from a file name, and reads the declared width and height. DecodeOfferPicture checks these,
 * decodes into a local image and checks the result again. The caller's picture is emptied first
 * and filled only on success, so after a refusal it is empty and `why` holds the reason.
 * LoadOfferPicture puts a size-limited file read in front of the same path.
 */
#include "services/offer_picture.h"

#include <vector>

#include "foundation/report_upload.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "services/http_text.h"

namespace services {
namespace {

// Big-endian read for PNG and JPEG. Neither this nor the helpers after it check bounds, so callers
// make sure first that the bytes exist.
std::uint32_t Be16(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) |
           static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t Be32(std::string_view b, std::size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
std::uint32_t Le16(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}
std::uint32_t Le32(std::string_view b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

bool SideOk(std::uint32_t side) { return side >= 1 && side <= kMaxOfferPictureSide; }

// Walks the JPEG segments from just after the two start bytes to the first frame header, which
// holds the size. Returns false when the bytes end or image data starts before one is found.
bool JpegSize(std::string_view b, std::uint32_t& width, std::uint32_t& height) {
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return false;
        const unsigned char marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // image data before any frame header
        const std::uint32_t length = Be16(b, at + 2);
        if (length < 2) return false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Nine bytes reach through the width: marker 2, length 2, precision 1, height 2, width
            // 2. The loop condition guarantees only four.
            if (at + 9 > b.size()) return false;
            height = Be16(b, at + 5);
            width = Be16(b, at + 7);
            return true;
        }
        // The length counts its own two bytes but not the marker, so a length of 16 moves on by
        // 18.
        at += 2 + length;
    }
    return false;
}

// The logical screen, and every frame's own size checked on the way: a frame
// may declare more than the screen.
bool GifSize(std::string_view b, std::uint32_t& width, std::uint32_t& height) {
    if (b.size() < 13) return false;
    width = Le16(b, 6);
    height = Le16(b, 8);
    const unsigned char flags = static_cast<unsigned char>(b[10]);
    // The top flag bit announces a colour table of 3 bytes per entry, with 2 << n entries: n = 7
    // gives 256 entries, so 768 bytes follow the 13 header bytes.
    std::size_t at = 13 + ((flags & 0x80) ? 3u * (2u << (flags & 7)) : 0u);
    // Sub-blocks are a count byte followed by that many bytes; a count of 0 ends the chain. False
    // means the data ran out first.
    auto skipSubBlocks = [&]() {
        while (at < b.size()) {
            const std::size_t n = static_cast<unsigned char>(b[at]);
            at += 1 + n;
            if (n == 0) return true;
        }
        return false;
    };
    while (at < b.size()) {
        const unsigned char kind = static_cast<unsigned char>(b[at]);
        if (kind == 0x3B) return true;
        if (kind == 0x21) {
            at += 2;
            if (!skipSubBlocks()) return true;  // a cut file: the decoder judges the rest
        } else if (kind == 0x2C) {
            if (at + 10 > b.size()) return true;
            if (!SideOk(Le16(b, at + 5)) || !SideOk(Le16(b, at + 7))) return false;
            const unsigned char local = static_cast<unsigned char>(b[at + 9]);
            at += 10 + ((local & 0x80) ? 3u * (2u << (local & 7)) : 0u) + 1;  // and the LZW code size
            if (!skipSubBlocks()) return true;
        } else {
            return true;
        }
    }
    return true;
}

bool BmpSize(std::string_view b, std::uint32_t& width, std::uint32_t& height) {
    if (b.size() < 26) return false;
    // A header size of 12 marks the old BMP header with 16-bit sides; the code below reads signed
    // 32-bit sides for the others.
    if (Le32(b, 14) == 12) {
        width = Le16(b, 18);
        height = Le16(b, 20);
        return true;
    }
    const auto w = static_cast<std::int32_t>(Le32(b, 18));
    const auto h = static_cast<std::int32_t>(Le32(b, 22));
    // A negative height means rows stored top down, so -200 counts as 200. INT32_MIN is refused
    // because negating it overflows.
    if (w <= 0 || h == 0 || h == INT32_MIN) return false;
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h < 0 ? -h : h);
    return true;
}

}  // namespace

namespace detail {

bool ReadPictureHeader(std::string_view b, std::uint32_t& type, std::uint32_t& width, std::uint32_t& height) {
    width = height = 0;
    if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) &&
        b.substr(12, 4) == "IHDR") {
        type = CX_FORMAT_PNG;
        width = Be32(b, 16);
        height = Be32(b, 20);
        return true;
    }
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF &&
        static_cast<unsigned char>(b[1]) == 0xD8) {
        type = CX_FORMAT_JPG;
        return JpegSize(b, width, height);
    }
    if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        type = CX_FORMAT_GIF;
        return GifSize(b, width, height);
    }
    if (b.size() >= 2 && b.substr(0, 2) == "BM") {
        type = CX_FORMAT_BMP;
        return BmpSize(b, width, height);
    }
    return false;
}

}  // namespace detail

bool DecodeOfferPicture(std::string_view bytes, CxImage& picture, std::string& why) {
    picture.Destroy();
    std::uint32_t type = 0, width = 0, height = 0;
    if (!detail::ReadPictureHeader(bytes, type, width, height)) {
        why = "not a PNG, JPEG, GIF or BMP picture";
        return false;
    }
    if (!SideOk(width) || !SideOk(height)) {
        why = "picture size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range";
        return false;
    }
    CxImage decoded;
    if (!decoded.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), type) ||
        !decoded.IsValid()) {
        why = std::string("picture cannot be decoded: ") + decoded.GetLastError();
        return false;
    }
    // The decoder reads the size for itself, so its result is measured too and not assumed to
    // match the header values above.
    if (!SideOk(decoded.GetWidth()) || !SideOk(decoded.GetHeight())) {
        why = "decoded picture size is out of range";
        return false;
    }
    picture.Transfer(decoded);
    return true;
}

bool LoadOfferPicture(const std::filesystem::path& file, CxImage& picture, std::string& why) {
    picture.Destroy();
    std::vector<std::uint8_t> bytes;
    const auto limit = static_cast<std::uint32_t>(GetServiceLimits().maxPictureBytes);
    if (!QmLogReport::ReadFileLimited(platform::Utf8ToWide(file.string()), bytes, limit)) {
        why = "picture file is not a regular file within the size limit";
        return false;
    }
    return DecodeOfferPicture(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              picture, why);
}

}  // namespace services
