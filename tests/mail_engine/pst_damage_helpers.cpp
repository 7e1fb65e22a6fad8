/*
 * Edits the node and block indexes of a PST held in memory, so that tests get files with known
 * damage. Each index is walked from its root offset in the header down to the leaf pages, where
 * entries are changed in place and the page's checksum is renewed. Deleting a node also writes the
 * old leaf pages, taken from a copy made beforehand, into pages the allocation maps show as free.
 * The byte string keeps its length throughout, so offsets stay valid.
 */
#include "pst_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace pst_damage {

namespace {

// Unicode layout: 512-byte pages with the B-tree fields at 488 and the
// trailer (type, type again, signature, checksum, block id) at 496.
constexpr std::size_t kPage = 512;
// From here, byte 0 is the number of entries, byte 2 the size of one entry and byte 3 the level, 0
// for a leaf.
constexpr std::size_t kEntries = 488;
constexpr std::size_t kTrailer = 496;
constexpr std::size_t kNbtRootAt = 0xE0;  // ib of the header's node index reference
constexpr std::size_t kBbtRootAt = 0xF0;  // ib of its block index reference
constexpr std::size_t kFirstAMap = 0x4400;
// Each of a map's 496 bytes has 8 bits for 64 bytes each, so the next map follows 253952 bytes
// later.
constexpr std::size_t kAMapSpan = 496 * 8 * 64;

std::uint64_t U64(const std::string& b, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

std::uint32_t U32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void Put(std::string& b, std::size_t at, const void* value, std::size_t size) {
    std::memcpy(b.data() + at, value, size);
}

const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

// Starts from 0 and does not invert the result, so an ordinary zlib crc32 call gives a different
// value.
std::uint32_t PageCrc(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = CrcTable()[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

UnicodePst::UnicodePst(std::string bytes) : m_bytes(std::move(bytes)) {
    EXPECT_GE(m_bytes.size(), kFirstAMap + kPage);
    EXPECT_EQ(m_bytes.compare(0, 4, "!BDN"), 0);
    std::uint16_t version = 0;
    std::memcpy(&version, m_bytes.data() + 10, 2);
    EXPECT_GE(version, 23) << "not a Unicode PST";
}

std::size_t UnicodePst::NbtRoot() const { return static_cast<std::size_t>(U64(m_bytes, kNbtRootAt)); }
std::size_t UnicodePst::BbtRoot() const { return static_cast<std::size_t>(U64(m_bytes, kBbtRootAt)); }

std::vector<std::size_t> UnicodePst::LeafPages(std::size_t rootOffset) const {
    std::vector<std::size_t> leaves;
    std::vector<std::size_t> pending{rootOffset};
    // Children are pushed last to first, so the stack hands them back first to last and the leaves
    // come out in key order.
    while (!pending.empty()) {
        const std::size_t page = pending.back();
        pending.pop_back();
        if (page + kPage > m_bytes.size()) continue;
        const auto entries = static_cast<unsigned char>(m_bytes[page + kEntries]);
        const auto entrySize = static_cast<unsigned char>(m_bytes[page + kEntries + 2]);
        const auto level = static_cast<unsigned char>(m_bytes[page + kEntries + 3]);
        if (level == 0) {
            leaves.push_back(page);
            continue;
        }
        // Intermediate entries: key, block id, offset of the child page.
        for (std::size_t i = entries; i-- > 0;) pending.push_back(U64(m_bytes, page + i * entrySize + 16));
    }
    return leaves;
}

std::vector<NodeEntry> UnicodePst::Nodes() const {
    std::vector<NodeEntry> nodes;
    for (std::size_t page : LeafPages(NbtRoot())) {
        const auto entries = static_cast<unsigned char>(m_bytes[page + kEntries]);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t at = page + i * 32;
            nodes.push_back({static_cast<std::uint32_t>(U64(m_bytes, at)), U64(m_bytes, at + 8),
                             U64(m_bytes, at + 16), U32(m_bytes, at + 24)});
        }
    }
    return nodes;
}

NodeEntry UnicodePst::Node(std::uint32_t nid) const {
    for (const NodeEntry& n : Nodes()) {
        if (n.nid == nid) return n;
    }
    ADD_FAILURE() << "no node " << std::hex << nid;
    return {};
}

// Has to follow any change to the first 496 bytes of a page; the signature and block id lie
// outside the checksummed range.
void UnicodePst::SealPage(std::size_t offset) {
    const std::uint32_t crc = PageCrc(reinterpret_cast<const unsigned char*>(m_bytes.data() + offset), kTrailer);
    Put(m_bytes, offset + kTrailer + 4, &crc, 4);
}

void UnicodePst::SetParent(std::uint32_t nid, std::uint32_t parent) {
    for (std::size_t page : LeafPages(NbtRoot())) {
        const auto entries = static_cast<unsigned char>(m_bytes[page + kEntries]);
        for (std::size_t i = 0; i < entries; ++i) {
            if (static_cast<std::uint32_t>(U64(m_bytes, page + i * 32)) != nid) continue;
            Put(m_bytes, page + i * 32 + 24, &parent, 4);
            SealPage(page);
            return;
        }
    }
    ADD_FAILURE() << "no node " << std::hex << nid;
}

std::size_t UnicodePst::RemoveEntry(std::size_t rootOffset, std::uint64_t key, bool blockIndex) {
    for (std::size_t page : LeafPages(rootOffset)) {
        const auto entries = static_cast<unsigned char>(m_bytes[page + kEntries]);
        const auto entrySize = static_cast<unsigned char>(m_bytes[page + kEntries + 2]);
        for (std::size_t i = 0; i < entries; ++i) {
            std::uint64_t k = U64(m_bytes, page + i * entrySize);
            // Block ids carry a reserved low bit the index ignores.
            if (blockIndex ? (k & ~1ull) != (key & ~1ull) : static_cast<std::uint32_t>(k) != key) continue;
            const std::size_t at = page + i * entrySize;
            const std::size_t end = page + entries * entrySize;
            // Closes the gap by moving the later entries down one place. With 5 entries of 32
            // bytes and i = 1, the 96 bytes from page + 64 move to page + 32, the last slot at
            // page + 128 is zeroed and the count becomes 4.
            m_bytes.replace(at, end - at - entrySize, m_bytes.substr(at + entrySize, end - at - entrySize));
            std::fill(m_bytes.begin() + static_cast<std::ptrdiff_t>(end - entrySize),
                      m_bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0');
            m_bytes[page + kEntries] = static_cast<char>(entries - 1);
            SealPage(page);
            return page;
        }
    }
    // 0 can stand for "not found" because the file header is at offset 0, never an index page.
    return 0;
}

std::size_t UnicodePst::TakeFreePage() {
    // The allocation maps: one bit per 64 bytes; a page is free when its
    // whole byte is 0.
    for (std::size_t amap = kFirstAMap; amap + kPage <= m_bytes.size(); amap += kAMapSpan) {
        // One map byte covers 8 * 64 = 512 bytes, exactly a page, so byte 3 of the map at 0x4400
        // speaks for page 0x4A00. Byte 0 is the map page itself and is skipped. The map is not
        // updated when a page is taken, so m_used is what prevents handing it out twice.
        for (std::size_t i = 1; i < kTrailer; ++i) {
            const std::size_t page = amap + i * kPage;
            if (m_bytes[amap + i] != 0 || page + kPage > m_bytes.size()) continue;
            if (std::find(m_used.begin(), m_used.end(), page) != m_used.end()) continue;
            m_used.push_back(page);
            return page;
        }
    }
    ADD_FAILURE() << "no free page";
    return 0;
}

void UnicodePst::Delete(std::uint32_t nid) {
    // Must be copied before the first RemoveEntry, since the stale pages are cut from it. It holds
    // the state at the start of this call, with earlier deletions already applied.
    const std::string before = m_bytes;
    const NodeEntry node = Node(nid);
    // A set, because both blocks may be listed in the same leaf page, which then needs only one
    // stale copy.
    std::set<std::size_t> touched;
    touched.insert(RemoveEntry(NbtRoot(), nid, false));
    for (std::uint64_t bid : {node.bidData, node.bidSub}) {
        if (bid != 0) touched.insert(RemoveEntry(BbtRoot(), bid, true));
    }
    touched.erase(0);
    ASSERT_FALSE(touched.empty());
    for (std::size_t page : touched) {
        const std::size_t copy = TakeFreePage();
        ASSERT_NE(copy, 0u);
        m_bytes.replace(copy, kPage, before.substr(page, kPage));
        // The page signature mixes the page's own offset into its block id.
        const std::uint64_t mixed = static_cast<std::uint64_t>(copy) ^ U64(m_bytes, copy + kTrailer + 8);
        // Folds the upper 16 bits into the lower ones: a copy at 0x24A00 with block id 0x15 mixes
        // to 0x24A15, and 0x4A15 ^ 2 gives 0x4A17. The old signature would not fit the new offset.
        const auto signature = static_cast<std::uint16_t>((mixed >> 16) ^ mixed);
        Put(m_bytes, copy + kTrailer + 2, &signature, 2);
        SealPage(copy);
    }
}

}  // namespace pst_damage
