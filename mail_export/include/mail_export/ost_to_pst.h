#pragma once
// Converting an OST or PST archive into a PST file: the source is read
// through the archive library, its mail goes into JSON manifests of 2000
// messages each with the attachment files beside them, and the PST writer
// builds the output chunk by chunk, each chunk on top of the previous ones.

#include "mail_engine/libpff_api.h"

#include <functional>
#include <ostream>
#include <string>

namespace tallowgate {

/// Asked for every mail message with its folder path ("" for the start
/// folder, else names below it joined by "\") and its position among the
/// folder's sub-messages; true leaves the message out.
using ManifestMessageFilter = std::function<bool(const std::wstring& folderPath, int position)>;

/// Messages per manifest.
inline constexpr int kManifestChunkSize = 2000;

/// Converts `source` into `output`. `writerExe` and `seedPst` may be null or
/// empty (then found as the writer runner finds them); `maxMessages` 0 or
/// less converts all; `includeImages` keeps img tags and attachments with a
/// content id. True when at least one message was converted; false with the
/// reason in GetLastErrorText(). Runs on the calling thread, waiting for the
/// writer without a time limit; one conversion at a time per process.
bool ConvertOstToPst(const wchar_t* source, const wchar_t* output, const wchar_t* writerExe, const wchar_t* seedPst,
                     int maxMessages, bool includeImages, const ManifestMessageFilter* filter);

/// Writes one folder object of a manifest (nothing when it holds no mail or
/// the message limit is reached) and returns the messages written into it
/// and below it. `counter` numbers every eligible message of the walk.
int WriteManifestFolder(LibpffItem* folder, const std::wstring& attFolder, int& counter, std::ostream& out, bool& first,
                        int maxMessages, bool includeImages, int chunkStart, int chunkEnd,
                        const std::wstring& parentPath, const ManifestMessageFilter* filter);

/// Writes one message object, its attachment files included.
void WriteManifestMessage(LibpffItem* item, const std::wstring& attFolder, int messageNumber, bool includeImages,
                          std::ostream& out);

/// Writes a message's "attachments" array and the files it names.
void WriteManifestAttachments(LibpffItem* item, const std::wstring& attFolder, int messageNumber, bool includeImages,
                              std::ostream& out);

/// Escapes UTF-8 text for a JSON string (without the quotes).
std::string EscapeJson(const std::string& text);

/// The HTML without its img tags.
std::string StripImgTags(const std::string& html);

}  // namespace tallowgate
