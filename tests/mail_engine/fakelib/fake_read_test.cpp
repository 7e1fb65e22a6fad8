// Reading messages and attachments, and the preview, against the fake.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tallowgate;
using fake_test::Folder;
using fake_test::Attachment;
using fake_test::Mail;

namespace {

// Reads messages, recipients, attachments and HTML previews through the archive reader and
// compares them with nodes planted in the in-memory fake. A test plants its nodes with AddMail,
// calls OpenAndList, and then reads by list position or by list entry. Node keeps its messages in
// a std::vector, whose growth invalidates references, so a test finishes one planted node before
// it adds the next. Row builds one recipient record set and leaves out an empty name, an empty
// address or a type of 0, so that rows with missing properties can be planted.
fakepff::Props Row(const std::string& name, const std::string& email, int type) {
    fakepff::Props p;
    if (!name.empty()) p.strings[0x3001] = name;
    p.strings[0x3002] = "SMTP";
    if (!email.empty()) p.strings[0x3003] = email;
    if (type != 0) p.u32[0x0C15] = static_cast<std::uint32_t>(type);
    return p;
}

using FakeRead = fake_test::ReaderTest;

}  // namespace

// Plants one value per property key and expects it back in one message field. The two times differ
// on purpose: 11 under 0x0039 must become submitTime and 12 under 0x3007 creationTime, so swapped
// keys would show.
TEST_F(FakeRead, PropertiesRecipientsAndAttachments) {
    fakepff::Node& m = AddMail(Mail("Hello", 0x200024));
    m.props.strings[0x007D] = "Received: x\r\n";
    m.props.strings[0x5D01] = "smtp@example.org";
    m.props.strings[0x1035] = "<id@example.org>";
    m.props.times[0x0039] = 11;
    m.props.times[0x3007] = 12;
    m.props.u32[0x0E07] = 0x11;
    // The explicit length 11 takes in the nine characters of markup and two zero bytes; without it
    // the string would end at the first zero and there would be nothing to trim.
    m.html = std::string("<p>hi</p>\0\0", 11);
    m.hasRecipientTable = true;
    // Bob has a name but no address and is kept, while the third row has neither. Cy gets no type
    // property because Row skips 0, and moves up to index 2 once the third row is gone.
    m.recipientRows = {Row("Ann", "ann@example.org", 1), Row("Bob", "", 2), Row("", "", 3), Row("Cy", "c@x", 0)};
    fakepff::Node inlinePic = Attachment("pic.png", "PNGDATA");
    inlinePic.props.strings[0x3712] = "pic@1";
    inlinePic.props.strings[0x370E] = "text/plain";
    m.attachments = {Attachment("a.txt", "hello"), inlinePic};
    OpenAndList();
    const PstMessage msg = Read(0);
    EXPECT_EQ(msg.subject, "Hello");
    EXPECT_EQ(msg.transportHeaders, "Received: x\r\n");
    EXPECT_EQ(msg.senderSmtpAddress, "smtp@example.org");
    EXPECT_EQ(msg.internetMessageId, "<id@example.org>");
    EXPECT_EQ(msg.submitTime, 11u);
    EXPECT_EQ(msg.creationTime, 12u);
    EXPECT_TRUE(msg.hasMessageFlags);
    EXPECT_EQ(msg.messageFlags, 0x11u);
    EXPECT_EQ(msg.htmlBody, "<p>hi</p>");  // trailing zero bytes removed
    EXPECT_EQ(msg.plainBody, "Body of Hello");
    ASSERT_EQ(msg.recipients.size(), 3u);  // the row without name or address is dropped
    EXPECT_EQ(msg.recipients[1].recipientType, 2);
    EXPECT_EQ(msg.recipients[2].recipientType, 1);  // unreadable type counts as To
    ASSERT_EQ(msg.attachments.size(), 2u);
    EXPECT_EQ(msg.attachments[0].data, "hello");
    EXPECT_FALSE(msg.attachments[0].isInline);
    EXPECT_TRUE(msg.attachments[1].isInline);  // a content id makes it inline, whatever its type
    EXPECT_EQ(msg.damageFlags, 0u);
    // Index 0 is the top folder, so the folder that AddMail fills is number 1.
    EXPECT_EQ(msg.folderIndex, 1);
}

// Puts one damaged message per case into a single archive, so the position in the table is also
// the position in the reader's list. One case's damage must not show up in the flags of another.
TEST_F(FakeRead, DamageFlagsTable) {
    // The damage function changes a freshly made mail before it is planted. The flags are compared
    // as a whole value, so an extra bit fails the case just as a missing one does; attachments is
    // the number still delivered.
    struct Case {
        const char* what;
        std::function<void(fakepff::Node&)> damage;
        std::uint32_t flags;
        std::size_t attachments;
    };
    const std::vector<Case> cases = {
        {"unusable recipient rows",
         [](fakepff::Node& m) {
             // The rows carry a type but neither name nor address, so the table exists and yet
             // yields no recipient.
             m.hasRecipientTable = true;
             m.recipientRows = {Row("", "", 1), Row("", "", 2)};
         },
         0x1200, 0},
        {"attachment with a name and no data", [](fakepff::Node& m) { m.attachments = {Attachment("x.doc", "")}; },
         0x8, 0},
        {"attachment that reads nothing",
         [](fakepff::Node& m) {
             m.attachments = {Attachment("x.doc", "abc")};
             // The reported size still defaults to the 3 bytes of data, but the read delivers
             // none. That separates this case from the one above, whose size is 0 and which gets
             // 0x8 without 0x800.
             m.attachments[0].readLimit = 0;
         },
         0x808, 0},
        {"attachment that stops early",
         [](fakepff::Node& m) {
             m.attachments = {Attachment("x.doc", std::string(300, 'z'))};
             // The size says 300 and the read stops after 100. The attachment is kept at its full
             // size with the remaining 200 bytes zeroed, as the check at the end of the test
             // shows.
             m.attachments[0].readLimit = 100;
         },
         0x810, 1},
        {"attachment that does not open",
         [](fakepff::Node& m) {
             m.attachments = {Attachment("x.doc", "abc")};
             // A fault named "open" on a child makes its fetch through the parent fail, so not
             // even the file name is reached and 0x8 stays unset.
             m.attachments[0].faults["open"] = fakepff::Fault::kFail;
         },
         0x800, 0},
        {"attachment larger than the archive",
         [](fakepff::Node& m) {
             m.attachments = {Attachment("x.doc", "abc")};
             // Reports 16 GiB for 3 bytes of data. The attachment is dropped on its reported size,
             // which cannot fit in the file, and the message itself still reads.
             m.attachments[0].dataSize = 16ULL << 30;
         },
         0x800, 0},
        {"no body, size 5000",
         [](fakepff::Node& m) {
             m.plain.reset();
             // A missing body counts as damage when the message size suggests there was one: 5000
             // sets 0x400, while 4000 in the next case leaves the flags at 0.
             m.props.u32[0x0E08] = 5000;
         },
         0x400, 0},
        {"no body, size 4000",
         [](fakepff::Node& m) {
             m.plain.reset();
             m.props.u32[0x0E08] = 4000;
         },
         0x0, 0},
        {"zero-filled blocks grew with an attachment",
         [](fakepff::Node& m) {
             // Reading the body raises the file's zero-filled count by one. The 3 bytes of the
             // attachment arrive complete, yet the message is flagged as if the data were cut,
             // because zeros may stand in for lost blocks.
             m.zeroFilledOnRead = 1;
             m.attachments = {Attachment("x.doc", "abc")};
         },
         0x810, 1},
    };
    for (const auto& c : cases) {
        fakepff::Node m = Mail(c.what);
        c.damage(m);
        AddMail(std::move(m));
    }
    OpenAndList();
    // Stops the test here if a message is missing, since the loop below pairs list entries with
    // cases by index.
    ASSERT_EQ(reader.messages.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const PstMessage m = Read(i);
        EXPECT_EQ(m.damageFlags, cases[i].flags);
        EXPECT_EQ(m.attachments.size(), cases[i].attachments);
        // Two cases expect 0x810; the size of 300 picks out the one that was cut short, where the
        // first 100 bytes must survive and the rest be zero.
        if (cases[i].flags == 0x810 && !m.attachments.empty() && m.attachments[0].data.size() == 300) {
            EXPECT_EQ(m.attachments[0].data, std::string(100, 'z') + std::string(200, '\0'));
        }
    }
}

TEST_F(FakeRead, DuplicateRecipientsAreKeptUnlessTheOptionIsOn) {
    fakepff::Node& m = AddMail(Mail("dupes"));
    m.hasRecipientTable = true;
    // The second row differs from the first in letter case alone and is a duplicate. The third has
    // the same person with another type and is not, so 3 rows become 2.
    m.recipientRows = {Row("Ann", "ann@example.org", 1), Row("ANN", "Ann@Example.org", 1),
                       Row("Ann", "ann@example.org", 2)};
    OpenAndList();
    EXPECT_EQ(Read(0).recipients.size(), 3u);
    // Set on the open reader with no second open: the option takes effect at the next read of the
    // same message.
    reader.dedupeAndMarkPartial = true;
    const PstMessage deduped = Read(0);
    EXPECT_EQ(deduped.recipients.size(), 2u);  // letter case alone does not make a new row
}

// A crash inside the library while the body is read costs that body, not the whole message:
// ReadMessage still succeeds with the subject. From then on the reader counts as faulted and
// refuses further reads, because the library's state can no longer be relied on.
TEST_F(FakeRead, FaultInBodyIsSurvivedLoggedOnceAndTheArchiveRefusedAfter) {
    fakepff::Node& bad = AddMail(Mail("bad"));
    bad.faults["message_get_plain_text_body_size"] = fakepff::Fault::kCrash;
    AddMail(Mail("good"));
    OpenAndList();
    PstMessage m;
    std::string error;
    EXPECT_TRUE(reader.ReadMessage(reader.messages[0], m, error)) << error;
    EXPECT_EQ(m.subject, "bad");
    EXPECT_NE(m.damageFlags & damage::kBodyLost, 0u);
    EXPECT_TRUE(reader.IsFaulted());
    // The second message is undamaged; it is refused because of the fault in the first. The
    // preview goes through the same check.
    EXPECT_FALSE(reader.ReadMessage(reader.messages[1], m, error));
    EXPECT_EQ(error, "The archive library failed on damaged data in this file; close and open it again.");
    std::wstring html, folder;
    EXPECT_FALSE(reader.WritePreviewHtml(reader.messages[1], html, folder, error));
    const std::string log = Log();
    EXPECT_NE(log.find("seh | survived a structural exception 0xc0000005 in message_body - the damaged item was "
                       "skipped"),
              std::string::npos);
}

TEST_F(FakeRead, AttachmentWalksAndErrors) {
    fakepff::Node& first = AddMail(Mail("first"));
    first.attachments = {Attachment("1.txt", "one")};
    fakepff::Node& second = AddMail(Mail("second"));
    second.attachments = {Attachment("2.txt", "two"), Attachment("3.txt", "three")};
    OpenAndList();
    std::vector<std::string> names;
    // The sink appends to names by reference, so the list has to be cleared between walks whose
    // results are checked on their own.
    auto sink = [&names](const XfaAttachment& a) { names.push_back(a.fileName); };
    std::string error;
    ASSERT_TRUE(reader.ReadAttachments(reader.messages[1], sink, error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"2.txt", "3.txt"}));
    names.clear();
    // Stop at the first message ends the walk before an attachment is delivered, and still counts
    // as success. Skip, in the next call, passes over one message and goes on with the rest.
    ASSERT_TRUE(reader.ExtractFolderAttachments(1, [](const PstMessageInfo&) { return XfaMsgAction::Stop; }, sink,
                                                error));
    EXPECT_TRUE(names.empty());
    ASSERT_TRUE(reader.ExtractFolderAttachments(
        1, [](const PstMessageInfo& i) { return i.subject == "first" ? XfaMsgAction::Skip : XfaMsgAction::Extract; },
        sink, error));
    EXPECT_EQ(names, (std::vector<std::string>{"2.txt", "3.txt"}));
    std::vector<std::string> subjects;
    ASSERT_TRUE(reader.ReadFolderMessages(1, nullptr,
                                          [&subjects](const PstMessageInfo&, const PstMessage& m) {
                                              subjects.push_back(m.subject);
                                              return false;  // stop after the first
                                          },
                                          error));
    EXPECT_EQ(subjects, (std::vector<std::string>{"first"}));
    EXPECT_FALSE(reader.ExtractFolderAttachments(7, nullptr, sink, error));
    EXPECT_EQ(error, "Invalid folder index.");
    PstMessageInfo missing = reader.messages[0];
    // Messages are found by their ordinal within the folder. The folder holds two, so 40 points
    // past the end although the other fields of the copied entry are valid.
    missing.ordinal = 40;
    EXPECT_FALSE(reader.ReadAttachments(missing, sink, error));
    EXPECT_EQ(error, "Message not found in folder.");
    PstMessage m;
    EXPECT_FALSE(reader.ReadMessage(missing, m, error));
    EXPECT_EQ(error, "Message not found in folder.");
    // The entry is a copy, so it can still be used after Close. The same entry now gives a
    // different error, which shows that the open check comes before the lookup.
    reader.Close();
    EXPECT_FALSE(reader.ReadMessage(missing, m, error));
    EXPECT_EQ(error, "Archive is not open.");
}

TEST_F(FakeRead, ReadLogStopsAfterTwentyReads) {
    AddMail(Mail("m"));
    OpenAndList();
    for (int i = 0; i < 25; ++i) Read(0);
    const std::string log = Log();
    int lines = 0;
    // Resumes one character after each hit, so each line is counted once; 25 reads must leave 20
    // lines.
    for (auto at = log.find("dnmw_source | folder=1 msg=0 "); at != std::string::npos;
         at = log.find("dnmw_source | folder=1 msg=0 ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 20);
    // The counts are lengths and numbers of parts: the subject "m" gives subj=1 and its body "Body
    // of m" gives text=9.
    EXPECT_NE(log.find("hdr=0 subj=1 html=0 text=9 recip_rows=0 recip_kept=0 att=0 flags=n dates=010"),
              std::string::npos)
        << log;
}

// Plants a plain, an HTML, an empty and a Latin-1 message at list positions 0 to 3, and writes
// previews from two archive objects to show that their folders never collide.
TEST_F(FakeRead, PreviewFoldersAreNumberedForTheWholeProcess) {
    fakepff::Node& plain = AddMail(Mail("Plain <b>"));
    plain.plain = "a < b and c > d";
    fakepff::Node& html = AddMail(Mail("Html"));
    html.html = "<HTML><body class=x><p>hi</p></body></HTML>";
    fakepff::Node& none = AddMail(Mail("None"));
    none.plain.reset();
    fakepff::Node& latin = AddMail(Mail("Latin"));
    latin.html = "<html><head><title>x</title></head><body>caf\xe9 \xe4</body></html>";
    // Code page 28591 is ISO 8859-1, in which the bytes E9 and E4 in the body are two accented
    // letters.
    latin.props.u32[0x3FDE] = 28591;
    OpenAndList();
    std::wstring file, folder;
    std::string error;
    ASSERT_TRUE(reader.WritePreviewHtml(reader.messages[0], file, folder, error)) << error;
    const std::wstring work = GetWorkFolder();
    // A search from the end limited to position 0 is a test for "starts with".
    EXPECT_EQ(folder.rfind(work + L"pst_preview/", 0), 0u);
    EXPECT_EQ(file, folder + L"preview.html");
    const std::string doc = vt_test::ReadFile(WideToUtf8(file));
    EXPECT_NE(doc.find("a &lt; b and c &gt; d</pre>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<title>Plain &lt;b&gt;</title>"), std::string::npos);

    // The fake serves the installed archive to each later open, so this object sees the same four
    // messages. Its first preview must still get a new folder; a count kept per archive would
    // reuse the first one's number and overwrite its page.
    PstArchive second;
    ASSERT_TRUE(second.Open(fake_test::DummyArchiveFile(dir.path()).wstring().c_str(), error, true));
    ASSERT_TRUE(second.LoadAllFolderMessages(1, error));
    std::wstring file2, folder2;
    ASSERT_TRUE(second.WritePreviewHtmlAt(1, file2, folder2, error)) << error;
    EXPECT_NE(folder2, folder);
    const std::string doc2 = vt_test::ReadFile(WideToUtf8(file2));
    // With no head in the page, the style goes directly behind the body tag, whose case and
    // attributes stay as they were.
    EXPECT_EQ(doc2.rfind("<HTML><body class=x><style>", 0), 0u) << doc2;
    second.Close();

    // A body in another code page is converted and the page says utf-8.
    ASSERT_TRUE(reader.WritePreviewHtml(reader.messages[3], file, folder, error)) << error;
    EXPECT_EQ(vt_test::ReadFile(WideToUtf8(file)).rfind("<html><head><meta charset=\"utf-8\"><title>x</title></head><body>", 0),
              0u);
    // The single bytes E9 and E4 have become the UTF-8 pairs C3 A9 and C3 A4.
    EXPECT_NE(vt_test::ReadFile(WideToUtf8(file)).find("caf\xc3\xa9 \xc3\xa4</body>"), std::string::npos);

    EXPECT_FALSE(reader.WritePreviewHtml(reader.messages[2], file, folder, error));
    EXPECT_EQ(error, "Message has no HTML or plain text body.");
    // The path left from the preview before must be cleared on failure, so that a caller cannot
    // show the wrong page.
    EXPECT_TRUE(file.empty());
    EXPECT_FALSE(reader.WritePreviewHtmlAt(99, file, folder, error));
    EXPECT_EQ(error, "Invalid message index.");
}

// The preview carries the pictures its HTML links by content id or by the
// file name of an attachment, and shows the sender's SMTP address where
// the list entry holds an Exchange one.
TEST_F(FakeRead, PreviewWritesLinkedPicturesAndShowsTheSmtpSender) {
    fakepff::Node& m = AddMail(Mail("Pictures"));
    m.props.strings[0x0C1F] = "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ANN";
    // The spaces around the address must be trimmed before it is shown.
    m.props.strings[0x5D01] = " ann@example.org ";
    // The first three links name attachments by content id, by file name in another letter case,
    // and unquoted with %20 for a space. The rest must stay untouched: a web address, a name with
    // no attachment, a name behind a folder, and plain text that merely looks like a file name.
    m.html = "<html><body><img src=\"cid:logo@1\"><IMG SRC='Icons.GIF'><td background=yellow%20bg.gif>"
             "<img src=\"http://example.org/icons.gif\"><img src=\"missing.gif\"><img src=\"other/icons.gif\">"
             "<p>icons.gif</p></body></html>";
    fakepff::Node logo = Attachment("logo.png", "PNG-BYTES");
    // The stored content id has angle brackets and the link has none; the two must still match.
    logo.props.strings[0x3712] = "<logo@1>";
    fakepff::Node icons = Attachment("icons.gif", "GIF-BYTES");
    fakepff::Node background = Attachment("yellow bg.gif", "BG-BYTES");
    // The unlinked report comes first, so the numbers of the parts show that it is neither written
    // nor counted: the logo becomes part 1.
    m.attachments = {Attachment("report.pdf", "PDF"), logo, icons, background};
    fakepff::Node& plain = AddMail(Mail("Plain"));
    plain.plain = "src=\"icons.gif\"";
    plain.attachments = {Attachment("icons.gif", "GIF-BYTES")};
    OpenAndList();
    std::wstring file, folder;
    std::string error;
    ASSERT_TRUE(reader.WritePreviewHtml(reader.messages[0], file, folder, error)) << error;
    const std::string doc = vt_test::ReadFile(WideToUtf8(file));
    // Named after the preview's number as well as their order.
    const std::string n = std::filesystem::path(WideToUtf8(folder)).parent_path().filename().string();
    const std::string parts = WideToUtf8(folder) + "parts/part_" + n + "_";
    EXPECT_EQ(vt_test::ReadFile(parts + "1.png"), "PNG-BYTES");
    EXPECT_EQ(vt_test::ReadFile(parts + "2.gif"), "GIF-BYTES");
    EXPECT_EQ(vt_test::ReadFile(parts + "3.gif"), "BG-BYTES");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(WideToUtf8(folder) + "parts"), {}), 3);
    const std::string link = "parts/part_" + n + "_";
    // Replaces just the value of a link: double quotes, single quotes and no quotes are kept as
    // found, and so is the case of the tag.
    EXPECT_NE(doc.find("<img src=\"" + link + "1.png\"><IMG SRC='" + link + "2.gif'><td background=" + link + "3.gif>"
                       "<img src=\"http://example.org/icons.gif\"><img src=\"missing.gif\">"
                       "<img src=\"other/icons.gif\"><p>icons.gif</p>"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("<b>From:</b> Sender Pictures &lt;ann@example.org&gt;"), std::string::npos) << doc;

    // A plain body is text: nothing is read or written for it.
    ASSERT_TRUE(reader.WritePreviewHtml(reader.messages[1], file, folder, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(folder) + "parts"));
    EXPECT_NE(vt_test::ReadFile(WideToUtf8(file)).find("src=&quot;icons.gif&quot;"), std::string::npos);
}

// The crash comes in the recipient step, so subject and body survive while the recipients stay
// empty. The log names the step message_read here, where a crash in the body is logged as
// message_body.
TEST_F(FakeRead, FaultInRecipientTableKeepsWhatWasRead) {
    fakepff::Node& m = AddMail(Mail("rows"));
    m.hasRecipientTable = true;
    m.recipientRows = {Row("Ann", "ann@example.org", 1)};
    m.faults["message_get_recipients"] = fakepff::Fault::kCrash;
    OpenAndList();
    PstMessage msg;
    std::string error;
    ASSERT_TRUE(reader.ReadMessage(reader.messages[0], msg, error)) << error;
    EXPECT_EQ(msg.subject, "rows");
    EXPECT_EQ(msg.plainBody, "Body of rows");
    EXPECT_TRUE(msg.recipients.empty());
    EXPECT_TRUE(reader.IsFaulted());
    EXPECT_NE(Log().find("0xc0000005 in message_read"), std::string::npos);
}
