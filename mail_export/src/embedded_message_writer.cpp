// Installs the EML writer as the engine's writer of attached messages, so
// that a message attached to a message leaves the archive as an ".eml"
// attachment in every program that links the export library (its CMake
// target forces this file into each of them).
#include "mail_engine/embedded_message.h"
#include "mail_engine/records.h"
#include "mail_export/eml_writer.h"

#include <new>

namespace tallowgate {

namespace {

bool WriteAttachedMessage(const PstMessage& message, std::string& text) {
    // Both option flags off and the placeholder domain every caller uses.
    const EmlBuildOptions options;
    EmlBuildStats stats;
    std::string error;
    try {
        return BuildEml(message, options, text, stats, error) && !text.empty();
    } catch (const std::bad_alloc&) {
        text.clear();
        return false;
    }
}

}  // namespace

}  // namespace tallowgate

// Referenced by the linker option of the export library's target: keeps
// this file, and so the installation below, in every program.
extern "C" {
extern const int tallowgate_embedded_writer_installed;
const int tallowgate_embedded_writer_installed =
    (tallowgate::SetEmbeddedMessageWriter(&tallowgate::WriteAttachedMessage), 1);
}
