#pragma once
// Transfer decoders for message bodies and the encoded-word codec of header
// texts (RFC 2047).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::mime {

/// Thrown by the encoded-word codec for a malformed word.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Base64 that skips every byte outside the alphabet and stops at the first
/// "="; a last lone sextet is dropped.
std::string DecodeBase64Lenient(std::string_view text);

/// Quoted-printable with soft line breaks; an "=" not followed by two hex
/// digits or a line end is kept as it is.
std::string DecodeQuotedPrintableLenient(std::string_view text);

/// "%" and two hex digits become that byte; everything else is copied.
std::string DecodePercentEscapes(std::string_view text);

/// Maximum line lengths of the codec and of a parsed message.
enum class LinePolicy : std::size_t { None = 0, Mandatory = 998, Recommended = 78 };

/// The encoded-word codec: finds "=?charset?B|Q?text?=" words among plain
/// text and decodes them.
class QCodec {
public:
    /// Line lengths for encoding and decoding (kept for the callers that
    /// set them; decoding does not split lines).
    QCodec(std::size_t encodeLineLength, std::size_t decodeLineLength)
        : m_encodeLineLength(encodeLineLength), m_decodeLineLength(decodeLineLength) {}

    /// The text with every encoded word replaced by its text converted to
    /// UTF-8; white space between two adjacent words is dropped. Throws
    /// CodecError when an "=?" does not start a complete word.
    std::string CheckDecode(std::string_view text) const;

    std::size_t EncodeLineLength() const { return m_encodeLineLength; }
    std::size_t DecodeLineLength() const { return m_decodeLineLength; }

private:
    std::size_t m_encodeLineLength;
    std::size_t m_decodeLineLength;
};

/// One encoded word found in a text.
struct EncodedWord {
    std::string charset;      ///< between "=?" and the second "?"
    char encoding = 0;        ///< 'B', 'b', 'Q' or 'q'
    std::string_view payload; ///< between the third "?" and "?="
    std::size_t end = 0;      ///< just after the closing "?="
};

/// Whether a complete word starts at `pos`: "=?", a non-empty charset
/// without white space, "?", B or Q in either case, "?", a text without
/// white space or "?", and "?=".
bool FindEncodedWord(std::string_view text, std::size_t pos, EncodedWord& word);

/// The Q payload: "_" is a blank, "=XX" that byte, anything else copied.
std::string DecodeQPayload(std::string_view text);

/// Base64 that accepts only the alphabet, at most two "=" at the end and no
/// length that leaves one sextet over.
bool DecodeBase64Strict(std::string_view text, std::string& bytes);

/// Like DecodeEncodedWordsLenient, but a B word whose payload is not strict
/// base64 leaves the whole text undecoded.
std::string DecodeEncodedWordsStrictBase64(std::string_view text);

/// Like QCodec::CheckDecode, but never throws: an "=?" that starts no
/// well-formed word, or a word in a charset the system cannot convert, stays
/// in the text as written.
std::string DecodeEncodedWordsLenient(std::string_view text);

}  // namespace platform::mime
