/*
 * Checks how a message's damage flags become visible to its reader: a "[partial] " prefix on the
 * subject and a banner after each body that exists, or a plain banner if there is none. The flags
 * must be set before MarkPartialMessage is called, since it derives everything from them.
 * BuildPartialBanner and DescribeDamage turn the same flags into text and are compared with the
 * result.
 */
#include "mail_engine/partial.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

using namespace tallowgate;

namespace {
const char* kBodyLostText = "The message text was not recovered - the blocks holding it had already been reused.";
}

// Damage to the archive as a whole says nothing about this one message, so that flag alone does
// not mark it. Next to a flag for the message itself it does add its sentence to the banner.
TEST(PartialMarking, ArchiveFlagAloneChangesNothing) {
    PstMessage m;
    m.subject = "Hi";
    m.htmlBody = "<p>x</p>";
    m.damageFlags = damage::kArchiveCorrupted;
    MarkPartialMessage(m);
    EXPECT_EQ(m.subject, "Hi");
    EXPECT_EQ(m.htmlBody, "<p>x</p>");
}

TEST(PartialMarking, BothBodiesGetBannersInListingOrder) {
    PstMessage m;
    m.subject = "Hi";
    m.htmlBody = "<p>x</p>";
    // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
    VT_STRING_WARNINGS_OFF
    m.plainBody = "x";
    VT_STRING_WARNINGS_ON
    m.damageFlags = damage::kArchiveCorrupted | damage::kBodyLost;
    MarkPartialMessage(m);
    EXPECT_EQ(m.subject, "[partial] Hi");
    // The original body "<p>x</p>" is 8 characters long, so the rest is the banner alone.
    const std::string html = m.htmlBody.substr(8);
    EXPECT_EQ(html.rfind("<hr><div style=\"font:12px sans-serif;", 0), 0u);
    const auto first = html.find(kBodyLostText);
    const auto second = html.find("The map of named properties is lost");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    // "</ul></div>" has 11 characters. The size is checked first because size() - 11 would wrap
    // around on shorter text.
    EXPECT_TRUE(html.size() > 11 && html.compare(html.size() - 11, 11, "</ul></div>") == 0);
    // The plain banner stands between two lines of 45 dashes and uses CRLF line ends, with an
    // empty line after the body.
    const std::string rule(45, '-');
    EXPECT_EQ(m.plainBody, "x\r\n\r\n" + rule +
                               "\r\nThis message was recovered from a damaged file and is INCOMPLETE:\r\n" +
                               kBodyLostText +
                               "\r\nThe map of named properties is lost, so custom and add-in properties are "
                               "unavailable. Subject, sender, date, text and attachments are not affected.\r\n" +
                               rule + "\r\n");
}

TEST(PartialMarking, MarkingTwiceGivesOnePrefixAndOneBanner) {
    PstMessage m;
    m.subject = "[partial]";  // no trailing blank: prefixed again
    m.htmlBody = "<p>x</p>";
    m.damageFlags = damage::kAttachmentIncomplete;
    MarkPartialMessage(m);
    // This copy holds the result of the first marking. Its subject now starts with the full prefix
    // including the blank, so the second marking adds nothing.
    const PstMessage once = m;
    MarkPartialMessage(m);
    EXPECT_EQ(m.subject, "[partial] [partial]");
    EXPECT_EQ(m.htmlBody, once.htmlBody);
    EXPECT_TRUE(m.plainBody.empty());  // HTML-only message: HTML banner only
}

TEST(PartialMarking, MessageWithoutBodyGetsPlainBanner) {
    PstMessage m;
    m.damageFlags = damage::kRecipients | damage::kTableRows;
    MarkPartialMessage(m);
    // An empty subject becomes the bare prefix, trailing blank included.
    EXPECT_EQ(m.subject, "[partial] ");
    EXPECT_EQ(m.plainBody, BuildPartialBanner(m.damageFlags, false));
    EXPECT_TRUE(m.htmlBody.empty());
    // The sentences are joined by a single "\n" with none at the end, unlike the CRLF of the
    // banner.
    EXPECT_EQ(DescribeDamage(m.damageFlags),
              "The list of recipients could not be read; only the display names remain.\n"
              "A table was found but its rows were not.");
    EXPECT_EQ(BuildPartialBanner(0, true), "");
    // A bit without a description yields no banner, just like no flags at all.
    EXPECT_EQ(BuildPartialBanner(0x4000, false), "");
}
