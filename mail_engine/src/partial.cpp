/*
 * Turns damage bits into readable text and marks incomplete messages with it. DescribeDamage gives
 * one line per known bit, BuildPartialBanner wraps those lines as HTML or plain text, and
 * MarkPartialMessage adds the banner to the bodies and a prefix to the subject. Marking a message
 * again with the same flags changes nothing.
 */
#include "mail_engine/partial.h"

#include "mail_engine/archive.h"

namespace tallowgate {

namespace {

struct DamageText {
    std::uint32_t bit;
    const char* text;
};

// The order here is the order of the lines in the banner, whatever the bit values.
const DamageText kDamageTexts[] = {
    {damage::kBodyLost, "The message text was not recovered - the blocks holding it had already been reused."},
    {damage::kAttachmentNameOnly, "An attachment was found by name only - its contents are no longer in the file."},
    {damage::kZeroFilled,
     "Part of an attachment or of the message text is missing; the gap was filled with zeros so the rest could be "
     "kept."},
    {damage::kAttachmentIncomplete, "At least one attachment came back incomplete."},
    {damage::kRecipients, "The list of recipients could not be read; only the display names remain."},
    {damage::kNoProperties, "The message properties block was not found - only the entry in the index survived."},
    {damage::kArchiveCorrupted,
     "The map of named properties is lost, so custom and add-in properties are unavailable. Subject, sender, date, "
     "text and attachments are not affected."},
    {damage::kFolderTable, "A folder table was damaged; some of its contents may be missing."},
    {damage::kTableRows, "A table was found but its rows were not."},
};

// Its length, 10, is written out in the comparison in MarkPartialMessage, so the two must change
// together.
constexpr const char* kPrefix = "[partial] ";
const std::string kRule(45, '-');

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Bits without a table entry add nothing. Lines are joined with a line feed, which
// BuildPartialBanner splits on.
std::string DescribeDamage(std::uint32_t flags) {
    std::string out;
    for (const auto& d : kDamageTexts) {
        if ((flags & d.bit) == 0) continue;
        if (!out.empty()) out += '\n';
        out += d.text;
    }
    return out;
}

// Empty when no set bit has a text.
std::string BuildPartialBanner(std::uint32_t flags, bool html) {
    const std::string lines = DescribeDamage(flags);
    if (lines.empty()) return std::string();
    std::string out;
    if (html) {
        out = "<hr><div style=\"font:12px sans-serif;color:#8a4b00;background:#fff6e5;border:1px solid "
              "#f0c68a;padding:8px;margin-top:12px\"><b>This message was recovered from a damaged file and is "
              "incomplete.</b><ul>";
        std::size_t start = 0;
        // For "ab", a line feed and "cd", start goes 0, 3, 6; the last is past the size of 5 and
        // ends the loop.
        while (start <= lines.size()) {
            std::size_t end = lines.find('\n', start);
            if (end == std::string::npos) end = lines.size();
            if (end > start) out += "<li>" + EscapeHtml(lines.substr(start, end - start)) + "</li>";
            start = end + 1;
        }
        out += "</ul></div>";
        return out;
    }
    out = "\r\n\r\n" + kRule + "\r\nThis message was recovered from a damaged file and is INCOMPLETE:\r\n";
    for (char c : lines) {
        if (c == '\n') out += "\r\n";
        else out += c;
    }
    out += "\r\n" + kRule + "\r\n";
    return out;
}

// Only bits in kPartialMarkMask trigger the marking, but the banner then lists every described bit
// that is set.
void MarkPartialMessage(PstMessage& message) {
    if ((message.damageFlags & kPartialMarkMask) == 0) return;
    if (message.subject.compare(0, 10, kPrefix) != 0) message.subject = kPrefix + message.subject;
    const std::string htmlBanner = BuildPartialBanner(message.damageFlags, true);
    const std::string plainBanner = BuildPartialBanner(message.damageFlags, false);
    // A body that already ends with its banner was marked before.
    if (!message.htmlBody.empty() && !EndsWith(message.htmlBody, htmlBanner)) message.htmlBody += htmlBanner;
    // With both bodies empty, the plain body becomes the banner alone, so the reader still learns
    // what is missing.
    if ((!message.plainBody.empty() || message.htmlBody.empty()) && !EndsWith(message.plainBody, plainBanner)) {
        message.plainBody += plainBanner;
    }
}

}  // namespace tallowgate
