/*
 * Turns typed text into numbers and reads dialog fields with checks and messages. Parsing and
 * formatting use from_chars and to_chars, so the decimal sign is a point whatever the locale. A
 * FieldReader reads fields in sequence: the first bad one shows a message and takes the focus, and
 * later reads then return false at once, so the user sees one message per pass.
 */
#include "ui/field_checks.h"

#include <wx/textctrl.h>
#include <wx/window.h>

#include <charconv>
#include <cmath>
#include <string>

#include "platform_ui/prompter.h"
#include "ui/ui_text.h"

namespace vt_ui {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// The text without surrounding blanks, as ASCII; nothing when it holds
// other characters.
std::optional<std::string> TrimmedAscii(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    std::string out;
    for (wchar_t c : text) {
        // Where wchar_t is signed a value can be negative, so both ends are tested; what passes
        // fits a char unchanged.
        if (c <= 0 || c >= 0x80) return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// The text must contain both %1 and %2, since the search results are used without a check.
std::wstring Replace12(std::wstring text, const std::wstring& one, const std::wstring& two) {
    text.replace(text.find(L"%1"), 2, one);
    text.replace(text.find(L"%2"), 2, two);
    return text;
}

}  // namespace

std::optional<long long> ParseIntegerText(std::wstring_view text) {
    const auto ascii = TrimmedAscii(text);
    if (!ascii || ascii->empty()) return std::nullopt;
    const char* first = ascii->data();
    const char* last = first + ascii->size();
    // from_chars takes no plus sign, so one is skipped here. It stays in front of a minus, which
    // makes "+-5" fail; "++5" fails on its second plus.
    if (*first == '+' && ascii->size() > 1 && first[1] != '-') ++first;
    long long value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be used up: "12.5" stops at the point and gives nothing, as does a
    // number too large for long long.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

std::optional<double> ParseNumberText(std::wstring_view text) {
    const auto ascii = TrimmedAscii(text);
    if (!ascii || ascii->empty()) return std::nullopt;
    const char* first = ascii->data();
    const char* last = first + ascii->size();
    if (*first == '+' && ascii->size() > 1 && first[1] != '-') ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars also accepts words such as "inf" and "nan"; isfinite turns them away, so range
    // checks never meet a NaN.
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3", not
// "0.30000000000000004".
std::wstring FormatNumberText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (error != std::errc()) return L"0";
    return std::wstring(buffer, end);
}

std::wstring IntegerMessage() { return L"Please enter an integer."; }
std::wstring NumberMessage() { return L"Please enter a number."; }

std::wstring IntegerRangeMessage(long long low, long long high) {
    return Replace12(L"Please enter an integer between %1 and %2.", std::to_wstring(low), std::to_wstring(high));
}

std::wstring NumberRangeMessage(double low, double high) {
    return Replace12(L"Please enter a number between %1 and %2.", FormatNumberText(low), FormatNumberText(high));
}

std::wstring MaxCharactersMessage(std::size_t count) {
    std::wstring text = L"Please enter no more than %1 characters.";
    text.replace(text.find(L"%1"), 2, std::to_wstring(count));
    return text;
}

// The focus moves after the message box, and a text field gets its content selected so that typing
// replaces it. The fixed false lets callers return the result directly.
bool FieldReader::Fail(int id, const std::wstring& message) {
    m_failed = true;
    platform_ui::ShowMessageBox(m_dialog, message, UiText(L"APP_NAME", L"Vellumtide"), platform_ui::BoxKind::Warning);
    if (wxWindow* field = m_dialog->FindWindow(id)) {
        field->SetFocus();
        if (auto* text = dynamic_cast<wxTextCtrl*>(field)) text->SelectAll();
    }
    return false;
}

// Both limits are allowed values. Here out is written on success alone, so after a failure the
// caller's variable keeps its old value. A missing field, or one that is not a text control, is
// reported like unreadable input.
template <typename T, typename Parse, typename RangeMessage>
bool FieldReader::ReadNumber(int id, T low, T high, T& out, Parse parse, const std::wstring& notANumber,
                             RangeMessage rangeMessage) {
    if (m_failed) return false;
    auto* field = dynamic_cast<wxTextCtrl*>(m_dialog->FindWindow(id));
    if (field == nullptr) return Fail(id, notANumber);
    const auto value = parse(field->GetValue().ToStdWstring());
    if (!value) return Fail(id, notANumber);
    if (*value < low || *value > high) return Fail(id, rangeMessage(low, high));
    out = *value;
    return true;
}

bool FieldReader::Integer(int id, long long low, long long high, long long& out) {
    return ReadNumber(id, low, high, out, ParseIntegerText, IntegerMessage(), IntegerRangeMessage);
}

bool FieldReader::Number(int id, double low, double high, double& out) {
    return ReadNumber(id, low, high, out, ParseNumberText, NumberMessage(), NumberRangeMessage);
}

// The limit counts wchar_t units, so where these are 16 bits wide a character outside the basic
// plane counts as two.
bool FieldReader::Text(int id, std::size_t maxCharacters, std::wstring& out) {
    if (m_failed) return false;
    auto* field = dynamic_cast<wxTextCtrl*>(m_dialog->FindWindow(id));
    if (field == nullptr) return Fail(id, MaxCharactersMessage(maxCharacters));
    std::wstring text = field->GetValue().ToStdWstring();
    if (text.size() > maxCharacters) return Fail(id, MaxCharactersMessage(maxCharacters));
    out = std::move(text);
    return true;
}

}  // namespace vt_ui
