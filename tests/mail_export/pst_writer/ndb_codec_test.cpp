// Checksums, signatures and data encodings against the published samples
// and against real archives.

#include "ndb_codec.h"
#include "ndb_reader.h"
#include "pst_test_helpers.h"

#include <gtest/gtest.h>

#include <random>

namespace pstwriter {
namespace {

TEST(NdbCodec, CrcMatchesThePublishedHeaderSample) {
    const Bytes h = pst_test::FromHex(pst_test::kSampleHeaderHex);
    ASSERT_EQ(h.size(), 528u);
    // The first checksum covers bytes 8 to 478 and is stored at 4, before its range. The second
    // covers bytes 8 to 523 and is stored at 524, in the last four bytes of the header.
    EXPECT_EQ(ComputeCrc(&h[8], 471), Get32(&h[4]));
    EXPECT_EQ(ComputeCrc(&h[8], 516), Get32(&h[524]));
    EXPECT_EQ(Get32(&h[4]), 0x379AA90Eu);
}

TEST(NdbCodec, CrcTableEntriesAndEightByteStepsAgreeWithOneByteSteps) {
    // Single bytes give the table itself (its published first entries).
    const std::uint8_t one = 1, high = 0x80;
    // The checksum starts from 0 and is not inverted at the end, so one byte b gives exactly table
    // entry b.
    EXPECT_EQ(ComputeCrc(&one, 1), 0x77073096u);
    EXPECT_EQ(ComputeCrc(&high, 1), 0xEDB88320u);
    std::mt19937 rng(7);
    Bytes data(1000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    // Odd offsets make the data unaligned, and sizes 7, 8 and 9 lie on both sides of one
    // eight-byte step.
    for (std::size_t offset : {0u, 1u, 3u, 5u}) {
        for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 63u, 500u}) {
            std::uint32_t slow = 0;
            // The third argument carries the checksum so far, so chained one-byte calls must equal
            // a single call; for size 0 both are 0.
            for (std::size_t i = 0; i < size; ++i) slow = ComputeCrc(&data[offset + i], 1, slow);
            EXPECT_EQ(ComputeCrc(&data[offset], size), slow) << offset << "+" << size;
        }
    }
}

TEST(NdbCodec, EncodingsAreReversibleAndPermuteIsATableLookup) {
    const std::uint8_t* table = detail::CryptTable();
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (Crypt method : {Crypt::kNone, Crypt::kPermute, Crypt::kCyclic}) {
        for (std::uint64_t bid : {4ull, 0x1234568ull, 0xFFFFFFFCull}) {
            Bytes b = all;
            // Encoding works in place. The cyclic method takes its key from the block id, so
            // decoding needs the same id.
            EncodeBlockData(method, bid, b.data(), b.size());
            if (method != Crypt::kNone) {
                EXPECT_NE(b, all);
            }
            DecodeBlockData(method, bid, b.data(), b.size());
            EXPECT_EQ(b, all);
        }
    }
    Bytes b = {0, 1, 255};
    EncodeBlockData(Crypt::kPermute, 4, b.data(), b.size());
    EXPECT_EQ(b, (Bytes{table[0], table[1], table[255]}));
    EXPECT_EQ(table[0], 65);
    // Being the inverse, this entry says that byte 71 encodes to 0.
    EXPECT_EQ(table[512], 71);  // first entry of the inverse table
}

TEST(NdbCodec, SignatureFoldsOffsetAndId) {
    // Offset and id are combined by exclusive or, then the upper 16 bits are folded onto the
    // lower. Here the upper half is 0 and 0x4200 ^ 0x17F stays 0x437F; in the next case 0x12340001
    // folds to 0x1235.
    EXPECT_EQ(ComputeSignature(0x4200, 0x17F), 0x437F);
    EXPECT_EQ(ComputeSignature(0x12340000, 0x1), 0x1234 ^ 0x0001);
}

// Real archives decode to heaps: "permute" (most fixtures) and "cyclic"
// (the high-encryption one) both give the heap signature of the store.
TEST(NdbCodec, RealArchivesDecodeWithTheirMethod) {
    for (const char* name : {"empty.pst", "outlook2019.pst", "high-encryption.pst"}) {
        SCOPED_TRACE(name);
        NdbReader file(std::filesystem::path(VT_FIXTURES_DIR) / "pst" / name);
        const Bytes store = file.ReadDataBlocks(file.Node(kNidMessageStore).bidData).at(0);
        ASSERT_GT(store.size(), 4u);
        // Byte 2 marks a heap and byte 3 a property context. With the wrong decoding these bytes
        // would come out different.
        EXPECT_EQ(store[2], 0xEC);
        EXPECT_EQ(store[3], 0xBC);
    }
}

}  // namespace
}  // namespace pstwriter
