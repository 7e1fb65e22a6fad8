/*
 * Splits a command line into tokens, files them in a map from option to its list of values, and
 * can build such a line from separate UTF-8 arguments. Parse drops the earlier result, lets
 * Tokenize cut the text, then puts values under the option seen last. The lookups read only that
 * map, so they find nothing until Parse has run. Quotes added by BuildCommandLine hold a path with
 * blanks together in Tokenize and stay part of the stored value.
 */
#include "ui/command_line_options.h"

#include <cwctype>
#include <filesystem>
#include <system_error>

#include "platform/strings.h"

namespace {

std::wstring Trim(const std::wstring& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::iswspace(static_cast<wint_t>(s[b]))) ++b;
    while (e > b && std::iswspace(static_cast<wint_t>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

bool CCommandLineOptions::IsOptionToken(const wchar_t* text) {
    // A lone "-" is no option, and neither is a dash before a digit, so "-5" can be stored as a
    // value.
    if (text == nullptr || text[0] != L'-' || text[1] == 0) return false;
    return !(text[1] >= L'0' && text[1] <= L'9');
}

std::vector<std::wstring> CCommandLineOptions::Tokenize(const std::wstring& text) {
    std::vector<std::wstring> tokens;
    if (text.find(L' ') == std::wstring::npos) {
        if (!text.empty()) tokens.push_back(Trim(text));
        return tokens;
    }

    // Pieces: the first runs up to the first blank, each later one from a
    // blank (kept) up to the next. A blank that opens the text is skipped.
    std::vector<std::wstring> pieces;
    std::size_t pos = text[0] == L' ' ? 1 : 0;
    std::size_t blank = text.find(L' ', pos);
    // "-o a b" gives the pieces "-o", " a" and " b"; the kept blank puts the space back when
    // quoted pieces are joined.
    while (blank != std::wstring::npos) {
        pieces.push_back(text.substr(pos, blank - pos));
        pos = blank;
        blank = text.find(L' ', pos + 1);
    }
    pieces.push_back(text.substr(pos));

    bool quoteOpen = false;
    std::wstring pending;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        pending = Trim(quoteOpen ? pending + pieces[i] : pieces[i]);
        // While a quote is open, pending starts with that quote and so is never empty, which
        // back() below relies on.
        if (!quoteOpen && !pending.empty() && pending.front() == L'"') quoteOpen = true;
        if (!quoteOpen) {
            tokens.push_back(pending);
        } else if (pending.back() == L'"') {
            quoteOpen = false;
            tokens.push_back(pending);
        }
    }
    pending = quoteOpen ? pending + pieces.back() : pieces.back();
    tokens.push_back(Trim(pending));
    return tokens;
}

int CCommandLineOptions::Parse(const std::wstring& commandLine) {
    m_values.clear();
    m_tokenCount = 0;
    const std::vector<std::wstring> tokens = Tokenize(commandLine);
    m_tokenCount = static_cast<int>(tokens.size());

    std::wstring current;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::wstring& token = tokens[i];
        if (IsOptionToken(token.c_str())) {
            current = token;
            std::wstring value;
            if (i + 1 < tokens.size() && !IsOptionToken(tokens[i + 1].c_str())) value = tokens[++i];
            if (m_values.find(current) == m_values.end()) {
                auto& list = m_values[current];
                if (!value.empty()) list.push_back(value);
            }
            continue;
        }
        // Tokens ahead of the first option find current empty, which is never a key, and are
        // dropped: "app -o a b" stores a and b under "-o".
        auto it = m_values.find(current);
        if (it != m_values.end()) it->second.push_back(token);
    }
    return static_cast<int>(m_values.size());
}

bool CCommandLineOptions::Has(const std::wstring& option) const { return m_values.count(option) != 0; }

std::wstring CCommandLineOptions::GetValue(const std::wstring& option, int index) const {
    auto it = m_values.find(option);
    if (it == m_values.end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size()) throw 0;
    return it->second[static_cast<std::size_t>(index)];
}

std::wstring CCommandLineOptions::GetValueOr(const std::wstring& option, int index,
                                             const std::wstring& fallback) const {
    try {
        return GetValue(option, index);
    } catch (int) {
        return fallback;
    }
}

// Returns -1 for an option that was not given and 0 for one given without a value.
int CCommandLineOptions::GetValueCount(const std::wstring& option) const {
    auto it = m_values.find(option);
    return it == m_values.end() ? -1 : static_cast<int>(it->second.size());
}

std::wstring BuildCommandLine(const std::vector<std::string>& args) {
    std::wstring line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += L' ';
        std::error_code ec;
        // An existing path is quoted even without blanks: its token then starts with a quote, so a
        // file named "-x" is not taken for an option. The error_code overload reports a failed
        // check as false instead of throwing.
        const bool names = !arg.empty() && std::filesystem::exists(std::filesystem::u8path(arg), ec);
        const bool quote = arg.find(' ') != std::string::npos || names;
        const std::wstring w = platform::Utf8ToWide(arg);
        line += quote ? L"\"" + w + L"\"" : w;
    }
    return line;
}
