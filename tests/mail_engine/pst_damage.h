#pragma once
// Damaged copies of real Unicode PST files made the way real damage looks
// to a reader: a folder cut out of the folder tree (its parent pointer in
// the node index names a node that does not exist), or a message deleted
// from the node and block indexes while copies of the index pages as they
// were stay behind in free pages, as the mail program leaves them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pst_damage {

/// The file's page checksum (CRC-32 over the page data, seed 0).
std::uint32_t PageCrc(const unsigned char* data, std::size_t size);

/// One entry of the node index.
struct NodeEntry {
    std::uint32_t nid = 0;
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;
    std::uint32_t parent = 0;
};

class UnicodePst {
public:
    /// The file's bytes; fails the test when they are not a Unicode PST.
    explicit UnicodePst(std::string bytes);
    const std::string& Bytes() const { return m_bytes; }
    /// Every entry of the node index, in key order.
    std::vector<NodeEntry> Nodes() const;
    /// The entry of `nid`; fails the test when there is none.
    NodeEntry Node(std::uint32_t nid) const;
    /// Points the node's parent at `parent`.
    void SetParent(std::uint32_t nid, std::uint32_t parent);
    /// Removes the node from the node index and its data and sub-node
    /// blocks from the block index; the index pages as they were before
    /// are copied into free pages.
    void Delete(std::uint32_t nid);

private:
    std::vector<std::size_t> LeafPages(std::size_t rootOffset) const;
    /// Removes the leaf entry with `key` below `rootOffset`; the offset of
    /// its page, or 0 when there is none.
    std::size_t RemoveEntry(std::size_t rootOffset, std::uint64_t key, bool blockIndex);
    void SealPage(std::size_t offset);
    std::size_t TakeFreePage();
    std::size_t NbtRoot() const;
    std::size_t BbtRoot() const;

    std::string m_bytes;
    std::vector<std::size_t> m_used;  // free pages taken already
};

}  // namespace pst_damage
