/*
 * Sends one message through the EML writer, a temporary file and the EML reader, then compares
 * what comes back with the message's own fields. The expected values are derived with the same
 * address, date and body helpers the mail code offers, so the check is about loss on the way and
 * not about those conversions. Stored transport headers take precedence over the fields for To, Cc
 * and Date. A failed ASSERT ends the check of this message only, and the caller goes on with the
 * next one.
 */
#include "eml_roundtrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "mail_engine/mail_utils.h"
#include "mail_export/address_repair.h"
#include "mail_export/eml_reader.h"
#include "mail_export/eml_writer.h"
#include "mail_export/html_page.h"
#include "platform/strings.h"
#include "test_support.h"

namespace tallowgate::detail {
// The writer's own body conversion (bodies are written as UTF-8).
std::string BodyToUtf8(std::string_view body, bool isHtml);
}  // namespace tallowgate::detail

namespace mime = platform::mime;
using namespace tallowgate;

namespace {

// Makes bodies comparable when only line ends or trailing blanks differ: "a\r\nb \r\n" becomes
// "a\nb". Blanks and empty lines further up stay and must match.
std::string Normalized(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out.push_back(c);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A name without an address is returned bare, since its group syntax is taken apart before the
// comparison. Both callers deal with nonSmtp entries themselves.
std::string Expected(const EmlAddress& a) {
    if (a.nonSmtp) return a.displayName;  // checked separately
    if (!a.displayName.empty() && !a.address.empty()) return a.displayName + " <" + a.address + ">";
    if (!a.address.empty()) return "<" + a.address + ">";
    return a.displayName;
}

// Walks the part tree depth first. A multipart container adds nothing of its own, and the multimap
// keeps parts that share a name or have none.
void Attachments(const mime::MimePart& part, std::multimap<std::string, std::string>& out) {
    if (part.GetContentType().type == mime::MediaType::Multipart) {
        for (const auto& p : part.Parts()) Attachments(p, out);
        return;
    }
    // A text body has neither a disposition nor a name and is left out this way; inline pictures
    // do count.
    if (part.GetDisposition() != mime::Disposition::None || !part.Name().empty()) out.emplace(part.Name(), part.Content());
}

}  // namespace

namespace mail_test {

void CheckEmlRoundTrip(const PstMessage& message, const std::string& what) {
    SCOPED_TRACE(what);
    std::string eml, error;
    EmlBuildStats stats;
    ASSERT_TRUE(BuildEml(message, {}, eml, stats, error));
    vt_test::TempDir dir;
    vt_test::WriteFile(dir / "m.eml", eml);
    mime::Message m;
    ASSERT_TRUE(ReadEmlMessage(platform::Utf8ToWide((dir / "m.eml").string()), m, error, nullptr)) << error << "\n" << eml;

    EXPECT_EQ(GetDecodedSubject(m), message.subject);
    const EmlAddress sender = MakeEmlAddress(message.senderName, message.senderAddressType, message.senderAddress,
                                             message.senderSmtpAddress);
    const std::string from = FormatMailboxList(m.From());
    // For a sender without an SMTP address just the presence of address and name is required, not
    // the exact form. With neither name nor address nothing is expected of From.
    if (sender.nonSmtp) {
        EXPECT_NE(from.find(sender.address), std::string::npos) << from;
        EXPECT_NE(from.find(sender.displayName), std::string::npos) << from;
    } else if (!sender.displayName.empty() || !sender.address.empty()) {
        EXPECT_EQ(from, Expected(sender));
    }
    std::map<int, std::vector<std::string>> want;
    for (const auto& r : message.recipients) {
        const EmlAddress a = MakeEmlAddress(r.displayName, r.addressType, r.emailAddress, r.smtpAddress);
        if (a.displayName.empty() && a.address.empty()) continue;
        // Type 2 is Cc, 3 is Bcc and all other values count as To, so 0 and 4 land under 1.
        // Keeping Bcc under its own key stops it from being expected in To.
        want[r.recipientType == 2 ? 2 : r.recipientType == 3 ? 3 : 1].push_back(a.nonSmtp ? a.address : Expected(a));
    }
    if (want.empty()) {  // recipients without addresses: the stored display lists stand in
        for (const auto& a : SplitDisplayList(message.displayTo)) want[1].push_back(a.displayName);
        for (const auto& a : SplitDisplayList(message.displayCc)) want[2].push_back(a.displayName);
    }
    // Messages that kept their transport headers are written with their
    // stored address lines.
    for (const auto& h : ParseTransportHeaders(message.transportHeaders)) {
        const int kind = h.name == "to" ? 1 : h.name == "cc" ? 2 : 0;
        if (kind == 0) continue;
        std::string value = h.line.substr(h.line.find(':') + 1);
        // Only the CRLF goes and the blank of the continuation stays, so "a,\r\n b" becomes "a,
        // b".
        for (std::size_t at; (at = value.find("\r\n")) != std::string::npos;) value.erase(at, 2);
        bool found = false;
        // The stored line replaces what the recipients gave for this kind. A kind without a stored
        // line keeps its expectation, and of several lines of one kind the last counts.
        want[kind].clear();
        for (const auto& box : mime::ParseMailboxList(RepairAddressList(value, found)).addresses)
            want[kind].push_back(FormatMailbox(box));
    }
    const std::pair<int, const mime::MailboxList*> lists[] = {{1, &m.To()}, {2, &m.Cc()}};
    for (const auto& [kind, list] : lists) {
        std::vector<std::string> got;
        for (const auto& box : list->addresses) got.push_back(FormatMailbox(box));
        // Entries known by name alone come back as empty groups.
        std::size_t placed = 0;
        for (const auto& group : list->groups) {
            EXPECT_TRUE(group.members.empty()) << group.name;
            // The position counts mailboxes only, so each group already inserted shifts the next
            // by one. With mailboxes A, B and two groups at position 1, the first goes to 1 and
            // the second to 1 + 1 = 2, giving A, G, H, B. The min keeps the insert within the
            // list.
            const std::size_t at = std::min(group.position + placed++, got.size());
            got.insert(got.begin() + static_cast<std::ptrdiff_t>(at), group.name);
        }
        // Must stop here on a mismatch, since the next loop indexes both lists by the same number.
        // A kind nobody asked for yields an empty list and so expects no entries.
        ASSERT_EQ(got.size(), want[kind].size()) << "kind " << kind;
        // Containment is enough, because for a nonSmtp recipient just the address is expected
        // while the text read back may hold the name too.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NE(got[i].find(want[kind][i]), std::string::npos) << got[i] << " / " << want[kind][i];
    }
    // The stored Date header when the message kept its transport headers,
    // else the message's own time.
    std::string storedDate;
    // The first Date header counts; later ones are ignored.
    for (const auto& h : ParseTransportHeaders(message.transportHeaders))
        if (h.name == "date" && storedDate.empty()) storedDate = h.line.substr(h.line.find(':') + 1);
    if (!storedDate.empty()) {
        // Both sides are compared as parsed, so a stored date that cannot be read must come back
        // as invalid too.
        const auto want = mime::ParseDateText(storedDate);
        EXPECT_EQ(m.DateTime().valid, want.valid);
        EXPECT_EQ(m.DateTime().utcSeconds, want.utcSeconds);
        EXPECT_EQ(m.DateTime().offsetMinutes, want.offsetMinutes);
    } else {
        const std::uint64_t time = EffectiveMessageTime(message);
        // A time of 0 means the message has no time at all, and then the reader must find no date.
        EXPECT_EQ(FormatMessageDate(m), time ? FormatRfc5322Date(time) : std::string());
    }

    TextBodies bodies;
    FindTextBodies(m, bodies);
    // Message bodies go through the writer's own conversion first, as the file holds UTF-8
    // whatever the stored charset was.
    EXPECT_EQ(Normalized(bodies.plain), Normalized(detail::BodyToUtf8(message.plainBody, false)));
    EXPECT_EQ(Normalized(bodies.html), Normalized(detail::BodyToUtf8(message.htmlBody, true)));

    std::multimap<std::string, std::string> got;
    Attachments(m, got);
    ASSERT_EQ(got.size(), message.attachments.size());
    for (const auto& a : message.attachments) {
        bool found = false;
        // An attachment stored without a name gets a made-up one from the writer, so there the
        // data alone decides.
        for (const auto& [name, data] : got) found = found || (data == a.data && (a.fileName.empty() || name == a.fileName));
        EXPECT_TRUE(found) << a.fileName;
    }
}

}  // namespace mail_test
