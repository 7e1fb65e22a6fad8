/*
 * Turns a whole JSON text into a tree of JsonValue by recursive descent. ParseJson makes a Parser
 * whose single cursor, m_pos, moves forward through the text while Value picks a branch by the
 * first character and calls itself for nested items. Errors leave by exception: Fail turns the
 * cursor into a line and column and throws JsonError, so no partial tree reaches the caller. The
 * cursor must therefore stand on the offending byte when Fail is called, which is why some paths
 * step back first.
 */
#include "json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace pstwriter {

namespace {

// Nested arrays and objects recurse through Value, so this bound keeps a long run of opening
// brackets from exhausting the call stack.
constexpr int kMaxDepth = 512;

// Precondition: cp is at most 0x10FFFF and not a surrogate, which String ensures before calling.
// For example 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Holds a view of the text, not a copy, so the text must outlive the parser. Each parsing method
// starts at m_pos and leaves it just past what it consumed.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    JsonValue Document() {
        JsonValue v = Value(0);
        SkipBlanks();
        // One value must fill the text: "{} x" parses the object, skips the blank and fails at the
        // x.
        if (m_pos != m_text.size()) Fail("text after the end of the JSON value");
        return v;
    }

private:
    // The position is worked out by rescanning from the start, so successful parsing pays nothing
    // for line tracking. Columns count bytes, so a two-byte UTF-8 character advances the column by
    // two.
    [[noreturn]] void Fail(const std::string& why) const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < m_pos && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw JsonError(line, column, why);
    }

    void SkipBlanks() {
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r')) {
            ++m_pos;
        }
    }

    // False at the end of the text, so callers need no bounds check of their own. It does not skip
    // blanks.
    bool Peek(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

    // Blanks are skipped before the test so that an error points at the unexpected character and
    // not at the space before it.
    void Expect(char c, const char* what) {
        SkipBlanks();
        if (!Peek(c)) Fail(std::string("expected ") + what);
        ++m_pos;
    }

    // Blanks after the value are left for the caller, which has to look for a comma, a closing
    // bracket or the end anyway.
    JsonValue Value(int depth) {
        if (depth > kMaxDepth) Fail("nested too deeply");
        SkipBlanks();
        if (m_pos >= m_text.size()) Fail("unexpected end of the text");
        JsonValue v;
        const char c = m_text[m_pos];
        if (c == '{') {
            v.kind = JsonValue::Kind::kObject;
            ++m_pos;
            SkipBlanks();
            if (Peek('}')) {
                ++m_pos;
                return v;
            }
            for (;;) {
                // A comma brings control back here, where a name is required, so {"a":1,} fails at
                // the closing brace.
                SkipBlanks();
                if (!Peek('"')) Fail("expected a member name in double quotes");
                std::string key = String();
                Expect(':', "':' after a member name");
                // Members keep their order in the text and duplicates are all stored; Find then
                // settles which one counts.
                v.members.emplace_back(std::move(key), Value(depth + 1));
                SkipBlanks();
                if (Peek(',')) {
                    ++m_pos;
                    continue;
                }
                Expect('}', "',' or '}' in an object");
                return v;
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::kArray;
            ++m_pos;
            SkipBlanks();
            if (Peek(']')) {
                ++m_pos;
                return v;
            }
            for (;;) {
                // After a comma another value is required, so [1,] fails inside Value when it
                // meets the closing bracket.
                v.items.push_back(Value(depth + 1));
                SkipBlanks();
                if (Peek(',')) {
                    ++m_pos;
                    continue;
                }
                Expect(']', "',' or ']' in an array");
                return v;
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::kString;
            v.text = String();
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = JsonValue::Kind::kNumber;
            v.number = Number();
            return v;
        }
        for (const auto& [word, kind, flag] : {std::tuple{"true", JsonValue::Kind::kBool, true},
                                               std::tuple{"false", JsonValue::Kind::kBool, false},
                                               std::tuple{"null", JsonValue::Kind::kNull, false}}) {
            const std::size_t n = std::strlen(word);
            // substr shortens its result near the end of the text, so a cut-off word such as "tru"
            // just compares unequal. Letters after a match are left over: in "nullx" the x is
            // refused by the caller.
            if (m_text.substr(m_pos, n) == word) {
                m_pos += n;
                v.kind = kind;
                v.boolean = flag;
                return v;
            }
        }
        Fail("expected a JSON value");
    }

    // Expects m_pos just after the u and reads the most significant digit first, so "20AC" becomes
    // 0x20AC.
    std::uint32_t Hex4() {
        if (m_pos + 4 > m_text.size()) Fail("a \\u escape needs four hexadecimal digits");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            v <<= 4;
            if (h >= '0' && h <= '9') {
                v |= static_cast<std::uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                v |= static_cast<std::uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                v |= static_cast<std::uint32_t>(h - 'A' + 10);
            } else {
                // The loop has already moved past the bad digit; stepping back makes the error
                // point at it.
                --m_pos;
                Fail("a \\u escape needs four hexadecimal digits");
            }
        }
        return v;
    }

    std::string String() {
        ++m_pos;  // the opening quote
        std::string out;
        for (;;) {
            if (m_pos >= m_text.size()) Fail("a string is not closed");
            const char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return out;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control character inside a string");
            if (c != '\\') {
                out += c;
                ++m_pos;
                continue;
            }
            if (++m_pos >= m_text.size()) Fail("a string is not closed");
            const char e = m_text[m_pos++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp = Hex4();
                    if (cp >= 0xD800 && cp < 0xDC00 && m_text.substr(m_pos, 2) == "\\u") {
                        const std::size_t back = m_pos;
                        m_pos += 2;
                        const std::uint32_t low = Hex4();
                        if (low >= 0xDC00 && low < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            m_pos = back;
                        }
                    }
                    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // an unpaired surrogate
                    AppendUtf8(out, cp);
                    break;
                }
                default: --m_pos; Fail("an unknown escape in a string");
            }
        }
    }

    // Checks the JSON number grammar by hand because strtod alone accepts more, such as
    // hexadecimal, "inf" and a leading plus.
    double Number() {
        const std::size_t start = m_pos;
        if (Peek('-')) ++m_pos;
        auto digits = [&] {
            const std::size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
            return m_pos - from;
        };
        // A leading zero stands alone: in "01" the number ends after the 0 and the caller refuses
        // the 1.
        if (Peek('0')) {
            ++m_pos;
        } else if (digits() == 0) {
            Fail("a number needs digits");
        }
        if (Peek('.')) {
            ++m_pos;
            if (digits() == 0) Fail("a number needs digits after its point");
        }
        if (Peek('e') || Peek('E')) {
            ++m_pos;
            if (Peek('+') || Peek('-')) ++m_pos;
            if (digits() == 0) Fail("a number needs digits in its exponent");
        }
        // strtod needs a terminated string and the view has no terminator, hence the copy. A
        // magnitude too large for a double comes back as infinity and raises no error.
        return std::strtod(std::string(m_text.substr(start, m_pos - start)).c_str(), nullptr);
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

// A linear scan, so the first of several equal names wins. Other kinds have no members and give
// null. The pointer refers into the members vector and goes stale when that vector grows.
const JsonValue* JsonValue::Find(std::string_view key) const {
    for (const auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

JsonValue* JsonValue::Find(std::string_view key) {
    for (auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

JsonError::JsonError(std::size_t line, std::size_t column, const std::string& why)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + why) {}

// The text has to live only for the duration of this call, since the returned tree owns its
// strings.
JsonValue ParseJson(std::string_view text) { return Parser(text).Document(); }

const char* JsonKindName(JsonValue::Kind kind) {
    switch (kind) {
        case JsonValue::Kind::kNull: return "null";
        case JsonValue::Kind::kBool: return "true or false";
        case JsonValue::Kind::kNumber: return "a number";
        case JsonValue::Kind::kString: return "a string";
        case JsonValue::Kind::kArray: return "an array";
        case JsonValue::Kind::kObject: return "an object";
    }
    // Reached only for a value outside the enumeration.
    return "a value";
}

}  // namespace pstwriter
