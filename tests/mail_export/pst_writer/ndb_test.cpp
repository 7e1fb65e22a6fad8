// The node database written and read back: streams of every size class
// (one block, XBLOCK, XXBLOCK), subnode trees (SLBLOCK, SIBLOCK), B-trees
// of several levels, the allocation maps and the header, and damaged files.

#include "ndb_codec.h"
#include "ndb_reader.h"
#include "ndb_writer.h"
#include "pst_test_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace pstwriter {
namespace {

namespace fs = std::filesystem;

Bytes Pattern(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// result, not an error.
Bytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening for both in and out overwrites bytes in place; out alone would cut the file to nothing
// first. The file must already exist, and its length stays the same while the patch lies inside
// it.
void Patch(const fs::path& p, std::uint64_t offset, const Bytes& bytes) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The shape is the outermost block that a stream of this size must get.
struct StreamCase {
    std::size_t size;
    const char* shape;
};

TEST(Ndb, StreamsOfEverySizeReadBackInEveryEncoding) {
    // A block holds 8176 data bytes. An XBLOCK has 8 bytes of header and 8 per block id, so (8176
    // - 8) / 8 = 1021 ids fit. Each limit is tested at its last size and one byte above it.
    const StreamCase cases[] = {{1, "block"}, {8176, "block"}, {8177, "xblock"}, {1021 * 8176, "xblock"},
                                {1021 * 8176 + 1, "xxblock"}};
    for (Crypt crypt : {Crypt::kNone, Crypt::kPermute, Crypt::kCyclic}) {
        vt_test::TempDir dir;
        const fs::path file = dir / "streams.pst";
        std::vector<std::uint64_t> bids;
        pst_test::WriteNdbFile(file, crypt, [&](NdbWriter& w) {
            std::uint32_t nid = 0x10000;
            for (const StreamCase& c : cases) {
                const Bytes data = Pattern(c.size, static_cast<std::uint32_t>(c.size));
                const std::uint64_t bid = w.WriteStream(data);
                bids.push_back(bid);
                w.AddNode(NodeEntry{MakeNid(kNidTypeLtp, nid++), bid, 0, 0});
            }
        });
        NdbReader r(file);
        EXPECT_EQ(r.counters().crypt, crypt);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].size);
            // The pattern is made again from the same size and seed, so the larger streams need
            // not be kept from the writing step.
            EXPECT_EQ(r.ReadStream(bids[i]), Pattern(cases[i].size, static_cast<std::uint32_t>(cases[i].size)));
            const std::string shape = cases[i].shape;
            EXPECT_EQ(IsInternalBid(bids[i]), shape != "block");
            if (IsInternalBid(bids[i])) {
                // Byte 1 of an internal block is its level: 1 for an XBLOCK, whose ids name data
                // blocks, and 2 for an XXBLOCK, whose ids name XBLOCKs.
                EXPECT_EQ(r.ReadBlock(bids[i])[1], shape == "xblock" ? 1 : 2);
            }
        }
        // Each data block is used by its tree (or node) and counted by the tree of blocks.
        for (const auto& [bid, b] : r.blocks()) EXPECT_EQ(b.refs, 2) << std::hex << bid;
    }
}

TEST(Ndb, SubnodeTreesAndNodeTreesOfSeveralLevels) {
    vt_test::TempDir dir;
    const fs::path file = dir / "nodes.pst";
    constexpr std::uint32_t kNodes = 5000;  // three levels of node pages
    std::uint64_t small = 0, large = 0;
    pst_test::WriteNdbFile(file, Crypt::kPermute, [&](NdbWriter& w) {
        const std::uint64_t shared = w.WriteStream(Pattern(100, 1));
        std::vector<SubnodeEntry> few, many;
        for (std::uint32_t i = 0; i < 3; ++i) few.push_back({MakeNid(kNidTypeAttachment, 0x400 + i), shared, 0});
        // The ids fall as i rises, so the entries reach the writer in reverse order.
        for (std::uint32_t i = 0; i < 700; ++i) many.push_back({MakeNid(kNidTypeLtp, 0x800 - i), shared, 0});
        small = w.WriteSubnodeTree(few);
        // An SLBLOCK has 8 bytes of header and 24 per entry, so 340 entries fit. 700 entries need
        // three of them, and an SIBLOCK on top to join them.
        large = w.WriteSubnodeTree(many);
        for (std::uint32_t i = 0; i < kNodes; ++i) {
            // Only the first two nodes get a subnode tree; 0 means none. All the nodes share one
            // data block, which drives its reference count up.
            w.AddNode({MakeNid(kNidTypeNormalMessage, 0x10000 + i), shared, i == 0 ? small : (i == 1 ? large : 0), 0x8022});
        }
    });
    NdbReader r(file);
    ASSERT_EQ(r.nodes().size(), kNodes);
    EXPECT_EQ(r.Node(MakeNid(kNidTypeNormalMessage, 0x10000 + 4321)).nidParent, 0x8022u);
    EXPECT_EQ(r.ReadSubnodes(small).size(), 3u);
    const auto subs = r.ReadSubnodes(large);
    ASSERT_EQ(subs.size(), 700u);
    EXPECT_EQ(r.ReadBlock(large)[1], 1);  // an SIBLOCK over SLBLOCKs
    // 5000 nodes, 3 + 700 subnode entries and the tree itself hold the shared block.
    const std::uint64_t shared = r.Node(MakeNid(kNidTypeNormalMessage, 0x10000)).bidData;
    // The sum is 5704. A writer that counted a shared block once per tree, not once per entry,
    // would fail here.
    EXPECT_EQ(r.blocks().at(shared).refs, 1 + kNodes + 3 + 700);
    std::vector<std::uint64_t> all;
    r.CollectBlocks(large, all);
    EXPECT_EQ(all.size(), 1 + 3 + 1u);  // SIBLOCK, three SLBLOCKs, the shared block once
}

TEST(Ndb, MapsAndHeaderDescribeTheFile) {
    vt_test::TempDir dir;
    const fs::path file = dir / "maps.pst";
    // About 600 KiB of blocks: three allocation regions.
    pst_test::WriteNdbFile(file, Crypt::kPermute, [&](NdbWriter& w) {
        // Sizes of 8000 to 8069 bytes plus a trailer are rarely multiples of 64, so blocks end
        // inside a 64-byte unit.
        for (std::uint32_t i = 0; i < 70; ++i) {
            w.AddNode({MakeNid(kNidTypeLtp, 0x400 + i), w.WriteStream(Pattern(8000 + i, i)), 0, 0});
        }
    });
    const Bytes f = ReadAll(file);
    ASSERT_EQ((f.size() - kFirstAMapOffset) % kAMapCoverage, 0u);
    // One map has 496 bytes of bits, each bit for 64 bytes, so a region covers 496 * 8 * 64 =
    // 253952 bytes. The file must end on a region boundary.
    const std::size_t regions = (f.size() - kFirstAMapOffset) / kAMapCoverage;
    EXPECT_EQ(regions, 3u);
    // The header holds the file size at 184, the offset of the last allocation map at 192 and the
    // free bytes at 200.
    EXPECT_EQ(Get64(&f[184]), f.size());
    EXPECT_EQ(Get64(&f[192]), kFirstAMapOffset + (regions - 1) * kAMapCoverage);
    std::uint64_t free = 0;
    for (std::size_t i = 0; i < regions; ++i) {
        const std::uint8_t* amap = &f[kFirstAMapOffset + i * kAMapCoverage];
        EXPECT_EQ(amap[496], kPageAMap);
        EXPECT_EQ(Get32(amap + 500), ComputeCrc(amap, 496));
        // An allocation map page has its own file offset as its id.
        EXPECT_EQ(Get64(amap + 504), kFirstAMapOffset + i * kAMapCoverage);
        EXPECT_EQ(amap[0] & 0x80, 0x80);  // the map's own page
        // A clear bit is a free unit of 64 bytes; the sum over the regions is multiplied by 64
        // below to match the header.
        for (std::size_t b = 0; b < 496; ++b) free += 8 - static_cast<std::size_t>(__builtin_popcount(amap[b]));
    }
    EXPECT_EQ(Get64(&f[200]), free * 64);
    EXPECT_EQ(f[0x4400 + 0x200 + 496], kPagePMap);
    EXPECT_EQ(f[kDListOffset + 496], kPageDList);
    EXPECT_EQ(Get32(&f[kDListOffset + 500]), ComputeCrc(&f[kDListOffset], 496));
    // Every block lies in one region, after its map pages, and is marked.
    NdbReader r(file);
    for (const auto& [bid, b] : r.blocks()) {
        const std::uint64_t region = (b.ib - kFirstAMapOffset) / kAMapCoverage;
        const std::uint64_t start = kFirstAMapOffset + region * kAMapCoverage;
        // Region 0 starts with two pages of 512 bytes, the allocation map and the page map; the
        // later regions here start with the allocation map alone.
        EXPECT_GE(b.ib, start + (region == 0 ? 1024 : 512));
        EXPECT_LE(b.ib + b.cb + kBlockTrailerSize, start + kAMapCoverage);
        const std::uint64_t unit = (b.ib - start) / 64;
        // Bits run from the highest down. A block 1024 bytes into its region is unit 16, so its
        // bit is 0x80 of byte 2.
        EXPECT_TRUE(f[start + unit / 8] & (0x80 >> (unit % 8))) << std::hex << bid;
    }
}

TEST(Ndb, DamagedFilesAreRefusedWithAReason) {
    vt_test::TempDir dir;
    const fs::path good = dir / "good.pst";
    std::uint64_t bid = 0;
    pst_test::WriteNdbFile(good, Crypt::kNone, [&](NdbWriter& w) {
        bid = w.WriteStream(Pattern(300, 3));
        w.AddNode({0x21, bid, 0, 0});
    });
    const std::uint64_t blockAt = NdbReader(good).blocks().at(bid).ib;
    // Offset 224 of the header is the position of the node tree's root page. The temporary bytes
    // live until the end of this statement, long enough for the read.
    const std::uint64_t nbtAt = Get64(&ReadAll(good)[224]);

    // The reason must occur in the error text, so a file refused on other grounds fails the test.
    // The version bytes also lie in the checksummed range, so the reader must look at the version
    // before the checksum to say "ANSI".
    struct Damage {
        const char* name;
        std::uint64_t offset;
        Bytes bytes;
        const char* reason;
    } damages[] = {
        {"magic", 0, {'X'}, "not a PST file"},
        {"header checksum", 40, {0x55}, "checksum"},
        {"ansi version", 10, {14, 0}, "ANSI"},
        {"node page", nbtAt + 3, {0x99}, "checksum"},
        {"block data", blockAt + 5, {0x42}, "checksum"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const fs::path bad = dir / (std::string(d.name) + ".pst");
        fs::copy_file(good, bad);
        Patch(bad, d.offset, d.bytes);
        try {
            NdbReader r(bad);
            // Damage to a data block shows only when that block is read, so opening the file is
            // not enough.
            r.ReadStream(bid);
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(d.reason), std::string::npos) << e.what();
        }
    }
    const fs::path cut = dir / "cut.pst";
    const Bytes all = ReadAll(good);
    // The cut at 0x4500 falls inside the first allocation map page. The header is whole, but the
    // trees it points to are gone, so opening must already fail.
    vt_test::WriteFile(cut, std::string(all.begin(), all.begin() + 0x4500));
    EXPECT_THROW(NdbReader{cut}, FormatError);
}

}  // namespace
}  // namespace pstwriter
