#pragma once
// The node database of a new PST file: blocks (data blocks, data trees of
// XBLOCKs and XXBLOCKs, subnode trees of SLBLOCKs and SIBLOCKs) are
// appended as they are made; the node and block B-trees, the allocation
// maps and the header are written by Finish(). Nothing is read back from
// the output while it is written.

#include "pst_format.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pstwriter {

/// A block-tree leaf: where a block is and how many structures use it.
struct BlockEntry {
    std::uint64_t bid = 0;
    std::uint64_t ib = 0;
    std::uint16_t cb = 0;
    std::uint16_t refs = 0;
};

/// A node-tree leaf.
struct NodeEntry {
    std::uint32_t nid = 0;
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;
    std::uint32_t nidParent = 0;
};

/// One entry of a subnode tree.
struct SubnodeEntry {
    std::uint32_t nid = 0;
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;
};

/// Counters a new file continues from (a fresh file, or its seed's header).
struct HeaderCounters {
    Crypt crypt = Crypt::kPermute;
    std::uint64_t nextBid = kBidStep;
    std::uint64_t nextPageBid = 1;
    std::uint32_t unique = 0;
    std::array<std::uint32_t, 32> rgnid{};
};

/// The counters of a file made from nothing.
HeaderCounters FreshCounters(Crypt crypt);

/// Writes through a file descriptor, gathering contiguous writes into one
/// buffer. Failures throw IoError with the file's name and the reason.
class OutputFile {
public:
    OutputFile(int fd, std::string name);
    void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
    void Flush();
    void SetSize(std::uint64_t size);
    const std::string& name() const { return m_name; }

private:
    void Fail(const char* what) const;
    int m_fd;
    std::string m_name;
    std::uint64_t m_bufferStart = 0;
    Bytes m_buffer;
};

class NdbWriter {
public:
    NdbWriter(OutputFile& file, const HeaderCounters& counters);
    NdbWriter(const NdbWriter&) = delete;
    NdbWriter& operator=(const NdbWriter&) = delete;

    Crypt crypt() const { return m_counters.crypt; }

    /// One block holding `size` bytes (at most 8176); external data is
    /// encoded. `minAllocation` pads the block to at least that many bytes.
    std::uint64_t WriteBlock(const std::uint8_t* data, std::size_t size, bool internal, std::size_t minAllocation = 0);
    /// A whole stream as one block or a data tree; 0 for an empty stream.
    std::uint64_t WriteStream(const std::uint8_t* data, std::size_t size);
    std::uint64_t WriteStream(const Bytes& data) { return WriteStream(data.data(), data.size()); }
    /// A data tree over blocks already written (their ids and data sizes,
    /// in stream order): the block itself when there is one, else XBLOCKs
    /// and, above 1021 blocks, an XXBLOCK.
    std::uint64_t WriteDataTree(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& leaves);
    /// A subnode tree over `entries` (any order); 0 when empty.
    std::uint64_t WriteSubnodeTree(std::vector<SubnodeEntry> entries);

    /// Copies a block of another file unchanged (stored bytes, same id);
    /// the blocks an internal block lists are referenced by it.
    void CopyBlock(std::uint64_t bid, const Bytes& stored);
    /// Counts one more structure using `bid` (0 is ignored).
    void AddReference(std::uint64_t bid);
    /// Adds a node to the node tree; its data and subnode blocks gain a use.
    void AddNode(const NodeEntry& node);
    /// Records a node id of the seed so that new ids pass it.
    void NoteNid(std::uint32_t nid);
    /// A node index unused by every one of `types`; the header counters of
    /// those types move past it.
    std::uint32_t AllocateNidIndex(std::initializer_list<std::uint8_t> types);
    /// True when a node of that id was added.
    bool HasNode(std::uint32_t nid) const;

    /// Writes the B-trees, the maps and the header. The file is complete
    /// when it returns.
    void Finish();

    std::uint64_t fileSize() const { return m_fileSize; }

private:
    struct Region {
        std::array<std::uint8_t, kPageDataSize> bits{};
        std::uint32_t metaPages = 0;
    };
    struct PageRef {
        std::uint64_t key = 0;
        std::uint64_t bid = 0;
        std::uint64_t ib = 0;
    };

    std::uint64_t Allocate(std::size_t size, std::size_t alignment);
    Region& RegionAt(std::size_t index);
    void MarkAllocated(std::uint64_t offset, std::size_t size);
    std::uint64_t NewBid(bool internal);
    void PlaceBlock(std::uint64_t bid, const std::uint8_t* stored, std::size_t size, std::size_t minAllocation);
    std::uint64_t WriteXBlock(std::uint8_t level, const std::vector<std::pair<std::uint64_t, std::uint32_t>>& children);
    PageRef WritePage(PageType type, std::uint8_t level, std::uint8_t entrySize, std::uint8_t maxEntries,
                      const Bytes& entries, std::size_t count, std::uint64_t firstKey);
    PageRef WriteBTree(PageType type, const std::vector<std::pair<std::uint64_t, Bytes>>& leafEntries);
    void WriteMaps();
    void WriteHeader(const PageRef& nbt, const PageRef& bbt);

    OutputFile& m_file;
    HeaderCounters m_counters;
    std::uint64_t m_cursor = 0;
    std::vector<Region> m_regions;
    std::vector<BlockEntry> m_blocks;
    std::unordered_set<std::uint64_t> m_placed;
    std::unordered_map<std::uint64_t, std::uint32_t> m_refs;
    std::vector<NodeEntry> m_nodes;
    std::unordered_map<std::uint32_t, bool> m_nodeIds;
    std::array<std::uint32_t, 32> m_maxIndex{};
    std::uint64_t m_fileSize = 0;
    bool m_finished = false;
};

}  // namespace pstwriter
