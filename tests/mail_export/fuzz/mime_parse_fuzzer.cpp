// Fuzz target: the strict mail parse and the reading of what it yields.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "mail_export/eml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Larger inputs are skipped to keep each run short.
    if (size > 256 * 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::mime::Message message;
    std::string error;
    // The message is read only after a successful parse, while the header word decoder below gets
    // the raw input either way.
    if (tallowgate::ParseEmlText(text, message, error)) {
        (void)tallowgate::GetDecodedSubject(message);
        (void)tallowgate::FormatMailboxList(message.From());
        (void)tallowgate::FormatMessageDate(message);
        std::ostringstream sink;
        // Attachments are numbered from 1, so the bound is inclusive.
        for (std::size_t i = 1; i <= message.AttachmentsSize(); ++i) message.Attachment(i, sink);
    }
    (void)tallowgate::DecodeHeaderWords(text);
    return 0;
}
