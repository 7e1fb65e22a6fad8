/*
 * Takes a parameterized header such as Content-Type apart and writes it again in a uniform form.
 * The value is split into a primary token and raw parameters, RFC 2231 sections are merged into
 * whole UTF-8 values, and each parameter is then quoted or encoded anew.
 * RebuildParameterizedHeader runs these steps in that order; merging has to come before the checks
 * on names and values, since a section holds only a piece of either.
 */
#include "mail_export/header_parameters.h"

#include <cstring>
#include <map>

#include "mail_export/charset_decoding.h"
#include "platform_mime/codec.h"

namespace tallowgate {
namespace {

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The slash is allowed so that "text/plain" passes, while a blank inside the value fails. An empty
// string passes too, so the caller tests for that separately.
bool IsPrimaryToken(const std::string& v) {
    for (char c : v)
        if (!IsAlnum(c) && std::strchr("!#$%&*+-./^_`|~", c) == nullptr) return false;
    return true;
}

}  // namespace

// Parameters are added to the vector without clearing it, so callers pass an empty one. The value
// text/plain; name="a;b" gives the primary "text/plain" and one parameter "name" with the value
// "a;b", since a semicolon inside quotes does not separate.
void SplitHeaderParameters(const std::string& value, std::string& primary, std::vector<HeaderParameter>& parameters) {
    const std::size_t n = value.size();
    std::size_t i = 0;
    bool quoted = false;
    for (; i < n; ++i) {
        if (value[i] == '"') quoted = !quoted;
        else if (value[i] == ';' && !quoted) break;
    }
    primary = TrimWhitespace(value.substr(0, i));
    // At the top of each round i stands on a semicolon or at the end. Every branch below restores
    // this before the next round.
    while (i < n) {
        ++i;  // the semicolon
        while (i < n && IsSpaceByte(value[i])) ++i;
        const std::size_t nameStart = i;
        while (i < n && value[i] != '=' && value[i] != ';') ++i;
        HeaderParameter p;
        p.name = TrimWhitespace(value.substr(nameStart, i - nameStart));
        // A name without an equals sign is kept with an empty value. The empty name after a final
        // semicolon is dropped.
        if (i >= n || value[i] == ';') {
            if (!p.name.empty()) parameters.push_back(std::move(p));
            continue;
        }
        ++i;  // the equals sign
        while (i < n && IsSpaceByte(value[i])) ++i;
        if (i < n && value[i] == '"') {
            ++i;
            while (i < n && value[i] != '"') {
                // A backslash is removed and the character after it taken literally, so an escaped
                // quote does not end the value.
                if (value[i] == '\\' && i + 1 < n) ++i;
                p.value.push_back(value[i]);
                ++i;
            }
            if (i < n) ++i;  // the closing quote
            while (i < n && value[i] != ';') ++i;
        } else {
            const std::size_t start = i;
            while (i < n && value[i] != ';') ++i;
            p.value = TrimWhitespace(value.substr(start, i - start));
        }
        if (!p.name.empty()) parameters.push_back(std::move(p));
    }
}

std::string PercentDecode(const std::string& text) { return platform::mime::DecodePercentEscapes(text); }

std::vector<HeaderParameter> MergeRfc2231Parameters(const std::vector<HeaderParameter>& parameters) {
    struct Section {
        std::string value;
        bool extended = false;
    };
    std::vector<HeaderParameter> result;
    // The inner map sorts sections by number, so they join correctly in whatever order they
    // arrive. If a number comes twice, the later section replaces the earlier.
    std::map<std::string, std::map<unsigned long, Section>> sectioned;
    for (const auto& p : parameters) {
        const std::size_t star = p.name.find('*');
        if (star == std::string::npos) {
            result.push_back(p);
            continue;
        }
        const std::string base = p.name.substr(0, star);
        std::string rest = p.name.substr(star + 1);
        Section s{p.value, false};
        if (!rest.empty() && rest.back() == '*') {
            rest.pop_back();
            s.extended = true;
        }
        unsigned long number = 0;
        // The name "title*" leaves nothing after its star: a single extended value, stored as
        // section 0. In "title*1*" the last star marks the section as extended and 1 is its
        // number.
        if (rest.empty()) {
            s.extended = true;
        } else {
            for (std::size_t k = 0; k < rest.size() && rest[k] >= '0' && rest[k] <= '9'; ++k)
                if (number < 100000000UL) number = number * 10 + static_cast<unsigned long>(rest[k] - '0');
        }
        sectioned[base][number] = std::move(s);
    }
    for (auto& [base, sections] : sectioned) {
        std::string charset, joined;
        bool lowest = true;
        for (auto& [number, section] : sections) {
            if (!section.extended) {
                joined += section.value;
            } else {
                std::string v = section.value;
                // Only the lowest section can carry the charset and language. "UTF-8'en'a%20b"
                // gives the charset "UTF-8" and leaves "a%20b" to decode; without an apostrophe
                // the whole value is data.
                if (lowest) {
                    const std::size_t a1 = v.find('\'');
                    if (a1 != std::string::npos) {
                        charset = v.substr(0, a1);
                        const std::size_t a2 = v.find('\'', a1 + 1);
                        v = v.substr((a2 == std::string::npos ? a1 : a2) + 1);
                    }
                }
                joined += PercentDecode(v);
            }
            lowest = false;
        }
        // The conversion waits until all sections are joined, because a multibyte character may be
        // split between two of them.
        result.push_back({base, CharsetToUtf8(joined, charset)});
    }
    return result;
}

// Drops characters that are not allowed instead of replacing them: "na me" becomes "name". The
// slash is not allowed here, and the result may be empty.
std::string SanitizeToken(const std::string& name) {
    std::string out;
    for (char c : name)
        if (IsAlnum(c) || std::strchr("!#$%&*+-.^_`|~", c) != nullptr) out.push_back(c);
    return out;
}

bool IsSafeParameterValue(const std::string& value) {
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t') || b == 0x7F || b >= 0x80 || c == '"' || c == '\'' || c == '\\') return false;
    }
    return true;
}

// The result starts with "; " so that it can be appended straight to a header, and is empty if no
// name or value remains. With forcePlain the value goes between the quotes unchecked, so the
// caller must have tested it first.
std::string BuildHeaderParameter(const std::string& name, const std::string& value, bool forcePlain) {
    const std::string token = SanitizeToken(name);
    if (token.empty() || value.empty()) return {};
    if (!forcePlain && !IsSafeParameterValue(value)) return "; " + token + "=\"" + EncodeWordUtf8B(EnsureUtf8(value)) + "\"";
    return "; " + token + "=\"" + value + "\"";
}

std::string RebuildParameterizedHeader(const std::string& name, const std::string& value, bool strip) {
    const bool isContentType = ToLowerAscii(name) == "content-type";
    std::string primary;
    std::vector<HeaderParameter> parameters;
    SplitHeaderParameters(value, primary, parameters);
    // A missing or malformed primary value gets a default, so the rebuilt header has one in any
    // case.
    if (primary.empty() || !IsPrimaryToken(primary)) primary = isContentType ? "application/octet-stream" : "attachment";
    std::string result = name + ": " + primary;
    for (const auto& p : MergeRfc2231Parameters(parameters)) {
        const std::string key = ToLowerAscii(SanitizeToken(p.name));
        const bool isBoundary = key == "boundary";
        const bool cleanCharset = key == "charset" && IsSafeParameterValue(p.value);
        // When stripping, the boundary stays because the body cannot be divided into its parts
        // without it, and a clean charset stays because the text is read by it.
        if (strip && !isBoundary && !cleanCharset) continue;
        // A charset that fails the check is dropped in both modes: encoded like other values, it
        // would no longer name a charset.
        if (key == "charset" && !cleanCharset) continue;
        // A boundary rebuilt from sections could still hold a quote; such a
        // value would break the field, so it is encoded like other values.
        const bool plain = cleanCharset || (isBoundary && IsSafeParameterValue(p.value));
        result += BuildHeaderParameter(p.name, p.value, plain);
    }
    return result;
}

}  // namespace tallowgate
