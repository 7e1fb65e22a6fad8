#pragma once
// A message attached to another message leaves the archive as a mail file
// of its own. The engine reads the attached message into a PstMessage; the
// bytes of the mail file come from a writer that the export library
// installs, so that the engine does not depend on the export code.

#include <string>

namespace tallowgate {

struct PstMessage;

/// Writes `message` as the text of a mail file into `text`; false when it
/// cannot. Must not throw.
using EmbeddedMessageWriter = bool (*)(const PstMessage& message, std::string& text);

/// Installs the writer of attached messages (null removes it). The export
/// library installs its EML writer in every program that links it.
void SetEmbeddedMessageWriter(EmbeddedMessageWriter writer);
EmbeddedMessageWriter GetEmbeddedMessageWriter();

/// Attached messages inside attached messages are converted down to this
/// depth; a deeper one is not.
inline constexpr int kMaxEmbeddedDepth = 4;

/// The file name of an attached message: its subject, or "Attached
/// message" when that is empty; control bytes and \ / : * ? " < > | become
/// "_"; cut to 120 bytes (a whole UTF-8 character at a time); then ".eml".
std::string EmbeddedMessageFileName(const std::string& subject);

}  // namespace tallowgate
