// Fuzz target: the rewriter in both modes, and the parse of what it writes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mail_export/eml_reader.h"
#include "mail_export/eml_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool strip : {false, true}) {
        const std::string out = tallowgate::RewriteEmlText(text, strip);
        platform::mime::Message message;
        std::string error;
        tallowgate::ParseEmlText(out, message, error);
    }
    return 0;
}
