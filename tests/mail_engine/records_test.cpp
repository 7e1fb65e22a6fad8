/*
 * Pins the values that new archive records start with, and how StripSubjectPrefix removes a
 * two-byte marker from the front of a subject.
 */
#include "mail_engine/records.h"

#include <gtest/gtest.h>

using namespace tallowgate;

TEST(ArchiveRecords, DefaultsMarkNothingCountedOrLoaded) {
    // A messageCount of -1 keeps "not counted yet" apart from an empty folder's 0, and an index of
    // -1 cannot be mistaken for the first folder.
    const PstFolderInfo folder;
    EXPECT_TRUE(folder.selected);
    EXPECT_EQ(folder.messageCount, -1);
    EXPECT_FALSE(folder.fullyLoaded);
    EXPECT_EQ(folder.loadedCount, 0);
    EXPECT_EQ(folder.index, -1);
    EXPECT_EQ(folder.parent, -1);

    const PstMessageInfo info;
    EXPECT_EQ(info.attachmentCount, -1);
    EXPECT_EQ(info.folderIndex, -1);
    EXPECT_EQ(info.ordinal, -1);
    EXPECT_EQ(info.flags, 0u);

    EXPECT_EQ(PstRecipient().recipientType, 1);
    EXPECT_FALSE(XfaAttachment().isInline);
    const PstMessage message;
    EXPECT_EQ(message.folderIndex, -1);
    EXPECT_EQ(message.damageFlags, 0u);
    EXPECT_FALSE(message.hasMessageFlags);
}

TEST(ArchiveRecords, StripSubjectPrefixTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {std::string("\x01", 1), std::string("\x01", 1)},  // one byte: kept
        {std::string("\x01\x05Hello", 7), "Hello"},
        {std::string("\x01\x05", 2), ""},
        {"Plain subject", "Plain subject"},
        {std::string("A\x01\x05", 3), std::string("A\x01\x05", 3)},  // marker not first
    };
    // The marker goes only when both bytes lead the text, so a lone \x01 is kept while the marker
    // alone leaves an empty subject.
    for (const auto& c : cases) {
        EXPECT_EQ(StripSubjectPrefix(c.in), c.out);
    }
}
