#pragma once
// Reading the node database of a Unicode PST file (a seed, or the writer's
// own output read back): the header with its checksums, the node and
// block B-trees, blocks with their trailers, data trees and subnode trees.
// Everything read is checked; a file that does not hold together throws
// FormatError naming what is wrong.

#include "ndb_writer.h"
#include "pst_format.h"

#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace pstwriter {

class NdbReader {
public:
    /// Opens and checks the file, and reads both B-trees.
    explicit NdbReader(const std::filesystem::path& path);
    ~NdbReader();
    NdbReader(const NdbReader&) = delete;
    NdbReader& operator=(const NdbReader&) = delete;

    /// The header counters a file written on top of this one continues from.
    const HeaderCounters& counters() const { return m_counters; }
    std::uint64_t fileSize() const { return m_fileSize; }
    const std::map<std::uint32_t, NodeEntry>& nodes() const { return m_nodes; }
    const std::map<std::uint64_t, BlockEntry>& blocks() const { return m_blocks; }
    /// The node, or throws when the file has none of that id.
    const NodeEntry& Node(std::uint32_t nid) const;
    bool HasNode(std::uint32_t nid) const { return m_nodes.count(nid) != 0; }

    /// A block's bytes as stored (checked against its trailer).
    Bytes ReadStoredBlock(std::uint64_t bid) const;
    /// A block's data, decoded when it is an external block.
    Bytes ReadBlock(std::uint64_t bid) const;
    /// The data blocks of a data tree in stream order (one block when the
    /// id names a data block); empty for id 0.
    std::vector<Bytes> ReadDataBlocks(std::uint64_t bid) const;
    /// The whole stream of a data tree.
    Bytes ReadStream(std::uint64_t bid) const;
    /// The entries of a subnode tree by node id; empty for id 0.
    std::map<std::uint32_t, SubnodeEntry> ReadSubnodes(std::uint64_t bid) const;
    /// Every block id of a data tree or subnode tree, the trees of the
    /// subnodes included, each listed once.
    void CollectBlocks(std::uint64_t bid, std::vector<std::uint64_t>& out) const;

private:
    void ReadPage(std::uint64_t ib, std::uint64_t bid, PageType type, int expectedLevel, int depth);
    void ReadDataBlocksInto(std::uint64_t bid, int depth, std::vector<Bytes>& out) const;
    void ReadSubnodesInto(std::uint64_t bid, int depth, std::map<std::uint32_t, SubnodeEntry>& out) const;
    void CollectInto(std::uint64_t bid, int depth, std::vector<std::uint64_t>& out,
                     std::unordered_set<std::uint64_t>& seen) const;
    void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) const;

    int m_fd = -1;
    std::string m_name;
    std::uint64_t m_fileSize = 0;
    HeaderCounters m_counters;
    std::map<std::uint32_t, NodeEntry> m_nodes;
    std::map<std::uint64_t, BlockEntry> m_blocks;
    std::size_t m_pagesRead = 0;
};

}  // namespace pstwriter
