/*
 * Loads an .eml into a parsed message and makes display text of its sender, subject, mailbox lists
 * and date. ReadEmlMessage makes up to three attempts: the text as read, then the repaired text,
 * then the stripped text that keeps only essential headers. Each retry starts from a new Message
 * and from the text as read. The display functions work on the parsed message afterwards and
 * decode encoded words on the way.
 */
#include "mail_export/eml_reader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "mail_export/address_repair.h"
#include "mail_export/charset_decoding.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/eml_repair.h"
#include "platform/strings.h"

namespace tallowgate {
namespace {

using platform::mime::Message;

// Searches the header block only: the first empty line ends it, so a "Date:" in the body or in an
// attached message does not count. The name is compared in any case, and its colon must follow at
// once.
bool HasDateLine(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string::npos ? text.size() : lf;
        std::size_t len = end - pos;
        // Without dropping the carriage return, the blank line of a CRLF text would have length 1
        // and the search would run on into the body.
        if (len > 0 && text[pos + len - 1] == '\r') --len;
        if (len == 0) return false;
        if (len >= 5) {
            std::string head = text.substr(pos, 5);
            for (char& c : head)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (head == "date:") return true;
        }
        if (lf == std::string::npos) break;
        pos = lf + 1;
    }
    return false;
}

}  // namespace

bool ParseEmlText(const std::string& text, Message& message, std::string& error) {
    try {
        message.SetLinePolicy(platform::mime::LinePolicy::None);
        message.Parse(text, false);
        // Without a Date line, whatever date the message holds after the parse did not come from
        // the sender, so it is replaced by the "not a date" value.
        if (!HasDateLine(text)) message.SetDateTime(platform::mime::MessageDate::NotADate());
        error.clear();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error parsing EML.";
    }
    return false;
}

bool ReadEmlMessage(const std::wstring& path, Message& message, std::string& error, std::string* rawText) {
    std::string text;
    if (!ReadFileBytes(path, text)) {
        error = "Cannot read EML file.";
        return false;
    }
    if (text.empty()) {
        error = "EML file is empty.";
        return false;
    }
    if (ParseEmlText(text, message, error)) {
        // The caller gets the text that really parsed, which after a repair or strip differs from
        // the file's bytes.
        if (rawText) *rawText = text;
        return true;
    }
    // Kept because the later attempts overwrite `error`, while the first message describes the
    // text as it was read.
    const std::string firstError = error;
    std::string rewritten;
    // A failed parse may leave the message partly filled, so each attempt gets a new one.
    message = Message();
    // RepairEmlText returns false when it changed nothing, which saves a second parse of the same
    // text.
    if (RepairEmlText(text, rewritten) && ParseEmlText(rewritten, message, error)) {
        if (rawText) *rawText = rewritten;
        return true;
    }
    message = Message();
    if (StripEmlText(text, rewritten) && ParseEmlText(rewritten, message, error)) {
        if (rawText) *rawText = rewritten;
        return true;
    }
    message = Message();
    error = firstError + " (repair and strip both failed)";
    return false;
}

// A quick hint, not a check: "=?" alone is enough, and the codec decides whether it is a real
// encoded word.
bool ContainsEncodedWord(const std::string& text) { return text.find("=?") != std::string::npos; }

std::string DecodeHeaderWords(const std::string& text) {
    if (text.empty() || !ContainsEncodedWord(text)) return text;
    try {
        const platform::mime::QCodec codec(998, 998);
        return codec.CheckDecode(text);
    } catch (...) {
        // Undecodable words are shown raw rather than lost.
        return text;
    }
}

std::string FormatMailbox(const platform::mime::Mailbox& mailbox) {
    const std::string name = DecodeHeaderWords(mailbox.name.buffer);
    // RewriteEmlText puts this address in when it finds no sender. It is hidden here, so such a
    // mailbox shows its name or nothing.
    const std::string address = mailbox.address == UnknownSenderAddress ? std::string() : mailbox.address;
    if (!name.empty() && !address.empty()) return name + " <" + address + ">";
    if (!name.empty()) return name;
    if (!address.empty()) return "<" + address + ">";
    return {};
}

namespace {

// The entries of a list joined by ", ", leaving out those that show nothing
// (so no dangling ", ").
void AppendEntry(std::string& out, const std::string& entry) {
    if (entry.empty()) return;
    if (!out.empty()) out += ", ";
    out += entry;
}

// A named group shows its name (a sender or recipient known by name only is
// written as an empty group), then its members.
std::string FormatGroup(const platform::mime::MailGroup& group) {
    std::string members;
    for (const auto& mailbox : group.members) AppendEntry(members, FormatMailbox(mailbox));
    if (group.name.empty()) return members;
    // An empty group shows its bare name, without a colon that introduces nothing.
    return members.empty() ? group.name : group.name + ": " + members;
}

}  // namespace

std::string FormatMailboxList(const platform::mime::MailboxList& list) {
    std::string out;
    const std::size_t count = list.addresses.size();
    // Runs one step past the last mailbox so that groups at the end are reached. With two
    // mailboxes, a group at position 1 stands between them, and one at position 9 is clamped to 2
    // and comes last.
    for (std::size_t i = 0; i <= count; ++i) {
        // Groups stand where they stood among the mailboxes.
        for (const auto& group : list.groups) {
            if (std::min(group.position, count) == i) AppendEntry(out, FormatGroup(group));
        }
        if (i < count) AppendEntry(out, FormatMailbox(list.addresses[i]));
    }
    return out;
}

std::string FormatMessageDate(const Message& message) {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto& date = message.DateTime();
    if (!date.valid) return {};
    // The offset is added before gmtime_r so that the fields show the sender's local time. At
    // 12:00 UTC with offsetMinutes -210, the shift is -12600 seconds and the text reads 08:30:00
    // -0330.
    const std::int64_t offsetSeconds = date.hasZone ? static_cast<std::int64_t>(date.offsetMinutes) * 60 : 0;
    const std::time_t local = static_cast<std::time_t>(date.utcSeconds + offsetSeconds);
    std::tm t{};
    if (gmtime_r(&local, &t) == nullptr) return {};
    const int weekday = t.tm_wday, month = t.tm_mon + 1;
    if (weekday < 0 || weekday > 6 || month < 1 || month > 12) return {};
    // The sign is printed on its own, so hours and minutes are taken from the absolute value:
    // 12600 gives 3 and 30.
    const std::int64_t absOffset = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char buffer[64] = {};
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[weekday], t.tm_mday,
                  kMonths[month - 1], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offsetSeconds < 0 ? '-' : '+',
                  static_cast<int>(absOffset / 3600), static_cast<int>(absOffset / 60 % 60));
    return buffer;
}

// A subject that still shows "=?" after the parse is decoded again from its raw header value;
// otherwise the parsed one is returned unchanged.
std::string GetDecodedSubject(const Message& message) {
    const std::string& subject = message.Subject();
    // The raw text may hold 8-bit bytes; the page and the window want UTF-8.
    if (ContainsEncodedWord(subject)) return DecodeHeaderWords(EnsureUtf8(message.SubjectRaw().buffer));
    return subject;
}

// Returns false only when something throws, and then empties `out` so that no earlier text
// remains. A message without a sender still gives true, with empty text.
bool GetSenderText(const Message& message, std::wstring& out) {
    try {
        out = platform::Utf8ToWide(FormatMailboxList(message.From()));
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}

bool GetSubjectText(const Message& message, std::wstring& out) {
    try {
        out = platform::Utf8ToWide(GetDecodedSubject(message));
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}

}  // namespace tallowgate
