/*
 * Checks the 64-bit FNV-1a hash against known values and shows that hashing can carry on from one
 * piece of text to the next.
 */
#include "mail_engine/text_hash.h"

#include <gtest/gtest.h>

namespace tallowgate {
namespace {

TEST(TextHash, MatchesPublishedFnv1a64Values) {
    // The compiler evaluates this, so HashText64 must stay constexpr.
    static_assert(HashText64("") == 0xCBF29CE484222325ull);
    struct Case { const char* text; std::uint64_t hash; };
    const Case cases[] = {
        {"", 14695981039346656037ull},
        {"a", 0xAF63DC4C8601EC8Cull},
        {"abc", 0xE71FA2190541574Bull},
        {"foobar", 0x85944171F73967E8ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HashText64(c.text), c.hash);
    }
}

TEST(TextHash, ContinuingEqualsHashingTheJoinedText) {
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    const std::string_view bytes("\x00\xff\x80 mixed", 9);
    EXPECT_EQ(Fnv1a64(bytes.substr(4), Fnv1a64(bytes.substr(0, 4), kFnv64OffsetBasis)), HashText64(bytes));
    EXPECT_NE(HashText64(std::string_view("\x00", 1)), HashText64(""));
}

}  // namespace
}  // namespace tallowgate
