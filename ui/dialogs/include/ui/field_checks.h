#pragma once
// Reading and checking the fields of a dialog, as the window framework's
// data exchange does: numbers are parsed from their text fields and held
// to a range, texts to a length; the first field that fails shows the
// framework's standard message, takes the focus with its text selected,
// and the reading stops there (the caller keeps the dialog open).

#include <optional>
#include <string>
#include <string_view>

class wxWindow;

namespace vt_ui {

/// A whole number: optional blanks, an optional sign, digits, optional
/// blanks; nothing else (and nothing that does not fit 64 bits).
std::optional<long long> ParseIntegerText(std::wstring_view text);

/// A decimal number with '.' as the point (never the locale's), an
/// optional exponent, blanks around it; no "inf" or "nan".
std::optional<double> ParseNumberText(std::wstring_view text);

/// A number as the framework writes a double into a field (15 significant
/// digits, no trailing zeros: 359 and 12.5).
std::wstring FormatNumberText(double value);

/// The framework's messages.
std::wstring IntegerMessage();
std::wstring NumberMessage();
std::wstring IntegerRangeMessage(long long low, long long high);
std::wstring NumberRangeMessage(double low, double high);
std::wstring MaxCharactersMessage(std::size_t count);

/// Reads fields of `dialog` by control id (text controls). After the first
/// failure every further read returns false without a message.
class FieldReader {
public:
    explicit FieldReader(wxWindow* dialog) : m_dialog(dialog) {}

    bool Integer(int id, long long low, long long high, long long& out);
    bool Number(int id, double low, double high, double& out);
    /// The field's text, refused when longer than `maxCharacters`.
    bool Text(int id, std::size_t maxCharacters, std::wstring& out);

    bool Failed() const { return m_failed; }

private:
    bool Fail(int id, const std::wstring& message);
    template <typename T, typename Parse, typename RangeMessage>
    bool ReadNumber(int id, T low, T high, T& out, Parse parse, const std::wstring& notANumber,
                    RangeMessage rangeMessage);

    wxWindow* m_dialog;
    bool m_failed = false;
};

}  // namespace vt_ui
