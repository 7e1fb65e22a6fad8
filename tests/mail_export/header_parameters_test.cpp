/*
 * Checks how a mail header with parameters is taken apart and written again. The first test sends
 * whole fields through RebuildParameterizedHeader and compares the finished line. The second calls
 * splitting, merging, percent decoding and writing one by one, so a failure there points to a
 * single step.
 */
#include "mail_export/header_parameters.h"

#include <gtest/gtest.h>

#include "mail_export/charset_decoding.h"

using namespace tallowgate;

namespace {

TEST(HeaderParameters, RebuiltFields) {
    const struct {
        const char* name;
        const char* value;
        // With true, format and delsp vanish from the rebuilt line while charset stays.
        bool strip;
        std::string out;
    } cases[] = {
        {"Content-Type", "text/html; charset=\"utf-8\"", false, "Content-Type: text/html; charset=\"utf-8\""},
        {"Content-Type", "multipart/mixed; boundary=----=_P", false, "Content-Type: multipart/mixed; boundary=\"----=_P\""},
        {"Content-Type", "text/plain charset=utf-8", false, "Content-Type: application/octet-stream"},
        {"Content-Disposition", "", false, "Content-Disposition: attachment"},
        {"Content-Disposition", "attachment; filename=\"caf\xE9.txt\"", false,
         "Content-Disposition: attachment; filename=\"" + EncodeWordUtf8B("caf\xC3\xA9.txt") + "\""},
        {"Content-Disposition", "inline; filename=My File.txt", false, "Content-Disposition: inline; filename=\"My File.txt\""},
        {"Content-Disposition", "attachment; name*0*=utf-8''na%C3%AF; name*1*=ve; name*2*=.txt", false,
         "Content-Disposition: attachment; name=\"" + EncodeWordUtf8B("na\xC3\xAFve.txt") + "\""},
        {"Content-Type", "text/plain; name*1=b.txt; name*0=a", false, "Content-Type: text/plain; name=\"ab.txt\""},
        {"Content-Type", "text/plain; charset=\"ut\\\"f\"; format=flowed", false,
         "Content-Type: text/plain; format=\"flowed\""},
        {"Content-Type", "text/plain; charset=utf-8; format=flowed; delsp=yes", true,
         "Content-Type: text/plain; charset=\"utf-8\""},
        {"Content-Type", "text/plain; fi le=x; \xE9\xE9=y", false, "Content-Type: text/plain; file=\"x\""},
        {"Content-Type", "text/plain; boundary*0=\"a\\\"b\"", false,
         "Content-Type: text/plain; boundary=\"" + EncodeWordUtf8B("a\"b") + "\""},
    };
    for (const auto& c : cases) EXPECT_EQ(RebuildParameterizedHeader(c.name, c.value, c.strip), c.out) << c.value;
}

TEST(HeaderParameters, SplittingAndMerging) {
    std::string primary;
    std::vector<HeaderParameter> params;
    // Text after a closing quote ("junk") is dropped, a piece with no name ("=z") is skipped, and
    // a bare name gets an empty value. That leaves x, flag and y; the last backslash of y has
    // nothing to escape and stays.
    SplitHeaderParameters("a/b; x = \"q;\\\"v\" junk; flag; =z; y=w\\", primary, params);
    EXPECT_EQ(primary, "a/b");
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].value, "q;\"v");
    EXPECT_EQ(params[1].name, "flag");
    EXPECT_EQ(params[1].value, "");
    EXPECT_EQ(params[2].value, "w\\");
    // The plain title comes out first although the starred one was given first, and neither
    // replaces the other.
    const auto merged = MergeRfc2231Parameters({{"title*", "iso-8859-1'en'caf%E9"}, {"title", "plain"}});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].value, "plain");
    EXPECT_EQ(merged[1].value, "caf\xC3\xA9");
    // "%41" becomes A; "%4g" has a bad digit and the last "%" has none, so both stay as text.
    EXPECT_EQ(PercentDecode("%41%4g%"), "A%4g%");
    EXPECT_TRUE(IsSafeParameterValue(""));
    EXPECT_FALSE(IsSafeParameterValue("a'b"));
    // The name loses its non-ASCII byte, and with no name left no parameter is written.
    EXPECT_EQ(BuildHeaderParameter("\xE9", "v", false), "");
}

}  // namespace
