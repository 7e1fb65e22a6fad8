#pragma once
// Byte-order helpers of the EXIF code: big-endian numbers of 1 to 8 bytes
// (JPEG segments, HEIF boxes) and a bounds-checked view of a TIFF structure
// that reads and writes in the structure's own byte order. The byte order
// belongs to each view, so readers on several threads never disturb each
// other.

#include <cstddef>
#include <cstdint>

namespace pictures::detail {

/// Big-endian value of `bytes` (0 to 8) bytes.
inline std::uint64_t Be(const std::uint8_t* p, unsigned bytes) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

/// A TIFF structure ("II" or "MM", 42, the IFD0 offset) over caller-owned
/// bytes. Reads outside the bytes give 0, writes outside change nothing.
class TiffView {
public:
    TiffView(std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {
        if (size >= 8 && data[0] == 'I' && data[1] == 'I') m_little = true, m_ok = true;
        if (size >= 8 && data[0] == 'M' && data[1] == 'M') m_little = false, m_ok = true;
        if (m_ok && U16(2) != 42) m_ok = false;
    }
    /// Also accepts a view without the number 42 (only the byte-order mark).
    static TiffView Loose(std::uint8_t* data, std::size_t size) {
        TiffView v(data, size);
        if (!v.m_ok && size >= 2 && (data[0] == 'I' || data[0] == 'M') && data[1] == data[0]) {
            v.m_little = data[0] == 'I';
            v.m_ok = true;
        }
        return v;
    }
    bool ok() const { return m_ok; }
    bool little() const { return m_little; }
    std::size_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_data; }
    bool Has(std::uint64_t at, std::uint64_t n) const { return at <= m_size && n <= m_size - at; }
    std::uint32_t U16(std::uint64_t at) const { return static_cast<std::uint32_t>(Get(at, 2)); }
    std::uint32_t U32(std::uint64_t at) const { return static_cast<std::uint32_t>(Get(at, 4)); }
    void Put16(std::uint64_t at, std::uint32_t v) { Set(at, 2, v); }
    void Put32(std::uint64_t at, std::uint32_t v) { Set(at, 4, v); }

private:
    std::uint64_t Get(std::uint64_t at, unsigned n) const {
        if (!Has(at, n)) return 0;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v |= std::uint64_t{m_data[at + (m_little ? i : n - 1 - i)]} << (8 * i);
        return v;
    }
    void Set(std::uint64_t at, unsigned n, std::uint32_t v) {
        if (!Has(at, n)) return;
        for (unsigned i = 0; i < n; ++i)
            m_data[at + (m_little ? i : n - 1 - i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::uint8_t* m_data;
    std::size_t m_size;
    bool m_little = true;
    bool m_ok = false;
};

}  // namespace pictures::detail
