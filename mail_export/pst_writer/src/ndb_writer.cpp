/*
 * Appends encoded blocks to the output as callers make them, and writes the structures that index
 * them only at the end. Each block goes through PlaceBlock, which takes space from Allocate, adds
 * a trailer and hands the bytes to OutputFile's buffer. Uses of a block are counted in m_refs,
 * whether or not the block is placed yet. Finish, which may run once and after all other writes,
 * sorts the collected nodes and blocks, builds both B-trees, then writes the maps and last the
 * header. That order matters: the trees still take space that the maps must show, and the header
 * holds offsets and counters settled by the steps before it.
 */
#include "ndb_writer.h"

#include "ndb_codec.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pstwriter {

namespace {

// 8 MiB. WriteAt compares after appending, so the buffer can exceed this by the size of one write.
constexpr std::size_t kFlushThreshold = 8u << 20;
// B-tree pages are left about 10 % empty so that a later writer can add
// entries without splitting at once.
constexpr std::size_t kNbtLeafFill = 13;   // of 15
constexpr std::size_t kBbtLeafFill = 18;   // of 20
constexpr std::size_t kIndexFill = 18;     // of 20
// Entry sizes must match the bytes put together in Finish and WriteBTree: a node is 8+8+8+4+4 =
// 32, a block 8+8+2+2+4 = 24, an index entry three 8-byte values. WriteBTree derives the page
// capacity from them.
constexpr std::uint8_t kNbtLeafEntry = 32;
constexpr std::uint8_t kBbtLeafEntry = 24;
constexpr std::uint8_t kIndexEntry = 24;
// The header's free map covers the first 128 allocation maps and its free
// page map the first 1024 page maps; further FMap and FPMap pages follow at
// the start of the regions below, each covering 496 maps (496 * 8 page maps).
constexpr std::size_t kFMapFirstRegion = 128;
constexpr std::size_t kFMapSpan = 496;
constexpr std::size_t kFPMapFirstPMap = 1024;
constexpr std::size_t kFPMapSpan = 496 * 8;
// 119 entries of 4 bytes; WriteMaps drops the regions with the least free space beyond that.
constexpr std::size_t kDListEntries = 476 / 4;

// Rounds up to a multiple of a, leaving exact multiples alone: with a = 64, 100 becomes 128 and
// 128 stays 128.
std::uint64_t RoundUp(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

std::uint64_t RegionStart(std::size_t index) { return kFirstAMapOffset + kAMapCoverage * index; }

// These three predicates decide both how many pages RegionAt reserves at the start of a region and
// which pages WriteMaps puts there. If the two disagreed, a map page would land on block data.
bool HasPMap(std::size_t region) { return region % 8 == 0; }
// True for regions 128, 624, 1120 and so on, in steps of 496.
bool HasFMap(std::size_t region) {
    return region >= kFMapFirstRegion && (region - kFMapFirstRegion) % kFMapSpan == 0;
}
// Page maps come one per eight regions, so page map 1024 belongs to region 8192, the first to hold
// an FPMap; the next is page map 4992 in region 39936.
bool HasFPMap(std::size_t region) {
    if (!HasPMap(region)) return false;
    const std::size_t pmap = region / 8;
    return pmap >= kFPMapFirstPMap && (pmap - kFPMapFirstPMap) % kFPMapSpan == 0;
}

// Longest run of free 64-byte units in one map (capped at a byte).
std::uint8_t LongestFreeRun(const std::array<std::uint8_t, kPageDataSize>& bits) {
    std::size_t best = 0;
    std::size_t run = 0;
    for (std::size_t unit = 0; unit < kPageDataSize * 8; ++unit) {
        // The highest bit of a byte stands for its first unit, the same order in which
        // MarkAllocated sets bits. For a byte 0xF0 the first four units are used and the free run
        // starts at the fifth, carrying on into the next byte.
        const bool used = (bits[unit / 8] >> (7 - unit % 8)) & 1;
        run = used ? 0 : run + 1;
        best = std::max(best, run);
    }
    return static_cast<std::uint8_t>(std::min<std::size_t>(best, 255));
}

std::size_t FreeUnits(const std::array<std::uint8_t, kPageDataSize>& bits) {
    std::size_t used = 0;
    for (std::uint8_t b : bits) used += static_cast<std::size_t>(__builtin_popcount(b));
    return kPageDataSize * 8 - used;
}

// A map page (AMap, PMap, FMap, FPMap): data, trailer with the id equal to
// its offset and no signature.
Bytes MapPage(PageType type, std::uint64_t ib, const std::uint8_t* data) {
    Bytes page(kPageSize, 0);
    std::memcpy(page.data(), data, kPageDataSize);
    page[496] = type;
    page[497] = type;
    Set32(&page[500], ComputeCrc(page.data(), kPageDataSize));
    Set64(&page[504], ib);
    return page;
}

}  // namespace

// The general start index goes in first and the three types with their own start then replace it,
// so the fill has to come before the single assignments.
HeaderCounters FreshCounters(Crypt crypt) {
    HeaderCounters c;
    c.crypt = crypt;
    c.rgnid.fill(kFirstNidIndex);
    c.rgnid[kNidTypeSearchFolder] = kFirstSearchFolderIndex;
    c.rgnid[kNidTypeNormalMessage] = kFirstMessageIndex;
    c.rgnid[kNidTypeAssocMessage] = kFirstAssocMessageIndex;
    return c;
}

// ---- OutputFile -----------------------------------------------------------

OutputFile::OutputFile(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}

// Reports errno, so it has to be called before anything else can change that value.
void OutputFile::Fail(const char* what) const {
    throw IoError(std::string("cannot ") + what + " " + m_name + ": " + std::strerror(errno));
}

// Blocks arrive in rising offsets, so most writes simply extend the buffer. A write that goes
// backwards or leaves a large gap first flushes what is held and starts a new run at its own
// offset.
void OutputFile::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    const std::uint64_t end = m_bufferStart + m_buffer.size();
    if (m_buffer.empty()) m_bufferStart = offset;
    // A short gap is filled with zeros to keep one contiguous run. Such gaps come from alignment,
    // an unused region tail or the map pages at a region's start; WriteMaps later writes the real
    // map pages over the zeros.
    if (!m_buffer.empty() && offset >= end && offset - end <= kMaxBlockSize) {
        m_buffer.resize(static_cast<std::size_t>(offset - m_bufferStart), 0);  // a gap left free
    } else if (!m_buffer.empty() && offset != end) {
        Flush();
        m_bufferStart = offset;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
    if (m_buffer.size() >= kFlushThreshold) Flush();
}

void OutputFile::Flush() {
    std::size_t done = 0;
    // pwrite may store only part of the data, so the loop continues from the bytes already done
    // and repeats a call interrupted by a signal. A result of 0 sets no errno, hence EIO is put in
    // for the message.
    while (done < m_buffer.size()) {
        const ssize_t n = ::pwrite(m_fd, m_buffer.data() + done, m_buffer.size() - done,
                                   static_cast<off_t>(m_bufferStart + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            Fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
    m_bufferStart += m_buffer.size();
    m_buffer.clear();
}

// Buffered data goes out first, so the new size is applied to a file that already holds everything
// written so far. Growing the file leaves the added range reading as zeros.
void OutputFile::SetSize(std::uint64_t size) {
    Flush();
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) Fail("extend");
}

// ---- NdbWriter ------------------------------------------------------------

NdbWriter::NdbWriter(OutputFile& file, const HeaderCounters& counters) : m_file(file), m_counters(counters) {
    // Ids issued here are multiples of kBidStep plus the internal flag, so a counter taken from a
    // seed is rounded up. The lower bound keeps id 0 from being issued, since 0 means "no block"
    // throughout.
    m_counters.nextBid = std::max<std::uint64_t>(RoundUp(m_counters.nextBid, kBidStep), kBidStep);
    m_counters.nextPageBid = std::max<std::uint64_t>(m_counters.nextPageBid, 1);
    m_cursor = RegionStart(0);
    // Creates the first region at once, so its map pages are marked used before anything is
    // allocated.
    RegionAt(0);
}

// Grows the list region by region up to index. The returned reference points into a vector and is
// invalid once a later call adds a region, so don't keep it across calls.
NdbWriter::Region& NdbWriter::RegionAt(std::size_t index) {
    while (m_regions.size() <= index) {
        const std::size_t i = m_regions.size();
        Region r;
        r.metaPages = 1 + (HasPMap(i) ? 1 : 0) + (HasFMap(i) ? 1 : 0) + (HasFPMap(i) ? 1 : 0);
        // Marks the region's own map pages as used. In region 0, with an AMap and a PMap, that is
        // 2 * 512 / 64 = 16 units, the first two bytes of the map.
        const std::size_t units = r.metaPages * kPageSize / kAllocationUnit;
        for (std::size_t u = 0; u < units; ++u) r.bits[u / 8] |= static_cast<std::uint8_t>(0x80 >> (u % 8));
        m_regions.push_back(r);
    }
    return m_regions[index];
}

// The range must lie within one region and on unit boundaries, which Allocate ensures; the bits of
// a following region are not touched.
void NdbWriter::MarkAllocated(std::uint64_t offset, std::size_t size) {
    const std::size_t region = static_cast<std::size_t>((offset - kFirstAMapOffset) / kAMapCoverage);
    Region& r = RegionAt(region);
    const std::uint64_t first = (offset - RegionStart(region)) / kAllocationUnit;
    const std::uint64_t count = size / kAllocationUnit;
    for (std::uint64_t u = first; u < first + count; ++u) r.bits[u / 8] |= static_cast<std::uint8_t>(0x80 >> (u % 8));
}

// Hands out space strictly forwards and never reuses any. An allocation does not cross a region
// border: if it doesn't fit, the search moves to the next region, and the skipped tail stays
// marked free. The size must fit in the data part of a region, or the loop would find no place.
std::uint64_t NdbWriter::Allocate(std::size_t size, std::size_t alignment) {
    std::uint64_t pos = RoundUp(m_cursor, alignment);
    for (;;) {
        const std::size_t region = static_cast<std::size_t>((pos - kFirstAMapOffset) / kAMapCoverage);
        const Region& r = RegionAt(region);
        const std::uint64_t dataStart = RegionStart(region) + r.metaPages * kPageSize;
        // At a region's start the position would fall on its map pages, so it moves behind them.
        if (pos < dataStart) pos = RoundUp(dataStart, alignment);
        if (pos + size <= RegionStart(region + 1)) break;
        pos = RegionStart(region + 1);
    }
    MarkAllocated(pos, size);
    m_cursor = pos + size;
    return pos;
}

// The internal flag is ORed into the id only, not into the counter, so data and internal blocks
// share one sequence and no two ids differ by the flag alone.
std::uint64_t NdbWriter::NewBid(bool internal) {
    const std::uint64_t bid = m_counters.nextBid | (internal ? kBidInternal : 0);
    m_counters.nextBid += kBidStep;
    return bid;
}

// Expects the bytes in their final stored form, already encoded where needed, because the checksum
// covers them as stored. The trailer sits at the very end of the allocation, after the padding:
// 100 bytes plus the 16-byte trailer round up to 128, so the trailer starts at 112.
void NdbWriter::PlaceBlock(std::uint64_t bid, const std::uint8_t* stored, std::size_t size, std::size_t minAllocation) {
    const std::size_t total =
        std::max<std::size_t>(RoundUp(size + kBlockTrailerSize, kAllocationUnit), RoundUp(minAllocation, kAllocationUnit));
    const std::uint64_t ib = Allocate(total, kAllocationUnit);
    Bytes block(total, 0);
    if (size > 0) std::memcpy(block.data(), stored, size);
    std::uint8_t* trailer = block.data() + total - kBlockTrailerSize;
    Set16(trailer, static_cast<std::uint16_t>(size));
    // The signature depends on the file offset, so space has to be allocated before the trailer
    // can be filled in.
    Set16(trailer + 2, ComputeSignature(ib, bid));
    Set32(trailer + 4, ComputeCrc(stored, size));
    Set64(trailer + 8, bid);
    m_file.WriteAt(ib, block.data(), block.size());
    m_placed.insert(bid);
    // Records the unpadded size. The use count stays 0 here, because Finish works it out from
    // m_refs.
    m_blocks.push_back(BlockEntry{bid, ib, static_cast<std::uint16_t>(size), 0});
}

// Returns the new id without counting a use; whoever stores the id must do that through
// AddReference or AddNode.
std::uint64_t NdbWriter::WriteBlock(const std::uint8_t* data, std::size_t size, bool internal, std::size_t minAllocation) {
    if (size > kMaxBlockData) throw std::logic_error("block larger than 8176 bytes");
    const std::uint64_t bid = NewBid(internal);
    if (internal || m_counters.crypt == Crypt::kNone) {
        PlaceBlock(bid, data, size, minAllocation);
    } else {
        Bytes encoded(data, data + size);
        // Encoding takes the block id as input, so the id is drawn first. It works on a copy,
        // leaving the caller's data unchanged. Internal blocks are stored as they are.
        EncodeBlockData(m_counters.crypt, bid, encoded.data(), encoded.size());
        PlaceBlock(bid, encoded.data(), encoded.size(), minAllocation);
    }
    return bid;
}

std::uint64_t NdbWriter::WriteStream(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (size <= kMaxBlockData) return WriteBlock(data, size, false);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> leaves;
    // Splits into full blocks and a remainder: 20000 bytes give 8176, 8176 and 3648, tied together
    // by one XBLOCK.
    for (std::size_t done = 0; done < size; done += kMaxBlockData) {
        const std::size_t n = std::min(kMaxBlockData, size - done);
        leaves.emplace_back(WriteBlock(data + done, n, false), static_cast<std::uint32_t>(n));
    }
    return WriteDataTree(leaves);
}

std::uint64_t NdbWriter::WriteXBlock(std::uint8_t level,
                                     const std::vector<std::pair<std::uint64_t, std::uint32_t>>& children) {
    std::uint64_t total = 0;
    for (const auto& c : children) total += c.second;
    // The total is stored in 32 bits. Summing in 64 bits lets the limit be checked before the
    // value is narrowed.
    if (total > 0xFFFFFFFFull) throw FormatError("a value larger than 4 GiB does not fit in a PST");
    Bytes x;
    Put8(x, 0x01);
    Put8(x, level);
    Put16(x, static_cast<std::uint16_t>(children.size()));
    Put32(x, static_cast<std::uint32_t>(total));
    // An 8-byte head and 1021 ids of 8 bytes make exactly 8176 bytes, the most a block can hold.
    // Each listed child gains a use.
    for (const auto& c : children) {
        Put64(x, c.first);
        AddReference(c.first);
    }
    return WriteBlock(x.data(), x.size(), true);
}

std::uint64_t NdbWriter::WriteDataTree(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& leaves) {
    if (leaves.empty()) return 0;
    // A single leaf is its own tree, and no use is counted for it here; that is left to the node
    // or subnode entry that takes the returned id.
    if (leaves.size() == 1) return leaves.front().first;
    if (leaves.size() <= kMaxXBlockEntries) return WriteXBlock(1, leaves);
    if (leaves.size() > kMaxXBlockEntries * kMaxXBlockEntries) throw FormatError("a value too large for a PST");
    std::vector<std::pair<std::uint64_t, std::uint32_t>> xblocks;
    // Cuts the leaves into groups of up to 1021: 2500 leaves give XBLOCKs of 1021, 1021 and 458,
    // which one XXBLOCK lists with their byte totals.
    for (std::size_t i = 0; i < leaves.size(); i += kMaxXBlockEntries) {
        const std::vector<std::pair<std::uint64_t, std::uint32_t>> part(
            leaves.begin() + static_cast<std::ptrdiff_t>(i),
            leaves.begin() + static_cast<std::ptrdiff_t>(std::min(leaves.size(), i + kMaxXBlockEntries)));
        std::uint64_t size = 0;
        for (const auto& p : part) size += p.second;
        xblocks.emplace_back(WriteXBlock(1, part), static_cast<std::uint32_t>(size));
    }
    return WriteXBlock(2, xblocks);
}

// Takes the entries by value so it can sort them without disturbing the caller. Leaves must be in
// id order, and a repeated id is a caller's error, since a lookup could not tell the two apart.
std::uint64_t NdbWriter::WriteSubnodeTree(std::vector<SubnodeEntry> entries) {
    if (entries.empty()) return 0;
    std::sort(entries.begin(), entries.end(), [](const SubnodeEntry& a, const SubnodeEntry& b) { return a.nid < b.nid; });
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].nid == entries[i - 1].nid) throw std::logic_error("duplicate subnode id");
    }
    auto writeLeaf = [&](std::size_t from, std::size_t to) {
        Bytes b;
        Put8(b, 0x02);
        Put8(b, 0x00);
        Put16(b, static_cast<std::uint16_t>(to - from));
        Put32(b, 0);
        for (std::size_t i = from; i < to; ++i) {
            Put64(b, entries[i].nid);
            Put64(b, entries[i].bidData);
            Put64(b, entries[i].bidSub);
            AddReference(entries[i].bidData);
            AddReference(entries[i].bidSub);
        }
        return WriteBlock(b.data(), b.size(), true);
    };
    if (entries.size() <= kMaxSlEntries) return writeLeaf(0, entries.size());
    if (entries.size() > kMaxSlEntries * kMaxSiEntries) throw FormatError("too many subnodes in one node");
    Bytes si;
    const std::size_t leaves = (entries.size() + kMaxSlEntries - 1) / kMaxSlEntries;
    Put8(si, 0x02);
    Put8(si, 0x01);
    Put16(si, static_cast<std::uint16_t>(leaves));
    Put32(si, 0);
    // Each leaf is written before the index block that names it, and is keyed there by its lowest
    // node id, which the sort has put first.
    for (std::size_t i = 0; i < entries.size(); i += kMaxSlEntries) {
        const std::uint64_t leaf = writeLeaf(i, std::min(entries.size(), i + kMaxSlEntries));
        Put64(si, entries[i].nid);
        Put64(si, leaf);
        AddReference(leaf);
    }
    return WriteBlock(si.data(), si.size(), true);
}

// Keeps the id so that references inside other copied blocks remain valid. Bit 0 is dropped here
// as in AddReference, so both use the same key. An id already placed is skipped, which also keeps
// the uses its block lists from being counted twice.
void NdbWriter::CopyBlock(std::uint64_t bid, const Bytes& stored) {
    bid &= ~std::uint64_t{1};
    if (m_placed.count(bid) != 0) return;
    if (stored.size() > kMaxBlockData) throw FormatError("block larger than 8176 bytes");
    PlaceBlock(bid, stored.data(), stored.size(), 0);
    // New ids must pass every copied one: for a copied id 0x26, (0x26 | 3) + 1 gives 0x28 as the
    // lowest next id.
    m_counters.nextBid = std::max(m_counters.nextBid, RoundUp((bid | 3) + 1, kBidStep));
    if (!IsInternalBid(bid)) return;
    // The ids an internal block lists are uses of those blocks.
    ByteView v(stored, "internal block");
    const std::uint8_t type = v.U8(0);
    const std::uint8_t level = v.U8(1);
    const std::uint16_t count = v.U16(2);
    // All three layouts start with an 8-byte head. Data trees list bare 8-byte ids; subnode leaves
    // have 24-byte entries with data and subnode ids after the node id; subnode index entries are
    // 16 bytes with the child id second.
    if (type == 0x01) {
        for (std::size_t i = 0; i < count; ++i) AddReference(v.U64(8 + 8 * i));
    } else if (type == 0x02 && level == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            AddReference(v.U64(8 + 24 * i + 8));
            AddReference(v.U64(8 + 24 * i + 16));
        }
    } else if (type == 0x02) {
        for (std::size_t i = 0; i < count; ++i) AddReference(v.U64(8 + 16 * i + 8));
    }
}

// The block need not exist yet; Finish checks that every id used was placed.
void NdbWriter::AddReference(std::uint64_t bid) {
    if (bid == 0) return;
    ++m_refs[bid & ~std::uint64_t{1}];
}

void NdbWriter::AddNode(const NodeEntry& node) {
    if (m_nodeIds.count(node.nid) != 0) throw std::logic_error("node added twice");
    m_nodeIds.emplace(node.nid, true);
    NoteNid(node.nid);
    AddReference(node.bidData);
    AddReference(node.bidSub);
    m_nodes.push_back(node);
}

bool NdbWriter::HasNode(std::uint32_t nid) const { return m_nodeIds.count(nid) != 0; }

// Tracks the highest index seen for each type apart from the header counters; AllocateNidIndex
// takes both into account.
void NdbWriter::NoteNid(std::uint32_t nid) {
    std::uint32_t& top = m_maxIndex[NidTypeOf(nid)];
    top = std::max(top, NidIndexOf(nid));
}

// Finds one index that is free in all the given types, so related nodes can share it. With
// counters 10 and 4 and highest used indexes 12 and 3, the candidates are 10, 13, 4 and 4; the
// result is 13 and both counters become 14.
std::uint32_t NdbWriter::AllocateNidIndex(std::initializer_list<std::uint8_t> types) {
    std::uint32_t index = 0;
    for (std::uint8_t t : types) index = std::max({index, m_counters.rgnid[t], m_maxIndex[t] + 1});
    // A node id has 32 bits, 5 of them for the type, which leaves 27 for the index.
    if (index >= (1u << 27)) throw FormatError("no node ids left");
    // The counters keep the next free index, so readers that take them as
    // "last used" or as "next free" both stay clear of it.
    for (std::uint8_t t : types) {
        m_counters.rgnid[t] = index + 1;
        m_maxIndex[t] = std::max(m_maxIndex[t], index);
    }
    return index;
}

// The entries must already be packed, sorted and small enough to end before byte 488, where the
// page's own counts begin. The returned reference carries firstKey so that the level above can
// index this page.
NdbWriter::PageRef NdbWriter::WritePage(PageType type, std::uint8_t level, std::uint8_t entrySize,
                                        std::uint8_t maxEntries, const Bytes& entries, std::size_t count,
                                        std::uint64_t firstKey) {
    Bytes page(kPageSize, 0);
    std::memcpy(page.data(), entries.data(), entries.size());
    page[488] = static_cast<std::uint8_t>(count);
    page[489] = maxEntries;
    page[490] = entrySize;
    page[491] = level;
    const std::uint64_t ib = Allocate(kPageSize, kPageSize);
    // Pages draw their ids from a counter of their own, in steps of one, separate from block ids.
    const std::uint64_t bid = m_counters.nextPageBid++;
    page[496] = type;
    page[497] = type;
    Set16(&page[498], ComputeSignature(ib, bid));
    // The checksum covers the counts at 488 to 491 too, so it comes after them.
    Set32(&page[500], ComputeCrc(page.data(), kPageDataSize));
    Set64(&page[504], bid);
    m_file.WriteAt(ib, page.data(), page.size());
    return PageRef{firstKey, bid, ib};
}

// Builds the tree from the bottom up; leafEntries must be in key order. 100 blocks at 18 to a leaf
// give six leaves, the last holding 10, and one index page above them as the root.
NdbWriter::PageRef NdbWriter::WriteBTree(PageType type,
                                         const std::vector<std::pair<std::uint64_t, Bytes>>& leafEntries) {
    const bool nbt = type == kPageNbt;
    const std::uint8_t leafSize = nbt ? kNbtLeafEntry : kBbtLeafEntry;
    const std::uint8_t leafMax = static_cast<std::uint8_t>(kBTreeEntryBytes / leafSize);
    const std::size_t leafFill = nbt ? kNbtLeafFill : kBbtLeafFill;
    std::vector<PageRef> level;
    // An empty tree still gets one empty leaf, so the header has a root page to point to.
    if (leafEntries.empty()) level.push_back(WritePage(type, 0, leafSize, leafMax, Bytes(), 0, 0));
    for (std::size_t i = 0; i < leafEntries.size(); i += leafFill) {
        Bytes entries;
        const std::size_t end = std::min(leafEntries.size(), i + leafFill);
        for (std::size_t k = i; k < end; ++k) PutBytes(entries, leafEntries[k].second);
        level.push_back(WritePage(type, 0, leafSize, leafMax, entries, end - i, leafEntries[i].first));
    }
    // Each pass replaces a level by the index pages above it until one page is left. An index
    // entry holds the first key, the id and the offset of its child.
    for (std::uint8_t depth = 1; level.size() > 1; ++depth) {
        if (depth >= kMaxBTreeDepth) throw FormatError("B-tree too deep");
        std::vector<PageRef> up;
        for (std::size_t i = 0; i < level.size(); i += kIndexFill) {
            Bytes entries;
            const std::size_t end = std::min(level.size(), i + kIndexFill);
            for (std::size_t k = i; k < end; ++k) {
                Put64(entries, level[k].key);
                Put64(entries, level[k].bid);
                Put64(entries, level[k].ib);
            }
            up.push_back(WritePage(type, depth, kIndexEntry, static_cast<std::uint8_t>(kBTreeEntryBytes / kIndexEntry),
                                   entries, end - i, level[i].key));
        }
        level.swap(up);
    }
    return level.front();
}

void NdbWriter::Finish() {
    if (m_finished) throw std::logic_error("Finish called twice");
    // Set before the work starts, so a Finish that threw cannot be run again on half-written
    // state.
    m_finished = true;

    std::sort(m_nodes.begin(), m_nodes.end(), [](const NodeEntry& a, const NodeEntry& b) { return a.nid < b.nid; });
    std::vector<std::pair<std::uint64_t, Bytes>> nodes;
    nodes.reserve(m_nodes.size());
    for (const NodeEntry& n : m_nodes) {
        Bytes e;
        Put64(e, n.nid);
        Put64(e, n.bidData);
        Put64(e, n.bidSub);
        Put32(e, n.nidParent);
        Put32(e, 0);
        nodes.emplace_back(n.nid, std::move(e));
    }

    std::sort(m_blocks.begin(), m_blocks.end(), [](const BlockEntry& a, const BlockEntry& b) { return a.bid < b.bid; });
    std::vector<std::pair<std::uint64_t, Bytes>> blocks;
    blocks.reserve(m_blocks.size());
    for (const BlockEntry& b : m_blocks) {
        // The stored count is one more than the uses counted: a block used by a single node gets
        // 2. Counts above 0xFFFF are capped to fit the field.
        const std::uint32_t refs = 1 + m_refs[b.bid];
        Bytes e;
        Put64(e, b.bid);
        Put64(e, b.ib);
        Put16(e, b.cb);
        Put16(e, static_cast<std::uint16_t>(std::min<std::uint32_t>(refs, 0xFFFF)));
        Put32(e, 0);
        blocks.emplace_back(b.bid, std::move(e));
    }
    // Uses are accepted before their blocks, and a copied block may list ids that nobody copied.
    // Checking here stops the run before the trees and the header are written.
    for (const auto& [bid, uses] : m_refs) {
        if (uses > 0 && m_placed.count(bid) == 0) throw FormatError("a structure uses a block that is missing");
    }

    const PageRef nbt = WriteBTree(kPageNbt, nodes);
    const PageRef bbt = WriteBTree(kPageBbt, blocks);
    m_file.Flush();
    WriteMaps();
    WriteHeader(nbt, bbt);
    // The header is still in the buffer at this point, and OutputFile has no destructor to write
    // it out.
    m_file.Flush();
}

void NdbWriter::WriteMaps() {
    // The cursor is one past the last used byte and may stand exactly on the next region's start;
    // subtracting 1 keeps an empty region from being added.
    const std::size_t lastRegion = static_cast<std::size_t>((m_cursor - 1 - kFirstAMapOffset) / kAMapCoverage);
    RegionAt(lastRegion);
    // The file always ends on a region border, so the last map describes space that is really in
    // the file.
    m_fileSize = RegionStart(m_regions.size());
    m_file.SetSize(m_fileSize);

    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        const Region& r = m_regions[i];
        // The offset steps through the map pages in the order AMap, PMap, FMap, FPMap, counting
        // only those the region has, to match the pages reserved by RegionAt.
        std::uint64_t ib = RegionStart(i);
        Bytes page = MapPage(kPageAMap, ib, r.bits.data());
        m_file.WriteAt(ib, page.data(), page.size());
        std::array<std::uint8_t, kPageDataSize> full;
        full.fill(0xFF);
        if (HasPMap(i)) {
            ib += kPageSize;
            // No page is offered through the page map: it is not kept up.
            page = MapPage(kPagePMap, ib, full.data());
            m_file.WriteAt(ib, page.data(), page.size());
        }
        if (HasFMap(i)) {
            ib += kPageSize;
            std::array<std::uint8_t, kPageDataSize> runs{};
            // One byte for each region from this one on. Past the last region the bytes stay 0,
            // meaning no free run there.
            for (std::size_t k = 0; k < kFMapSpan && i + k < m_regions.size(); ++k) runs[k] = LongestFreeRun(m_regions[i + k].bits);
            page = MapPage(kPageFMap, ib, runs.data());
            m_file.WriteAt(ib, page.data(), page.size());
        }
        if (HasFPMap(i)) {
            ib += kPageSize;
            page = MapPage(kPageFPMap, ib, full.data());
            m_file.WriteAt(ib, page.data(), page.size());
        }
    }

    // Density list: the maps with the most free space first.
    std::vector<std::pair<std::size_t, std::size_t>> density;  // free units, region
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        const std::size_t free = FreeUnits(m_regions[i].bits);
        if (free > 0) density.emplace_back(free, i);
    }
    // The stable sort keeps regions with equal free space in file order.
    std::stable_sort(density.begin(), density.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (density.size() > kDListEntries) density.resize(kDListEntries);
    Bytes dlist(kPageSize, 0);
    dlist[0] = 0x01;  // backfill complete
    dlist[1] = static_cast<std::uint8_t>(density.size());
    Set32(&dlist[4], density.empty() ? static_cast<std::uint32_t>(m_regions.size() - 1)
                                     : static_cast<std::uint32_t>(density.front().second));
    for (std::size_t k = 0; k < density.size(); ++k) {
        // The region number takes the low 20 bits and the free units the upper 12: region 3 with
        // 100 free units becomes 0x06400003. A map has at most 496 * 8 = 3968 units, which fits in
        // 12 bits.
        Set32(&dlist[8 + 4 * k], static_cast<std::uint32_t>(density[k].second & 0xFFFFF) |
                                     static_cast<std::uint32_t>(density[k].first << 20));
    }
    // Draws a page id, so it must happen before WriteHeader stores the next free one. The page has
    // a fixed place and takes no space from Allocate.
    const std::uint64_t dlistBid = m_counters.nextPageBid++;
    dlist[496] = kPageDList;
    dlist[497] = kPageDList;
    Set16(&dlist[498], ComputeSignature(kDListOffset, dlistBid));
    Set32(&dlist[500], ComputeCrc(dlist.data(), kPageDataSize));
    Set64(&dlist[504], dlistBid);
    m_file.WriteAt(kDListOffset, dlist.data(), dlist.size());
}

// Needs the final m_fileSize and counters, so it runs after WriteMaps.
void NdbWriter::WriteHeader(const PageRef& nbt, const PageRef& bbt) {
    std::uint64_t freeBytes = 0;
    for (const Region& r : m_regions) freeBytes += FreeUnits(r.bits) * kAllocationUnit;

    Bytes h(kHeaderSize, 0);
    std::memcpy(&h[0], "!BDN", 4);
    h[8] = 0x53;
    h[9] = 0x4D;
    Set16(&h[10], kFormatVersion);
    Set16(&h[12], kClientVersion);
    h[14] = 0x01;
    h[15] = 0x01;
    Set64(&h[32], m_counters.nextPageBid);
    Set32(&h[40], m_counters.unique + 1);
    for (std::size_t t = 0; t < 32; ++t) Set32(&h[44 + 4 * t], m_counters.rgnid[t]);
    // ROOT
    Set64(&h[184], m_fileSize);
    Set64(&h[192], RegionStart(m_regions.size() - 1));
    Set64(&h[200], freeBytes);
    Set64(&h[208], 0);
    Set64(&h[216], nbt.bid);
    Set64(&h[224], nbt.ib);
    Set64(&h[232], bbt.bid);
    Set64(&h[240], bbt.ib);
    h[248] = 0x02;  // maps valid
    std::memset(&h[256], 0xFF, 256);  // the retired free maps
    h[512] = 0x80;
    h[513] = static_cast<std::uint8_t>(m_counters.crypt);
    Set64(&h[516], m_counters.nextBid);
    // Both checksums start at byte 8, the first ending before 479 and the second before 524.
    // Neither covers a checksum field, so their order is free, but every other field must be set
    // before them.
    Set32(&h[4], ComputeCrc(&h[8], 471));
    Set32(&h[524], ComputeCrc(&h[8], 516));
    m_file.WriteAt(0, h.data(), h.size());
}

}  // namespace pstwriter
