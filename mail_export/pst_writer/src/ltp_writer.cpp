/*
 * Builds heaps, heap B-trees, property contexts and table contexts in memory as NodeContent, and
 * hands such content to the NdbWriter. The context builders reserve heap items for headers first,
 * add values and records, then fill the reserved items once ids and sizes are known, and call
 * Build last. Values too large for a heap item become subnodes numbered by the caller's
 * SubnodeIds. WriteNodeContent then writes data blocks and subnodes recursively and returns the
 * ids for the node.
 */
#include "ltp.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pstwriter {

namespace {

constexpr std::size_t kMaxItemsPerBlock = 2047;  // 11-bit item index
constexpr std::size_t kMaxHeapBlocks = 1u << 16;  // 16-bit block index

// How full a heap block is, in the 4-bit levels of the fill maps.
std::uint8_t FillLevel(std::size_t blockSize) {
    // The clamp keeps the unsigned subtraction from wrapping. A block of 8000 bytes has 176 free,
    // which first reaches the limit 128 and so gives level 10; under 8 free bytes gives 15.
    const std::size_t free = kMaxBlockData - std::min(blockSize, kMaxBlockData);
    static const std::size_t kLimits[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768, 512, 256, 128, 64, 32, 16, 8};
    for (std::size_t level = 0; level < std::size(kLimits); ++level) {
        if (free >= kLimits[level]) return static_cast<std::uint8_t>(level);
    }
    return 15;
}

// True for 8, 136, 264 and so on. The header of such a block has room for the fill levels of 128
// blocks, itself included.
bool IsBitmapBlock(std::size_t index) { return index == 8 || (index > 8 && (index - 8) % 128 == 0); }

// Fills the buffer completely or throws. A read may return fewer bytes than asked for, so it is
// repeated from where it stopped, and an interrupted call is retried. End of file before `size` is
// an error because the content's length was fixed beforehand.
void ReadFileInto(int fd, const std::filesystem::path& file, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            throw IoError("cannot read " + file.string() + ": " + (n == 0 ? std::string("the file got shorter") : std::strerror(errno)));
        }
        done += static_cast<std::size_t>(n);
    }
}

// Streams the file one block at a time, so its size does not affect memory use beyond the list of
// leaves. Exactly `size` bytes are taken even if the file has grown. For 20000 bytes the blocks
// are 8176, 8176 and 3648.
std::uint64_t WriteFileStream(NdbWriter& writer, const std::filesystem::path& file, std::uint64_t size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError("cannot read " + file.string() + ": " + std::strerror(errno));
    std::vector<std::pair<std::uint64_t, std::uint32_t>> leaves;
    Bytes chunk(kMaxBlockData);
    // Both reading and writing a block can throw, and the descriptor has no owner object, so it is
    // closed on the way out.
    try {
        for (std::uint64_t done = 0; done < size; done += kMaxBlockData) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxBlockData, size - done));
            ReadFileInto(fd, file, chunk.data(), n);
            leaves.emplace_back(writer.WriteBlock(chunk.data(), n, false), static_cast<std::uint32_t>(n));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return writer.WriteDataTree(leaves);
}

// Value bytes as a node content of plain data blocks.
NodeContent StreamContent(const Bytes& value) {
    NodeContent c;
    // An empty value produces no blocks at all.
    for (std::size_t done = 0; done < value.size(); done += kMaxBlockData) {
        const std::size_t n = std::min(kMaxBlockData, value.size() - done);
        c.blocks.emplace_back(value.begin() + static_cast<std::ptrdiff_t>(done),
                              value.begin() + static_cast<std::ptrdiff_t>(done + n));
    }
    return c;
}

// Heap id, subnode id or 0 for a variable-size value.
std::uint32_t StoreVariable(HeapBuilder& heap, NodeContent& content, SubnodeIds& ids, const Bytes& value) {
    // Zero is what the reader takes for an empty value, so nothing is allocated.
    if (value.empty()) return 0;
    if (value.size() <= kMaxHeapItem) return heap.Add(value);
    const std::uint32_t nid = ids.Next(kNidTypeLtp);
    // The content is only queued here; it is written together with its parent node, which refers
    // to it by this id.
    content.subnodes.emplace_back(nid, StreamContent(value));
    return nid;
}

}  // namespace

// A file, when named, takes precedence over `blocks`. Recursion follows the nesting of subnodes.
std::pair<std::uint64_t, std::uint64_t> WriteNodeContent(NdbWriter& writer, const NodeContent& content) {
    std::uint64_t bidData = 0;
    if (!content.file.empty()) {
        bidData = WriteFileStream(writer, content.file, content.fileSize);
    } else {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> leaves;
        for (std::size_t i = 0; i < content.blocks.size(); ++i) {
            const Bytes& b = content.blocks[i];
            // The last block is left unpadded; for the others the minimum allocation is passed on.
            // The leaf records the real byte count, not the padded one.
            const std::size_t pad = i + 1 < content.blocks.size() ? content.minBlockAllocation : 0;
            leaves.emplace_back(writer.WriteBlock(b.data(), b.size(), false, pad), static_cast<std::uint32_t>(b.size()));
        }
        bidData = writer.WriteDataTree(leaves);
    }
    std::uint64_t bidSub = content.keptSubnodeTree;
    if (!content.subnodes.empty()) {
        // The two sources are exclusive because new entries are not merged into an existing tree.
        if (bidSub != 0) throw std::logic_error("a kept subnode tree cannot take new subnodes");
        std::vector<SubnodeEntry> entries;
        for (const auto& [nid, child] : content.subnodes) {
            // Children are written before the tree that lists them, since each entry needs the ids
            // that writing returns.
            const auto [d, s] = WriteNodeContent(writer, child);
            entries.push_back(SubnodeEntry{nid, d, s});
        }
        bidSub = writer.WriteSubnodeTree(std::move(entries));
    }
    return {bidData, bidSub};
}

// ---- HeapBuilder ----------------------------------------------------------

HeapBuilder::HeapBuilder(std::uint8_t clientSignature) : m_client(clientSignature) {}

// The first header is the map offset, signature, client byte, user root and 4 bytes of fill
// levels, 12 in all. A bitmap header is the map offset plus 64 bytes for 128 half-byte levels.
// Other blocks have the map offset alone.
std::size_t HeapBuilder::HeaderSize(std::size_t blockIndex) {
    if (blockIndex == 0) return 12;
    return IsBitmapBlock(blockIndex) ? 66 : 2;
}

// Returns the block number in the upper 16 bits and the 1-based item index from bit 5 up. The
// second item of the first block is 0x40 and the first item of the second block is 0x10020.
std::uint32_t HeapBuilder::Add(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxHeapItem) throw std::logic_error("heap item larger than 3580 bytes");
    if (m_blocks.empty()) m_blocks.push_back(Block{{}, HeaderSize(0)});
    auto fits = [&](const Block& b) {
        // Counts the finished block: header and items, a pad byte if that is odd, 4 bytes of map
        // header, and one offset more than there are items once this one is added. A first item of
        // 3580 bytes needs 12 + 3580 + 4 + 4 = 3600.
        const std::size_t used = b.used + size;
        return b.items.size() < kMaxItemsPerBlock && used + (used & 1) + 4 + 2 * (b.items.size() + 2) <= kMaxBlockData;
    };
    if (!fits(m_blocks.back())) {
        if (m_blocks.size() >= kMaxHeapBlocks) throw FormatError("a heap larger than a PST node can hold");
        // The size before the push is the index of the new block, which decides the kind of header
        // it reserves.
        m_blocks.push_back(Block{{}, HeaderSize(m_blocks.size())});
    }
    Block& b = m_blocks.back();
    b.items.emplace_back(data, data + size);
    b.used += size;
    return static_cast<std::uint32_t>(((m_blocks.size() - 1) << 16) | (b.items.size() << 5));
}

// Used for headers whose place is reserved before their content is known. Equal size is required
// so that the space counted for the block, and the ids already handed out, stay valid.
void HeapBuilder::Replace(std::uint32_t hid, const Bytes& bytes) {
    const std::size_t block = hid >> 16;
    const std::size_t index = (hid >> 5) & 0x7FF;
    if (block >= m_blocks.size() || index == 0 || index > m_blocks[block].items.size() ||
        m_blocks[block].items[index - 1].size() != bytes.size()) {
        throw std::logic_error("heap item replaced by one of another size");
    }
    m_blocks[block].items[index - 1] = bytes;
}

std::vector<Bytes> HeapBuilder::Build() const {
    std::vector<Block> blocks = m_blocks;
    // A heap without items still gets one block, because the signature and user root live there
    // and the reader refuses a node without data.
    if (blocks.empty()) blocks.push_back(Block{{}, HeaderSize(0)});
    std::vector<Bytes> out;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const Block& b = blocks[k];
        Bytes data(HeaderSize(k), 0);
        std::vector<std::uint16_t> offsets;
        for (const Bytes& item : b.items) {
            offsets.push_back(static_cast<std::uint16_t>(data.size()));
            data.insert(data.end(), item.begin(), item.end());
        }
        // The closing offset is taken before the pad byte, so the last item does not grow by one
        // when padding is added.
        offsets.push_back(static_cast<std::uint16_t>(data.size()));
        if (data.size() & 1) data.push_back(0);
        // The map starts here, after the items, and the start of the block records where.
        Set16(data.data(), static_cast<std::uint16_t>(data.size()));
        Put16(data, static_cast<std::uint16_t>(b.items.size()));
        Put16(data, 0);
        for (std::uint16_t o : offsets) Put16(data, o);
        out.push_back(std::move(data));
    }
    // Fill maps: the first header maps blocks 0-7, each bitmap header the
    // 128 blocks from its own.
    auto setLevel = [&](std::uint8_t* map, std::size_t slot, std::size_t block) {
        // Two levels share a byte, even slots in the low half. The bits are OR-ed in, which relies
        // on the header bytes having been created as zero and on each slot being set once.
        map[slot / 2] |= static_cast<std::uint8_t>(FillLevel(out[block].size()) << (4 * (slot % 2)));
    };
    Bytes& first = out[0];
    first[2] = kHeapSignature;
    first[3] = m_client;
    // The user root is copied in at this point, so SetUserRoot has to be called before Build.
    Set32(&first[4], m_userRoot);
    for (std::size_t k = 0; k < 8 && k < out.size(); ++k) setLevel(&first[8], k, k);
    for (std::size_t k = 8; k < out.size(); ++k) {
        if (!IsBitmapBlock(k)) continue;
        // Slot 0 is the bitmap block itself, so block 8 covers 8 to 135 and block 136 takes over
        // from there.
        for (std::size_t j = 0; j < 128 && k + j < out.size(); ++j) setLevel(&out[k][2], j, k + j);
    }
    return out;
}

// ---- B-tree on heap ------------------------------------------------------

std::uint32_t BuildBth(HeapBuilder& heap, std::uint8_t keySize, std::uint8_t dataSize, const std::vector<Bytes>& records,
                       std::uint32_t headerHid) {
    // Without a reserved header one is added first; its real content is known only after the tree
    // is built.
    if (headerHid == 0) headerHid = heap.Add(Bytes(8, 0));
    std::vector<std::pair<Bytes, std::uint32_t>> level;  // first key, item
    const std::size_t recordSize = keySize + dataSize;
    // Records are packed up to the heap item limit: with 8-byte records, 3580 / 8 gives 447 per
    // leaf. Input order is kept and not checked, so the caller must have sorted the records.
    const std::size_t perLeaf = kMaxHeapItem / recordSize;
    for (std::size_t i = 0; i < records.size(); i += perLeaf) {
        Bytes item;
        const std::size_t end = std::min(records.size(), i + perLeaf);
        for (std::size_t k = i; k < end; ++k) {
            if (records[k].size() != recordSize) throw std::logic_error("B-tree record of the wrong size");
            PutBytes(item, records[k]);
        }
        level.emplace_back(Bytes(records[i].begin(), records[i].begin() + keySize), heap.Add(item));
    }
    std::uint8_t indexLevels = 0;
    const std::size_t perIndex = kMaxHeapItem / (keySize + 4u);
    // Adds index levels from the bottom up until one item remains as the root. With 4-byte keys,
    // 1000 records of 8 bytes make 3 leaves and a single index item above them, so indexLevels
    // ends at 1.
    while (level.size() > 1) {
        std::vector<std::pair<Bytes, std::uint32_t>> up;
        for (std::size_t i = 0; i < level.size(); i += perIndex) {
            Bytes item;
            const std::size_t end = std::min(level.size(), i + perIndex);
            for (std::size_t k = i; k < end; ++k) {
                PutBytes(item, level[k].first);
                Put32(item, level[k].second);
            }
            up.emplace_back(level[i].first, heap.Add(item));
        }
        level.swap(up);
        ++indexLevels;
    }
    Bytes header;
    Put8(header, kClientBth);
    Put8(header, keySize);
    Put8(header, dataSize);
    Put8(header, indexLevels);
    // No records means no root, written as 0, which ReadBth takes as an empty tree.
    Put32(header, level.empty() ? 0 : level.front().second);
    heap.Replace(headerHid, header);
    return headerHid;
}

// ---- Property context ----------------------------------------------------

NodeContent BuildPropertyContext(const std::vector<Property>& input, SubnodeIds& ids) {
    std::vector<const Property*> props;
    for (const Property& p : input) props.push_back(&p);
    // Sorts pointers so that large values are not copied. The order is by property id because that
    // is the key of the tree.
    std::sort(props.begin(), props.end(), [](const Property* a, const Property* b) { return TagId(a->tag) < TagId(b->tag); });
    for (std::size_t i = 1; i < props.size(); ++i) {
        // Compares ids without types, so one id given with two different types is refused as well.
        if (TagId(props[i]->tag) == TagId(props[i - 1]->tag)) throw std::logic_error("property set twice");
    }

    NodeContent content;
    HeapBuilder heap(kClientProperties);
    // Reserved before any value is added, so the header is the first item of the heap.
    const std::uint32_t header = heap.Add(Bytes(8, 0));
    std::vector<Bytes> records;
    for (const Property* p : props) {
        const std::uint16_t type = TagType(p->tag);
        const std::size_t fixed = FixedTypeSize(type);
        std::uint32_t value = 0;
        if (p->keptSubnode != 0) {
            // Just the id is stored, and keptSubnodeTree is not set here: the caller has to name
            // the tree that holds this id. That tree excludes new subnodes, so a large new value
            // in the same node makes WriteNodeContent throw.
            value = p->keptSubnode;
        } else if (!p->valueFile.empty()) {
            NodeContent file;
            file.file = p->valueFile;
            file.fileSize = p->valueFileSize;
            // Values from files go to a subnode whatever their type or size; the file is opened
            // when the node is written.
            value = ids.Next(kNidTypeLtp);
            content.subnodes.emplace_back(value, std::move(file));
        } else if (fixed != 0 && fixed <= 4) {
            if (p->value.size() != fixed) throw std::logic_error("fixed-size property of the wrong size");
            // Zero filled so that a value shorter than four bytes leaves the rest of the field as
            // zero: a single byte 1 is stored as 01 00 00 00.
            std::uint8_t inline4[4] = {0, 0, 0, 0};
            std::memcpy(inline4, p->value.data(), fixed);
            value = Get32(inline4);
        } else if (fixed != 0) {
            if (p->value.size() != fixed) throw std::logic_error("fixed-size property of the wrong size");
            value = heap.Add(p->value);
        } else {
            value = StoreVariable(heap, content, ids, p->value);
        }
        Bytes r;
        Put16(r, TagId(p->tag));
        Put16(r, type);
        Put32(r, value);
        records.push_back(std::move(r));
    }
    BuildBth(heap, 2, 6, records, header);
    heap.SetUserRoot(header);
    content.blocks = heap.Build();
    return content;
}

// ---- Table context -------------------------------------------------------

NodeContent BuildTableContext(std::vector<std::uint32_t> columns, const std::vector<TableRow>& rows, SubnodeIds& ids) {
    // Added unconditionally; the sort and unique below drop the second copy if the caller listed
    // them too.
    columns.push_back(kTagRowId);
    columns.push_back(kTagRowVersion);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    // The column count and the bit numbers are stored in one byte each.
    if (columns.size() > 255) throw FormatError("a table with more than 255 columns");

    struct Layout {
        std::uint32_t tag;
        std::uint16_t ib;
        std::uint8_t cb;
        std::uint8_t bit;
    };
    std::vector<Layout> layout;
    auto widthOf = [](std::uint32_t tag) -> std::uint8_t {
        const std::size_t fixed = FixedTypeSize(TagType(tag));
        return fixed == 0 || fixed > 8 ? 4 : static_cast<std::uint8_t>(fixed);
    };
    // The first 8 bytes and bits 0 and 1 belong to the row id and row version, which are appended
    // to the layout after the loop.
    std::uint16_t ib = 8;
    std::uint8_t bit = 2;
    // Wide cells come first, so cells of one width lie together and the three end offsets below
    // can describe them. Columns of widths 8, 2 and 1 land at offsets 8, 16 and 18.
    for (std::uint8_t width : {std::uint8_t{8}, std::uint8_t{4}, std::uint8_t{2}, std::uint8_t{1}}) {
        for (std::uint32_t tag : columns) {
            if (tag == kTagRowId || tag == kTagRowVersion || widthOf(tag) != width) continue;
            layout.push_back(Layout{tag, ib, width, bit++});
            ib = static_cast<std::uint16_t>(ib + width);
        }
    }
    layout.push_back(Layout{kTagRowId, 0, 4, 0});
    layout.push_back(Layout{kTagRowVersion, 4, 4, 1});
    std::uint16_t end4 = 8, end2 = 8, end1 = 8;
    for (const Layout& l : layout) {
        const auto end = static_cast<std::uint16_t>(l.ib + l.cb);
        if (l.cb >= 4) end4 = std::max(end4, end);
    }
    // Each end starts from the previous one, so a width with no columns adds nothing. With widths
    // 8, 2 and 1 the ends are 16, 18 and 19, and five columns need one bitmap byte, for a row of
    // 20.
    end2 = end4;
    for (const Layout& l : layout) {
        if (l.cb == 2) end2 = std::max<std::uint16_t>(end2, static_cast<std::uint16_t>(l.ib + l.cb));
    }
    end1 = end2;
    for (const Layout& l : layout) {
        if (l.cb == 1) end1 = std::max<std::uint16_t>(end1, static_cast<std::uint16_t>(l.ib + l.cb));
    }
    const std::size_t rowSize = end1 + (columns.size() + 7) / 8;
    // Rows are not split across blocks, so one row must fit in a block. This also keeps the
    // rows-per-block division below from giving zero.
    if (rowSize > kMaxBlockData) throw FormatError("table rows too wide");

    NodeContent content;
    HeapBuilder heap(kClientTable);
    // Both items are reserved now and replaced at the end. The size of the second is final
    // already: 22 fixed bytes and 8 for each column.
    const std::uint32_t rowIndexHeader = heap.Add(Bytes(8, 0));
    const std::uint32_t info = heap.Add(Bytes(22 + 8 * layout.size(), 0));

    // Starts as zero, so a missing cell leaves zero bytes and a clear bit in the bitmap.
    Bytes matrix(rows.size() * rowSize, 0);
    std::vector<Bytes> index;
    std::uint32_t version = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::uint8_t* row = &matrix[r * rowSize];
        std::uint8_t* ceb = row + end1;
        for (const Layout& l : layout) {
            Bytes cell;
            // The row id comes from the row itself, even if its cells contain one. A version in
            // the cells is kept; otherwise the counter supplies the next number.
            if (l.tag == kTagRowId) {
                Put32(cell, rows[r].rowId);
            } else if (auto it = rows[r].cells.find(l.tag); it != rows[r].cells.end()) {
                cell = it->second;
            } else if (l.tag == kTagRowVersion) {
                Put32(cell, ++version);
            } else {
                continue;
            }
            const std::size_t fixed = FixedTypeSize(TagType(l.tag));
            if (fixed != 0 && fixed <= 8) {
                if (cell.size() != fixed) throw std::logic_error("table cell of the wrong size");
                std::memcpy(row + l.ib, cell.data(), fixed);
            } else {
                // The row keeps a 4-byte id, or 0 for an empty cell. Its bit is still set, so an
                // empty cell stays distinct from a missing one.
                Set32(row + l.ib, StoreVariable(heap, content, ids, cell));
            }
            ceb[l.bit / 8] |= static_cast<std::uint8_t>(0x80 >> (l.bit % 8));
        }
        Bytes rec;
        Put32(rec, rows[r].rowId);
        Put32(rec, static_cast<std::uint32_t>(r));
        index.push_back(std::move(rec));
    }
    // The rows stay in the order given; only the index is sorted, by row id. Ids are compared as
    // numbers because their little-endian bytes would put 256 before 1.
    std::sort(index.begin(), index.end(), [](const Bytes& a, const Bytes& b) { return Get32(a.data()) < Get32(b.data()); });
    for (std::size_t i = 1; i < index.size(); ++i) {
        if (Get32(index[i].data()) == Get32(index[i - 1].data())) throw std::logic_error("two table rows with one id");
    }

    std::uint32_t hnidRows = 0;
    // A small matrix fits in a heap item; otherwise the rows move to a subnode of their own.
    // Without rows the id stays 0.
    if (!rows.empty() && matrix.size() <= kMaxHeapItem) {
        hnidRows = heap.Add(matrix);
    } else if (!rows.empty()) {
        // Whole rows per block; every block but the last takes a full 8 KiB.
        NodeContent rowBlocks;
        rowBlocks.minBlockAllocation = kMaxBlockSize;
        // With 100-byte rows a block takes 81 and holds 8100 bytes, so a reader can find a row by
        // dividing block sizes by the row size.
        const std::size_t perBlock = kMaxBlockData / rowSize;
        for (std::size_t r = 0; r < rows.size(); r += perBlock) {
            const std::size_t n = std::min(perBlock, rows.size() - r);
            rowBlocks.blocks.emplace_back(matrix.begin() + static_cast<std::ptrdiff_t>(r * rowSize),
                                          matrix.begin() + static_cast<std::ptrdiff_t>((r + n) * rowSize));
        }
        hnidRows = ids.Next(kNidTypeLtp);
        content.subnodes.emplace_back(hnidRows, std::move(rowBlocks));
    }
    BuildBth(heap, 4, 4, index, rowIndexHeader);

    Bytes tcinfo;
    Put8(tcinfo, kClientTable);
    Put8(tcinfo, static_cast<std::uint8_t>(layout.size()));
    Put16(tcinfo, end4);
    Put16(tcinfo, end2);
    Put16(tcinfo, end1);
    Put16(tcinfo, static_cast<std::uint16_t>(rowSize));
    Put32(tcinfo, rowIndexHeader);
    Put32(tcinfo, hnidRows);
    Put32(tcinfo, 0);
    // Descriptors are listed by tag while the cells stay grouped by width. Each descriptor carries
    // its own offset and bit, so the two orders need not agree.
    std::sort(layout.begin(), layout.end(), [](const Layout& a, const Layout& b) { return a.tag < b.tag; });
    for (const Layout& l : layout) {
        Put32(tcinfo, l.tag);
        Put16(tcinfo, l.ib);
        Put8(tcinfo, l.cb);
        Put8(tcinfo, l.bit);
    }
    heap.Replace(info, tcinfo);
    heap.SetUserRoot(info);
    // Comes last, since Build takes a snapshot of the items and the user root.
    content.blocks = heap.Build();
    return content;
}

}  // namespace pstwriter
