/*
 * Turns the JSON text of a manifest into the Manifest tree, or throws ManifestError at the first
 * thing wrong. ReadManifestFile loads the text and ParseManifest parses it, then ReadFolder walks
 * down the folders and calls ReadMessage, which calls ReadAttachment. These three take a place
 * string such as root.folders[1] and extend it on the way down, so a failure can name the exact
 * spot. Attachment files are looked up on disk but not read; their size is recorded for the
 * message writer.
 */
#include "manifest.h"

#include "json.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pstwriter {

namespace {

// Folders nest at most this deep (the JSON reader allows more levels, which
// the objects and arrays between two folders use up).
constexpr std::size_t kMaxFolderDepth = 200;
// The size must fit in 32 bits: a file of 4294967295 bytes passes and one of exactly 4 GiB,
// 4294967296, is refused.
constexpr std::uint64_t kMaxAttachmentSize = 0xFFFFFFFFull;

[[noreturn]] void Fail(const std::string& place, const std::string& why) { throw ManifestError(place + ": " + why); }

// The result refers into the parsed document, so it is valid only as long as that tree exists.
const JsonValue& Member(const JsonValue& object, const std::string& place, const char* key) {
    const JsonValue* v = object.Find(key);
    if (v == nullptr) Fail(place, std::string("the key \"") + key + "\" is missing");
    return *v;
}

void NeedKind(const JsonValue& v, JsonValue::Kind kind, const std::string& place) {
    if (v.kind != kind) Fail(place, std::string("expected ") + JsonKindName(kind) + ", found " + JsonKindName(v.kind));
}

const JsonValue& Typed(const JsonValue& object, const std::string& place, const char* key, JsonValue::Kind kind) {
    const JsonValue& v = Member(object, place, key);
    NeedKind(v, kind, place + "." + key);
    return v;
}

std::string Text(const JsonValue& object, const std::string& place, const char* key) {
    return Typed(object, place, key, JsonValue::Kind::kString).text;
}

// A missing key and an explicit null both give an empty string, so callers cannot tell them from
// "". A value of another kind still fails.
std::string OptionalText(const JsonValue& object, const std::string& place, const char* key) {
    const JsonValue* v = object.Find(key);
    if (v == nullptr || v->kind == JsonValue::Kind::kNull) return std::string();
    NeedKind(*v, JsonValue::Kind::kString, place + "." + key);
    return v->text;
}

std::string Index(const std::string& place, const char* key, std::size_t i) {
    return place + "." + key + "[" + std::to_string(i) + "]";
}

ManifestAttachment ReadAttachment(const JsonValue& v, const std::string& place) {
    NeedKind(v, JsonValue::Kind::kObject, place);
    ManifestAttachment a;
    const std::string path = Text(v, place, "path");
    if (path.empty()) Fail(place + ".path", "the path is empty");
    a.path = path;
    // stat follows symbolic links, so a link to a regular file is accepted and the size is the
    // target's. A relative path is resolved against the process's working directory, not the
    // manifest's.
    struct stat st {};
    if (::stat(a.path.c_str(), &st) != 0) Fail(place + ".path", "cannot use " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) Fail(place + ".path", path + " is not a regular file");
    if (::access(a.path.c_str(), R_OK) != 0) Fail(place + ".path", "cannot read " + path + ": " + std::strerror(errno));
    a.size = static_cast<std::uint64_t>(st.st_size);
    if (a.size > kMaxAttachmentSize) Fail(place + ".path", path + " is larger than a PST attachment can be (4 GiB)");
    a.name = Text(v, place, "name");
    a.contentId = OptionalText(v, place, "cid");
    a.mimeType = OptionalText(v, place, "mime");
    return a;
}

ManifestMessage ReadMessage(const JsonValue& v, const std::string& place) {
    NeedKind(v, JsonValue::Kind::kObject, place);
    ManifestMessage m;
    m.subject = Text(v, place, "subject");
    // Unlike OptionalText, this keeps an absent body apart from an empty one: absent leaves
    // nullopt, while "" gives a body of no length. An explicit null fails the kind check. The
    // plain body below follows the same rule.
    if (const JsonValue* html = v.Find("bodyHtml"); html != nullptr) {
        NeedKind(*html, JsonValue::Kind::kString, place + ".bodyHtml");
        m.bodyHtml = html->text;
    }
    if (const JsonValue* plain = v.Find("bodyPlain"); plain != nullptr) {
        NeedKind(*plain, JsonValue::Kind::kString, place + ".bodyPlain");
        m.bodyPlain = plain->text;
    }
    const JsonValue& from = Typed(v, place, "from", JsonValue::Kind::kObject);
    m.fromName = Text(from, place + ".from", "name");
    m.fromEmail = Text(from, place + ".from", "email");

    const JsonValue& recipients = Typed(v, place, "recipients", JsonValue::Kind::kArray);
    for (std::size_t i = 0; i < recipients.items.size(); ++i) {
        const std::string at = Index(place, "recipients", i);
        const JsonValue& r = recipients.items[i];
        NeedKind(r, JsonValue::Kind::kObject, at);
        ManifestRecipient rec;
        rec.name = Text(r, at, "name");
        rec.email = OptionalText(r, at, "email");
        // Only a missing type means "to"; a null or an empty string fails, and the match is
        // case-sensitive, so "CC" is refused too.
        const std::string type = r.Find("type") ? Text(r, at, "type") : "to";
        if (type == "to") {
            rec.kind = RecipientKind::kTo;
        } else if (type == "cc") {
            rec.kind = RecipientKind::kCc;
        } else if (type == "bcc") {
            rec.kind = RecipientKind::kBcc;
        } else {
            Fail(at + ".type", "expected \"to\", \"cc\" or \"bcc\", found \"" + type + "\"");
        }
        m.recipients.push_back(std::move(rec));
    }

    // Without a date m.date keeps 0, which WriteMessage reads as no date.
    if (const JsonValue* date = v.Find("date"); date != nullptr) {
        NeedKind(*date, JsonValue::Kind::kString, place + ".date");
        const std::optional<std::uint64_t> t = ParseIsoDate(date->text);
        if (!t) Fail(place + ".date", "expected a date like 2024-01-31T12:00:00Z, found \"" + date->text + "\"");
        m.date = *t;
    }
    m.read = Typed(v, place, "read", JsonValue::Kind::kBool).boolean;

    const JsonValue& attachments = Typed(v, place, "attachments", JsonValue::Kind::kArray);
    for (std::size_t i = 0; i < attachments.items.size(); ++i) {
        m.attachments.push_back(ReadAttachment(attachments.items[i], Index(place, "attachments", i)));
    }
    return m;
}

ManifestFolder ReadFolder(const JsonValue& v, const std::string& place, bool named, std::size_t depth) {
    // The root is depth 0, so depth 200 still passes and 201 fails. Checking before descending
    // bounds the recursion.
    if (depth > kMaxFolderDepth) Fail(place, "folders nest too deep");
    NeedKind(v, JsonValue::Kind::kObject, place);
    ManifestFolder f;
    if (named) f.name = Text(v, place, "name");
    const JsonValue& messages = Typed(v, place, "messages", JsonValue::Kind::kArray);
    for (std::size_t i = 0; i < messages.items.size(); ++i) {
        f.messages.push_back(ReadMessage(messages.items[i], Index(place, "messages", i)));
    }
    const JsonValue& folders = Typed(v, place, "folders", JsonValue::Kind::kArray);
    for (std::size_t i = 0; i < folders.items.size(); ++i) {
        f.folders.push_back(ReadFolder(folders.items[i], Index(place, "folders", i), true, depth + 1));
    }
    return f;
}

}  // namespace

std::optional<std::uint64_t> ParseIsoDate(const std::string& s) {
    // The length test comes first so that the fixed positions after it, up to s[19], lie inside
    // the string.
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') {
        return std::nullopt;
    }
    // Reads n digits from position at; a sign or space ends it with false. For "2024" out goes 2,
    // 20, 202, 2024.
    auto num = [&](std::size_t at, std::size_t n, unsigned& out) {
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + static_cast<unsigned>(s[i] - '0');
        }
        return true;
    };
    unsigned y, mo, d, h, mi, se;
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, se)) {
        return std::nullopt;
    }
    static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is checked before it indexes kDays, since 0 or 13 would reach outside the table.
    // February has 29 days there, so the 29th is refused separately in common years: 1900-02-29
    // fails, 2000-02-29 passes. Years before 1601 would come before the start of FILETIME.
    if (y < 1601 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 ||
        mi > 59 || se > 59) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = static_cast<int>(y) - 1900;
    tm.tm_mon = static_cast<int>(mo) - 1;
    tm.tm_mday = static_cast<int>(d);
    tm.tm_hour = static_cast<int>(h);
    tm.tm_min = static_cast<int>(mi);
    tm.tm_sec = static_cast<int>(se);
    constexpr std::int64_t kUnixEpochInFileTimeSeconds = 11644473600;
    // timegm reads the fields as UTC, whatever the local zone. For 2024-01-31T12:00:00Z it gives
    // 1706702400; adding the seconds from 1601 to 1970 makes 13351176000, and in 100-nanosecond
    // units the result is 133511760000000000.
    const std::int64_t seconds = static_cast<std::int64_t>(::timegm(&tm)) + kUnixEpochInFileTimeSeconds;
    return static_cast<std::uint64_t>(seconds) * 10000000ull;
}

Manifest ParseManifest(const std::string& text) {
    JsonValue doc;
    try {
        doc = ParseJson(text);
    } catch (const JsonError& e) {
        // Rethrown so that callers meet one exception type for bad JSON and bad content alike.
        throw ManifestError(std::string("not valid JSON: ") + e.what());
    }
    NeedKind(doc, JsonValue::Kind::kObject, "top level");
    Manifest m;
    m.compatibilityMode = OptionalText(doc, "top level", "compatibilityMode");
    m.root = ReadFolder(Member(doc, "top level", "root"), "root", false, 0);
    return m;
}

Manifest ReadManifestFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ManifestError(path.string() + ": cannot read: " + std::strerror(errno));
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) throw ManifestError(path.string() + ": cannot read");
    return ParseManifest(all.str());
}

// Recursion adds up the levels: a folder with 2 messages over one with 3 gives 5.
std::size_t CountMessages(const ManifestFolder& folder) {
    std::size_t n = folder.messages.size();
    for (const ManifestFolder& f : folder.folders) n += CountMessages(f);
    return n;
}

}  // namespace pstwriter
