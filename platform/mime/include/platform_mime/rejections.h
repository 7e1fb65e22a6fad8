#pragma once
// What the strict message parse rejects. Every rejection is one row here,
// with the error text the parse throws; the rewriter of damaged mail is
// built against this list (repair mode answers the address, header-line and
// parameter rows, strip mode in addition drops unusable optional fields),
// and the tolerant page renderer takes what neither can fix.

#include <cstddef>

namespace platform::mime {

enum class Rejection {
    LinePolicyOverflow,     ///< a header line longer than the line policy allows
    HeaderLineWithoutColon, ///< a header line that is neither a field nor a continuation
    EmptyHeaderName,        ///< a header line that begins with its colon
    BadHeaderName,          ///< a name byte outside 0x21..0x7E
    BadHeaderValue,         ///< a control byte (other than tab) in a header value
    NoAuthor,               ///< no From field, or one without any mailbox or named group
    AddressSyntax,          ///< an empty "<>" address, a quoted local part, an address without "@",
                            ///< words with no address at all, a broken group
    NameSyntax,             ///< an unquoted special character in a display name, an open quote
    CommentSyntax,          ///< a comment whose parenthesis never closes
    MediaTypeSyntax,        ///< a Content-Type that is not type/subtype, an empty disposition
    AttributeName,          ///< a parameter without a token name or without "="
    AttributeValue,         ///< an unquoted value with special characters, 8-bit bytes in a value,
                            ///< an empty value, an open quote
    MissingBoundary,        ///< a multipart type without a boundary parameter
    BadBoundary,            ///< a boundary holding a quote, an apostrophe, a backslash, a control
                            ///< or an 8-bit byte
    NestingTooDeep,         ///< parts nested deeper than kMaxNesting
};

/// Multipart levels below the message that the parse accepts.
inline constexpr int kMaxNesting = 32;

struct RejectionInfo {
    Rejection reason;
    const char* text;  ///< the ParseError's what()
};

inline constexpr RejectionInfo kRejections[] = {
    {Rejection::LinePolicyOverflow, "Line policy overflow in a header."},
    {Rejection::HeaderLineWithoutColon, "Parsing failure of header line."},
    {Rejection::EmptyHeaderName, "Parsing failure, header name empty."},
    {Rejection::BadHeaderName, "Format failure of the header name."},
    {Rejection::BadHeaderValue, "Format failure of the header value."},
    {Rejection::NoAuthor, "No author address."},
    {Rejection::AddressSyntax, "Address parsing error."},
    {Rejection::NameSyntax, "Name parsing error."},
    {Rejection::CommentSyntax, "Comment parsing error."},
    {Rejection::MediaTypeSyntax, "Parsing header value error."},
    {Rejection::AttributeName, "Parsing attribute name error."},
    {Rejection::AttributeValue, "Parsing attribute value error."},
    {Rejection::MissingBoundary, "Missing multipart boundary."},
    {Rejection::BadBoundary, "Bad multipart boundary."},
    {Rejection::NestingTooDeep, "Parts nested too deep."},
};

/// The error text of a rejection.
constexpr const char* RejectionText(Rejection reason) {
    for (const auto& row : kRejections)
        if (row.reason == reason) return row.text;
    return "Parsing error.";
}

}  // namespace platform::mime
