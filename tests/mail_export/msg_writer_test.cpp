/*
 * Writes messages with WriteMsgFile, reads the files back through the libgsf reader and checks
 * storages, property entries and values, then what a failed write leaves on disk. Most tests take
 * FullMessage, change what they need and call Write, which returns the writer's result together
 * with the parsed file. Storage numbers follow the order of the recipients and attachments, so
 * reordering those lists shifts expectations in several tests.
 */
#include "mail_export/msg_writer.h"

#include "eml_cases.h"
#include "mail_engine/records.h"
#include "msg_read.h"
#include "platform/strings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;
using mail_test::Attachment;
using mail_test::OleFile;
using mail_test::ParseEntries;
using mail_test::PropertyEntry;
using mail_test::Recipient;
using mail_test::U32At;
using mail_test::Utf16ToUtf8;

// Compared byte for byte in the order the file stores them. The Outlook-written fixture must carry
// the same sixteen bytes as our files.
const std::array<std::uint8_t, 16> kClassId = {0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Each entry covers a rule, and tests refer to it by position. Recipient 1 has only an SMTP
// address, 2 is an Exchange entry in Cc and 3 has the unusual kind 7. Attachment 1 has no name, 2
// has two dots, 3 ends in a dot and 4 is a picture that the HTML shows by its content id.
PstMessage FullMessage() {
    PstMessage m = mail_test::BaseMessage();
    m.subject = "Hi!";
    m.plainBody = "Plain body";
    m.htmlBody = "<p>Logo: <IMG src=cid:logo>!</p>";
    m.displayTo = "stored to";
    m.recipients = {Recipient("Ann", "SMTP", "ann@x.org", "", 1), Recipient("", "", "", "b@x.org", 1),
                    Recipient("Cy", "EX", "/o=Org/cn=cy", "cy@x.org", 2), Recipient("Dee", "SMTP", "d@x.org", "", 7)};
    m.attachments = {Attachment("report.pdf", "application/pdf", "%PDF"), Attachment("", "", "nameless"),
                     Attachment("archive.tar.gz", "", "gz"), Attachment("dot.", "", "d"),
                     Attachment("logo.png", "image/png", mail_test::kPng, "logo")};
    return m;
}

// The file member stays empty when ok is false, so tests check ok before they look into it.
struct Written {
    bool ok = false;
    std::string error;
    MsgWriteStats stats;
    OleFile file;
};

// The file is read back only after a reported success, so the failure tests can use this helper
// too. Every successful write also has its reported size compared with the size on disk.
Written Write(const PstMessage& m, const fs::path& path, MsgWriteOptions options = {}) {
    Written w;
    w.ok = WriteMsgFile(m, platform::Utf8ToWide(path.string()), &options, &w.stats, &w.error);
    if (w.ok) {
        EXPECT_TRUE(mail_test::ReadOle(path, w.file));
        EXPECT_EQ(w.stats.fileSize, fs::file_size(path));
    }
    return w;
}

// Keeps the order of the entries, so comparing with a fixed list checks the order of writing as
// well as the set of properties.
std::vector<std::uint16_t> Ids(const std::vector<PropertyEntry>& entries) {
    std::vector<std::uint16_t> ids;
    for (const auto& e : entries) ids.push_back(e.id);
    return ids;
}

// Returns the first match, or null when the property is absent. The pointer leads into the vector
// passed in; with a temporary vector it may be used only within the same expression, as the checks
// below do.
const PropertyEntry* Find(const std::vector<PropertyEntry>& entries, std::uint16_t id) {
    for (const auto& e : entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// Every property stream of `file` agrees with its value streams: each
// variable-size entry has its stream with the declared size and every
// value stream has its entry; flags are 6.
void ExpectConsistentStorage(const OleFile& file, const std::string& storage, std::size_t headerSize) {
    SCOPED_TRACE(storage);
    const std::string prefix = storage.empty() ? "" : storage + "/";
    const std::string& props = file.streams.at(prefix + "__properties_version1.0");
    // Fatal, because with a broken size the entries below would be cut at the wrong places.
    ASSERT_EQ((props.size() - headerSize) % 16, 0u);
    std::set<std::string> named;
    for (const PropertyEntry& e : ParseEntries(props, headerSize)) {
        EXPECT_EQ(e.flags, 6u);
        // Other types hold their value in the entry itself and have no stream to compare.
        if (e.type != kMsgTypeString && e.type != kMsgTypeBinary) continue;
        const std::string name = prefix + platform::WideToUtf8(MakeSubstgName(e.id, e.type));
        named.insert(name);
        ASSERT_TRUE(file.streams.count(name)) << name;
        // A string entry declares two bytes more than its stream holds, for a terminator that is
        // not stored: "Hi!" takes 6 bytes in the stream and 8 in the entry. Binary entries declare
        // the exact size.
        EXPECT_EQ(e.low, file.streams.at(name).size() + (e.type == kMsgTypeString ? 2 : 0)) << name;
        EXPECT_EQ(e.high, 0u);
    }
    for (const auto& [path, data] : file.streams) {
        // Looks only at streams directly in this storage. For the top level the prefix is empty,
        // so the slash test is what keeps recipient and attachment streams out.
        if (path.rfind(prefix, 0) != 0 || path.find('/', prefix.size()) != std::string::npos) continue;
        if (path == prefix + "__properties_version1.0") continue;
        EXPECT_TRUE(named.count(path)) << path << " has no entry";
    }
}

TEST(MsgWriter, CompoundFileLayout) {
    vt_test::TempDir dir;
    const Written w = Write(FullMessage(), dir / "full.msg");
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_TRUE(w.error.empty());
    EXPECT_EQ(w.stats.recipientsWritten, 4u);
    EXPECT_EQ(w.stats.attachmentsWritten, 5u);
    EXPECT_EQ(w.file.rootClassId, kClassId);

    // The names end in an eight-digit number counted from zero. The loops append one digit to
    // seven zeros, which works for up to ten entries.
    std::set<std::string> storages = {"__nameid_version1.0"};
    for (int i = 0; i < 4; ++i) storages.insert("__recip_version1.0_#0000000" + std::to_string(i));
    for (int i = 0; i < 5; ++i) storages.insert("__attach_version1.0_#0000000" + std::to_string(i));
    EXPECT_EQ(w.file.storages, storages);
    // These three streams must exist although they are empty; at() throws if one is missing.
    for (const char* s : {"00020102", "00030102", "00040102"}) {
        EXPECT_EQ(w.file.streams.at(std::string("__nameid_version1.0/__substg1.0_") + s), "");
    }

    // The top-level property stream starts with a 32-byte header: eight zero bytes, four 32-bit
    // counters and eight more zero bytes. Recipient and attachment streams have only the first
    // eight zero bytes, hence the header sizes 32 and 8 in these tests.
    const std::string& root = w.file.streams.at("__properties_version1.0");
    EXPECT_EQ(root.substr(0, 8), std::string(8, '\0'));
    EXPECT_EQ(U32At(root, 8), 4u);   // next recipient id
    EXPECT_EQ(U32At(root, 12), 5u);  // next attachment id
    EXPECT_EQ(U32At(root, 16), 4u);
    EXPECT_EQ(U32At(root, 20), 5u);
    EXPECT_EQ(root.substr(24, 8), std::string(8, '\0'));
    // The expected order of writing, not a sorted list. A new property in the writer has to be
    // added here at its place.
    const std::vector<std::uint16_t> rootIds = {0x001A, 0x0037, 0x0C1A, 0x0C1E, 0x0C1F, 0x0E04, 0x0E03,
                                                0x1000, 0x1013, 0x3FDE, 0x0039, 0x0E06, 0x0E07, 0x340D};
    EXPECT_EQ(Ids(ParseEntries(root, 32)), rootIds);
    ExpectConsistentStorage(w.file, "", 32);

    for (const std::string& s : storages) {
        // The named-property storage holds no property stream, so the checks below would throw on
        // it.
        if (s == "__nameid_version1.0") continue;
        EXPECT_EQ(w.file.streams.at(s + "/__properties_version1.0").substr(0, 8), std::string(8, '\0'));
        ExpectConsistentStorage(w.file, s, 8);
    }
    const std::vector<std::uint16_t> recipIds = {0x3000, 0x0C15, 0x0FFE, 0x3900, 0x5FFD, 0x3001,
                                                 0x3002, 0x3003, 0x39FE, 0x0FFF, 0x300B};
    EXPECT_EQ(Ids(ParseEntries(w.file.streams.at("__recip_version1.0_#00000000/__properties_version1.0"), 8)), recipIds);
    const std::vector<std::uint16_t> attachIds = {0x3705, 0x0E21, 0x0E20, 0x370B, 0x3707, 0x3704,
                                                  0x3703, 0x370E, 0x3712, 0x3714, 0x3701};
    // Attachment 4 is used because its content id adds entries: 0x3712 holds the id, and 0x3714 is
    // absent from attachment 0.
    EXPECT_EQ(Ids(ParseEntries(w.file.streams.at("__attach_version1.0_#00000004/__properties_version1.0"), 8)),
              attachIds);
}

TEST(MsgWriter, PropertyValues) {
    vt_test::TempDir dir;
    const Written w = Write(FullMessage(), dir / "full.msg");
    ASSERT_TRUE(w.ok) << w.error;
    const auto& s = w.file.streams;
    auto text = [&](const std::string& path) { return Utf16ToUtf8(s.at(path)); };
    const auto root = ParseEntries(s.at("__properties_version1.0"), 32);

    // Short string properties: the text, the size the entry declares (UTF-16
    // bytes plus 2) and the size of the stream (no terminator).
    struct Case { const char* stream; std::string value; std::uint32_t declared; };
    const Case cases[] = {
        {"__substg1.0_001A001F", "IPM.Note", 18},
        {"__substg1.0_0037001F", "Hi!", 8},
        {"__substg1.0_0E04001F", "Ann; b@x.org; Dee", 36},
        {"__substg1.0_0E03001F", "Cy", 6},
        {"__recip_version1.0_#00000001/__substg1.0_3001001F", "b@x.org", 16},
        {"__recip_version1.0_#00000001/__substg1.0_3002001F", "SMTP", 10},
        {"__recip_version1.0_#00000001/__substg1.0_3003001F", "b@x.org", 16},
        {"__attach_version1.0_#00000001/__substg1.0_3707001F", "attachment_002.bin", 38},
        {"__attach_version1.0_#00000001/__substg1.0_3704001F", "attachment_002.bin", 38},
        {"__attach_version1.0_#00000001/__substg1.0_3703001F", ".bin", 10},
        {"__attach_version1.0_#00000002/__substg1.0_3703001F", ".gz", 8},
        {"__attach_version1.0_#00000004/__substg1.0_3712001F", "logo", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        const std::string path = c.stream;
        ASSERT_TRUE(s.count(path));
        EXPECT_EQ(text(path), c.value);
        EXPECT_EQ(s.at(path).size() + 2, c.declared);
        const std::size_t slash = path.rfind('/');
        const std::string storage = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        // The storage part of the path decides where the entry is looked up and how long that
        // stream's header is: 32 bytes at the top level, 8 below it.
        const auto entries = ParseEntries(s.at(storage + "__properties_version1.0"), storage.empty() ? 32 : 8);
        // The last eight characters of a stream name are the id and the type in hex, so "3703001F"
        // gives id 0x3703.
        const auto id = static_cast<std::uint16_t>(std::stoul(path.substr(path.size() - 8, 4), nullptr, 16));
        ASSERT_NE(Find(entries, id), nullptr);
        EXPECT_EQ(Find(entries, id)->low, c.declared);
    }
    EXPECT_EQ(s.count("__substg1.0_0E02001F"), 0u);  // no Bcc: nothing written
    EXPECT_EQ(s.count("__attach_version1.0_#00000003/__substg1.0_3703001F"), 0u);  // "dot." has no extension
    // The key is the type, a colon and the upper-cased address, with one zero byte at the end. The
    // length 13 is given because that zero would otherwise be lost from the literal.
    EXPECT_EQ(s.at("__recip_version1.0_#00000001/__substg1.0_300B0102"), std::string("SMTP:B@X.ORG\0", 13));
    // The HTML is stored as plain bytes, unlike the text properties, which are UTF-16.
    EXPECT_EQ(s.at("__substg1.0_10130102"), "<p>Logo: <IMG src=cid:logo>!</p>");
    EXPECT_EQ(s.at("__attach_version1.0_#00000004/__substg1.0_37010102"), mail_test::kPng);

    EXPECT_EQ(Find(root, 0x3FDE)->low, 65001u);
    EXPECT_EQ(Find(root, 0x0E07)->low, 0x13u);  // read (default), unmodified, has attachments
    EXPECT_EQ(Find(root, 0x340D)->low, 0x00040000u);
    const PropertyEntry* delivered = Find(root, 0x0E06);
    // A 64-bit value fills both halves of the entry, low half first.
    EXPECT_EQ((std::uint64_t{delivered->high} << 32) | delivered->low, mail_test::kDelivered);
    EXPECT_EQ(Find(root, 0x3007), nullptr);

    const auto recip = ParseEntries(s.at("__recip_version1.0_#00000003/__properties_version1.0"), 8);
    EXPECT_EQ(Find(recip, 0x3000)->low, 3u);
    EXPECT_EQ(Find(recip, 0x0C15)->low, 1u);  // kind 7 counts as To
    EXPECT_EQ(Find(recip, 0x0FFE)->low, 6u);
    EXPECT_EQ(Find(recip, 0x5FFD)->low, 1u);
    const auto attach = ParseEntries(s.at("__attach_version1.0_#00000004/__properties_version1.0"), 8);
    EXPECT_EQ(Find(attach, 0x0E21)->low, 4u);
    EXPECT_EQ(Find(attach, 0x0E20)->low, mail_test::kPng.size());
    EXPECT_EQ(Find(attach, 0x370B)->low, 0xFFFFFFFFu);
    EXPECT_EQ(Find(attach, 0x3714)->low, 4u);
    EXPECT_EQ(Find(ParseEntries(s.at("__attach_version1.0_#00000000/__properties_version1.0"), 8), 0x3714), nullptr);

    // The one-off entry id of recipient 0.
    std::string id = std::string(4, '\0') + "\x81\x2B\x1F\xA4\xBE\xA3\x10\x19\x9D\x6E" + std::string(1, '\0') +
                     "\xDD\x01\x0F\x54\x02" + std::string("\x00\x00\x00\x80", 4);
    // Inside the entry id the three texts are UTF-16 and each ends in two zero bytes, unlike the
    // string streams, which store no terminator.
    for (const char* part : {"Ann", "SMTP", "ann@x.org"}) {
        for (const char* c = part; *c; ++c) id += std::string({*c, '\0'});
        id.append(2, '\0');
    }
    EXPECT_EQ(s.at("__recip_version1.0_#00000000/__substg1.0_0FFF0102"), id);
}

// With no recipients to build the lists from, the stored display texts are written instead, even
// the Bcc one. The missing subject leaves out both its stream and its entry.
TEST(MsgWriter, MessageWithoutRecipientsOrSubject) {
    vt_test::TempDir dir;
    PstMessage m;
    m.messageClass = "IPM.Note.Custom";
    m.displayTo = "Stored To";
    m.displayCc = "Stored Cc";
    m.displayBcc = "Stored Bcc";
    m.hasMessageFlags = true;
    m.messageFlags = 0x1C;  // submit, unsent, has attachments
    const Written w = Write(m, dir / "bare.msg");
    ASSERT_TRUE(w.ok) << w.error;
    const std::string& root = w.file.streams.at("__properties_version1.0");
    for (std::size_t off : {8u, 12u, 16u, 20u}) EXPECT_EQ(U32At(root, off), 0u);
    EXPECT_EQ(w.file.streams.count("__substg1.0_0037001F"), 0u);
    EXPECT_EQ(Find(ParseEntries(root, 32), 0x0037), nullptr);
    EXPECT_EQ(Utf16ToUtf8(w.file.streams.at("__substg1.0_001A001F")), "IPM.Note.Custom");
    EXPECT_EQ(Utf16ToUtf8(w.file.streams.at("__substg1.0_0E04001F")), "Stored To");
    EXPECT_EQ(Utf16ToUtf8(w.file.streams.at("__substg1.0_0E03001F")), "Stored Cc");
    EXPECT_EQ(Utf16ToUtf8(w.file.streams.at("__substg1.0_0E02001F")), "Stored Bcc");
    // Of the given 0x1C neither 0x04 nor 0x08 is kept, and 0x10 goes because the message has no
    // attachments. 0x02 is set by the writer, and 0x01 stays clear because the message brought its
    // own flags.
    EXPECT_EQ(Find(ParseEntries(root, 32), 0x0E07)->low, 0x2u);
    EXPECT_EQ(w.file.storages, std::set<std::string>{"__nameid_version1.0"});
}

TEST(MsgWriter, InlinePicturesAndAttachmentChoice) {
    vt_test::TempDir dir;
    PstMessage m = FullMessage();
    // Covers an upper-case tag, a blank before the name, a longer name that only starts like
    // "img", and a tag that is never closed. The last one runs to the next ">" and so takes the
    // "</p>" with it.
    m.htmlBody = "<p>a<IMG src=cid:x>b< img>c<br>d<Image>e<img</p>";
    MsgWriteOptions noInline;
    noInline.keepInlineImages = 0;
    Written w = Write(m, dir / "a.msg", noInline);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.stats.attachmentsWritten, 4u);
    // The counter in the header must follow the attachments written, not those of the message; a
    // count of 5 with four storages would contradict the file.
    EXPECT_EQ(U32At(w.file.streams.at("__properties_version1.0"), 20), 4u);
    EXPECT_EQ(w.file.streams.at("__substg1.0_10130102"), "<p>abc<br>d<Image>e");
    EXPECT_EQ(w.file.storages.count("__attach_version1.0_#00000004"), 0u);

    // Only inline attachments, and they are left out: no has-attachments flag.
    m.attachments = {Attachment("logo.png", "image/png", "x", "logo")};
    // The flag is worked out from what is written: the message still has an attachment, but none
    // reaches the file.
    w = Write(m, dir / "b.msg", noInline);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(Find(ParseEntries(w.file.streams.at("__properties_version1.0"), 32), 0x0E07)->low & 0x10, 0u);

    MsgWriteOptions skip;
    skip.skipAttachments = 1;
    w = Write(FullMessage(), dir / "c.msg", skip);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.stats.attachmentsWritten, 0u);
    EXPECT_EQ(w.file.storages.size(), 5u);  // named properties and four recipients
    // Skipping attachments alone does not touch the HTML; removing image tags belongs to
    // keepInlineImages being 0.
    EXPECT_EQ(w.file.streams.at("__substg1.0_10130102"), FullMessage().htmlBody);

    // Any other non-zero value is a set flag too: the pictures stay in the
    // HTML together with the attachments they show, or no attachment goes.
    MsgWriteOptions odd;
    odd.keepInlineImages = 2;
    w = Write(FullMessage(), dir / "d.msg", odd);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.stats.attachmentsWritten, 5u);
    EXPECT_EQ(w.file.streams.at("__substg1.0_10130102"), FullMessage().htmlBody);
    odd.skipAttachments = 2;
    w = Write(FullMessage(), dir / "e.msg", odd);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.stats.attachmentsWritten, 0u);

    struct Case { const char* in; const char* out; };
    // An unclosed image tag is cut to the end of the text, while other unclosed tags stay. White
    // space before the name is accepted, and the name has to be complete, so "<im>" is kept.
    const Case cases[] = {{"", ""}, {"no tags", "no tags"}, {"<b>x</b>", "<b>x</b>"}, {"<img>", ""},
                          {"a<IMG", "a"}, {"a<b", "a<b"}, {"<\timg x=1>y", "y"}, {"<im>g", "<im>g"}};
    for (const auto& c : cases) EXPECT_EQ(StripHtmlImages(c.in), c.out) << c.in;
}

// The type written has to describe the address written next to it. When an Exchange entry also has
// an SMTP address, that address is used and the type changes from EX to SMTP; otherwise both stay
// as stored.
TEST(MsgWriter, AddressTypeFollowsTheAddressWritten) {
    vt_test::TempDir dir;
    PstMessage m = FullMessage();
    m.senderAddressType = "EX";
    m.senderAddress = "/o=Org/ou=Admin/cn=ann";
    m.senderSmtpAddress = "ann@example.com";
    m.sentRepresentingName = "Rep";
    m.sentRepresentingAddressType = "EX";
    m.sentRepresentingAddress = "/o=Org/cn=rep";
    const Written w = Write(m, dir / "ex.msg");
    ASSERT_TRUE(w.ok) << w.error;
    auto text = [&](const std::string& p) { return Utf16ToUtf8(w.file.streams.at(p)); };
    EXPECT_EQ(text("__substg1.0_0C1E001F"), "SMTP");
    EXPECT_EQ(text("__substg1.0_0C1F001F"), "ann@example.com");
    EXPECT_EQ(text("__substg1.0_0064001F"), "EX");  // no SMTP form: the X.500 name stays Exchange
    EXPECT_EQ(text("__substg1.0_0065001F"), "/o=Org/cn=rep");
    // Recipient 2 is EX with an SMTP address.
    const std::string r = "__recip_version1.0_#00000002/";
    EXPECT_EQ(text(r + "__substg1.0_3002001F"), "SMTP");
    EXPECT_EQ(text(r + "__substg1.0_3003001F"), "cy@x.org");
    EXPECT_EQ(text(r + "__substg1.0_39FE001F"), "cy@x.org");
    EXPECT_EQ(w.file.streams.at(r + "__substg1.0_300B0102"), std::string("SMTP:CY@X.ORG\0", 14));
    // Looks for "SMTP" in UTF-16 with its terminator inside the entry id, so the id must agree
    // with the type property. The explicit length keeps the embedded zeros in the search text.
    EXPECT_NE(w.file.streams.at(r + "__substg1.0_0FFF0102").find(std::string("S\0M\0T\0P\0\0\0", 10)),
              std::string::npos);

    // An Exchange entry that stores an SMTP address as its plain address
    // declares it as SMTP; one holding an X.500 name stays EX.
    PstMessage plain = FullMessage();
    plain.senderAddressType = "EX";
    plain.senderAddress = "ann@example.com";
    plain.senderSmtpAddress = "";
    // The first type is lower case, so the comparison must ignore case. The second address
    // contains an "@" but is an X.500 name, so the "@" alone does not make it SMTP. The last two
    // have only a display name.
    plain.recipients = {Recipient("Eve", "ex", "eve@x.org", "", 1), Recipient("Fay", "EX", "/o=Org/cn=fay@x", "", 1),
                        Recipient("gus@x.org", "", "", "", 1), Recipient("Hal", "", "", "", 1)};
    const Written p = Write(plain, dir / "plain.msg");
    ASSERT_TRUE(p.ok) << p.error;
    auto ptext = [&](const std::string& s) { return Utf16ToUtf8(p.file.streams.at(s)); };
    EXPECT_EQ(ptext("__substg1.0_0C1E001F"), "SMTP");
    EXPECT_EQ(ptext("__recip_version1.0_#00000000/__substg1.0_3002001F"), "SMTP");
    EXPECT_EQ(p.file.streams.at("__recip_version1.0_#00000000/__substg1.0_300B0102"),
              std::string("SMTP:EVE@X.ORG\0", 15));
    EXPECT_EQ(ptext("__recip_version1.0_#00000000/__substg1.0_39FE001F"), "eve@x.org");
    EXPECT_EQ(ptext("__recip_version1.0_#00000001/__substg1.0_3002001F"), "EX");
    EXPECT_EQ(p.file.streams.count("__recip_version1.0_#00000001/__substg1.0_39FE001F"), 0u);
    // A display name that is itself an address is the SMTP address; a bare
    // name gives none.
    const std::string g = "__recip_version1.0_#00000002/";
    EXPECT_EQ(ptext(g + "__substg1.0_3002001F"), "SMTP");
    EXPECT_EQ(ptext(g + "__substg1.0_3003001F"), "gus@x.org");
    EXPECT_EQ(ptext(g + "__substg1.0_39FE001F"), "gus@x.org");
    EXPECT_EQ(p.file.streams.count("__recip_version1.0_#00000003/__substg1.0_39FE001F"), 0u);
    // Nothing is invented for a bare name: the address stream is left out, not written empty.
    EXPECT_EQ(p.file.streams.count("__recip_version1.0_#00000003/__substg1.0_3003001F"), 0u);
}

TEST(MsgWriter, BodiesThatAreNotUtf8AreConverted) {
    vt_test::TempDir dir;
    PstMessage m;
    m.plainBody = "caf\xE9";
    m.htmlBody = "<meta charset=windows-1252><p>caf\xE9</p>";
    const Written w = Write(m, dir / "cp.msg");
    ASSERT_TRUE(w.ok) << w.error;
    // The single byte E9 is read as Windows-1252 and becomes the UTF-16 unit E9 00, so four
    // characters take eight bytes. The HTML goes to UTF-8 instead, and its declaration is changed
    // along with the bytes.
    EXPECT_EQ(w.file.streams.at("__substg1.0_1000001F"), std::string("c\0a\0f\0\xE9\0", 8));
    EXPECT_EQ(w.file.streams.at("__substg1.0_10130102"), "<meta charset=utf-8><p>caf\xC3\xA9</p>");
}

TEST(MsgWriter, FailuresLeaveNothingBehind) {
    vt_test::TempDir dir;
    // A missing folder.
    Written w = Write(FullMessage(), dir / "missing" / "x.msg");
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "cannot create the .msg file");
    // The writer must not create the parent folder on its own.
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // A folder that takes no new files: the file cannot be created.
    w = Write(FullMessage(), "/sys/vellumtide-test.msg");
    // The kernel refuses new files in /sys even to root, so this case also fails as intended when
    // the tests run with full rights, where permission bits on a folder would not stop the write.
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "cannot create the .msg file");

    // A folder where the file should go is left alone.
    fs::create_directory(dir / "taken.msg");
    w = Write(FullMessage(), dir / "taken.msg");
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "cannot create the .msg file");
    EXPECT_TRUE(fs::is_directory(dir / "taken.msg"));

    // No options.
    std::string error;
    // Null options are an error with a text, not a request for defaults. Write always passes
    // options, so the function is called directly here.
    EXPECT_FALSE(WriteMsgFile(FullMessage(), platform::Utf8ToWide((dir / "o.msg").string()), nullptr, nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "o.msg"));

    // A write that fails half-way keeps the earlier file as it was.
    vt_test::WriteFile(dir / "old.msg", "earlier file");
    PstMessage big = FullMessage();
    big.attachments.push_back(Attachment("big.bin", "", std::string(200000, 'x')));
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Ignoring
    // it first makes the write return an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so the old value can be restored without special rights. 64
    // KiB is less than the 200000-byte attachment, so the file is started but cannot be completed.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    w = Write(big, dir / "old.msg");
    // Restored before the checks, because the limit covers the whole process and would also cap
    // files written by later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "cannot write the .msg file");
    EXPECT_EQ(vt_test::ReadFile(dir / "old.msg"), "earlier file");

    // Listing the folder finds a leftover temporary file whatever its name is. The two expected
    // entries are the earlier file and the folder made above.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"old.msg", "taken.msg"}));

    // A later successful write replaces it.
    w = Write(FullMessage(), dir / "old.msg");
    EXPECT_TRUE(w.ok) << w.error;
    EXPECT_NE(vt_test::ReadFile(dir / "old.msg"), "earlier file");
}

// The file Outlook itself wrote and ours agree in what a reader relies on:
// the class id, the header sizes, the counts against the storages, and the
// property types of the properties both carry.
TEST(MsgWriter, LayoutMatchesAnOutlookWrittenFile) {
    const fs::path reference = fs::path(VT_FIXTURES_DIR) / "msg" / "outlook-written.msg";
    ASSERT_TRUE(fs::exists(reference)) << reference;
    OleFile theirs;
    ASSERT_TRUE(mail_test::ReadOle(reference, theirs));
    vt_test::TempDir dir;
    const Written ours = Write(FullMessage(), dir / "ours.msg");
    ASSERT_TRUE(ours.ok);

    // The cast gives both list elements the same pointer type; ours is const, so file is too, and
    // the list type could not be deduced from a mix.
    for (const OleFile* f : {static_cast<const OleFile*>(&theirs), &ours.file}) {
        EXPECT_EQ(f->rootClassId, kClassId);
        EXPECT_TRUE(f->storages.count("__nameid_version1.0"));
        const std::string& root = f->streams.at("__properties_version1.0");
        EXPECT_EQ((root.size() - 32) % 16, 0u);
        std::size_t recips = 0, attachments = 0;
        for (const std::string& s : f->storages) {
            // Storages inside others are skipped, since the counters in the top-level header are
            // compared with the top-level recipients and attachments only.
            if (s.find('/') != std::string::npos) continue;
            if (s.rfind("__recip_version1.0_#", 0) == 0) ++recips;
            if (s.rfind("__attach_version1.0_#", 0) == 0) ++attachments;
            if (s != "__nameid_version1.0") {
                EXPECT_EQ((f->streams.at(s + "/__properties_version1.0").size() - 8) % 16, 0u) << s;
            }
        }
        EXPECT_EQ(U32At(root, 8), recips);
        EXPECT_EQ(U32At(root, 12), attachments);
        EXPECT_EQ(U32At(root, 16), recips);
        EXPECT_EQ(U32At(root, 20), attachments);
    }
    // Maps each property id to its type, so that the two files can be compared whatever order
    // their entries have.
    auto types = [](const OleFile& f, const std::string& props, std::size_t header) {
        std::map<std::uint16_t, std::uint16_t> out;
        for (const auto& e : ParseEntries(f.streams.at(props), header)) out[e.id] = e.type;
        return out;
    };
    struct Storage { std::string props; std::size_t header; };
    for (const Storage& st : {Storage{"__properties_version1.0", 32},
                              Storage{"__recip_version1.0_#00000000/__properties_version1.0", 8},
                              Storage{"__attach_version1.0_#00000000/__properties_version1.0", 8}}) {
        const auto a = types(theirs, st.props, st.header);
        const auto b = types(ours.file, st.props, st.header);
        std::size_t shared = 0;
        for (const auto& [id, type] : b) {
            // Ids that only our file has say nothing about the layout and are passed over.
            if (!a.count(id)) continue;
            ++shared;
            EXPECT_EQ(a.at(id), type) << st.props << " " << std::hex << id;
        }
        // Keeps the loop from passing on nothing: at least four properties must be found in both
        // files for every storage compared.
        EXPECT_GT(shared, 3u) << st.props;
    }
}

}  // namespace
}  // namespace tallowgate
