// Messages attached to messages against the fake library: each becomes a
// mail-file attachment of its own through the installed writer, or marks
// the message that holds it.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/embedded_message.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace tallowgate;
using fake_test::Folder;
using fake_test::Attachment;
using fake_test::Mail;

namespace {

// Stands in for the export library's EML writer.
bool g_writerFails = false;
// Lists attachment names in brackets after the body, so a test can tell from the text which of the
// inner message's attachments reached the writer. On failure it leaves text untouched.
bool TestWriter(const PstMessage& m, std::string& text) {
    if (g_writerFails) return false;
    text = "Subject: " + m.subject + "\r\n\r\n" + m.plainBody + "\r\n";
    for (const auto& a : m.attachments) text += "[" + a.fileName + "]\r\n";
    return true;
}

// An attachment that is itself a message.
fakepff::Node Attached(fakepff::Node inner) {
    fakepff::Node n;
    n.type = 3;
    n.attachmentType = 'i';
    // The reader finds the attached message as the single entry here; clearing the list gives an
    // attachment with nothing inside, which one of the failure cases relies on.
    n.messages = {std::move(inner)};
    return n;
}

// The writer and its failure switch are global, so the fixture installs the one and resets the
// other before each test, and uninstalls the writer afterwards to keep it from leaking into other
// tests.
class EmbeddedMessages : public fake_test::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        SetEmbeddedMessageWriter(&TestWriter);
        // A test that stops early on a failed assertion can leave this set to true.
        g_writerFails = false;
    }
    void TearDown() override {
        ReaderTest::TearDown();
        SetEmbeddedMessageWriter(nullptr);
    }
};

}  // namespace

TEST_F(EmbeddedMessages, AttachedMessageBecomesAMailFileInEveryRead) {
    fakepff::Node inner = Mail("Inner: report");
    // The second attachment has no data, so only its name can be recovered; it supplies the damage
    // that has to travel up to the outer message.
    inner.attachments = {Attachment("data.csv", "1,2"), Attachment("lost.bin", "")};
    fakepff::Node& outer = AddMail(Mail("Outer"));
    outer.attachments = {Attachment("a.txt", "A"), Attached(inner)};
    OpenAndList();
    ASSERT_FALSE(reader.embeddedMessagesAsEml);  // the option does not matter

    const PstMessage m = Read(0);
    ASSERT_EQ(m.attachments.size(), 2u);
    EXPECT_EQ(m.attachments[0].fileName, "a.txt");
    const XfaAttachment& eml = m.attachments[1];
    // The colon in the subject is not kept in a file name: "Inner: report" gives "Inner_
    // report.eml", while the Subject line inside the file keeps it.
    EXPECT_EQ(eml.fileName, "Inner_ report.eml");
    EXPECT_EQ(eml.mimeType, "message/rfc822");
    EXPECT_TRUE(eml.contentId.empty());
    EXPECT_FALSE(eml.isInline);
    // Only data.csv appears in brackets: lost.bin was dropped before the writer ran, and its loss
    // shows only in the flags checked below.
    EXPECT_EQ(eml.data, "Subject: Inner: report\r\n\r\nBody of Inner: report\r\n[data.csv]\r\n");
    // The inner message's damage (an attachment with a name only) marks
    // the message that holds it.
    EXPECT_EQ(m.damageFlags, damage::kAttachmentNameOnly);

    std::vector<std::string> names;
    auto sink = [&names](const XfaAttachment& a) { names.push_back(a.fileName); };
    std::string error;
    ASSERT_TRUE(reader.ReadAttachments(reader.messages[0], sink, error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "Inner_ report.eml"}));
    // The sink appends, so the list is emptied before the folder-wide walk is held to the same two
    // names in the same order.
    names.clear();
    ASSERT_TRUE(reader.ExtractFolderAttachments(1, nullptr, sink, error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "Inner_ report.eml"}));

    // The preview lists it.
    std::wstring file, folder;
    ASSERT_TRUE(reader.WritePreviewHtml(reader.messages[0], file, folder, error)) << error;
    const std::string doc = vt_test::ReadFile(WideToUtf8(file));
    EXPECT_NE(doc.find("<div><b>Attached message:</b> Inner_ report.eml</div><hr/></div>"), std::string::npos)
        << doc;
    // The preview folder outlives the call, so the test has to remove it.
    DeleteFolderTree(folder);
}

TEST_F(EmbeddedMessages, NestingStopsBelowFourLevels) {
    // The message at the top holds a chain of five attached messages: four
    // are converted, the fifth is not, and the mark reaches the top.
    fakepff::Node level = Mail("level 5");
    // Builds the chain from the inside out: level 5 goes into level 4, and so on until level 1
    // holds the rest. Moving from level is fine because it is assigned again at once.
    for (int i = 4; i >= 1; --i) {
        fakepff::Node holder = Mail("level " + std::to_string(i));
        holder.attachments = {Attached(std::move(level))};
        level = std::move(holder);
    }
    fakepff::Node& top = AddMail(Mail("top"));
    top.attachments = {Attached(level)};
    OpenAndList();
    const PstMessage m = Read(0);
    // The top message gets one attachment, not four: each deeper level belongs to the message that
    // encloses it.
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].fileName, "level 1.eml");
    EXPECT_EQ(m.damageFlags, damage::kAttachmentIncomplete);
    EXPECT_NE(Log().find("embedded_message | attached message nested too deep - not converted"), std::string::npos);
}

TEST_F(EmbeddedMessages, UnreadableAttachedMessagesMarkTheMessage) {
    // One way for the conversion to fail: plant alters the attachment in the archive, writerFails
    // makes the test writer refuse, and logged is the text the log must then contain.
    struct Case {
        const char* what;
        void (*plant)(fakepff::Node& attachment);
        bool writerFails;
        const char* logged;
    };
    const Case cases[] = {
        {"message inside does not open",
         [](fakepff::Node& a) { a.faults["attachment_get_item"] = fakepff::Fault::kFail; }, false,
         "the message inside an attachment could not be opened"},
        {"no message inside", [](fakepff::Node& a) { a.messages.clear(); }, false,
         "the message inside an attachment could not be opened"},
        {"the writer fails", [](fakepff::Node&) {}, true, "could not be written as a mail file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass starts with an empty folder, so the new message is the one at index 0.
        archive.root.folders[0].messages.clear();
        fakepff::Node& outer = AddMail(Mail("outer"));
        outer.attachments = {Attached(Mail("inner")), Attachment("b.txt", "B")};
        // Must come before OpenAndList, and works on the archive's own copy of the attachment, not
        // on a temporary.
        c.plant(outer.attachments[0]);
        g_writerFails = c.writerFails;
        OpenAndList();
        const PstMessage m = Read(0);
        // The failed attachment is left out altogether, while the readable one after it is still
        // delivered.
        ASSERT_EQ(m.attachments.size(), 1u);
        EXPECT_EQ(m.attachments[0].fileName, "b.txt");
        EXPECT_EQ(m.damageFlags, damage::kAttachmentIncomplete);
        EXPECT_NE(Log().find(c.logged), std::string::npos);
        reader.Close();
    }

    // Without a writer the message is marked and that is said once.
    SetEmbeddedMessageWriter(nullptr);
    // The last case left this true; clearing it makes the missing writer the only reason for the
    // marks below.
    g_writerFails = false;
    archive.root.folders[0].messages.clear();
    AddMail(Mail("outer")).attachments = {Attached(Mail("inner"))};
    // A second affected message is needed to show that the notice is not repeated for each one.
    AddMail(Mail("again")).attachments = {Attached(Mail("inner"))};
    OpenAndList();
    EXPECT_EQ(Read(0).damageFlags, damage::kAttachmentIncomplete);
    EXPECT_EQ(Read(1).damageFlags, damage::kAttachmentIncomplete);
    const std::string log = Log();
    const std::string line = "no mail-file writer installed - attached messages are marked, not kept";
    EXPECT_NE(log.find(line), std::string::npos);
    // Matching first and last positions prove a single occurrence only because the line above has
    // ruled out npos.
    EXPECT_EQ(log.find(line), log.rfind(line));
}

TEST_F(EmbeddedMessages, FaultInsideTheAttachedMessageIsSurvived) {
    fakepff::Node inner = Mail("inner");
    // The crash sits on a text lookup of the inner message, so it strikes in the middle of the
    // conversion and not while the outer message's own fields are read.
    inner.faults["message_get_entry_value_utf8_string_size"] = fakepff::Fault::kCrash;
    AddMail(Mail("outer")).attachments = {Attached(inner), Attachment("after.txt", "x")};
    OpenAndList();
    const PstMessage m = Read(0);
    EXPECT_EQ(m.subject, "outer");
    // Even the healthy after.txt is missing: once a fault has struck, the remaining attachments
    // are not read, though the subject already obtained is kept.
    EXPECT_TRUE(m.attachments.empty());
    // Masked, because other damage bits may be set beside this one after a fault.
    EXPECT_EQ(m.damageFlags & damage::kAttachmentIncomplete, damage::kAttachmentIncomplete);
    EXPECT_TRUE(reader.IsFaulted());
    EXPECT_NE(Log().find("0xc0000005 in embedded_message"), std::string::npos);
}

TEST(EmbeddedMessageFileName, SubjectsBecomeSafeNames) {
    // The rules pinned here: an empty subject gets a fixed name, each reserved or control
    // character becomes one underscore, and the part before ".eml" is at most 120 bytes, so 130
    // x's are cut to 120. Other UTF-8 text passes unchanged.
    const struct {
        // A std::string and not a C string, since one subject contains a null byte; its explicit
        // length of 10 keeps that byte, which yields the second trailing underscore.
        std::string subject;
        std::string name;
    } cases[] = {
        {"", "Attached message.eml"},
        {"Re: a/b\\c*d?e\"f<g>h|i", "Re_ a_b_c_d_e_f_g_h_i.eml"},
        {std::string("tab\there\x01\0", 10), "tab_here__.eml"},
        {std::string(130, 'x'), std::string(120, 'x') + ".eml"},
        // 119 bytes then a two-byte character: cut before it, not inside.
        {std::string(119, 'y') + "\xc3\xa9z", std::string(119, 'y') + ".eml"},
        {"caf\xc3\xa9", "caf\xc3\xa9.eml"},
    };
    for (const auto& c : cases) EXPECT_EQ(EmbeddedMessageFileName(c.subject), c.name) << c.subject;
}
