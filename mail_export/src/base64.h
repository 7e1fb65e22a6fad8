#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) appended to a string; shared by
// the header encoder and the MIME part writer.

#include <string>
#include <string_view>

namespace tallowgate::detail {

/// Appends the base64 of `bytes` to `out`, without line breaks.
void AppendBase64(std::string& out, std::string_view bytes);

}  // namespace tallowgate::detail
