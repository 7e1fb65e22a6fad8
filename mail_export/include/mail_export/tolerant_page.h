#pragma once
// A page for mail that the strict parse rejects even after repair and
// strip: headers and MIME parts are found by simple rules, bodies decoded
// with the forgiving decoders, and attachments only listed by name.

#include <string>
#include <utility>
#include <vector>

#include "mail_export/html_page.h"

namespace tallowgate {

struct TolerantMessage {
    std::string from;
    std::string to;
    std::string cc;
    std::string subject;
    std::string date;
    std::string bodyHtml;
    std::vector<std::string> attachmentNames;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Reads the file and writes "index.html" into the existing job folder.
/// Errors: "Cannot read EML file.", "Nothing readable in the message.",
/// "Cannot write index.html.".
bool RenderEmlPageTolerant(const std::wstring& emlPath, const std::wstring& jobFolder, RenderedHtmlPage* page,
                           std::string* error);

/// The fragment of the file's message; false when it cannot be read.
bool RenderEmlFragmentTolerant(const std::wstring& emlPath, std::string* html);

/// Fills the message; false only for an empty text.
bool ParseTolerantMessage(const std::string& text, TolerantMessage& message);

/// Header table, body, attachment list and the recovery note.
std::string RenderTolerantFragment(const TolerantMessage& message);

/// One table row, or empty for an empty value.
std::string TolerantHeaderRow(const char* label, const std::string& value);

/// Splits at the earlier of the first blank line ("\r\n\r\n" or "\n\n").
void SplitHeaderBlock(const std::string& text, HeaderList* headers, std::string* body);

/// Walks one part and its sub-parts (seven levels at most).
void WalkTolerantPart(const std::string& text, unsigned depth, TolerantMessage& message, std::string* html,
                      std::string* plain);

/// The texts of the sub-parts between "--boundary" delimiters.
std::vector<std::string> SplitMultipartBody(const std::string& body, const std::string& boundary);

/// One parameter of a header value, decoded; it must start the value's
/// parameter list or follow a ";".
std::string FindHeaderParameter(const std::string& value, const char* name);

/// The value before its first ";", trimmed and lower case.
std::string MediaTypeOf(const std::string& contentType);

/// The transfer-decoded body as UTF-8.
std::string DecodePartBody(const std::string& body, const std::string& transferEncoding, const std::string& charset);

/// A header value made UTF-8 with its encoded words decoded.
std::string DecodeTolerantHeader(const std::string& value);

}  // namespace tallowgate
