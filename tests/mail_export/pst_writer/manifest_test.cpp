// The manifest reader: JSON strings with every escape, numbers and
// literals, dates, and the model a manifest gives.

#include "json.h"
#include "manifest.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace pstwriter {
namespace {

TEST(Manifest, JsonStringsAndValues) {
    const JsonValue v = ParseJson(" {\"a\":\"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\\ud800!\",\"n\":[-1.5e2,0,true,false,null]} ");
    EXPECT_EQ(v.Find("a")->text, "x\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbd!");  // a lone surrogate is U+FFFD
    const JsonValue& n = *v.Find("n");
    ASSERT_EQ(n.items.size(), 5u);
    // -1.5e2 is a whole number that a double holds exactly, so an exact comparison works.
    EXPECT_EQ(n.items[0].number, -150);
    EXPECT_TRUE(n.items[2].boolean);
    EXPECT_EQ(n.items[4].kind, JsonValue::Kind::kNull);
    // Bytes that are not ASCII pass as they are.
    EXPECT_EQ(ParseJson("\"\xff\xfe\"").text, "\xff\xfe");
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "\"\\x\"", "\"a\nb\"", "01", "-", "1.", "tru", "\"\\u12\""}) {
        EXPECT_THROW(ParseJson(bad), JsonError) << bad;
    }
}

TEST(Manifest, DatesAreStrictIsoTimesInUtc) {
    // Times count 100 ns steps from 1601, so 1970 is 11644473600 seconds times 10000000.
    EXPECT_EQ(ParseIsoDate("1970-01-01T00:00:00Z"), 116444736000000000ull);
    EXPECT_EQ(ParseIsoDate("1601-01-01T00:00:00Z"), 0ull);
    EXPECT_EQ(ParseIsoDate("2024-02-29T23:59:59Z"), 133537247990000000ull);
    // 2023 has no 29 February, and a time before 1601 would be negative.
    for (const char* bad : {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01 00:00:00Z",
                            "2024-01-01T00:00:00", "1600-12-31T23:59:59Z", "2024-1-01T00:00:00Z"}) {
        EXPECT_FALSE(ParseIsoDate(bad)) << bad;
    }
}

TEST(Manifest, ReadsFoldersMessagesAndAttachments) {
    vt_test::TempDir dir;
    // The manifest gives no attachment size, so the 5 expected below comes from this file, which
    // must exist before parsing.
    vt_test::WriteFile(dir / "a.bin", "12345");
    const Manifest m = ParseManifest(
        "{\"compatibilityMode\":\"Outlook2010RTM\",\"root\":{\"messages\":[{\"subject\":\"s\",\"bodyHtml\":\"<p>\","
        "\"from\":{\"name\":\"n\",\"email\":\"e@x\"},\"recipients\":[{\"name\":\"r\",\"email\":\"\",\"type\":\"bcc\"}],"
        "\"read\":false,\"attachments\":[{\"path\":\"" + (dir / "a.bin").string() + "\",\"name\":\"a\",\"cid\":\"c\"}],"
        "\"future\":1}],\"folders\":[{\"name\":\"F\",\"messages\":[],\"folders\":[{\"name\":\"G\",\"messages\":[],\"folders\":[]}]}]}}");
    EXPECT_EQ(m.compatibilityMode, "Outlook2010RTM");
    ASSERT_EQ(m.root.messages.size(), 1u);
    const ManifestMessage& msg = m.root.messages[0];
    EXPECT_EQ(*msg.bodyHtml, "<p>");
    // A missing body stays unset, and a missing date below reads as 0. The unknown key "future" is
    // passed over without an error.
    EXPECT_FALSE(msg.bodyPlain);
    EXPECT_EQ(msg.date, 0u);
    EXPECT_FALSE(msg.read);
    EXPECT_EQ(msg.recipients.at(0).kind, RecipientKind::kBcc);
    EXPECT_EQ(msg.attachments.at(0).size, 5u);
    EXPECT_EQ(msg.attachments.at(0).contentId, "c");
    EXPECT_EQ(m.root.folders.at(0).folders.at(0).name, "G");
    EXPECT_EQ(CountMessages(m.root), 1u);
}

}  // namespace
}  // namespace pstwriter
