// Heaps, heap B-trees, property contexts and table contexts: the published
// samples read, and what the builders make written and read back.

#include "ltp.h"
#include "pst_test_helpers.h"
#include "platform/gcc_warnings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace pstwriter {
namespace {

namespace fs = std::filesystem;

// Widens each char to one 16-bit unit and adds no terminator, since the stored strings have none:
// "UNICODE1" becomes 16 bytes. The cast through uint8_t keeps a char above 0x7F from being
// sign-extended.
Bytes Utf16(const std::string& ascii) {
    Bytes b;
    for (char c : ascii) Put16(b, static_cast<std::uint8_t>(c));
    return b;
}

Bytes U32(std::uint32_t v) {
    Bytes b;
    Put32(b, v);
    return b;
}

// The standard fixes the output of mt19937, so the same size and seed give the same bytes on each
// call, and an expected value can be built again instead of kept.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Returns the first match as a pointer into props, good only while that vector is alive and
// unchanged; nullptr means the tag is absent.
const Property* Find(const std::vector<Property>& props, std::uint32_t tag) {
    for (const Property& p : props) {
        if (p.tag == tag) return &p;
    }
    return nullptr;
}

TEST(Ltp, PublishedStoreHeapReadsAsAPropertyContext) {
    const HeapReader heap({pst_test::FromHex(pst_test::kSampleStoreHeapHex)});
    EXPECT_EQ(heap.clientSignature(), kClientProperties);
    EXPECT_EQ(heap.userRoot(), 0x20u);
    // Keys have 2 bytes and data 6, so a record has 8: property id at 0, type at 2, value or heap
    // id at 4. The sample's record item runs from 0x14 to 0x6C, 88 bytes, which gives the 11
    // records.
    const std::vector<Bytes> records = ReadBth(heap, heap.userRoot(), 2, 6);
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(Get16(&records[0][0]), 0x0E34);
    // Display name "UNICODE1" in the item the record names.
    for (const Bytes& r : records) {
        if (Get16(&r[0]) == 0x3001) {
            EXPECT_EQ(heap.Get(Get32(&r[4])), Utf16("UNICODE1"));
        }
    }
}

TEST(Ltp, PublishedHierarchyTableReadsAsTable) {
    // Rebuild the sample as a one-block node and read it as any table.
    vt_test::TempDir dir;
    const Bytes sample = pst_test::FromHex(pst_test::kSampleHierarchyHex);
    ASSERT_EQ(sample.size(), 464u);
    std::uint64_t bid = 0;
    // The lambda hands the block id out through bid. The rows of this sample lie in the heap
    // itself, so the read below passes 0 for the subnode tree.
    pst_test::WriteNdbFile(dir / "t.pst", Crypt::kNone, [&](NdbWriter& w) { bid = w.WriteBlock(sample.data(), sample.size(), false); });
    NdbReader file(dir / "t.pst");
    const TableContents t = ReadTableContext(file, bid, 0);
    EXPECT_EQ(t.columns.size(), 13u);
    ASSERT_EQ(t.rows.size(), 3u);
    // Row order is the matrix order: IPM subtree, search root, spam folder.
    EXPECT_EQ(t.rows[0].rowId, 0x8022u);
    EXPECT_EQ(t.rows[1].rowId, 0x8042u);
    // The sample's row index is sorted by id and so lists 0x2223 first, but it gives that id row
    // number 2, its place in the matrix.
    EXPECT_EQ(t.rows[2].rowId, 0x2223u);
    EXPECT_EQ(t.rows[1].cells.at(MakeTag(0x3001, kPtString)), Utf16("Search Root"));
    EXPECT_EQ(t.rows[0].cells.at(MakeTag(0x360A, kPtBoolean)), Bytes{1});
}

TEST(Ltp, HeapOverManyBlocksKeepsEveryItemAndItsFillLevels) {
    HeapBuilder heap(kClientProperties);
    std::vector<std::pair<std::uint32_t, Bytes>> items;
    for (std::uint32_t i = 0; i < 400; ++i) {
        // Sizes climb by 37 and wrap so that none is above 3580: item 96 has 3553 bytes and item
        // 97 has 10.
        Bytes item = Pattern(1 + (i * 37) % 3580, i);
        // Add still sees the full bytes whatever the order of evaluation: std::move is only a
        // cast, and the pair takes the bytes after both arguments are evaluated.
        items.emplace_back(heap.Add(item), std::move(item));
    }
    heap.Add(Bytes());  // empty items are allowed
    heap.SetUserRoot(items[0].first);
    const std::vector<Bytes> blocks = heap.Build();
    ASSERT_GT(blocks.size(), 9u);  // block 8 carries a second fill map
    for (const Bytes& b : blocks) {
        EXPECT_LE(b.size(), kMaxBlockData);
    }
    // The first two bytes of a block give the offset of its item map. Block 8 has 64 bytes of fill
    // levels after them, so the map cannot start before byte 66.
    EXPECT_GE(Get16(&blocks[8][0]), 66);
    const HeapReader reader(blocks);
    for (const auto& [hid, bytes] : items) ASSERT_EQ(reader.Get(hid), bytes) << std::hex << hid;
    EXPECT_EQ(reader.userRoot(), items[0].first);
    // The header's fill map: level n means at least kLeast[n] bytes free, and fewer than kLeast[n - 1].
    const std::size_t kLeast[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768, 512, 256, 128, 64, 32, 16, 8, 0};
    for (std::size_t b = 0; b < 8; ++b) {
        // Two levels share a byte from offset 8 on, with the even block in the low four bits:
        // block 3 is the high half of byte 9.
        const std::size_t level = (blocks[0][8 + b / 2] >> (4 * (b % 2))) & 0x0F;
        const std::size_t free = kMaxBlockData - blocks[b].size();
        // For example, 300 free bytes mean level 9, because 300 is at least 256 and less than 512.
        EXPECT_GE(free, kLeast[level]) << b;
        // Level 0 is the emptiest class and has no upper limit to test; level - 1 would also lie
        // outside the array.
        if (level > 0) {
            EXPECT_LT(free, kLeast[level - 1]) << b;
        }
    }
    // A heap id has its block number in the upper 16 bits, so this asks for the first item of a
    // block one past the last.
    EXPECT_THROW(reader.Get(MakeNid(kNidTypeHid, 0) | (static_cast<std::uint32_t>(blocks.size()) << 16) | 0x20), FormatError);
}

TEST(Ltp, HeapBTreeOfManyRecordsGrowsIndexLevels) {
    // A heap item holds at most 3580 bytes, which is 447 records of 8 bytes. Index entries are a
    // 4-byte key and a 4-byte heap id, so 447 of them fit too. 448 records therefore need one
    // index level, and 250000, more than 447 * 447 = 199809, need two.
    for (std::size_t count : {0u, 1u, 447u, 448u, 250000u}) {
        SCOPED_TRACE(count);
        HeapBuilder heap(kClientBth);
        std::vector<Bytes> records;
        for (std::uint32_t i = 0; i < count; ++i) {
            Bytes r;
            Put32(r, i * 3);
            Put32(r, i);
            records.push_back(r);
        }
        // The tree is stored as items of the heap, so it must be built before the heap is.
        const std::uint32_t header = BuildBth(heap, 4, 4, records);
        const HeapReader reader(heap.Build());
        const Bytes h = reader.Get(header);
        // Byte 3 of the tree header is the number of index levels above the leaves.
        EXPECT_EQ(h[3], count <= 447 ? 0 : (count <= 447 * 447 ? 1 : 2));
        EXPECT_EQ(ReadBth(reader, header, 4, 4), records);
    }
}

TEST(Ltp, PropertyContextRoundTripsEveryKindOfValue) {
    vt_test::TempDir dir;
    const Bytes big = Pattern(20000, 9);
    const fs::path bigFile = dir / "big.bin";
    vt_test::WriteFile(bigFile, std::string(big.begin(), big.end()));
    std::vector<Property> props = {
        {MakeTag(0x0E07, kPtInt32), U32(0x11)},
        {MakeTag(0x0057, kPtBoolean), Bytes{1}},
        {MakeTag(0x0E06, kPtTime), Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
        {MakeTag(0x0037, kPtString), Utf16("Subject")},
        {MakeTag(0x3001, kPtString), Bytes()},
        {MakeTag(0x1000, kPtString), Pattern(5000, 1)},  // larger than a heap item
        {MakeTag(0x0FF9, kPtBinary), Pattern(16, 2)},
        {MakeTag(0x7FFF, kPtGuid), Pattern(16, 3)},
    };
    // The bytes stay on disk: value is left empty, and the path and size stand for it.
    Property fromFile;
    fromFile.tag = MakeTag(0x3701, kPtBinary);
    fromFile.valueFile = bigFile;
    fromFile.valueFileSize = big.size();
    props.push_back(fromFile);
    for (int i = 0; i < 300; ++i) {
        VT_STRING_WARNINGS_OFF
        const std::string value = "v" + std::to_string(i);
        VT_STRING_WARNINGS_ON
        props.push_back({MakeTag(static_cast<std::uint16_t>(0x8000 + i), kPtString), Utf16(value)});
    }

    std::pair<std::uint64_t, std::uint64_t> ids;
    pst_test::WriteNdbFile(dir / "pc.pst", Crypt::kPermute, [&](NdbWriter& w) {
        SubnodeIds sub;
        ids = WriteNodeContent(w, BuildPropertyContext(props, sub));
        w.AddNode({MakeNid(kNidTypeNormalMessage, 0x10001), ids.first, ids.second, 0});
    });
    NdbReader file(dir / "pc.pst");
    const std::vector<Property> back = ReadPropertyContext(file, ids.first, ids.second);
    ASSERT_EQ(back.size(), props.size());
    // The tags are distinct and the counts agree, so finding each tag shows that nothing was lost
    // or added, whatever the order.
    for (const Property& p : props) {
        const Property* q = Find(back, p.tag);
        ASSERT_NE(q, nullptr) << std::hex << p.tag;
        EXPECT_EQ(q->value, p.valueFile.empty() ? p.value : big) << std::hex << p.tag;
    }
    // The two large values live in subnodes, which a rewrite can keep as they are.
    EXPECT_EQ(file.ReadSubnodes(ids.second).size(), 2u);
    // With false as the last argument the reader leaves a large value where it is and gives its
    // subnode id in keptSubnode.
    const std::vector<Property> kept = ReadPropertyContext(file, ids.first, ids.second, false);
    EXPECT_NE(Find(kept, MakeTag(0x3701, kPtBinary))->keptSubnode, 0u);
}

TEST(Ltp, TablesRoundTripWithRowsInTheHeapOrInASubnode) {
    const std::vector<std::uint32_t> columns = {MakeTag(0x3001, kPtString), MakeTag(0x3602, kPtInt32),
                                                MakeTag(0x360A, kPtBoolean), MakeTag(0x0E06, kPtTime),
                                                MakeTag(0x0E34, kPtBinary), MakeTag(0x0001, kPtInt16)};
    for (std::size_t count : {0u, 3u, 500u}) {
        SCOPED_TRACE(count);
        std::vector<TableRow> rows;
        for (std::uint32_t i = 0; i < count; ++i) {
            TableRow r;
            r.rowId = MakeNid(kNidTypeNormalMessage, 0x20000 - i);  // not in id order
            r.cells[MakeTag(0x3001, kPtString)] = Utf16("name " + std::to_string(i));
            r.cells[MakeTag(0x3602, kPtInt32)] = U32(i);
            if (i % 2) r.cells[MakeTag(0x360A, kPtBoolean)] = Bytes{1};
            r.cells[MakeTag(0x0E06, kPtTime)] = Pattern(8, i);
            if (i == 1) r.cells[MakeTag(0x0E34, kPtBinary)] = Pattern(4000, 5);  // cell value in a subnode
            rows.push_back(r);
        }
        vt_test::TempDir dir;
        std::pair<std::uint64_t, std::uint64_t> ids;
        pst_test::WriteNdbFile(dir / "tc.pst", Crypt::kPermute, [&](NdbWriter& w) {
            SubnodeIds sub;
            ids = WriteNodeContent(w, BuildTableContext(columns, rows, sub));
        });
        NdbReader file(dir / "tc.pst");
        const TableContents t = ReadTableContext(file, ids.first, ids.second);
        EXPECT_EQ(t.columns.size(), columns.size() + 2);  // row id and version added
        ASSERT_EQ(t.rows.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(t.rows[i].rowId, rows[i].rowId);
            for (const auto& [tag, value] : rows[i].cells) EXPECT_EQ(t.rows[i].cells.at(tag), value) << std::hex << tag;
            // No row sets this column, and an unset cell must be missing from the map rather than
            // read back as zero.
            EXPECT_EQ(t.rows[i].cells.count(MakeTag(0x0001, kPtInt16)), 0u);
            EXPECT_EQ(t.rows[i].cells.at(kTagRowId), U32(rows[i].rowId));
        }
        if (count == 500) {
            // Rows in 8 KiB blocks of whole rows.
            const auto subs = file.ReadSubnodes(ids.second);
            bool sawRowBlocks = false;
            for (const auto& [nid, e] : subs) {
                const std::vector<Bytes> blocks = file.ReadDataBlocks(e.bidData);
                // The 4000-byte cell of row 1 fits in one block, so this passes over it and leaves
                // the row matrix.
                if (blocks.size() < 2) continue;
                sawRowBlocks = true;
                // The last block holds whatever rows remain and may be short, so it is not
                // checked.
                for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
                    EXPECT_GT(blocks[b].size(), kMaxBlockData - 100);
                }
            }
            EXPECT_TRUE(sawRowBlocks);
        }
    }
}

}  // namespace
}  // namespace pstwriter
