/*
 * Decodes a Photoshop document into 8-bit RGB triplets and copies them into a 24-bit CxImage. The
 * constructor runs Open, which checks the header, walks the three length-prefixed sections, reads
 * the merged picture into a planar sample buffer and has ConvertToRgb replace that buffer with
 * interleaved pixels. LoadLayer later reopens the file by path and sends one layer through the
 * same buffer, readers and conversion, using offsets that Open recorded. Failures inside travel as
 * thrown RECOVER_RESULT values and are turned into return codes at the edges.
 */
#include "pictures/psd_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pictures/raw_log.h"
#include "platform_imaging/cx_image.h"

// One flag shared by every reader in the process. LoadPsdImage clears it on entry, so a request to
// stop takes effect only if it is set after the load has begun.
std::atomic<bool> g_psdAbort{false};

// Called from ConvertToRgb with rising values from 0 to 49, each at most once per document.
void ReportPsdProgress(int /*percent*/) {}

// Checked big-endian reading of the document: a read that would pass the
// end of the file throws RECOVER_READ_FAILED, so nothing is read beyond it.
class CPsdReader::File {
public:
    explicit File(const std::wstring& path) {
        // Opened without blocking, so that a FIFO is refused, not waited for.
        const int fd = ::open(pictures::detail::WidePath(path.c_str()).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // The type and size are taken from the open descriptor, not from the path, so they
        // describe the very file that will be read. After fdopen succeeds the stream owns the
        // descriptor and fclose releases it; otherwise it is closed by hand below.
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) m_f = ::fdopen(fd, "rb");
        if (m_f) {
            m_size = static_cast<std::uint64_t>(st.st_size);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    ~File() {
        if (m_f) std::fclose(m_f);
    }
    // A copy would close the same stream twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_f != nullptr; }
    std::uint64_t Size() const { return m_size; }
    std::uint64_t Pos() const { return m_pos; }
    // Stays correct without asking the stream, because each read and seek in this class also
    // updates m_pos.
    std::uint64_t Left() const { return m_pos <= m_size ? m_size - m_pos : 0; }
    /// Reads up to n bytes; returns how many were read.
    std::size_t ReadSome(void* out, std::size_t n) {
        // The request is capped at the bytes left, so a short file gives a short count here and
        // not an exception. Callers that need all n bytes use Read.
        const std::size_t got = std::fread(out, 1, static_cast<std::size_t>(std::min<std::uint64_t>(n, Left())), m_f);
        m_pos += got;
        return got;
    }
    void Read(void* out, std::size_t n) {
        // Testing the length first means a request that is too long throws before it consumes
        // anything.
        if (n > Left() || ReadSome(out, n) != n) throw RECOVER_READ_FAILED;
    }
    std::uint8_t U8() { std::uint8_t b[1]; Read(b, 1); return b[0]; }
    std::uint16_t U16() { std::uint8_t b[2]; Read(b, 2); return static_cast<std::uint16_t>((b[0] << 8) | b[1]); }
    std::uint32_t U32() {
        std::uint8_t b[4];
        Read(b, 4);
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    }
    void Seek(std::uint64_t pos) {
        // A position equal to the size is allowed: it is the end of the file, where the next Read
        // of a byte throws.
        if (pos > m_size || fseeko(m_f, static_cast<off_t>(pos), SEEK_SET) != 0) throw RECOVER_READ_FAILED;
        m_pos = pos;
    }
    void Skip(std::uint64_t n) {
        // Comparing with Left() before adding keeps m_pos + n from wrapping round.
        if (n > Left()) throw RECOVER_READ_FAILED;
        Seek(m_pos + n);
    }

private:
    std::FILE* m_f = nullptr;
    std::uint64_t m_size = 0;
    std::uint64_t m_pos = 0;
};

namespace {

// The values are those of the header's mode field. ValidateHeader maps any other number to kRgb,
// so ConvertToRgb meets only these.
enum PsdMode : std::uint16_t {
    kBitmap = 0, kGrayscale = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMultichannel = 7, kDuotone = 8, kLab = 9,
};

// Used when the header's channel count is 0 or above 24.
std::uint16_t DefaultChannels(std::uint16_t mode) {
    switch (mode) {
        case kGrayscale: case kIndexed: case kDuotone: return 1;
        case kCmyk: return 4;
        default: return 3;
    }
}

// Called for every packed run and every pixel. Relaxed order is enough, since the flag guards no
// other data. The exception ends up as RECOVER_READ_FAILED when thrown during decoding and as
// RECOVER_CONVERT_FAILED during Open's conversion.
void CheckAbort() {
    if (g_psdAbort.load(std::memory_order_relaxed)) throw RECOVER_ABORTED;
}

// A document whose data could not fill even a small part of its declared
// buffer (PackBits turns 2 bytes into at most 129) is damaged, not short.
constexpr std::uint64_t kMaxExpansion = 130;
// Lets small pictures through whatever their data length: with 100 bytes left, a buffer of up to
// 130 * 100 + 65536 = 78536 bytes is accepted.
constexpr std::uint64_t kExpansionSlack = 65536;

// Applies the sRGB transfer curve to a linear value and scales it to 0..255, dropping the
// fraction. Negative input takes the linear branch, so pow never sees a negative base, which would
// give NaN.
std::uint8_t LabToByte(double v) {
    v = v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
    // Out-of-gamut values clamp to the nearest edge of the range.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0);
}

// Inverse of the CIE Lab companding function: a cube for larger values, a straight line near
// black.
double LabF(double f) {
    const double cube = f * f * f;
    return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

}  // namespace

// Repairs what can be guessed (mode, channel count, depth) and refuses only the size: 29999 is the
// largest side accepted. The mode is settled first because the default channel count depends on
// it. A zero side passes here and is refused by Open.
int CPsdReader::ValidateHeader(PsdHeader& h) {
    switch (h.mode) {
        case kBitmap: case kGrayscale: case kIndexed: case kRgb: case kCmyk: case kMultichannel: case kDuotone: case kLab:
            break;
        default: h.mode = kRgb;
    }
    if (h.channels == 0 || h.channels > 24) h.channels = DefaultChannels(h.mode);
    if (h.depth != 1 && h.depth != 8 && h.depth != 16) h.depth = 8;
    if (h.width >= 30000 || h.height >= 30000) return RECOVER_READ_FAILED;
    return RECOVER_OK;
}

CPsdReader::CPsdReader(const wchar_t* path) : m_path(path ? path : L"") {
    File file(m_path);
    if (!file.IsOpen()) throw RECOVER_READ_FAILED;
    const int rc = Open(file);
    // The cast matters: handlers catch RECOVER_RESULT, and a thrown int would pass them by.
    if (rc != RECOVER_OK) throw static_cast<RECOVER_RESULT>(rc);
}

CPsdReader::~CPsdReader() = default;

// Valid while m_buffer is planar, that is, until ConvertToRgb replaces it. A channel or position
// out of range reads as 0, so a missing channel needs no special case in the caller.
std::uint8_t CPsdReader::GetSample(std::uint32_t x, std::uint32_t y, std::uint32_t channel) const {
    if (channel >= m_channels || x >= m_width || y >= m_height) return 0;
    // Planes follow each other, each stored row by row. In a 4 x 2 picture, channel 1 at x=3, y=1
    // is sample (1 * 2 + 1) * 4 + 3 = 15.
    std::uint64_t index = (std::uint64_t{channel} * m_height + y) * m_width + x;
    // Samples are big-endian, so the byte at the doubled index is the high one; sample 15 is read
    // from byte 30.
    if (m_header.depth == 16) index *= 2;
    return index < m_buffer.size() ? m_buffer[index] : 0;
}

// The limits are tested before any field changes, so a refused size leaves the previous state. The
// buffer is zeroed, which gives samples that the file does not supply a defined value.
void CPsdReader::AllocateSamples(std::uint32_t w, std::uint32_t h, std::uint32_t channels) {
    const std::uint64_t pixels = std::uint64_t{w} * h;
    const std::uint64_t bytes = pixels * channels * (m_header.depth == 16 ? 2 : 1);
    if (pixels == 0 || pixels > kCxMaxPixels || bytes > kPsdMaxSampleBytes) throw RECOVER_READ_FAILED;
    m_width = w;
    m_height = h;
    m_channels = channels;
    m_bufferSize = bytes;
    m_buffer.assign(static_cast<std::size_t>(bytes), 0);
    m_bytesRead = 0;
}

// Reads strictly in file order, since each section is found from the end of the one before. Read
// errors, aborts while decoding and lack of memory all come back as RECOVER_READ_FAILED.
int CPsdReader::Open(File& file) {
    std::uint64_t need = 0;
    try {
        std::uint8_t raw[26];
        file.Read(raw, sizeof raw);
        auto be16 = [&](int at) { return static_cast<std::uint16_t>((raw[at] << 8) | raw[at + 1]); };
        auto be32 = [&](int at) { return (std::uint32_t{be16(at)} << 16) | be16(at + 2); };
        m_header.version = be16(4);
        m_header.channels = be16(12);
        m_header.height = be32(14);
        m_header.width = be32(18);
        m_header.depth = be16(22);
        m_header.mode = be16(24);
        if (const int rc = ValidateHeader(m_header); rc != RECOVER_OK) return rc;
        const std::uint64_t pixels = std::uint64_t{m_header.width} * m_header.height;
        // Computed from the repaired header, with one byte per sample even at depth 1, and checked
        // here so that an impossible size is refused before the sections are read.
        need = pixels * m_header.channels * (m_header.depth == 16 ? 2 : 1);
        if (pixels == 0 || pixels > kCxMaxPixels || need > kPsdMaxSampleBytes) {
            WriteRawLog("psd: declared size %ux%u x %u channels refused", m_header.width, m_header.height,
                        static_cast<unsigned>(m_header.channels));
            return RECOVER_READ_FAILED;
        }

        // Section 0 is the colour data, which holds the palette of indexed documents; section 1,
        // the image resources, is skipped; section 2 holds the layers.
        for (int section = 0; section < 3; ++section) {
            const std::uint32_t length = file.U32();
            if (length > file.Left()) return RECOVER_BAD_STRUCTURE;
            const std::uint64_t end = file.Pos() + length;
            if (section == 0 && length != 0) {
                m_colorData.resize(length);
                file.Read(m_colorData.data(), length);
            } else if (section == 2 && length != 0) {
                // Unreadable layer records cost only the layers; the merged picture is still
                // loaded.
                if (!ReadLayerRecords(file, end)) m_layerCount = 0;
            }
            // Goes to the declared end however much of the section was consumed, so the next
            // length is read from the right place.
            file.Seek(end);
        }

        m_compression = file.U16();
        if (m_compression > 1) return RECOVER_BAD_STRUCTURE;
        // Must come before AllocateSamples: it keeps a tiny file with a large declared size from
        // claiming a large buffer.
        if (need > kMaxExpansion * file.Left() + kExpansionSlack) return RECOVER_BAD_STRUCTURE;
        AllocateSamples(m_header.width, m_header.height, m_header.channels);
        if (m_compression == 0) {
            ReadRawData(file);
        } else {
            // Every row of every channel has its own packed length.
            ReadRleData(file, m_channels * m_height);
        }
    } catch (RECOVER_RESULT) {
        return RECOVER_READ_FAILED;
    } catch (const std::bad_alloc&) {
        return RECOVER_READ_FAILED;
    }
    try {
        ConvertToRgb();
    } catch (...) {
        return RECOVER_CONVERT_FAILED;
    }
    // Set after the first conversion, which stops later layer conversions from reporting progress.
    m_converted = true;
    return RECOVER_OK;
}

// Records each layer's bounds and channel lengths and where the channel data begins, without
// reading any pixels. Returns 1 on success and 0 on damaged records, leaving the file at
// sectionEnd either way. The members are filled only once all records have been read, so a failure
// leaves no partial list.
int CPsdReader::ReadLayerRecords(File& file, std::uint64_t sectionEnd) {
    m_layers.clear();
    m_layerCount = 0;
    int ok = 0;
    try {
        // Only whether this length is zero matters; the reading below is bounded by sectionEnd.
        std::uint32_t infoLength = file.U32();
        // Documents that keep their layers in an additional-information
        // block have a zero here: the next word that is not zero is the
        // length, and each zero word ("no global mask" among them) is
        // followed by an "8BIM" signature and its key.
        while (infoLength == 0) {
            if (file.Pos() + 4 > sectionEnd) throw RECOVER_BAD_STRUCTURE;
            infoLength = file.U32();
            if (infoLength != 0) break;
            if (file.Pos() + 8 > sectionEnd) throw RECOVER_BAD_STRUCTURE;
            char sig[8];
            file.Read(sig, sizeof sig);
            if (std::memcmp(sig, "8BIM", 4) != 0) throw RECOVER_BAD_STRUCTURE;
        }
        const std::int16_t declared = static_cast<std::int16_t>(file.U16());
        // The format uses a negative count to flag transparency data in the merged picture; the
        // number of layers is its absolute value. The short is widened to int first, so -32768
        // gives 32768.
        const unsigned count = static_cast<unsigned>(std::abs(declared));
        // Each record takes at least 34 bytes: refuse counts the section cannot hold.
        if (std::uint64_t{count} * 34 > sectionEnd - std::min(sectionEnd, file.Pos())) throw RECOVER_BAD_STRUCTURE;
        std::vector<LayerRecord> layers(count);
        for (LayerRecord& layer : layers) {
            layer.top = static_cast<std::int32_t>(file.U32());
            layer.left = static_cast<std::int32_t>(file.U32());
            layer.bottom = static_cast<std::int32_t>(file.U32());
            layer.right = static_cast<std::int32_t>(file.U32());
            const std::uint16_t channels = file.U16();
            if (channels > 24) throw RECOVER_BAD_STRUCTURE;
            layer.channels.resize(channels);
            for (LayerChannel& c : layer.channels) {
                c.id = static_cast<std::int16_t>(file.U16());
                c.length = file.U32();
            }
            // Blend signature and key, opacity, clipping, flags and a filler byte. With 16 bytes
            // of bounds, 2 of channel count and 4 of extra length, this makes the 34-byte minimum
            // used above.
            file.Skip(12);
            const std::uint32_t extra = file.U32();
            if (extra > sectionEnd - std::min(sectionEnd, file.Pos())) throw RECOVER_BAD_STRUCTURE;
            file.Skip(extra);
        }
        // Channel data starts right after the last record; LoadLayer counts its offsets from here.
        m_layerDataStart = file.Pos();
        m_layers = std::move(layers);
        m_layerCount = count;
        ok = 1;
    } catch (RECOVER_RESULT) {
        ok = 0;
    }
    file.Seek(sectionEnd);
    return ok;
}

// Too little data is not an error: the rest of the buffer keeps the zeros it was allocated with.
void CPsdReader::ReadRawData(File& file) {
    m_bytesRead = file.ReadSome(m_buffer.data(), m_buffer.size());
}

// Unpacks PackBits rows into m_buffer. The table of packed lengths for all rows comes first, then
// the rows themselves. The caller gives the row count: channels times height for the merged
// picture, the height alone for one layer plane.
void CPsdReader::ReadRleData(File& file, std::uint32_t rows) {
    std::vector<std::uint16_t> counts(rows);
    std::uint16_t largest = 0;
    for (std::uint16_t& c : counts) {
        c = file.U16();
        largest = std::max(largest, c);
    }
    // Sized for the longest packed row, so one buffer serves all rows.
    std::vector<std::uint8_t> row(largest);
    std::uint64_t out = 0;
    const std::uint64_t end = m_buffer.size();
    for (std::uint16_t count : counts) {
        if (out >= end) break;
        if (file.ReadSome(row.data(), count) != count) continue;  // a short row stays undecoded
        std::size_t i = 0;
        bool full = false;
        while (i < count) {
            CheckAbort();
            const std::uint8_t n = row[i++];
            if (n >= 128) {
                // A control byte of 254 repeats the next byte 257 - 254 = 3 times.
                const std::uint64_t copies = 257u - n;
                if (i >= count) break;  // the row ends inside the run
                if (out + copies > end) { full = true; break; }
                std::memset(&m_buffer[out], row[i++], copies);
                out += copies;
            } else {
                // A control byte of 2 copies the next 3 bytes as they are.
                const std::uint64_t literal = n + 1u;
                if (i + literal > count) break;
                if (out + literal > end) { full = true; break; }
                std::memcpy(&m_buffer[out], &row[i], literal);
                i += literal;
                out += literal;
            }
        }
        // A run that would pass the end of the buffer ends the decoding.
        if (full) break;
    }
    m_bytesRead = out;
}

// Builds the RGB picture in a separate buffer, because GetSample still needs the planar samples,
// and swaps it in at the end. Must run once per filled buffer: a second run would read RGB
// triplets as planes.
void CPsdReader::ConvertToRgb() {
    const std::uint32_t w = m_width, h = m_height;
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 0);
    const std::uint16_t mode = m_header.mode;
    const std::size_t third = m_colorData.size() / 3;
    // Rows of 1-bit pixels are padded to whole bytes: a width of 10 takes 2 bytes.
    const std::size_t bitmapStride = (std::size_t{w} + 7) / 8;
    int reported = -1;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* dst = &rgb[std::size_t{y} * w * 3];
        for (std::uint32_t x = 0; x < w; ++x, dst += 3) {
            CheckAbort();
            std::uint8_t r = 0, g = 0, b = 0;
            switch (mode) {
                case kBitmap: {
                    const std::uint64_t at = std::uint64_t{y} * bitmapStride + x / 8;
                    // The leftmost pixel is the highest bit: x=10 is bit 5 of byte 1. A set bit is
                    // black, and pixels beyond the data actually read come out white.
                    const bool set = at < m_bytesRead && at < m_buffer.size() && ((m_buffer[at] >> (7 - x % 8)) & 1);
                    r = g = b = set ? 0 : 255;
                    break;
                }
                case kGrayscale: case kDuotone: r = g = b = GetSample(x, y, 0); break;
                case kIndexed: {
                    // An index past the palette has no colour: black.
                    const std::size_t i = GetSample(x, y, 0);
                    if (i < third) {
                        // The palette is stored as all reds, then all greens, then all blues. With
                        // 768 bytes, index 5 takes bytes 5, 261 and 517.
                        r = m_colorData[i];
                        g = m_colorData[i + third];
                        b = m_colorData[i + 2 * third];
                    }
                    break;
                }
                case kRgb: case kMultichannel:
                    r = GetSample(x, y, 0);
                    g = GetSample(x, y, 1);
                    b = GetSample(x, y, 2);
                    break;
                case kCmyk: {
                    // Ink values are stored inverted, 255 meaning no ink, so multiplying by k
                    // gives the colour directly: 200 with k = 128 becomes 200 * 128 / 255 = 100.
                    const unsigned k = GetSample(x, y, 3);
                    r = static_cast<std::uint8_t>(GetSample(x, y, 0) * k / 255);
                    g = static_cast<std::uint8_t>(GetSample(x, y, 1) * k / 255);
                    b = static_cast<std::uint8_t>(GetSample(x, y, 2) * k / 255);
                    break;
                }
                case kLab: {
                    // L is scaled from 0..255 to 0..100, while the two colour axes are centred on
                    // 128. For samples 255, 128, 128 all three factors are 1, and X, Y, Z become
                    // 0.95047, 1 and 1.08883, the D65 white point.
                    const int L = GetSample(x, y, 0) * 100 / 255;
                    const double fy = (L + 16) / 116.0;
                    const double fx = (GetSample(x, y, 1) - 128) / 500.0 + fy;
                    const double fz = fy - (GetSample(x, y, 2) - 128) / 200.0;
                    const double X = LabF(fx) * 95.047 / 100, Y = LabF(fy) * 100 / 100, Z = LabF(fz) * 108.883 / 100;
                    r = LabToByte(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
                    g = LabToByte(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
                    b = LabToByte(0.0557 * X - 0.2040 * Y + 1.0570 * Z);
                    break;
                }
                default: return;  // the buffer stays as it is
            }
            dst[0] = r;
            dst[1] = g;
            dst[2] = b;
        }
        if (!m_converted && h > 0) {
            // Conversion covers the first half of the scale: row 100 of 200 reports 25.
            const int p = static_cast<int>(std::uint64_t{y} * 50 / h);
            if (p > reported) ReportPsdProgress(reported = p);
        }
    }
    m_buffer = std::move(rgb);
}

// Returns 1 on success, 0 when the layer is absent, empty or unreadable, and -1 when the
// conversion fails. Once AllocateSamples has succeeded, the reader's size and pixels are no longer
// those of the document, whatever is returned.
int CPsdReader::LoadLayer(unsigned index) {
    if (index >= m_layerCount || m_layers.empty()) return 0;
    try {
        File file(m_path);
        if (!file.IsOpen()) return 0;
        std::uint64_t pos = m_layerDataStart;
        // Channel data lies back to back in record order, so the start is the sum of all earlier
        // lengths, including channels with negative ids.
        for (unsigned i = 0; i < index; ++i)
            for (const LayerChannel& c : m_layers[i].channels) pos += c.length;
        const LayerRecord& layer = m_layers[index];
        if (layer.bottom <= layer.top || layer.right <= layer.left) return 0;
        // Subtracting in 64 bits avoids signed overflow when the bounds lie far apart.
        const auto w = static_cast<std::uint32_t>(std::int64_t{layer.right} - layer.left);
        const auto h = static_cast<std::uint32_t>(std::int64_t{layer.bottom} - layer.top);
        const auto colour = static_cast<std::uint32_t>(
            std::count_if(layer.channels.begin(), layer.channels.end(), [](const LayerChannel& c) { return c.id >= 0; }));
        AllocateSamples(w, h, colour);
        const std::uint64_t plane = std::uint64_t{w} * h * (m_header.depth == 16 ? 2 : 1);
        std::uint32_t planeIndex = 0;
        std::vector<std::uint8_t> all;
        for (const LayerChannel& c : layer.channels) {
            const std::uint64_t next = pos + c.length;
            // Negative ids are transparency and masks: they get no plane, but pos still moves past
            // their data.
            if (c.id >= 0) {
                file.Seek(pos);
                const std::uint16_t compression = file.U16();
                if (compression > 1) return 0;
                // Read this plane alone, then put it in its place.
                std::vector<std::uint8_t> keep;
                // Both read functions fill m_buffer from its start, so the full buffer is set
                // aside while a buffer of one plane takes its place, then swapped back.
                keep.swap(m_buffer);
                m_buffer.assign(static_cast<std::size_t>(plane), 0);
                if (compression == 0) ReadRawData(file); else ReadRleData(file, h);
                std::memcpy(&keep[planeIndex * plane], m_buffer.data(), static_cast<std::size_t>(plane));
                m_buffer.swap(keep);
                ++planeIndex;
            }
            pos = next;
        }
        // Each plane read left only its own count here; the bitmap case in ConvertToRgb compares
        // offsets with this value.
        m_bytesRead = m_buffer.size();
    } catch (...) {
        return 0;
    }
    try {
        ConvertToRgb();
    } catch (...) {
        return -1;
    }
    return 1;
}

// The reader decodes the whole document before the caller's picture is touched, so a document that
// cannot be read leaves the picture as it was.
bool LoadPsdImage(const std::wstring& path, CxImage* image) {
    g_psdAbort = false;
    if (!image) return false;
    try {
        const CPsdReader reader(path.c_str());
        const std::uint32_t w = reader.GetWidth(), h = reader.GetHeight();
        image->Destroy();
        if (!image->Create(w, h, 24)) return false;
        const std::uint8_t* rgb = reader.GetPixels();
        for (std::uint32_t y = 0; y < h; ++y) {
            std::uint8_t* row = image->GetRow(y);
            const std::uint8_t* src = rgb + std::size_t{y} * w * 3;
            for (std::uint32_t x = 0; x < w; ++x) {
                // The reader delivers red first, the picture's rows hold blue first.
                row[x * 3] = src[x * 3 + 2];
                row[x * 3 + 1] = src[x * 3 + 1];
                row[x * 3 + 2] = src[x * 3];
            }
        }
    } catch (RECOVER_RESULT) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
