/*
 * Gives the codecs a forward cursor over a byte buffer they don't own, and helpers that append
 * values to a growing vector. The integer reads go through Take, which does the bounds check, and
 * assemble values byte by byte, so the result doesn't depend on the machine's byte order or
 * alignment. A failure is never cleared, so a parser can read several fields and test ok() once.
 */
#pragma once
// Bounds-checked reading and simple writing of little/big-endian values.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imaging {

/// Reads from a fixed buffer; every read past the end sets `failed` and
/// yields zeros, so a parser checks `ok()` at its decision points.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t size() const { return m_size; }
    std::size_t pos() const { return m_pos; }
    std::size_t left() const { return m_pos <= m_size ? m_size - m_pos : 0; }
    bool ok() const { return !m_failed; }
    // A rejected seek leaves the position alone, unlike Skip and Take, which move to the end on
    // failure. Seeking exactly to the end is allowed.
    bool Seek(std::size_t p) {
        if (p > m_size) { m_failed = true; return false; }
        m_pos = p;
        return true;
    }
    bool Skip(std::size_t n) { return n <= left() ? (m_pos += n, true) : (m_failed = true, m_pos = m_size, false); }
    // Comparing with left() avoids the overflow that adding a huge n to the position could cause.
    bool Has(std::size_t n) const { return n <= left(); }
    const std::uint8_t* Ptr() const { return m_data + m_pos; }
    // Returns a pointer into the caller's buffer, valid only as long as that buffer, or null if
    // fewer than n bytes remain.
    const std::uint8_t* Take(std::size_t n) {
        if (!Has(n)) { m_failed = true; m_pos = m_size; return nullptr; }
        const std::uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    std::uint8_t U8() { const std::uint8_t* p = Take(1); return p ? p[0] : 0; }
    std::uint16_t U16le() { const std::uint8_t* p = Take(2); return p ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : 0; }
    std::uint16_t U16be() { const std::uint8_t* p = Take(2); return p ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : 0; }
    std::uint32_t U32le() {
        const std::uint8_t* p = Take(4);
        // Bytes are widened to unsigned before shifting, so a top byte of 0x80 or more doesn't
        // reach a signed int's sign bit.
        return p ? (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24)) : 0;
    }
    std::uint32_t U32be() {
        const std::uint8_t* p = Take(4);
        return p ? ((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]}) : 0;
    }
    std::int32_t I32le() { return static_cast<std::int32_t>(U32le()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// Keeps only the low 8 bits; the wider writers build on this.
inline void PutU8(std::vector<std::uint8_t>& o, unsigned v) { o.push_back(static_cast<std::uint8_t>(v)); }
inline void PutU16le(std::vector<std::uint8_t>& o, unsigned v) { PutU8(o, v & 0xFF); PutU8(o, (v >> 8) & 0xFF); }
inline void PutU32le(std::vector<std::uint8_t>& o, std::uint32_t v) { PutU16le(o, v & 0xFFFF); PutU16le(o, v >> 16); }
inline void PutU16be(std::vector<std::uint8_t>& o, unsigned v) { PutU8(o, (v >> 8) & 0xFF); PutU8(o, v & 0xFF); }
inline void PutU32be(std::vector<std::uint8_t>& o, std::uint32_t v) { PutU16be(o, v >> 16); PutU16be(o, v & 0xFFFF); }
inline void PutBytes(std::vector<std::uint8_t>& o, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    o.insert(o.end(), b, b + n);
}

}  // namespace imaging
