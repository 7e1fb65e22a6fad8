#pragma once
// The lists-and-tables layer: heaps on nodes, B-trees on heaps, property
// contexts and table contexts, built into node contents that the node
// database writes, and read back from a file.

#include "ndb_reader.h"
#include "ndb_writer.h"
#include "pst_format.h"

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

namespace pstwriter {

inline constexpr std::uint8_t kHeapSignature = 0xEC;
inline constexpr std::uint8_t kClientTable = 0x7C;
inline constexpr std::uint8_t kClientBth = 0xB5;
inline constexpr std::uint8_t kClientProperties = 0xBC;

inline constexpr std::uint32_t kTagRowId = MakeTag(0x67F2, kPtInt32);
inline constexpr std::uint32_t kTagRowVersion = MakeTag(0x67F3, kPtInt32);

/// A property value: fixed types little-endian, strings UTF-16LE without a
/// terminator, binary as is. A value kept in an existing subnode of the
/// node being rewritten names that subnode instead.
struct Property {
    std::uint32_t tag = 0;
    Bytes value;
    std::uint32_t keptSubnode = 0;
    /// Or: the value is the content of this file (larger than a heap item).
    std::filesystem::path valueFile;
    std::uint64_t valueFileSize = 0;
};

/// What one node (or subnode) will hold.
struct NodeContent {
    /// The data stream, already cut into blocks (heap blocks, row blocks).
    std::vector<Bytes> blocks;
    /// Pads every block but the last to this allocation (row matrices).
    std::size_t minBlockAllocation = 0;
    /// Or: the stream is the content of this file, `fileSize` bytes long.
    std::filesystem::path file;
    std::uint64_t fileSize = 0;
    /// Subnodes made with the content.
    std::vector<std::pair<std::uint32_t, NodeContent>> subnodes;
    /// An existing subnode tree (already in the output) that stays.
    std::uint64_t keptSubnodeTree = 0;
};

/// Writes the content: returns the data and subnode tree ids of the node.
std::pair<std::uint64_t, std::uint64_t> WriteNodeContent(NdbWriter& writer, const NodeContent& content);

/// Sub-allocations in a node's data stream. Items go to the current block
/// while they fit; a new block starts when one does not.
class HeapBuilder {
public:
    explicit HeapBuilder(std::uint8_t clientSignature);
    /// Adds an item of at most 3580 bytes and returns its heap id.
    std::uint32_t Add(const std::uint8_t* data, std::size_t size);
    std::uint32_t Add(const Bytes& b) { return Add(b.data(), b.size()); }
    /// Overwrites an item with bytes of the same size.
    void Replace(std::uint32_t hid, const Bytes& b);
    void SetUserRoot(std::uint32_t hid) { m_userRoot = hid; }
    /// The heap's blocks (each at most 8176 bytes).
    std::vector<Bytes> Build() const;

private:
    struct Block {
        std::vector<Bytes> items;
        std::size_t used = 0;
    };
    static std::size_t HeaderSize(std::size_t blockIndex);
    std::uint8_t m_client;
    std::uint32_t m_userRoot = 0;
    std::vector<Block> m_blocks;
};

/// A B-tree on the heap over `records` (key then data, sorted by key,
/// each keySize + dataSize bytes). Returns the heap id of its header.
/// With `headerHid` set, that item (8 bytes, added earlier) becomes the header.
std::uint32_t BuildBth(HeapBuilder& heap, std::uint8_t keySize, std::uint8_t dataSize, const std::vector<Bytes>& records,
                       std::uint32_t headerHid = 0);

/// Hands out subnode ids within one node for values too large for the heap.
class SubnodeIds {
public:
    std::uint32_t Next(std::uint8_t type) { return MakeNid(type, m_next++); }

private:
    std::uint32_t m_next = kFirstNidIndex;
};

/// A property context over `props` (any order; one value per property id).
NodeContent BuildPropertyContext(const std::vector<Property>& props, SubnodeIds& ids);

/// One row of a table: its id and the cells that exist, by column tag.
struct TableRow {
    std::uint32_t rowId = 0;
    std::map<std::uint32_t, Bytes> cells;
};

/// A table context with the given columns (the row id and row version
/// columns are added when missing) and rows, in row order.
NodeContent BuildTableContext(std::vector<std::uint32_t> columns, const std::vector<TableRow>& rows, SubnodeIds& ids);

// ---- Reading --------------------------------------------------------------

/// A heap read from a node's data blocks.
class HeapReader {
public:
    explicit HeapReader(std::vector<Bytes> blocks);
    std::uint8_t clientSignature() const { return m_client; }
    std::uint32_t userRoot() const { return m_userRoot; }
    /// The item's bytes; throws for an id the heap does not hold.
    Bytes Get(std::uint32_t hid) const;

private:
    std::vector<Bytes> m_blocks;
    std::uint8_t m_client = 0;
    std::uint32_t m_userRoot = 0;
};

/// The records of a heap B-tree (key then data), in key order.
std::vector<Bytes> ReadBth(const HeapReader& heap, std::uint32_t headerHid, std::uint8_t keySize, std::uint8_t dataSize);

/// The properties of a property-context node. Values in subnodes are read
/// when `readSubnodeValues` is set, else named by `keptSubnode`.
std::vector<Property> ReadPropertyContext(const NdbReader& file, std::uint64_t bidData, std::uint64_t bidSub,
                                          bool readSubnodeValues = true);

/// A table read back: its column tags and its rows in row order.
struct TableContents {
    std::vector<std::uint32_t> columns;
    std::vector<TableRow> rows;
};
TableContents ReadTableContext(const NdbReader& file, std::uint64_t bidData, std::uint64_t bidSub);

}  // namespace pstwriter
