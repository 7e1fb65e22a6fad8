#pragma once
// Saving one message of the viewer as EML, MSG, PDF or HTML, and saving its
// attachments into a folder, without the toolkit. The message and its
// attachments come from reader callbacks (the archive in the program).

#include <functional>
#include <string>

#include "mail_export/mail_pdf.h"

namespace tallowgate {
struct PstMessage;
struct XfaAttachment;
}  // namespace tallowgate

namespace vt_ui {

enum class SaveType { Eml = 0, Msg = 1, Pdf = 2, Html = 3 };

/// Reads the whole message; false with an English UTF-8 text (may be empty).
using MessageReader = std::function<bool(tallowgate::PstMessage& message, std::string& error)>;
/// Calls the sink for each attachment; false with an English UTF-8 text.
using AttachmentReader =
    std::function<bool(const std::function<void(const tallowgate::XfaAttachment&)>& sink, std::string& error)>;

/// Characters below 32, '"' and \ / : * ? < > | and the bidirectional
/// controls become '_'; trimmed; trailing dots dropped; at most 150 bytes of
/// UTF-8, cut between characters; a reserved device name before the first
/// dot gets a leading '_'.
std::wstring SanitizeAttachmentFileName(const std::wstring& name);

/// A path in `folder` (ending in '/') for `name` that names no existing
/// file: the name itself, then "base (2).ext", "base (3).ext" and on.
std::wstring MakeUniqueAttachmentPath(const std::wstring& folder, const std::wstring& name);

/// The default file name for a subject: characters below 32, '"',
/// # % & * + / : < > ? \ | and the bidirectional controls become '_';
/// trimmed; trailing dots dropped; at most 96 bytes of UTF-8, cut between
/// characters.
std::wstring MakeSaveFileName(const std::wstring& subject);

/// The lower-cased extension from the last '.' after the last '/'; empty
/// when there is none.
std::wstring GetLowerExtension(const std::wstring& path);

/// ".eml", ".msg", ".pdf" or ".html".
const wchar_t* GetSaveFormatExtension(SaveType type);

/// The save type and final path for a chosen path and the dialog's filter
/// index (1 EML, 2 MSG, 3 PDF, 4 HTML): a known typed extension decides;
/// otherwise the filter's extension is appended (`appended` set).
SaveType ResolveSaveTarget(const std::wstring& chosen, int filterIndex, std::wstring& path, bool& appended);

/// Creates the file anew and writes the bytes; a failed write removes it.
/// With `exclusive` an existing file is never replaced.
bool WriteBytesToFile(const std::wstring& path, const std::string& bytes, std::string& error, bool exclusive = false);

/// A new private temporary file name "vtv....eml" (the file itself is not
/// left behind); empty on failure.
std::wstring MakeTempEmlPath();

/// Copies the rendered page to `target`, its assets into "<base>_files"
/// beside it, with the page's links into its assets folder rewritten.
bool SaveRenderedHtml(const std::wstring& htmlPath, const std::wstring& renderFolder, const std::wstring& target,
                      std::string& error);

/// Rewrites the links of a page that point into its "assets/" folder.
using tallowgate::RewriteAssetLinks;

/// Saves the message at `path` as `type`; false with an English UTF-8 text.
bool SaveMessage(SaveType type, const MessageReader& read, const std::wstring& path, std::string& error);

/// Saves the attachments that are not inline into `folder`; `saved` counts
/// them. One that cannot be written does not stop the others: the result is
/// then false with a line "<name>: <why>" for each one that failed.
bool SaveAttachments(const AttachmentReader& read, const std::wstring& folder, int& saved, std::string& error);

}  // namespace vt_ui
