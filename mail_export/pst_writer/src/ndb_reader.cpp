/*
 * Opens a Unicode PST file read-only, checks its header and loads both B-trees into memory, then
 * serves blocks, data streams and subnode lists by id. The constructor does all the index work, so
 * later calls find a block in `m_blocks` and read only that block from disk. Data trees and
 * subnode trees are walked recursively on top of the single-block read, which verifies the trailer
 * and checksum before anything is decoded. Damage of the kinds checked for is reported by throwing
 * FormatError rather than by returning partial results.
 */
#include "ndb_reader.h"

#include "ndb_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <unordered_set>

namespace pstwriter {

namespace {

// Data trees have two levels of XBLOCKs at most, subnode trees one SIBLOCK
// level; deeper nesting is a loop or damage.
constexpr int kMaxTreeDepth = 2;
// Subnodes can hold subnodes of their own (an attachment's data).
constexpr int kMaxSubnodeNesting = 16;
// A B-tree of a file below 2^64 bytes has far fewer pages than this.
constexpr std::size_t kMaxPages = 1u << 26;

std::string Hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// The size check comes before the header read, and the magic, version and checksums are checked
// before any counter or tree reference is taken from the header.
NdbReader::NdbReader(const std::filesystem::path& path) : m_name(path.string()) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) throw FormatError("cannot open: " + std::string(std::strerror(errno)));
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) throw FormatError("not a regular file");
    m_fileSize = static_cast<std::uint64_t>(st.st_size);
    if (m_fileSize < kHeaderSize) throw FormatError("too small for a PST file");

    Bytes h(kHeaderSize);
    ReadAt(0, h.data(), h.size());
    if (std::memcmp(h.data(), "!BDN", 4) != 0 || h[8] != 0x53 || h[9] != 0x4D) throw FormatError("not a PST file");
    const std::uint16_t version = Get16(&h[10]);
    if (version < kFormatVersion) throw FormatError("an ANSI (32-bit) PST file; only Unicode files can be a seed");
    if (version > 0x24) throw FormatError("an unknown PST format version " + std::to_string(version));
    // Both checksums start at offset 8 and overlap. The first covers 471 bytes; the second covers
    // 516 and ends at 524, exactly where its own stored value begins.
    if (Get32(&h[4]) != ComputeCrc(&h[8], 471) || Get32(&h[524]) != ComputeCrc(&h[8], 516)) {
        throw FormatError("the header checksum is wrong");
    }
    const std::uint8_t crypt = h[513];
    // The range check must precede the cast, because the decoder's switch handles just the known
    // methods.
    if (crypt > 2) throw FormatError("an unknown data encoding " + std::to_string(crypt));
    m_counters.crypt = static_cast<Crypt>(crypt);
    m_counters.nextPageBid = Get64(&h[32]);
    m_counters.unique = Get32(&h[40]);
    for (std::size_t t = 0; t < 32; ++t) m_counters.rgnid[t] = Get32(&h[44 + 4 * t]);
    m_counters.nextBid = Get64(&h[516]);

    // In the header each root's id precedes its offset, while ReadPage takes the offset first. The
    // expected level of -1 accepts whatever level the root states; the pages below are then held
    // to it.
    ReadPage(Get64(&h[224]), Get64(&h[216]), kPageNbt, -1, 0);
    ReadPage(Get64(&h[240]), Get64(&h[232]), kPageBbt, -1, 0);
    // Ids in use stay in use, whatever the counters say.
    for (const auto& [bid, entry] : m_blocks) {
        // Rounds up to the next multiple of four above the id: 0x18 and 0x1A both give 0x1C. New
        // ids therefore start past every block listed in the file, even if the header's counter
        // lags behind.
        m_counters.nextBid = std::max(m_counters.nextBid, ((bid | 3) + 1));
        (void)entry;
    }
    m_counters.nextPageBid = std::max<std::uint64_t>(m_counters.nextPageBid, 1);
}

NdbReader::~NdbReader() {
    if (m_fd >= 0) ::close(m_fd);
}

void NdbReader::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) const {
    // Comparing against the remaining length avoids overflow in `offset + size`, and the first
    // test keeps the subtraction from wrapping. In a 1000-byte file, 200 bytes at offset 900 fail
    // because only 100 remain.
    if (offset > m_fileSize || size > m_fileSize - offset) throw FormatError("a reference points past the end of the file");
    std::size_t done = 0;
    while (done < size) {
        // pread leaves the shared file position alone and may return fewer bytes than asked, hence
        // the loop. A return of zero means the file became shorter after its size was taken.
        const ssize_t n = ::pread(m_fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw FormatError("cannot read: " + std::string(n == 0 ? "unexpected end" : std::strerror(errno)));
        done += static_cast<std::size_t>(n);
    }
}

// Checks a page fully before using its entries, then either descends or adds the leaf entries to
// the maps. The id comes from the parent's reference, so a valid page of the same tree in the
// wrong place is still rejected.
void NdbReader::ReadPage(std::uint64_t ib, std::uint64_t bid, PageType type, int expectedLevel, int depth) {
    const char* what = type == kPageNbt ? "node B-tree" : "block B-tree";
    // The page count runs across both trees. It bounds the work when many entries point at the
    // same pages, which the depth limit alone would not.
    if (depth > static_cast<int>(kMaxBTreeDepth) || ++m_pagesRead > kMaxPages) {
        throw FormatError(std::string(what) + " is too deep or loops");
    }
    if (ib % kPageSize != 0) throw FormatError(std::string(what) + " page at " + Hex(ib) + " is not aligned");
    Bytes page(kPageSize);
    ReadAt(ib, page.data(), page.size());
    if (page[496] != type || page[497] != type) throw FormatError(std::string(what) + " page at " + Hex(ib) + " has the wrong type");
    if (Get32(&page[500]) != ComputeCrc(page.data(), kPageDataSize)) {
        throw FormatError(std::string(what) + " page at " + Hex(ib) + " has a wrong checksum");
    }
    if (Get64(&page[504]) != bid) throw FormatError(std::string(what) + " page at " + Hex(ib) + " has the wrong id");
    const std::size_t count = page[488];
    const std::size_t entrySize = page[490];
    const int level = page[491];
    if (expectedLevel >= 0 && level != expectedLevel) throw FormatError(std::string(what) + " levels do not match");
    // The minimum covers the fields read below; a node leaf, for example, reads four bytes at
    // offset 24. Larger entries are accepted, since the page's own entry size is used as the
    // stride.
    const std::size_t minSize = level > 0 ? 24 : (type == kPageNbt ? 28 : 24);
    if (entrySize < minSize || count * entrySize > kBTreeEntryBytes) {
        throw FormatError(std::string(what) + " page at " + Hex(ib) + " has bad entry sizes");
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = &page[i * entrySize];
        if (level > 0) {
            // A child must be exactly one level lower, so a page cannot lead back to itself or to
            // an ancestor. The entry's key at offset 0 is not needed, as the whole tree is loaded.
            ReadPage(Get64(e + 16), Get64(e + 8), type, level - 1, depth + 1);
        } else if (type == kPageNbt) {
            NodeEntry n;
            n.nid = static_cast<std::uint32_t>(Get64(e));
            n.bidData = Get64(e + 8);
            n.bidSub = Get64(e + 16);
            n.nidParent = Get32(e + 24);
            if (!m_nodes.emplace(n.nid, n).second) throw FormatError("node " + Hex(n.nid) + " is listed twice");
        } else {
            BlockEntry b;
            // The lowest bit is not part of a block's identity here: 0x1C and 0x1D name the same
            // block. Lookups clear it too, and the duplicate test works on the cleared id.
            b.bid = Get64(e) & ~std::uint64_t{1};
            b.ib = Get64(e + 8);
            b.cb = Get16(e + 16);
            b.refs = Get16(e + 18);
            if (!m_blocks.emplace(b.bid, b).second) throw FormatError("block " + Hex(b.bid) + " is listed twice");
        }
    }
}

// The reference points into `m_nodes` and must not outlive the reader.
const NodeEntry& NdbReader::Node(std::uint32_t nid) const {
    auto it = m_nodes.find(nid);
    if (it == m_nodes.end()) throw FormatError("node " + Hex(nid) + " is missing");
    return it->second;
}

// Returns the block as it lies on disk, without padding or trailer but still encoded if it is a
// data block.
Bytes NdbReader::ReadStoredBlock(std::uint64_t bid) const {
    bid &= ~std::uint64_t{1};
    auto it = m_blocks.find(bid);
    if (it == m_blocks.end()) throw FormatError("block " + Hex(bid) + " is missing");
    const BlockEntry& b = it->second;
    if (b.cb > kMaxBlockData || b.ib % kAllocationUnit != 0) throw FormatError("block " + Hex(bid) + " has a bad size or place");
    // Data and trailer together are rounded up to whole allocation units, with the trailer at the
    // very end. With a 64-byte unit and a 16-byte trailer, 100 data bytes take 128, and the
    // trailer starts at 112.
    const std::size_t total = (b.cb + kBlockTrailerSize + kAllocationUnit - 1) / kAllocationUnit * kAllocationUnit;
    Bytes raw(total);
    ReadAt(b.ib, raw.data(), raw.size());
    const std::uint8_t* trailer = raw.data() + total - kBlockTrailerSize;
    if (Get16(trailer) != b.cb || (Get64(trailer + 8) & ~std::uint64_t{1}) != bid) {
        throw FormatError("block " + Hex(bid) + " does not match its trailer");
    }
    // The checksum covers the stored, still encoded bytes and leaves out the padding, so it has to
    // be tested before decoding.
    if (Get32(trailer + 4) != ComputeCrc(raw.data(), b.cb)) throw FormatError("block " + Hex(bid) + " has a wrong checksum");
    raw.resize(b.cb);
    return raw;
}

Bytes NdbReader::ReadBlock(std::uint64_t bid) const {
    Bytes data = ReadStoredBlock(bid);
    // Internal blocks are stored unencoded, and decoding one would destroy its entries. The cyclic
    // key uses the id with its lowest bit cleared, whichever form the caller passed.
    if (!IsInternalBid(bid)) DecodeBlockData(m_counters.crypt, bid & ~std::uint64_t{1}, data.data(), data.size());
    return data;
}

// Appends the leaf blocks in tree order, which is the order of the data. An id that is not
// internal is itself the whole data, so small contents need no tree block.
void NdbReader::ReadDataBlocksInto(std::uint64_t bid, int depth, std::vector<Bytes>& out) const {
    if (!IsInternalBid(bid)) {
        out.push_back(ReadBlock(bid));
        return;
    }
    if (depth >= kMaxTreeDepth) throw FormatError("data tree of " + Hex(bid) + " is too deep");
    const Bytes x = ReadBlock(bid);
    ByteView v(x, "data tree block");
    const std::uint8_t level = v.U8(1);
    const std::uint16_t count = v.U16(2);
    // Level and depth together limit the shape: a level 2 block is allowed only at the root, where
    // 2 + 0 fits, while at depth 1 it would make 3.
    if (v.U8(0) != 0x01 || level < 1 || level > 2 || level + depth > kMaxTreeDepth) {
        throw FormatError("block " + Hex(bid) + " is not a data tree block");
    }
    const std::size_t before = out.size();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t child = v.U64(8 + 8 * i);
        if (level == 2 && !IsInternalBid(child)) throw FormatError("XXBLOCK " + Hex(bid) + " lists a data block");
        if (level == 1 && IsInternalBid(child)) throw FormatError("XBLOCK " + Hex(bid) + " lists an internal block");
        ReadDataBlocksInto(child, depth + 1, out);
    }
    // Sums only what this call's subtree added, so each tree block is checked against its own
    // stated total, not just the root.
    for (std::size_t i = before; i < out.size(); ++i) total += out[i].size();
    if (total != v.U32(4)) throw FormatError("data tree " + Hex(bid) + " holds a different size than it says");
}

// An id of zero means no data and gives an empty list. Block boundaries are kept for callers that
// need them; ReadStream joins the blocks.
std::vector<Bytes> NdbReader::ReadDataBlocks(std::uint64_t bid) const {
    std::vector<Bytes> out;
    if (bid != 0) ReadDataBlocksInto(bid, 0, out);
    return out;
}

Bytes NdbReader::ReadStream(std::uint64_t bid) const {
    Bytes out;
    for (const Bytes& b : ReadDataBlocks(bid)) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Fills one flat map from either a leaf block or a level 1 block listing leaves. It does not
// follow an entry's own `bidSub`; nested subnodes take another ReadSubnodes call with that id.
void NdbReader::ReadSubnodesInto(std::uint64_t bid, int depth, std::map<std::uint32_t, SubnodeEntry>& out) const {
    if (!IsInternalBid(bid)) throw FormatError("subnode tree " + Hex(bid) + " is not an internal block");
    const Bytes b = ReadBlock(bid);
    ByteView v(b, "subnode block");
    const std::uint8_t level = v.U8(1);
    const std::uint16_t count = v.U16(2);
    if (v.U8(0) != 0x02 || level > 1 || (level == 1 && depth > 0)) throw FormatError("block " + Hex(bid) + " is not a subnode block");
    for (std::size_t i = 0; i < count; ++i) {
        if (level == 1) {
            ReadSubnodesInto(v.U64(8 + 16 * i + 8), depth + 1, out);
            continue;
        }
        SubnodeEntry e;
        // Leaf entries are 24 bytes after an 8-byte header, so the third starts at 56. The id
        // field is 64 bits wide, but only its low half is kept.
        e.nid = static_cast<std::uint32_t>(v.U64(8 + 24 * i));
        e.bidData = v.U64(8 + 24 * i + 8);
        e.bidSub = v.U64(8 + 24 * i + 16);
        if (!out.emplace(e.nid, e).second) throw FormatError("subnode " + Hex(e.nid) + " is listed twice");
    }
}

std::map<std::uint32_t, SubnodeEntry> NdbReader::ReadSubnodes(std::uint64_t bid) const {
    std::map<std::uint32_t, SubnodeEntry> out;
    if (bid != 0) ReadSubnodesInto(bid, 0, out);
    return out;
}

// Lists each reachable block once, parents before children, following data trees and nested
// subnodes alike. `seen` handles shared blocks and also ends loops.
void NdbReader::CollectInto(std::uint64_t bid, int depth, std::vector<std::uint64_t>& out,
                            std::unordered_set<std::uint64_t>& seen) const {
    bid &= ~std::uint64_t{1};
    // Zero stands for an absent data or subnode reference and is skipped.
    if (bid == 0 || !seen.insert(bid).second) return;
    if (depth > kMaxSubnodeNesting) throw FormatError("subnodes nest too deep");
    out.push_back(bid);
    // Data blocks are listed without being read, so a missing or damaged one goes unnoticed here;
    // only internal blocks are opened.
    if (!IsInternalBid(bid)) return;
    const Bytes b = ReadBlock(bid);
    ByteView v(b, "internal block");
    const std::uint8_t type = v.U8(0);
    const std::uint8_t level = v.U8(1);
    const std::uint16_t count = v.U16(2);
    if (type == 0x01) {
        if (level < 1 || level > 2) throw FormatError("block " + Hex(bid) + " has a bad level");
        // The depth stays the same inside a data tree or a subnode index, because it counts
        // subnode nesting only.
        for (std::size_t i = 0; i < count; ++i) CollectInto(v.U64(8 + 8 * i), depth, out, seen);
    } else if (type == 0x02 && level == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            CollectInto(v.U64(8 + 24 * i + 8), depth + 1, out, seen);
            CollectInto(v.U64(8 + 24 * i + 16), depth + 1, out, seen);
        }
    } else if (type == 0x02 && level == 1) {
        for (std::size_t i = 0; i < count; ++i) CollectInto(v.U64(8 + 16 * i + 8), depth, out, seen);
    } else {
        throw FormatError("block " + Hex(bid) + " is of an unknown kind");
    }
}

// Appends to `out` without clearing it. Duplicates are tracked per call, so a block shared by two
// starting ids appears twice when both calls use the same list.
void NdbReader::CollectBlocks(std::uint64_t bid, std::vector<std::uint64_t>& out) const {
    std::unordered_set<std::uint64_t> seen;
    CollectInto(bid, 0, out, seen);
}

}  // namespace pstwriter
