/*
 * Carries an EXIF block from a source picture into a JPEG. Reading picks a route by image format:
 * HEIC files are searched box by box, raw files go through their embedded JPEG preview, and the
 * rest are read whole and scanned as JPEG. Each route yields the same shape, the six-byte "Exif"
 * header followed by TIFF data, so the later steps need not know the source. Injection then
 * patches resolution and orientation in the caller's block and splices it in as an APP1 segment,
 * either in a memory buffer or in a file that is rewritten.
 */
#include "pictures/exif_blocks.h"

#include <fcntl.h>
#include <libraw/libraw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "byte_order.h"
#include "pictures/format_ids.h"
#include "pictures/raw_log.h"
#include "platform/replace_file.h"

namespace {

using pictures::detail::Be;
using Bytes = std::vector<std::uint8_t>;

// The lengths these two caps apply to come from the file itself, so they bound how much memory a
// damaged box can make the reader allocate.
constexpr std::uint64_t kMaxMetaBytes = 33554432;
constexpr std::uint64_t kMaxExifItemBytes = 67108864;
// A JPEG segment length is 16 bits and counts its own two bytes, which leaves 65535 - 2 = 65533
// for the payload.
constexpr std::size_t kMaxApp1Payload = 65533;
constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// A read-only file read at given offsets; every read is checked against its size.
class RandomFile {
public:
    explicit RandomFile(const wchar_t* path) {
        // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; the fstat check below
        // then turns away whatever is not a regular file.
        m_fd = ::open(pictures::detail::WidePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0) m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~RandomFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // The object owns the descriptor, and a copy would close it a second time.
    RandomFile(const RandomFile&) = delete;
    RandomFile& operator=(const RandomFile&) = delete;
    bool ok() const { return m_fd >= 0; }
    std::uint64_t size() const { return m_size; }
    bool Read(std::uint64_t at, std::uint64_t n, Bytes& out) {
        // Written as a subtraction after `at` is known to fit, because at + n could wrap around
        // for 64-bit values taken from the file.
        if (m_fd < 0 || at > m_size || n > m_size - at) return false;
        out.resize(static_cast<std::size_t>(n));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t r = ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
            // pread may return fewer bytes than asked, hence the loop. Zero here means the file
            // shrank after its size was taken, and counts as failure; `out` is already resized
            // then and its contents must not be used.
            if (r <= 0) return false;
            done += static_cast<std::size_t>(r);
        }
        return true;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

bool ReadWhole(const wchar_t* path, Bytes& out) {
    RandomFile f(path);
    return f.ok() && f.size() >= 5 && f.size() <= kMaxExifSourceBytes && f.Read(0, f.size(), out);
}

bool IsBox(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// One ISO base media box header at `at` inside a container of `end` bytes:
// its total size and header size; false when it does not fit.
struct Box {
    std::uint64_t size = 0;
    std::uint64_t header = 8;
    const std::uint8_t* type = nullptr;
};

// A 32-bit size of 1 means the real size follows as 64 bits, making the header 16 bytes; a size of
// 0 means the box runs to the end of its container. With 100 bytes left, a size of 0 gives 100.
bool ParseBox(const std::uint8_t* data, std::uint64_t at, std::uint64_t end, Box& box) {
    if (at > end || end - at < 8) return false;
    const std::uint64_t size32 = Be(data + at, 4);
    box.type = data + at + 4;
    box.header = 8;
    if (size32 == 1) {
        if (end - at < 16) return false;
        box.size = Be(data + at + 8, 8);
        box.header = 16;
    } else {
        box.size = size32 == 0 ? end - at : size32;
    }
    // A size of at least the header is also what makes callers advance: they step by box.size and
    // would loop forever on zero.
    return box.size >= box.header && box.size <= end - at;
}

// Item id of the "Exif" item in an iinf payload, or false.
bool FindExifItem(const Bytes& p, std::uint32_t& item) {
    std::uint64_t count, pos;
    // The payload starts with a version byte and three flag bytes, so the entry count sits at
    // offset 4, two bytes wide in version 0 and four otherwise. The caller has to pass at least 6
    // bytes, since this part is read unchecked.
    if (p[0] == 0) {
        count = Be(&p[4], 2);
        pos = 6;
    } else {
        if (p.size() < 8) return false;
        count = Be(&p[4], 4);
        pos = 8;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        if (pos > p.size() || p.size() - pos < 8) return false;
        const std::uint64_t size = Be(&p[pos], 4);
        // The special sizes 0 and 1 are not supported for entries; both fall under 8 and end the
        // search.
        if (size < 8 || size > p.size() - pos) return false;
        const std::uint8_t* e = &p[pos];
        if (IsBox(e + 4, "infe") && size >= 9) {
            const int version = e[8];
            // After the 8-byte box header and 4 bytes of version and flags come the item id, a
            // 2-byte protection index and the 4-byte type. With a 2-byte id the type is at 12 + 2
            // + 2 = 16 and ends at 20; version 3 has a 4-byte id, which moves these to 18 and 22.
            if (version == 2 && size >= 20 && IsBox(e + 16, "Exif")) {
                item = static_cast<std::uint32_t>(Be(e + 12, 2));
                return true;
            }
            if (version == 3 && size >= 22 && IsBox(e + 18, "Exif")) {
                item = static_cast<std::uint32_t>(Be(e + 12, 4));
                return true;
            }
        }
        pos += size;
    }
    return false;
}

// File offset and length of the first extent of `item` in an iloc payload.
bool FindItemExtent(const Bytes& p, std::uint32_t item, std::uint64_t& offset, std::uint64_t& length) {
    const int version = p[0];
    // The field widths in bytes are packed as nibbles: p[4] = 0x44 means 4-byte offsets and 4-byte
    // lengths. The caller guarantees the first 8 bytes.
    const unsigned offsetSize = p[4] >> 4, lengthSize = p[4] & 15, baseSize = p[5] >> 4;
    const unsigned indexSize = (version == 1 || version == 2) ? (p[5] & 15) : 0;
    if (offsetSize > 8 || lengthSize > 8 || baseSize > 8 || indexSize > 8) return false;
    std::uint64_t pos, count;
    if (version == 2) {
        if (p.size() < 10) return false;
        count = Be(&p[6], 4);
        pos = 10;
    } else {
        count = Be(&p[6], 2);
        pos = 8;
    }
    bool failed = false;
    // Reads the next big-endian field and moves on. Failure sticks: once a field does not fit,
    // later calls return 0 without moving, so several reads can be made before `failed` is tested.
    auto field = [&](unsigned bytes) -> std::uint64_t {
        if (failed || pos > p.size() || bytes > p.size() - pos) {
            failed = true;
            return 0;
        }
        const std::uint64_t v = Be(&p[pos], bytes);
        pos += bytes;
        return v;
    };
    for (std::uint64_t i = 0; i < count && !failed; ++i) {
        const std::uint64_t id = field(version == 2 ? 4 : 2);
        unsigned method = 0;
        if (version == 1 || version == 2) method = static_cast<unsigned>(field(2) & 15);
        field(2);  // data reference index
        const std::uint64_t base = field(baseSize);
        const std::uint64_t extents = field(2);
        for (std::uint64_t e = 0; e < extents && !failed; ++e) {
            // Entries of other items are read field by field too, because their length depends on
            // the extent count and nothing else tells where the next one starts.
            field(indexSize);
            const std::uint64_t extentOffset = field(offsetSize);
            const std::uint64_t extentLength = field(lengthSize);
            if (failed) return false;
            if (id == item && e == 0) {
                // Construction method 0 means offsets counted from the start of the file, which is
                // how the caller reads the extent; other methods are refused. The second test
                // keeps base + extentOffset from wrapping.
                if (method != 0 || extentOffset > std::numeric_limits<std::uint64_t>::max() - base) return false;
                offset = base + extentOffset;
                length = extentLength;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool ExtractJpegApp1(const std::uint8_t* data, std::size_t length, Bytes* block) {
    if (!data || !block || length < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    std::size_t pos = 2;
    // pos never passes length, as each step is checked against the remaining bytes first, so the
    // subtraction cannot wrap.
    while (length - pos >= 4) {
        if (data[pos] != 0xFF) return false;
        const std::uint8_t marker = data[pos + 1];
        if (marker == 0xD9 || marker == 0xDA) return false;
        // A marker may be preceded by extra 0xFF fill bytes; stepping one byte lets the last 0xFF
        // pair with the real marker code.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        const std::size_t len = static_cast<std::size_t>(Be(data + pos + 2, 2));
        if (len < 2 || len > length - pos - 2) return false;
        const std::uint8_t* payload = data + pos + 4;
        // APP1 also carries other data such as XMP, so a segment without the Exif header is passed
        // over and the scan goes on.
        if (marker == 0xE1 && len - 2 > 5 && std::memcmp(payload, kExifHeader, 6) == 0) {
            block->assign(payload, payload + len - 2);
            return true;
        }
        // The length covers itself but not the two marker bytes: len = 16 puts the next segment 18
        // bytes on.
        pos += 2 + len;
    }
    return false;
}

bool ReadHeicExifBlock(const wchar_t* path, Bytes* block) {
    if (!block) return false;
    block->clear();
    RandomFile f(path);
    if (!f.ok() || f.size() <= 15) return false;

    // The top-level boxes, read by their 16-byte headers, up to the "meta" box.
    std::uint64_t at = 0;
    Box meta;
    for (;;) {
        Bytes head;
        // Near the end of the file fewer than 16 bytes may remain, and asking for all 16 would
        // fail even though an 8-byte header fits.
        if (!f.Read(at, std::min<std::uint64_t>(16, f.size() - at), head)) return false;
        Box box;
        // The header alone is parsed here; the box must end inside the file.
        if (head.size() < 8) return false;
        const std::uint64_t size32 = Be(head.data(), 4);
        box.header = size32 == 1 ? 16 : 8;
        if (head.size() < box.header) return false;
        box.size = size32 == 1 ? Be(head.data() + 8, 8) : size32 == 0 ? f.size() - at : size32;
        if (box.size < box.header || box.size > f.size() - at) return false;
        if (IsBox(head.data() + 4, "meta")) {
            meta = box;
            break;
        }
        at += box.size;
        if (f.size() - at < 8) return false;
    }
    // "meta" has four bytes of version and flags after its header, and its child boxes start
    // behind them.
    if (meta.size < meta.header + 4) return false;
    const std::uint64_t contentSize = meta.size - meta.header - 4;
    if (contentSize <= 8 || contentSize > kMaxMetaBytes) return false;
    Bytes content;
    if (!f.Read(at + meta.header + 4, contentSize, content)) return false;

    Bytes iinf, iloc;
    for (std::uint64_t pos = 0;;) {
        Box child;
        // A child that does not parse ends the walk without failing it; what was collected so far
        // decides. Should a type occur twice, the later box replaces the earlier.
        if (!ParseBox(content.data(), pos, content.size(), child)) break;
        const std::uint8_t* payload = content.data() + pos + child.header;
        if (IsBox(child.type, "iinf")) iinf.assign(payload, payload + (child.size - child.header));
        if (IsBox(child.type, "iloc")) iloc.assign(payload, payload + (child.size - child.header));
        pos += child.size;
    }
    // These are the minimum sizes, 6 and 8 bytes, that the two parsers below read without
    // checking.
    if (iinf.size() <= 5 || iloc.size() <= 7) return false;
    std::uint32_t item = 0;
    std::uint64_t offset = 0, length = 0;
    if (!FindExifItem(iinf, item) || !FindItemExtent(iloc, item, offset, length)) return false;
    // 12 bytes are the 4-byte offset field plus the 8-byte TIFF header.
    if (length < 12 || length > kMaxExifItemBytes) return false;
    Bytes exif;
    if (!f.Read(offset, length, exif)) return false;

    // The item begins with the distance from the end of this field to the TIFF header. A stored 6,
    // with "Exif" and two zero bytes in between, gives 4 + 6 = 10.
    const std::uint64_t tiff = 4 + Be(exif.data(), 4);
    if (tiff > exif.size() || exif.size() - tiff < 8) return false;
    const std::uint8_t* t = exif.data() + tiff;
    if (!(std::memcmp(t, "II\x2A\0", 4) == 0 || std::memcmp(t, "MM\0\x2A", 4) == 0)) return false;
    // Whatever preceded the TIFF header is dropped and the standard header put in its place. The
    // result may be larger than one APP1 segment can hold; InsertJpegApp1 refuses it in that case.
    block->assign(kExifHeader, kExifHeader + 6);
    const std::uint8_t* end = exif.data() + exif.size();
    block->insert(block->end(), t, end);
    WriteRawLog("heic exif '%S': item=%u extent=%I64d+%I64d app1=%u", path, item, static_cast<long long>(offset),
                static_cast<long long>(length), static_cast<unsigned>(block->size()));
    return true;
}

bool ReadExifBlock(const wchar_t* path, Bytes* block) {
    if (!block) return false;
    block->clear();
    if (!path) return false;
    const ImageFormatId id = GetImageFormatId(std::wstring_view(path));
    if (id == IMAGE_FORMAT_HEIC) return ReadHeicExifBlock(path, block);
    if (id == IMAGE_FORMAT_RAW) {
        auto raw = std::make_unique<LibRaw>(0);
        bool ok = false;
        if (raw->open_file(pictures::detail::WidePath(path).c_str(), 262144000) == LIBRAW_SUCCESS &&
            raw->unpack_thumb() == LIBRAW_SUCCESS) {
            int err = 0;
            if (libraw_processed_image_t* thumb = raw->dcraw_make_mem_thumb(&err)) {
                // Only a JPEG preview has segments to search; a bitmap preview leaves `ok` false.
                // The block is copied out, so the preview can be released right after.
                if (thumb->type == LIBRAW_IMAGE_JPEG) ok = ExtractJpegApp1(thumb->data, thumb->data_size, block);
                LibRaw::dcraw_clear_mem(thumb);
            }
        }
        raw->recycle();
        return ok;
    }
    Bytes data;
    return ReadWhole(path, data) && ExtractJpegApp1(data.data(), data.size(), block);
}

namespace {

// Edits the IFD0 entries in place and adds none, so the block keeps its size and its offsets stay
// valid. A tag that is absent stays absent.
void Normalize(Bytes& block, int dpi, int orientation) {
    if (block.size() < 14 || std::memcmp(block.data(), kExifHeader, 6) != 0) return;
    pictures::detail::TiffView tiff(block.data() + 6, block.size() - 6);
    if (!tiff.ok()) return;
    const std::uint64_t ifd = tiff.U32(4);
    if (ifd > tiff.size() || tiff.size() - ifd < 2) return;
    const std::uint64_t count = tiff.U16(ifd);
    // Dividing the room left by the 12-byte entry size checks the whole table at once: 100 bytes
    // with the IFD at 8 leave 90, room for 7 entries.
    if ((tiff.size() - ifd - 2) / 12 < count) return;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t e = ifd + 2 + i * 12;
        switch (tiff.U16(e)) {
            case 274: tiff.Put16(e + 8, static_cast<std::uint32_t>(orientation)); break;
            case 282:
            case 283: {
                // X and Y resolution are 8-byte rationals, too big for the entry, which holds
                // their offset instead. They become dpi/1, and the unit in tag 296 is set to 2,
                // inches, to match.
                const std::uint64_t value = tiff.U32(e + 8);
                if (value <= tiff.size() && tiff.size() - value >= 8) {
                    tiff.Put32(value, static_cast<std::uint32_t>(dpi));
                    tiff.Put32(value + 4, 1);
                }
                break;
            }
            case 296: tiff.Put16(e + 8, 2); break;
            default: break;
        }
    }
}

}  // namespace

void NormalizeExifBlock(Bytes& block, int dpi) { Normalize(block, dpi, 1); }

bool InsertJpegApp1(Bytes& data, const Bytes& block) {
    // All checks come before any change and `data` is assigned only at the end, so a false return
    // leaves the picture as it was.
    if (block.empty() || block.size() > kMaxApp1Payload) return false;
    if (data.size() <= 3 || data[0] != 0xFF || data[1] != 0xD8) return false;
    const std::size_t n = data.size();
    std::size_t insert = 2, pos = 2, app1 = std::string_view::npos, app1Size = 0;
    if (n >= 6) {
        while (n - pos >= 4) {
            if (data[pos] != 0xFF) break;
            const std::uint8_t marker = data[pos + 1];
            if (marker == 0xFF) {
                ++pos;
                continue;
            }
            const std::size_t len = static_cast<std::size_t>(Be(&data[pos + 2], 2));
            if (len < 2 || len > n - pos - 2) break;
            // APP0 segments stay in front, as JFIF expects its segment right after the start
            // marker. An APP0 with length 16 moves the insert point from 2 to 20.
            if (marker == 0xE0) {
                pos += 2 + len;
                insert = pos;
                continue;
            }
            // An APP1 directly behind the APP0 run is remembered so that the new segment takes its
            // place; the scan stops at the first segment of another kind.
            if (marker == 0xE1) {
                app1 = pos;
                app1Size = 2 + len;
            }
            break;
        }
    }
    Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(insert));
    const std::size_t segLen = block.size() + 2;
    // The length is stored high byte first and includes itself: 1000 bytes of block give 1002,
    // written as 0x03 0xEA.
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(segLen >> 8), static_cast<std::uint8_t>(segLen)});
    out.insert(out.end(), block.begin(), block.end());
    if (app1 != std::string_view::npos && app1 >= insert) {
        // Fill bytes may lie between the insert point and the old APP1; they are kept and only the
        // old segment is cut out.
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(insert), data.begin() + static_cast<std::ptrdiff_t>(app1));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(app1 + app1Size), data.end());
    } else {
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(insert), data.end());
    }
    data = std::move(out);
    return true;
}

bool WriteJpegApp1(const wchar_t* jpegPath, const Bytes& block) {
    if (!jpegPath || block.empty() || block.size() > kMaxApp1Payload) return false;
    Bytes data;
    RandomFile f(jpegPath);
    if (!f.ok() || !f.Read(0, f.size(), data) || !InsertJpegApp1(data, block)) return false;
    return platform::WriteFileReplacing(pictures::detail::WidePath(jpegPath),
                                        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

namespace {

// `jpeg` selects the target: when set, the buffer is edited and the path serves only the log line;
// when null, the file at the path is rewritten. The caller's block is changed by the normalizing
// step even if the insertion then fails.
bool LoggedInject(const wchar_t* jpegPath, Bytes& block, int dpi, Bytes* jpeg, int orientation) {
    if (block.empty()) return false;
    // Orientations outside 1 to 8 are written as 1, upright.
    Normalize(block, dpi, orientation >= 1 && orientation <= 8 ? orientation : 1);
    const bool ok = jpeg ? InsertJpegApp1(*jpeg, block) : WriteJpegApp1(jpegPath, block);
    WriteRawLog("exif inject -> '%S': len=%u ok=%d", jpegPath ? jpegPath : L"", static_cast<unsigned>(block.size()),
                ok ? 1 : 0);
    return ok;
}

}  // namespace

bool InjectExifBlock(const wchar_t* jpegPath, Bytes& block, int dpi) {
    return LoggedInject(jpegPath, block, dpi, nullptr, 1);
}

bool InjectExifBlock(Bytes& jpeg, Bytes& block, int dpi, const wchar_t* jpegPath, int orientation) {
    return LoggedInject(jpegPath, block, dpi, &jpeg, orientation);
}
