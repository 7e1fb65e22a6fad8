#pragma once
// Reading an EML file into a parsed message: the strict parse, then the
// repaired text, then the stripped text; and the sender, date and subject
// texts the mail-to-PDF code shows.

#include <string>

#include "platform_mime/message.h"

namespace tallowgate {

/// Reads and parses the file, retrying with the repaired and then the
/// stripped text. On success `error` is empty and `rawText` (when not null)
/// receives the text that parsed. On failure the message is fresh and
/// `error` holds the first attempt's text plus " (repair and strip both
/// failed)", or "Cannot read EML file." / "EML file is empty.".
bool ReadEmlMessage(const std::wstring& path, platform::mime::Message& message, std::string& error,
                    std::string* rawText);

/// One strict parse with no line-length limit; a message without a Date
/// line gets "not a date" instead of the current time.
bool ParseEmlText(const std::string& text, platform::mime::Message& message, std::string& error);

/// Whether "=?" occurs in the text.
bool ContainsEncodedWord(const std::string& text);

/// Encoded words decoded to UTF-8; the text unchanged when a word is
/// malformed.
std::string DecodeHeaderWords(const std::string& text);

/// "Name <address>", "Name", "<address>" or empty; the placeholder address
/// counts as none.
std::string FormatMailbox(const platform::mime::Mailbox& mailbox);

/// The non-empty mailbox texts joined by ", ", with each named group in its
/// place shown as its name, then ": " and its members when it has any.
std::string FormatMailboxList(const platform::mime::MailboxList& list);

/// "Sun, 31 Dec 2023 23:30:00 -0330" in the message's own zone, or empty
/// when the message has no date.
std::string FormatMessageDate(const platform::mime::Message& message);

/// The subject with encoded words decoded.
std::string GetDecodedSubject(const platform::mime::Message& message);

/// FormatMailboxList of From as wide text; false (out empty) on failure.
bool GetSenderText(const platform::mime::Message& message, std::wstring& out);

/// GetDecodedSubject as wide text; false (out empty) on failure.
bool GetSubjectText(const platform::mime::Message& message, std::wstring& out);

}  // namespace tallowgate
