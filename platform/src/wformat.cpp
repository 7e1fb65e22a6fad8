/*
 * Formats wide text from a printf-style format with Windows conventions, such as the I64 prefix
 * and "%S" for narrow text. VFormatWin parses each conversion, does text and characters itself and
 * rebuilds a specification for the C library to format numbers and pointers. The other three
 * functions are wrappers that supply the argument list or copy the result into a fixed buffer.
 * Arguments are read strictly in format order, so each branch must take exactly the type the
 * caller passed, or later conversions read the wrong values.
 */
#include "platform/wformat.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "platform/strings.h"

namespace platform {
namespace {

// The size prefix, which decides the type read from the argument list for numbers. Text
// conversions use the separate narrowText and wideText flags instead.
enum class Length { None, hh, h, l, ll, j, z, t, L };

// Formats one numeric conversion with the C library; `spec` holds the
// flags, width and precision already resolved to digits.
template <typename T>
void AppendNumber(std::wstring& out, const std::wstring& spec, T value) {
    wchar_t buf[512];
    // A result that does not fit the buffer makes swprintf return a negative value, and `out` then
    // stays unchanged.
    const int n = std::swprintf(buf, sizeof buf / sizeof buf[0], spec.c_str(), value);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
}

// Cuts to the precision first and pads afterwards, so "%-6.3s" with "abcdef" gives "abc" and three
// spaces. A negative precision means no limit. Padding is done with spaces, whatever the other
// flags say.
void AppendPadded(std::wstring& out, std::wstring_view text, bool leftAlign, int width, int precision) {
    if (precision >= 0 && text.size() > static_cast<std::size_t>(precision))
        text = text.substr(0, static_cast<std::size_t>(precision));
    const std::size_t pad =
        width > 0 && static_cast<std::size_t>(width) > text.size() ? static_cast<std::size_t>(width) - text.size() : 0;
    if (!leftAlign) out.append(pad, L' ');
    out.append(text);
    if (leftAlign) out.append(pad, L' ');
}

}  // namespace

std::wstring VFormatWin(const wchar_t* format, std::va_list args) {
    std::wstring out;
    if (format == nullptr) return out;
    const wchar_t* p = format;
    while (*p) {
        if (*p != L'%') {
            out.push_back(*p++);
            continue;
        }
        // `start` keeps the place of the percent sign so that an incomplete or unknown conversion
        // can be copied out unchanged.
        const wchar_t* start = p++;
        if (*p == L'%') {
            out.push_back(L'%');
            ++p;
            continue;
        }
        // The test for the end of the format comes before wcschr because wcschr also finds the
        // terminating zero, which would carry the loop past the end.
        std::wstring flags;
        while (*p && std::wcschr(L"-+ #0'", *p)) flags.push_back(*p++);
        int width = -1;
        if (*p == L'*') {
            width = va_arg(args, int);
            // A negative width argument means left alignment: "%*d" with -6 is formatted as
            // "%-6d".
            if (width < 0) {
                flags.push_back(L'-');
                width = -width;
            }
            ++p;
        } else if (*p >= L'0' && *p <= L'9') {
            width = 0;
            while (*p >= L'0' && *p <= L'9') width = width * 10 + (*p++ - L'0');
        }
        int precision = -1;
        if (*p == L'.') {
            ++p;
            // A dot without digits means precision 0. A negative value from `*` fails the later
            // `precision >= 0` tests and so counts as no precision.
            precision = 0;
            if (*p == L'*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9') precision = precision * 10 + (*p++ - L'0');
            }
        }
        Length len = Length::None;
        bool narrowText = false;
        bool wideText = false;
        // Longer prefixes are tested before the shorter ones they begin with: I64 and I32 before
        // I, hh before h, ll before l. I32 leaves the length at None, so a plain int is read. The
        // chained tests stop at the terminating zero and never look beyond it.
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            len = Length::ll, p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
        } else if (p[0] == L'I') {
            len = Length::z, p += 1;
        } else if (p[0] == L'h' && p[1] == L'h') {
            len = Length::hh, p += 2;
        } else if (p[0] == L'h') {
            len = Length::h, narrowText = true, p += 1;
        } else if (p[0] == L'l' && p[1] == L'l') {
            len = Length::ll, p += 2;
        } else if (p[0] == L'l' || p[0] == L'w') {
            len = Length::l, wideText = true, p += 1;
        } else if (p[0] == L'j') {
            len = Length::j, p += 1;
        } else if (p[0] == L'z') {
            len = Length::z, p += 1;
        } else if (p[0] == L't') {
            len = Length::t, p += 1;
        } else if (p[0] == L'L') {
            len = Length::L, p += 1;
        }
        const wchar_t conv = *p;
        if (conv == 0) {
            out.append(start);  // an incomplete conversion is written as it stands
            break;
        }
        ++p;
        const bool leftAlign = flags.find(L'-') != std::wstring::npos;
        // Width and precision are written as digits, so a `*` is already resolved and the C
        // library needs only the value. "%*.2f" with width 8 becomes "%8.2f".
        std::wstring spec = L"%" + flags;
        if (width >= 0) spec += std::to_wstring(width);
        if (precision >= 0) spec += L"." + std::to_wstring(precision);

        switch (conv) {
            case L's':
            case L'S': {
                // Plain "%s" takes wide text and "%hs" narrow; plain "%S" takes narrow text and
                // "%lS" or "%wS" wide. Narrow text is decoded as UTF-8, so width and precision
                // count wide characters, not bytes.
                const bool narrow = conv == L'S' ? !wideText : narrowText;
                std::wstring text;
                if (narrow) {
                    const char* s = va_arg(args, const char*);
                    text = s ? Utf8ToWide(s) : L"(null)";
                } else {
                    const wchar_t* s = va_arg(args, const wchar_t*);
                    // The whole string is copied before the precision cuts it, so it must end in a
                    // zero even when a precision is given.
                    text = s ? std::wstring(s) : L"(null)";
                }
                AppendPadded(out, text, leftAlign, width, precision);
                break;
            }
            case L'c':
            case L'C': {
                // char and wchar_t both arrive promoted to int / wint_t.
                const auto ch = static_cast<wchar_t>(va_arg(args, wint_t));
                // The view has a fixed length of 1, so a zero character is still written. The
                // precision is ignored for characters.
                const wchar_t text[2] = {ch, 0};
                AppendPadded(out, std::wstring_view(text, 1), leftAlign, width, -1);
                break;
            }
            case L'd':
            case L'i':
            case L'u':
            case L'x':
            case L'X':
            case L'o': {
                const bool isSigned = conv == L'd' || conv == L'i';
                switch (len) {
                    case Length::ll:
                    case Length::j:
                        spec += L"ll";
                        spec.push_back(conv);
                        if (isSigned)
                            AppendNumber(out, spec, va_arg(args, long long));
                        else
                            AppendNumber(out, spec, va_arg(args, unsigned long long));
                        break;
                    // Size and pointer-difference values are read as long, which relies on a
                    // platform where these types are equally wide.
                    case Length::l:
                    case Length::z:
                    case Length::t:
                        spec += L"l";
                        spec.push_back(conv);
                        if (isSigned)
                            AppendNumber(out, spec, va_arg(args, long));
                        else
                            AppendNumber(out, spec, va_arg(args, unsigned long));
                        break;
                    default: {
                        // Types narrower than int arrive promoted, so an int is read and then cut
                        // down: "%hhd" with 300 prints 44, and "%hhx" with -1 prints ff.
                        const int v = va_arg(args, int);
                        spec.push_back(conv);
                        if (len == Length::hh)
                            AppendNumber(out, spec, isSigned ? static_cast<int>(static_cast<signed char>(v))
                                                             : static_cast<int>(static_cast<unsigned char>(v)));
                        else if (len == Length::h)
                            AppendNumber(out, spec, isSigned ? static_cast<int>(static_cast<short>(v))
                                                             : static_cast<int>(static_cast<unsigned short>(v)));
                        else
                            AppendNumber(out, spec, v);
                        break;
                    }
                }
                break;
            }
            case L'e':
            case L'E':
            case L'f':
            case L'F':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                // long double and double are passed differently, so the L prefix must choose both
                // the type read here and the specification.
                if (len == Length::L) {
                    spec += L"L";
                    spec.push_back(conv);
                    AppendNumber(out, spec, va_arg(args, long double));
                } else {
                    spec.push_back(conv);
                    AppendNumber(out, spec, va_arg(args, double));
                }
                break;
            case L'p':
                spec.push_back(L'p');
                AppendNumber(out, spec, va_arg(args, void*));
                break;
            // The argument is still consumed, which keeps the following conversions in step.
            case L'n':
                // Writing through a caller's pointer is never done.
                (void)va_arg(args, void*);
                out.append(L"%n");
                break;
            // No value is read for an unknown conversion, though a `*` in it has already taken its
            // int. "%5%" also ends here and is kept as written.
            default:
                out.append(start, p);  // unknown conversion: keep its text
                break;
        }
    }
    return out;
}

std::wstring FormatWin(const wchar_t* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::wstring out = VFormatWin(format, args);
    va_end(args);
    return out;
}

// Cuts the text to fit and ends it with a zero: "hello" with capacity 4 stores "hel" and returns
// 3. The result counts the characters stored, not those needed, so a return of capacity - 1 may
// mean an exact fit or a cut. With a null buffer or capacity 0 nothing is written. The caller must
// not read on from `args` afterwards, because formatting has used it up.
std::size_t VFormatWinTo(wchar_t* buf, std::size_t capacity, const wchar_t* format, std::va_list args) {
    if (buf == nullptr || capacity == 0) return 0;
    const std::wstring text = VFormatWin(format, args);
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(buf, n);
    buf[n] = 0;
    return n;
}

std::size_t FormatWinTo(wchar_t* buf, std::size_t capacity, const wchar_t* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::size_t n = VFormatWinTo(buf, capacity, format, args);
    va_end(args);
    return n;
}

}  // namespace platform
