/*
 * Builds the sample messages that the mail export tests share and works out which attachments a
 * reader must find in them. Most builders start from BaseMessage and change only what their case
 * is about, so an edit there reaches nearly every golden file. GoldenCases pairs each builder with
 * a name, and the two JSON functions apply the naming and order rules of the EML and MSG output to
 * the same PstMessage. Linking this code into a test program also redirects the engine log for the
 * whole run.
 */
#include "eml_cases.h"

#include "mail_engine/engine_log.h"
#include "mail_export/eml_writer.h"
#include "mail_test_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace mail_test {

using namespace tallowgate;

namespace {

// The writer logs every message it builds: keep those lines in a folder of
// the test's own instead of beside the test program.
class EngineLogInTempDir : public ::testing::Environment {
public:
    // GoogleTest calls this once before the first test. The folder has to exist first, since the
    // log path is built from it.
    void SetUp() override {
        m_dir = std::make_unique<vt_test::TempDir>();
        tallowgate::detail::SetLogFilePathForTesting((m_dir->path() / "tallowgate.log").wstring());
    }
    void TearDown() override {
        // The log path is changed while the folder object is still alive. In the other order the
        // log would for a moment point into a folder that has lost its owner.
        tallowgate::detail::SetLogFilePathForTesting(L"");
        m_dir.reset();
    }

private:
    std::unique_ptr<vt_test::TempDir> m_dir;
};

// The initializer runs before main, which registers the environment in time for RUN_ALL_TESTS.
// GoogleTest owns the object from then on, so it must not be deleted here. The variable exists
// only for that side effect.
[[maybe_unused]] ::testing::Environment* const g_engineLog =
    ::testing::AddGlobalTestEnvironment(new EngineLogInTempDir);

}  // namespace

// 2024-02-05 10:03:07 UTC and a minute earlier.
const std::uint64_t kDelivered = 133516009870000000ull;
// One minute is 60 * 10000000 = 600000000 steps less than kDelivered. The extern declarations in
// eml_cases.h give these constants external linkage; without that include, const would keep them
// private to this file.
const std::uint64_t kSubmitted = 133516009270000000ull;

// The length is passed because the data holds zero bytes: built from the bare literal, the string
// would end after the 8 signature bytes. The literal is split before "c" and "B" because both are
// hex digits and would otherwise be read into the escape in front of them.
const std::string kPng = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\x0f\x00\x01\x01\x01\x00\x18\xdd\x8d\xb4\0\0\0\0IEND\xae" "B`\x82",
    67);

// The kinds are those of MAPI: 1 is To, 2 is Cc and 3 is Bcc.
PstRecipient Recipient(std::string name, std::string type, std::string email, std::string smtp, int kind) {
    PstRecipient r;
    r.displayName = std::move(name);
    r.addressType = std::move(type);
    r.emailAddress = std::move(email);
    r.smtpAddress = std::move(smtp);
    r.recipientType = kind;
    return r;
}

XfaAttachment Attachment(std::string name, std::string type, std::string data, std::string cid) {
    XfaAttachment a;
    a.fileName = std::move(name);
    a.mimeType = std::move(type);
    a.contentId = std::move(cid);
    // This reads the member and not the parameter, which has already been moved from. An id of
    // blanks alone also sets the flag, so EmlAttachmentsJson tests the id for blanks again.
    a.isInline = !a.contentId.empty();
    a.data = std::move(data);
    return a;
}

PstMessage BaseMessage() {
    PstMessage m;
    m.subject = "Quarterly figures";
    m.senderName = "Ann Lee";
    m.senderAddressType = "SMTP";
    m.senderAddress = "ann.lee@example.com";
    m.deliveryTime = kDelivered;
    m.submitTime = kSubmitted;
    m.folderIndex = 3;
    m.ordinal = 7;
    // The comma in the second name forces quotes in an address header, so each case built on this
    // message also covers quoting.
    m.recipients = {Recipient("Bob Stone", "SMTP", "bob@example.com", "", 1),
                    Recipient("Lee, Cy", "SMTP", "cy@example.org", "", 2)};
    return m;
}

PstMessage PlainOnly() {
    PstMessage m = BaseMessage();
    m.plainBody = "Hello Bob,\nthe figures are attached.\n\n-- \nAnn";
    // The ids are stored in different shapes on purpose of coverage: this one has no angle
    // brackets, while the reply id has brackets and blanks around them.
    m.internetMessageId = "abc123@mail.example.com";
    m.inReplyTo = " <prev@mail.example.com> ";
    m.references = "<first@mail.example.com> <prev@mail.example.com>";
    m.conversationTopic = "Quarterly figures";
    return m;
}

PstMessage HtmlOnly() {
    PstMessage m = BaseMessage();
    // The literal is split after \x9F because the following "e" is a hex digit and would become
    // part of the escape.
    m.htmlBody = "<html><body><p>Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln</p></body></html>";
    m.subject = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 ein sehr langer Betreff, der gefaltet werden muss";
    return m;
}


PstMessage PlainAndHtml() {
    PstMessage m = BaseMessage();
    m.plainBody = "Plain version";
    m.htmlBody = "<p>HTML version</p>";
    m.recipients.push_back(Recipient("Hidden", "SMTP", "hidden@example.net", "", 3));
    return m;
}

PstMessage InlineImage() {
    PstMessage m = BaseMessage();
    m.plainBody = "See the logo.";
    m.htmlBody = "<p>See the logo: <img src=\"cid:logo@x\"></p>";
    // The id is stored with blanks and angle brackets, while the HTML refers to plain "logo@x".
    // The CSV bytes of the second attachment are also searched for, in base64, by the
    // CheckerRejectsDamage test, so change both together.
    m.attachments = {Attachment("logo.png", "image/png", kPng, " <logo@x> "),
                     Attachment("figures.csv", "", "q,value\r\n1,10\r\n")};
    return m;
}

PstMessage NonAsciiNames() {
    PstMessage m = BaseMessage();
    m.plainBody = "Three files.";
    std::string longName;
    // Each round adds one character of 3 bytes, so the name is 330 bytes long before ".txt". The
    // third attachment has no name and becomes "attachment3.bin" in the EML list and
    // "attachment_003.bin" in the MSG list.
    for (int i = 0; i < 110; ++i) longName += "\xE6\x97\xA5";
    m.attachments = {Attachment("caf\xC3\xA9 menu.pdf", "application/pdf", "%PDF-1.4 fake"),
                     Attachment(longName + ".txt", "", "long name"),
                     Attachment("", "", std::string("\0\x01\x02", 3))};
    return m;
}

PstMessage AttachedMessage() {
    PstMessage inner = BaseMessage();
    inner.subject = "Original";
    inner.plainBody = "Inner body";
    std::string innerEml, error;
    EmlBuildStats stats;
    // The attached bytes come from the writer itself, so a change in its output shows up in this
    // case twice, in the inner and in the outer message.
    BuildEml(inner, {}, innerEml, stats, error);
    PstMessage m = BaseMessage();
    m.subject = "Fwd: Original";
    m.plainBody = "Forwarded as attachment.";
    m.attachments = {Attachment("Original.eml", "message/rfc822", innerEml)};
    return m;
}

PstMessage DisplayOnlyRecipients() {
    PstMessage m = BaseMessage();
    m.plainBody = "x";
    // Neither recipient has a usable name or address, which leaves the display strings below as
    // the only source of names.
    m.recipients = {Recipient("", "", "", "", 1), Recipient(" ", "SMTP", "", "", 2)};
    m.displayTo = "Bob Stone; Cy Lee";
    m.displayCc = "";
    m.displayBcc = "Hidden One";
    return m;
}

PstMessage X500Sender() {
    PstMessage m = BaseMessage();
    m.senderName = "Ann Lee";
    m.senderAddressType = "EX";
    m.senderAddress = "/O=EXAMPLE/OU=EXCHANGE ADMINISTRATIVE GROUP/CN=RECIPIENTS/CN=ANN.LEE";
    m.senderSmtpAddress = "";
    m.recipients = {Recipient("Bob Stone", "EX", "/o=Example/ou=Admin/cn=Recipients/cn=bob", "", 1),
                    Recipient("Cy", "EX", "/o=Example/cn=cy", "SMTP:cy@example.org", 1)};
    m.plainBody = "From the Exchange server.";
    return m;
}

PstMessage EmptySubject() {
    // Starts from a default PstMessage and not from BaseMessage, so sender, recipients and bodies
    // are not filled in.
    PstMessage m;
    m.folderIndex = 0;
    m.ordinal = 0;
    return m;
}

PstMessage StoredHeaders() {
    PstMessage m = BaseMessage();
    m.subject = "[partial] Status";
    // These headers describe another body than the one stored here: their Content-Type names the
    // boundary "old", while the message has plain text only. Their Subject also differs from
    // m.subject, and they contain folded lines with a tab and with a blank.
    m.transportHeaders =
        "Received: from mx.example.com\n\tby relay.example.com; Mon, 5 Feb 2024 10:03:00 +0000\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/mixed;\n boundary=\"old\"\n"
        "X-Mozilla-Keys: \n"
        "Subject: Status\n"
        "Message-ID: <stored@example.com>\n"
        "From: Ann Lee <ann.lee@example.com>\n"
        "\n";
    m.plainBody = "Partly readable.";
    return m;
}

namespace {

std::string AttachmentJson(const std::string& name, const std::string& data) {
    return "{\"name\": " + JsonString(name) + ", \"data\": \"" + Base64OneLine(data) + "\"}";
}

}  // namespace

std::string EmlAttachmentsJson(const PstMessage& m) {
    std::vector<std::string> related, mixed;
    for (std::size_t i = 0; i < m.attachments.size(); ++i) {
        const XfaAttachment& a = m.attachments[i];
        // find_first_not_of also returns npos for an empty name, so empty and blank names are
        // treated alike. The number is the position among all stored attachments, not among the
        // unnamed ones.
        const bool blank = a.fileName.find_first_not_of(" \t\r\n") == std::string::npos;
        const std::string name = blank ? "attachment" + std::to_string(i + 1) + ".bin" : a.fileName;
        // An attachment goes first only if it is flagged inline, an HTML body exists to show it,
        // and its id is more than blanks. If one of these fails, it is listed with the ordinary
        // files.
        const bool inlinePicture = a.isInline && !m.htmlBody.empty() &&
                                   a.contentId.find_first_not_of(" \t\r\n") != std::string::npos;
        (inlinePicture ? related : mixed).push_back(AttachmentJson(name, a.data));
    }
    std::string json = "[";
    // Both lists keep the stored order within themselves. InlineImage therefore gives logo.png,
    // then figures.csv.
    related.insert(related.end(), mixed.begin(), mixed.end());
    for (std::size_t i = 0; i < related.size(); ++i) json += (i ? ", " : "") + related[i];
    return json + "]";
}

std::string MsgAttachmentsJson(const PstMessage& m) {
    std::string json = "[";
    for (std::size_t i = 0; i < m.attachments.size(); ++i) {
        const XfaAttachment& a = m.attachments[i];
        char fallback[48];
        // Unlike in the EML list, only an empty name gets the fallback and a blank one is kept.
        // The number is padded to three digits and simply grows beyond 999; even a 20-digit number
        // fits the buffer.
        std::snprintf(fallback, sizeof fallback, "attachment_%03zu.bin", i + 1);
        json += (i ? ", " : "") + AttachmentJson(a.fileName.empty() ? fallback : a.fileName, a.data);
    }
    return json + "]";
}

const std::vector<GoldenCase>& GoldenCases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The entries hold function pointers, so a message is only made when a test calls
    // make().
    static const std::vector<GoldenCase> cases = {
    {"plain_only", PlainOnly},
    {"html_only", HtmlOnly},
    {"plain_and_html", PlainAndHtml},
    {"inline_image", InlineImage},
    {"non_ascii_names", NonAsciiNames},
    {"attached_message", AttachedMessage},
    {"display_only_recipients", DisplayOnlyRecipients},
    {"x500_sender", X500Sender},
    {"empty_subject", EmptySubject},
    {"stored_headers", StoredHeaders},
    };
    return cases;
}

}  // namespace mail_test
