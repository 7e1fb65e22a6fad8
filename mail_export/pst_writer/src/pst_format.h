/*
 * Gives the code that builds and reads PST structures one set of numbers and byte-level
 * primitives. Output grows by appending to a Bytes vector with the Put functions, or is patched in
 * place with the Set functions, which write through a raw pointer and leave room checks to the
 * caller. Input goes through the Get functions, equally unchecked, or through ByteView, which
 * checks the range before it reads. Node ids and property tags are packed integers, joined and
 * split by small constexpr helpers, so their bit layouts are kept in one place.
 */
#pragma once
// Sizes, identifiers and little-endian helpers of the Unicode (64-bit) PST
// format, shared by the writer's node database, its lists-and-tables layer
// and its messaging layer.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace pstwriter {

using Bytes = std::vector<std::uint8_t>;

// ---- Node database -------------------------------------------------------

inline constexpr std::uint16_t kFormatVersion = 23;        ///< Unicode file format
inline constexpr std::uint16_t kClientVersion = 19;
inline constexpr std::size_t kHeaderSize = 564;
inline constexpr std::size_t kPageSize = 512;
inline constexpr std::size_t kPageDataSize = 496;          ///< page bytes before the trailer
inline constexpr std::size_t kBlockTrailerSize = 16;
inline constexpr std::size_t kMaxBlockSize = 8192;
inline constexpr std::size_t kMaxBlockData = kMaxBlockSize - kBlockTrailerSize;  ///< 8176
inline constexpr std::uint64_t kDListOffset = 0x4200;
// One page after the DList: 0x4200 + 512 = 0x4400.
inline constexpr std::uint64_t kFirstAMapOffset = 0x4400;
/// Bytes one allocation map covers, its own page included (496 * 8 * 64).
inline constexpr std::uint64_t kAMapCoverage = 253952;
// One bit of an allocation map stands for this many bytes, so 496 map bytes give 3968 bits and
// 3968 * 64 bytes of coverage.
inline constexpr std::size_t kAllocationUnit = 64;
/// Entries that fit in the 488 bytes of a B-tree page.
inline constexpr std::size_t kBTreeEntryBytes = 488;
inline constexpr std::size_t kMaxBTreeDepth = 8;
/// BIDs that one XBLOCK, XXBLOCK or SI/SL block can hold.
inline constexpr std::size_t kMaxXBlockEntries = (kMaxBlockData - 8) / 8;    // 1021
// Entries are 24 bytes after an 8-byte block header. The division drops the remainder: 8168 / 24
// gives 340 entries, with 8 bytes left unused.
inline constexpr std::size_t kMaxSlEntries = (kMaxBlockData - 8) / 24;       // 340
inline constexpr std::size_t kMaxSiEntries = (kMaxBlockData - 8) / 16;       // 510

// The numeric values are the ones the file format stores, so they must not be renumbered.
enum class Crypt : std::uint8_t { kNone = 0, kPermute = 1, kCyclic = 2 };

enum PageType : std::uint8_t {
    kPageBbt = 0x80,
    kPageNbt = 0x81,
    kPageFMap = 0x82,
    kPagePMap = 0x83,
    kPageAMap = 0x84,
    kPageFPMap = 0x85,
    kPageDList = 0x86,
};

/// Block ids: bit 1 marks an internal block (XBLOCK, XXBLOCK, SLBLOCK,
/// SIBLOCK); ids advance by 4.
inline constexpr std::uint64_t kBidInternal = 0x2;
// Stepping by 4 leaves the two low bits alone, so the internal mark survives counting: internal id
// 0x6 is followed by 0xA, which still has bit 1 set.
inline constexpr std::uint64_t kBidStep = 4;
inline bool IsInternalBid(std::uint64_t bid) { return (bid & kBidInternal) != 0; }

// ---- Node ids ------------------------------------------------------------

enum NidType : std::uint8_t {
    kNidTypeHid = 0x00,
    kNidTypeInternal = 0x01,
    kNidTypeNormalFolder = 0x02,
    kNidTypeSearchFolder = 0x03,
    kNidTypeNormalMessage = 0x04,
    kNidTypeAttachment = 0x05,
    kNidTypeSearchUpdateQueue = 0x06,
    kNidTypeSearchCriteria = 0x07,
    kNidTypeAssocMessage = 0x08,
    kNidTypeHierarchyTable = 0x0D,
    kNidTypeContentsTable = 0x0E,
    kNidTypeAssocContentsTable = 0x0F,
    kNidTypeSearchContentsTable = 0x10,
    kNidTypeAttachmentTable = 0x11,
    kNidTypeRecipientTable = 0x12,
    kNidTypeLtp = 0x1F,
};

// The type fills the low 5 bits and the index the 27 bits above: type 0x02 with index 0x400 gives
// 0x8002. A type above 0x1F would spill into the index, and an index of 2^27 or more would lose
// its top bits.
inline constexpr std::uint32_t MakeNid(std::uint8_t type, std::uint32_t index) { return (index << 5) | type; }
inline constexpr std::uint8_t NidTypeOf(std::uint32_t nid) { return static_cast<std::uint8_t>(nid & 0x1F); }
inline constexpr std::uint32_t NidIndexOf(std::uint32_t nid) { return nid >> 5; }
// Swaps the type and keeps the index, which is how a folder leads to its tables: folder 0x8022 has
// its hierarchy table at 0x802D and its contents table at 0x802E.
inline constexpr std::uint32_t WithNidType(std::uint32_t nid, std::uint8_t type) { return (nid & ~0x1Fu) | type; }

inline constexpr std::uint32_t kNidMessageStore = 0x21;
inline constexpr std::uint32_t kNidNameToIdMap = 0x61;
inline constexpr std::uint32_t kNidRootFolder = 0x122;
inline constexpr std::uint32_t kNidSearchManagementQueue = 0x1E1;
inline constexpr std::uint32_t kNidSearchActivityList = 0x201;
inline constexpr std::uint32_t kNidSearchDomainObject = 0x261;
inline constexpr std::uint32_t kNidHierarchyTemplate = 0x60D;
inline constexpr std::uint32_t kNidContentsTemplate = 0x60E;
inline constexpr std::uint32_t kNidAssocContentsTemplate = 0x60F;
inline constexpr std::uint32_t kNidSearchContentsTemplate = 0x610;
inline constexpr std::uint32_t kNidAttachmentTable = 0x671;
inline constexpr std::uint32_t kNidRecipientTable = 0x692;
inline constexpr std::uint32_t kNidSpamSearchFolder = 0x2223;
inline constexpr std::uint32_t kNidIpmSubtree = 0x8022;
inline constexpr std::uint32_t kNidSearchRoot = 0x8042;
inline constexpr std::uint32_t kNidDeletedItems = 0x8062;

/// First free index of the node-id counters in a new file, per type.
inline constexpr std::uint32_t kFirstNidIndex = 0x400;
inline constexpr std::uint32_t kFirstSearchFolderIndex = 0x4000;
// With the message type this index makes node id 0x200004.
inline constexpr std::uint32_t kFirstMessageIndex = 0x10000;
inline constexpr std::uint32_t kFirstAssocMessageIndex = 0x8000;

// ---- Properties ----------------------------------------------------------

enum PropType : std::uint16_t {
    kPtInt16 = 0x0002,
    kPtInt32 = 0x0003,
    kPtFloat32 = 0x0004,
    kPtFloat64 = 0x0005,
    kPtCurrency = 0x0006,
    kPtAppTime = 0x0007,
    kPtError = 0x000A,
    kPtBoolean = 0x000B,
    kPtObject = 0x000D,
    kPtInt64 = 0x0014,
    kPtString8 = 0x001E,
    kPtString = 0x001F,
    kPtTime = 0x0040,
    kPtGuid = 0x0048,
    kPtBinary = 0x0102,
    kPtMultipleInt32 = 0x1003,
};

// The id takes the upper half and the type the lower: id 0x3001 with kPtString gives 0x3001001F.
// The cast comes before the shift because a 16-bit value would otherwise be promoted to signed
// int, which a large id shifted by 16 overflows.
inline constexpr std::uint32_t MakeTag(std::uint16_t id, std::uint16_t type) {
    return (static_cast<std::uint32_t>(id) << 16) | type;
}
inline constexpr std::uint16_t TagId(std::uint32_t tag) { return static_cast<std::uint16_t>(tag >> 16); }
inline constexpr std::uint16_t TagType(std::uint32_t tag) { return static_cast<std::uint16_t>(tag & 0xFFFF); }

/// Size of a fixed-size value, 0 for variable-size types (strings, binary,
/// objects, multi-valued and unknown types).
inline std::size_t FixedTypeSize(std::uint16_t type) {
    switch (type) {
        case kPtInt16: return 2;
        case kPtInt32:
        case kPtFloat32:
        case kPtError: return 4;
        case kPtBoolean: return 1;
        case kPtFloat64:
        case kPtCurrency:
        case kPtAppTime:
        case kPtInt64:
        case kPtTime: return 8;
        case kPtGuid: return 16;
        default: return 0;
    }
}

/// Largest value a heap item holds; larger ones go to a subnode.
inline constexpr std::size_t kMaxHeapItem = 3580;

// ---- Errors --------------------------------------------------------------

/// A seed (or a file read back) that does not follow the format.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The output could not be written; the text follows "IOException: ".
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Little-endian helpers ----------------------------------------------

inline void Put8(Bytes& b, std::uint8_t v) { b.push_back(v); }
// Shifts work on the value, not on memory, so the low byte comes first on any host: 0x1234 is
// appended as 34 12.
inline void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void Put64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// `more` must be a different vector from `b`, because inserting a vector's own range into itself
// is undefined.
inline void PutBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Overwrites bytes that already exist; the caller guarantees two of them at `p`. The wider Set
// functions need four and eight.
inline void Set16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Set32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Set64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Get32(const std::uint8_t* p) {
    // Each byte is widened to unsigned first. Without that, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit of an int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Get64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Get32(p)) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}

/// Bounds-checked little-endian reads over a byte range; a read past the
/// end throws FormatError with `what` naming the structure.
class ByteView {
public:
    // Borrows both the bytes and the `what` text, so both must outlive the view.
    ByteView(const std::uint8_t* data, std::size_t size, const char* what) : m_data(data), m_size(size), m_what(what) {}
    // Points at the vector's current buffer; growing the vector afterwards can leave the view
    // dangling.
    explicit ByteView(const Bytes& b, const char* what) : ByteView(b.data(), b.size(), what) {}
    std::size_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_data; }
    void Need(std::size_t offset, std::size_t count) const {
        // Subtracts instead of adding offset and count, since that sum could wrap round and pass.
        // The first test keeps the subtraction from going below zero. For size 10, offset 8 and
        // count 4, only 2 bytes remain, so it throws; offset 10 with count 0 is accepted.
        if (offset > m_size || count > m_size - offset) throw FormatError(std::string(m_what) + " is truncated");
    }
    std::uint8_t U8(std::size_t offset) const {
        Need(offset, 1);
        return m_data[offset];
    }
    std::uint16_t U16(std::size_t offset) const {
        Need(offset, 2);
        return Get16(m_data + offset);
    }
    std::uint32_t U32(std::size_t offset) const {
        Need(offset, 4);
        return Get32(m_data + offset);
    }
    std::uint64_t U64(std::size_t offset) const {
        Need(offset, 8);
        return Get64(m_data + offset);
    }
    // Returns a copy, which stays valid after the view and its buffer are gone.
    Bytes Slice(std::size_t offset, std::size_t count) const {
        Need(offset, count);
        return Bytes(m_data + offset, m_data + offset + count);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    const char* m_what;
};

}  // namespace pstwriter
