#include "mail_engine/duplicate_keys.h"

#include "mail_engine/text_hash.h"

#include <cstdio>

namespace tallowgate {

namespace {

constexpr char kPartEnd = '\x1F';

bool IsKeySpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char LowerAscii(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// The HTML with every tag dropped; each ">" (closing a tag or standing
// alone) becomes one blank.
std::string StripTags(const std::string& html) {
    std::string text;
    text.reserve(html.size());
    bool inTag = false;
    for (char c : html) {
        if (c == '>') {
            text += ' ';
            inTag = false;
        } else if (c == '<') {
            inTag = true;
        } else if (!inTag) {
            text += c;
        }
    }
    return text;
}

void AddPart(std::string& key, const char* name, const std::string& text) {
    key += name;
    key += text;
    key += kPartEnd;
}

bool IsInformative(const CollectedPstMessage& m, const DuplicateKeyOptions& o, std::uint64_t emptyBodyHash) {
    return (o.subject && !NormalizeSubject(m.subject, o.stripPrefixes).empty()) ||
           (o.sender && !m.senderAddress.empty()) || (o.bodyHash && m.bodyHash != emptyBodyHash) ||
           (o.recipients && !m.recipientsKey.empty()) || (o.date && m.time != 0) ||
           (o.attachments && !m.attachmentNamesKey.empty());
}

}  // namespace

std::size_t DuplicateKeyHash::operator()(const std::string& key) const noexcept {
    std::uint32_t value = 2166136261u;
    for (unsigned char c : key) {
        value ^= c;
        value *= 16777619u;
    }
    return value;
}

std::string TrimKeyWhitespace(const std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string NormalizeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (unsigned char c : text) {
        if (IsKeySpace(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += LowerAscii(c);
    }
    return out;
}

bool StripReplyPrefix(std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // At most four letters: a longer word ("reply") is not a prefix.
    std::string word;
    while (i < text.size() && IsAsciiLetter(static_cast<unsigned char>(text[i])) && word.size() < 4) {
        word += LowerAscii(static_cast<unsigned char>(text[i]));
        ++i;
    }
    if (word != "re" && word != "fw" && word != "fwd") return false;
    if (i < text.size() && text[i] == '[') {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j < text.size() && text[j] == ']') i = j + 1;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != ':') return false;
    text.erase(0, i + 1);
    return true;
}

std::string NormalizeSubject(const std::string& subject, bool stripPrefixes) {
    std::string s = TrimKeyWhitespace(subject);
    if (stripPrefixes) {
        while (StripReplyPrefix(s)) {
        }
    }
    return NormalizeText(s);
}

std::uint64_t HashMessageBody(const std::string& html, const std::string& plain) {
    return HashText64(NormalizeText(plain.empty() ? StripTags(html) : plain));
}

std::string BuildDuplicateKey(const CollectedPstMessage& m, const DuplicateKeyOptions& o) {
    std::string key;
    if (o.subject) AddPart(key, "S=", NormalizeSubject(m.subject, o.stripPrefixes));
    if (o.sender) {
        std::string address = m.senderAddress;
        for (char& c : address) c = LowerAscii(static_cast<unsigned char>(c));
        AddPart(key, "F=", address);
    }
    if (o.bodyHash) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(m.bodyHash));
        AddPart(key, "B=", hex);
    }
    if (o.recipients) AddPart(key, "R=", m.recipientsKey);
    if (o.date) AddPart(key, "D=", std::to_string(static_cast<long long>(m.time)));
    if (o.attachments) AddPart(key, "A=", m.attachmentNamesKey);
    return key;
}

DuplicateGroups GroupByDuplicateKey(const std::vector<CollectedPstMessage>& messages,
                                    const DuplicateKeyOptions& options) {
    DuplicateGroups groups(8);
    groups.max_load_factor(1.0f);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        groups[BuildDuplicateKey(messages[i], options)].push_back(static_cast<unsigned>(i));
    }
    return groups;
}

DuplicateResult FindDuplicates(const std::vector<CollectedPstMessage>& messages, const DuplicateKeyOptions& options) {
    const DuplicateGroups groups = GroupByDuplicateKey(messages, options);
    DuplicateResult result;
    result.total = static_cast<int>(messages.size());
    result.marks.assign(messages.size(), kDuplicateNone);
    result.groupIds.assign(messages.size(), 0);
    static const std::uint64_t emptyBodyHash = HashMessageBody(std::string(), std::string());
    for (const auto& [key, members] : groups) {
        if (members.size() < 2 || !IsInformative(messages[members.front()], options, emptyBodyHash)) continue;
        unsigned keeper = members.front();
        for (std::size_t k = 1; k < members.size(); ++k) {
            const auto time = static_cast<std::int64_t>(messages[members[k]].time);
            const auto best = static_cast<std::int64_t>(messages[keeper].time);
            if ((options.keep == 1 && time < best) || (options.keep == 2 && time > best)) keeper = members[k];
        }
        const std::uint64_t id = HashText64(key);
        ++result.groups;
        for (unsigned member : members) {
            result.groupIds[member] = id;
            if (member == keeper) {
                result.marks[member] = kDuplicateKept;
                ++result.keepers;
            } else {
                result.marks[member] = kDuplicateMarked;
                ++result.duplicates;
            }
        }
    }
    return result;
}

}  // namespace tallowgate
