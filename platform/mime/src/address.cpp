// The address-list grammar of RFC 5322 (mailboxes, name-addr, groups,
// comments), strict where the rejection list says so.

#include "platform_mime/charset.h"
#include "platform_mime/codec.h"
#include "platform_mime/message.h"

namespace platform::mime {
namespace {

// Turns an address header value into mailboxes and groups in two passes, throwing a ParseError
// that carries a Rejection at the first thing it cannot take. Tokenize first cuts the whole value
// into tokens and drops blanks and comments, so an open quote or comment anywhere rejects the
// value before an address is read. AddressParser then walks the tokens with one cursor, m_pos: Run
// calls ParseItem for each list entry, and ParseItem calls itself for the members of a group.
enum class Tok { Atom, Quoted, Literal, Special, End };

// Quoted text is stored without its quotes and escapes, so only kind still shows that it was
// quoted, which LocalPart needs to refuse it.
struct Token {
    Tok kind = Tok::End;
    std::string text;  ///< atom text, unquoted string, literal with brackets, or the special
    bool spaceBefore = false;
};

// Bytes from 0x80 up count as atom characters, so a raw 8-bit name stays in atoms and JoinPhrase
// can convert it later. '=', '?' and '_' belong to the set too, which keeps an encoded word such
// as =?utf-8?Q?a_b?= in one token.
bool IsAtext(unsigned char c) {
    if (c >= 0x80) return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '/': case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
        return true;
    default:
        return false;
    }
}

bool IsWsp(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<Token> Tokenize(std::string_view v) {
    std::vector<Token> out;
    std::size_t i = 0;
    bool space = false;
    while (i < v.size()) {
        const char c = v[i];
        if (IsWsp(c)) {
            space = true;
            ++i;
            continue;
        }
        if (c == '(') {
            // Comments nest, so the loop counts parentheses: "(a(b)c)" goes 1, 2, 1, 0 and stops
            // at the last one. A backslash skips the byte after it, so an escaped parenthesis does
            // not count. A comment that never closes leaves i at or past the end.
            int depth = 0;
            for (; i < v.size(); ++i) {
                if (v[i] == '\\') {
                    ++i;
                    continue;
                }
                if (v[i] == '(') ++depth;
                if (v[i] == ')' && --depth == 0) break;
            }
            if (i >= v.size()) throw ParseError(Rejection::CommentSyntax);
            ++i;
            // A comment separates words as a blank does: John(x)Smith gives two atoms, the second
            // with spaceBefore set.
            space = true;
            continue;
        }
        Token t;
        t.spaceBefore = space;
        space = false;
        if (c == '"') {
            t.kind = Tok::Quoted;
            ++i;
            bool closed = false;
            while (i < v.size()) {
                // A backslash as the very last byte is taken as text; the value is then refused
                // because the quote is still open.
                if (v[i] == '\\' && i + 1 < v.size()) {
                    t.text.push_back(v[i + 1]);
                    i += 2;
                    continue;
                }
                if (v[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                t.text.push_back(v[i++]);
            }
            if (!closed) throw ParseError(Rejection::NameSyntax);
        } else if (c == '[') {
            t.kind = Tok::Literal;
            const std::size_t close = v.find(']', i);
            if (close == std::string_view::npos) throw ParseError(Rejection::AddressSyntax);
            t.text.assign(v.substr(i, close - i + 1));
            i = close + 1;
        } else if (IsAtext(static_cast<unsigned char>(c))) {
            t.kind = Tok::Atom;
            while (i < v.size() && IsAtext(static_cast<unsigned char>(v[i]))) t.text.push_back(v[i++]);
        } else {
            t.kind = Tok::Special;
            t.text.assign(1, c);
            ++i;
        }
        out.push_back(std::move(t));
    }
    // The End token is the parser's stop mark: AtEnd, IsSpecial and Phrase index m_tokens without
    // a size check and rely on the cursor never moving past it.
    out.push_back(Token{});
    return out;
}

class AddressParser {
public:
    explicit AddressParser(std::string_view value) : m_tokens(Tokenize(value)) {}

    MailboxList Run() {
        MailboxList list;
        while (!AtEnd()) {
            if (IsSpecial(",")) {
                ++m_pos;
                continue;
            }
            ParseItem(list, nullptr);
        }
        return list;
    }

private:
    bool AtEnd() const { return m_tokens[m_pos].kind == Tok::End; }
    bool IsSpecial(const char* s) const {
        return m_tokens[m_pos].kind == Tok::Special && m_tokens[m_pos].text == s;
    }

    // A phrase: words (atoms, quoted strings) and dots.
    std::vector<const Token*> Phrase() {
        // These pointers go into m_tokens, which must not change while a phrase is in use.
        std::vector<const Token*> words;
        while (m_tokens[m_pos].kind == Tok::Atom || m_tokens[m_pos].kind == Tok::Quoted || IsSpecial("."))
            words.push_back(&m_tokens[m_pos++]);
        return words;
    }

    // Rebuilds the name with one space where the source had blanks or a comment and none
    // elsewhere, so "J.R. Smith" comes back unchanged. text.charset receives the charset of the
    // first encoded word and is left alone when there is none.
    static std::string JoinPhrase(const std::vector<const Token*>& words, HeaderText& text) {
        std::string raw;
        for (std::size_t k = 0; k < words.size(); ++k) {
            if (k > 0 && words[k]->spaceBefore) raw.push_back(' ');
            raw += words[k]->text;
        }
        const std::size_t q = raw.find("=?");
        if (q != std::string::npos) {
            const std::size_t q2 = raw.find('?', q + 2);
            if (q2 != std::string::npos) text.charset = raw.substr(q + 2, q2 - q - 2);
        }
        // Raw 8-bit names (no encoded words) are most often Latin-1: they are
        // made UTF-8 before the words are decoded, so the two never mix.
        return DecodeEncodedWordsLenient(CharsetTextToUtf8(raw, "utf-8"));
    }

    // Takes a bracketed literal whole, or atoms joined by single dots. wantWord switches between
    // expecting an atom and a dot: "b..c" stops at the second dot and "b." at its end, both still
    // wanting a word, so both throw.
    std::string Domain() {
        std::string domain;
        if (m_tokens[m_pos].kind == Tok::Literal) return m_tokens[m_pos++].text;
        bool wantWord = true;
        while (true) {
            const Token& t = m_tokens[m_pos];
            if (wantWord && t.kind == Tok::Atom) {
                domain += t.text;
                wantWord = false;
            } else if (!wantWord && t.kind == Tok::Special && t.text == ".") {
                domain += '.';
                wantWord = true;
            } else {
                break;
            }
            ++m_pos;
        }
        if (domain.empty() || wantWord) throw ParseError(Rejection::AddressSyntax);
        return domain;
    }

    static std::string LocalPart(const std::vector<const Token*>& words) {
        std::string local;
        for (const Token* w : words) {
            // Quoted local parts ("/o=Org/cn=x"@host) are not taken.
            if (w->kind == Tok::Quoted) throw ParseError(Rejection::AddressSyntax);
            local += w->text;
        }
        if (local.empty() || local.front() == '.' || local.back() == '.') throw ParseError(Rejection::AddressSyntax);
        return local;
    }

    // Reads the words first and lets the token after them decide the form: "<" makes them a
    // display name, "@" a local part, ":" a group name. group is null at the top level; otherwise
    // the mailbox goes to that group's members and not to list.addresses.
    void ParseItem(MailboxList& list, MailGroup* group) {
        Mailbox box;
        auto words = Phrase();
        const Token& next = m_tokens[m_pos];
        if (next.kind == Tok::Special && next.text == "<") {
            ++m_pos;
            if (IsSpecial(">")) throw ParseError(Rejection::AddressSyntax);  // "Name <>"
            if (IsSpecial("@")) {  // obsolete source route: skip to its colon
                while (!AtEnd() && !IsSpecial(":")) ++m_pos;
                if (AtEnd()) throw ParseError(Rejection::AddressSyntax);
                ++m_pos;
            }
            auto local = Phrase();
            if (!IsSpecial("@")) throw ParseError(Rejection::AddressSyntax);
            ++m_pos;
            box.address = LocalPart(local) + "@" + Domain();
            if (!IsSpecial(">")) throw ParseError(Rejection::AddressSyntax);
            ++m_pos;
            box.name.buffer = JoinPhrase(words, box.name);
        } else if (next.kind == Tok::Special && next.text == "@") {
            ++m_pos;
            box.address = LocalPart(words) + "@" + Domain();
        } else if (next.kind == Tok::Special && next.text == ":" && group == nullptr) {
            // This branch needs a null group, so a colon inside a group ends in the last branch
            // with NameSyntax and the recursion stays one level deep.
            ++m_pos;
            MailGroup g;
            HeaderText ignored;
            g.name = JoinPhrase(words, ignored);
            while (!AtEnd() && !IsSpecial(";")) {
                if (IsSpecial(",")) {
                    ++m_pos;
                    continue;
                }
                ParseItem(list, &g);
            }
            // A group may also end with the value itself, without its semicolon.
            if (IsSpecial(";")) ++m_pos;
            g.position = list.addresses.size();
            list.groups.push_back(std::move(g));
            return;
        } else {
            // Words that end the item without an address, or a stray special.
            const bool itemEnd = next.kind == Tok::End || (next.kind == Tok::Special && (next.text == "," || next.text == ";"));
            throw ParseError(itemEnd && !words.empty() ? Rejection::AddressSyntax : Rejection::NameSyntax);
        }
        if (!AtEnd() && !IsSpecial(",") && !(group && IsSpecial(";"))) {
            throw ParseError(m_tokens[m_pos].kind == Tok::Special ? Rejection::NameSyntax : Rejection::AddressSyntax);
        }
        if (group) group->members.push_back(std::move(box));
        else list.addresses.push_back(std::move(box));
    }

    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
};

}  // namespace

MailboxList ParseMailboxList(std::string_view value) { return AddressParser(value).Run(); }

}  // namespace platform::mime
