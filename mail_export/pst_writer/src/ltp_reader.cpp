/*
 * Reads property contexts and table contexts back from a node's data blocks and subnodes. Both
 * readers load the blocks into a HeapReader, check its client signature, and start from the user
 * root, which leads to a heap B-tree of records. Values are then found inline, in a heap item, or
 * in a subnode, depending on their type and id. Sizes and offsets taken from the heap are checked
 * before they are used as bounds, and a mismatch throws FormatError.
 */
#include "ltp.h"

#include <algorithm>

namespace pstwriter {

namespace {

// A B-tree on a heap is at most a few levels deep for any node a PST holds.
constexpr int kMaxBthLevels = 8;

// The value behind a heap id or a subnode id of the node.
Bytes ResolveHnid(const NdbReader& file, const HeapReader& heap, const std::map<std::uint32_t, SubnodeEntry>& subnodes,
                  std::uint32_t hnid) {
    // Zero marks an empty value; the writer stores it for values without bytes.
    if (hnid == 0) return Bytes();
    if (NidTypeOf(hnid) == kNidTypeHid) return heap.Get(hnid);
    auto it = subnodes.find(hnid);
    if (it == subnodes.end()) throw FormatError("a value's subnode is missing");
    return file.ReadStream(it->second.bidData);
}

// Walks depth first from left to right, so records are appended in the order the tree holds them.
// Level 0 is a leaf; each index level above it recurses with one level less, so the depth is
// bounded by the starting level.
void ReadBthLevel(const HeapReader& heap, std::uint32_t hid, int level, std::uint8_t keySize, std::uint8_t dataSize,
                  std::vector<Bytes>& out) {
    const Bytes item = heap.Get(hid);
    if (level == 0) {
        const std::size_t size = keySize + dataSize;
        if (item.size() % size != 0) throw FormatError("a heap B-tree leaf has a partial record");
        for (std::size_t i = 0; i < item.size(); i += size) out.emplace_back(item.begin() + i, item.begin() + i + size);
        return;
    }
    // An index record is a key followed by the 4-byte heap id of a child. The key is skipped
    // because the whole tree is read and nothing is searched for.
    const std::size_t size = keySize + 4u;
    if (item.size() % size != 0) throw FormatError("a heap B-tree index has a partial record");
    for (std::size_t i = 0; i < item.size(); i += size) {
        ReadBthLevel(heap, Get32(&item[i + keySize]), level - 1, keySize, dataSize, out);
    }
}

}  // namespace

// Only the first block carries the signature, the client byte and the user root, at offsets 2, 3
// and 4. A node with no blocks is refused, so m_blocks is never empty afterwards.
HeapReader::HeapReader(std::vector<Bytes> blocks) : m_blocks(std::move(blocks)) {
    if (m_blocks.empty()) throw FormatError("a heap node without data");
    ByteView first(m_blocks[0], "heap header");
    if (first.U8(2) != kHeapSignature) throw FormatError("a node that should hold a heap does not");
    m_client = first.U8(3);
    m_userRoot = first.U32(4);
}

Bytes HeapReader::Get(std::uint32_t hid) const {
    if (NidTypeOf(hid) != kNidTypeHid) throw FormatError("a heap id of the wrong type");
    // The block number is in the upper 16 bits and a 1-based item index in the 11 bits above the
    // low five. The id 0x10040 therefore means block 1, item 2.
    const std::size_t block = hid >> 16;
    const std::size_t index = (hid >> 5) & 0x7FF;
    if (block >= m_blocks.size() || index == 0) throw FormatError("a heap id outside the heap");
    ByteView v(m_blocks[block], "heap block");
    // The first two bytes of a block point to its item map: a count, two bytes not used here, then
    // count + 1 offsets. Each item ends where the next begins. With offsets 12, 20 and 25, item 2
    // is the five bytes from 20.
    const std::uint16_t mapOffset = v.U16(0);
    const std::uint16_t count = v.U16(mapOffset);
    if (index > count) throw FormatError("a heap id outside the heap");
    const std::uint16_t start = v.U16(mapOffset + 4 + 2 * (index - 1));
    const std::uint16_t end = v.U16(mapOffset + 4 + 2 * index);
    // Items lie before the map, so an end beyond it would take map bytes for data.
    if (end < start || end > mapOffset) throw FormatError("a heap item with bad bounds");
    return v.Slice(start, end - start);
}

std::vector<Bytes> ReadBth(const HeapReader& heap, std::uint32_t headerHid, std::uint8_t keySize, std::uint8_t dataSize) {
    const Bytes h = heap.Get(headerHid);
    ByteView v(h, "heap B-tree header");
    // Key and data sizes must match what the caller expects, because callers read the records at
    // fixed positions.
    if (v.size() != 8 || v.U8(0) != kClientBth || v.U8(1) != keySize || v.U8(2) != dataSize) {
        throw FormatError("a heap B-tree of an unexpected shape");
    }
    const int levels = v.U8(3);
    if (levels > kMaxBthLevels) throw FormatError("a heap B-tree too deep");
    std::vector<Bytes> out;
    // A root of 0 is an empty tree and gives no records.
    if (v.U32(4) != 0) ReadBthLevel(heap, v.U32(4), levels, keySize, dataSize, out);
    return out;
}

std::vector<Property> ReadPropertyContext(const NdbReader& file, std::uint64_t bidData, std::uint64_t bidSub,
                                          bool readSubnodeValues) {
    const HeapReader heap(file.ReadDataBlocks(bidData));
    if (heap.clientSignature() != kClientProperties) throw FormatError("a node that should hold properties does not");
    const std::map<std::uint32_t, SubnodeEntry> subnodes = file.ReadSubnodes(bidSub);
    std::vector<Property> props;
    // Each record is 8 bytes: property id, property type, then a 4-byte field that holds either
    // the value itself or an id leading to it.
    for (const Bytes& r : ReadBth(heap, heap.userRoot(), 2, 6)) {
        Property p;
        const std::uint16_t type = Get16(&r[2]);
        p.tag = MakeTag(Get16(&r[0]), type);
        const std::uint32_t value = Get32(&r[4]);
        const std::size_t fixed = FixedTypeSize(type);
        if (fixed != 0 && fixed <= 4) {
            // Values up to four bytes sit in the record, low byte first, so a 2-byte property
            // takes just the first two bytes of the field.
            p.value.assign(&r[4], &r[4] + fixed);
        } else if (fixed != 0) {
            p.value = heap.Get(value);
            if (p.value.size() != fixed) throw FormatError("a fixed-size property of the wrong size");
        } else if (value != 0 && NidTypeOf(value) != kNidTypeHid && !readSubnodeValues) {
            // The value is not read here, but its subnode must exist, so that a rewritten node
            // does not keep an id that leads nowhere.
            if (subnodes.count(value) == 0) throw FormatError("a value's subnode is missing");
            p.keptSubnode = value;
        } else {
            p.value = ResolveHnid(file, heap, subnodes, value);
        }
        props.push_back(std::move(p));
    }
    return props;
}

TableContents ReadTableContext(const NdbReader& file, std::uint64_t bidData, std::uint64_t bidSub) {
    const HeapReader heap(file.ReadDataBlocks(bidData));
    if (heap.clientSignature() != kClientTable) throw FormatError("a node that should hold a table does not");
    const std::map<std::uint32_t, SubnodeEntry> subnodes = file.ReadSubnodes(bidSub);
    const Bytes infoBytes = heap.Get(heap.userRoot());
    ByteView info(infoBytes, "table header");
    if (info.U8(0) != kClientTable) throw FormatError("a table header of the wrong type");
    const std::size_t columnCount = info.U8(1);
    const std::size_t rowSize = info.U16(8);
    const std::uint32_t rowIndex = info.U32(10);
    const std::uint32_t hnidRows = info.U32(14);
    const std::size_t cebStart = info.U16(6);
    // The bitmap follows the cells with one bit per column, rounded up to bytes: 9 columns need 2
    // bytes.
    if (cebStart + (columnCount + 7) / 8 > rowSize) throw FormatError("a table's cell bitmap does not fit its rows");

    struct Column {
        std::uint32_t tag;
        std::uint16_t ib;
        std::uint8_t cb;
        std::uint8_t bit;
    };
    std::vector<Column> columns;
    TableContents out;
    for (std::size_t c = 0; c < columnCount; ++c) {
        // Column descriptors start after a 22-byte fixed part and take 8 bytes each.
        const std::size_t at = 22 + 8 * c;
        Column col{info.U32(at), info.U16(at + 4), info.U8(at + 6), info.U8(at + 7)};
        const std::size_t fixed = FixedTypeSize(TagType(col.tag));
        // Types of variable size or wider than 8 bytes keep a 4-byte id in the row instead of the
        // value.
        const std::size_t expected = fixed == 0 || fixed > 8 ? 4 : fixed;
        // These limits are what let the row loop below read cells and bitmap bits without further
        // bounds checks.
        if (col.cb != expected || col.ib + col.cb > cebStart || col.bit >= columnCount) {
            throw FormatError("a table column with a bad layout");
        }
        columns.push_back(col);
        out.columns.push_back(col.tag);
    }

    // Rows come in row order; the row index says which rows are live.
    std::vector<Bytes> rowBlocks;
    if (hnidRows != 0) {
        if (NidTypeOf(hnidRows) == kNidTypeHid) {
            rowBlocks.push_back(heap.Get(hnidRows));
        } else {
            auto it = subnodes.find(hnidRows);
            if (it == subnodes.end()) throw FormatError("a table's rows are missing");
            rowBlocks = file.ReadDataBlocks(it->second.bidData);
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> live;  // row index, row id
    // The tree is keyed by row id with the row's position as data. The pair is swapped so that
    // sorting restores row order.
    for (const Bytes& r : ReadBth(heap, rowIndex, 4, 4)) live.emplace_back(Get32(&r[4]), Get32(&r[0]));
    std::sort(live.begin(), live.end());
    // The row size is a divisor below, so zero must be ruled out while there are rows to find.
    if (rowSize == 0 && !live.empty()) throw FormatError("a table with rows of no size");
    for (const auto& [index, id] : live) {
        const std::uint8_t* row = nullptr;
        std::size_t remaining = index;
        for (const Bytes& b : rowBlocks) {
            // Blocks hold whole rows and any tail is ignored. With 100-byte rows and a first block
            // of 8100 bytes, index 100 skips 81 rows and lands on row 19 of the second block.
            const std::size_t inBlock = b.size() / rowSize;
            if (remaining < inBlock) {
                row = &b[remaining * rowSize];
                break;
            }
            remaining -= inBlock;
        }
        if (row == nullptr) throw FormatError("a table row outside its row data");
        TableRow tr;
        tr.rowId = id;
        for (const Column& c : columns) {
            // Bits count from the top of each byte, so column bit 9 is 0x40 in the second byte. A
            // clear bit means the cell does not exist, and it is left out of the map.
            if (!((row[cebStart + c.bit / 8] >> (7 - c.bit % 8)) & 1)) continue;
            const std::size_t fixed = FixedTypeSize(TagType(c.tag));
            if (fixed != 0 && fixed <= 8) {
                tr.cells[c.tag] = Bytes(row + c.ib, row + c.ib + fixed);
            } else {
                tr.cells[c.tag] = ResolveHnid(file, heap, subnodes, Get32(row + c.ib));
            }
        }
        out.rows.push_back(std::move(tr));
    }
    return out;
}

}  // namespace pstwriter
