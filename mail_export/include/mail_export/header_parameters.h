#pragma once
// Rebuilding of Content-Type and Content-Disposition fields for the mail
// rewriter: a clean primary value (or a default), every parameter quoted,
// RFC 2231 sections joined and converted to UTF-8, unsafe values made one
// UTF-8 encoded word. Strip mode keeps only the boundary and a clean charset.

#include <string>
#include <vector>

namespace tallowgate {

struct HeaderParameter {
    std::string name;
    std::string value;
};

/// The rebuilt field without a line end: name, ": ", primary, parameters.
std::string RebuildParameterizedHeader(const std::string& name, const std::string& value, bool strip);

/// Splits a field value; parameters are appended to `parameters`.
void SplitHeaderParameters(const std::string& value, std::string& primary, std::vector<HeaderParameter>& parameters);

/// Joins RFC 2231 sections and decodes charset-tagged values; plain
/// parameters first, in order, then one per sectioned name.
std::vector<HeaderParameter> MergeRfc2231Parameters(const std::vector<HeaderParameter>& parameters);

/// "%" and two hex digits become that byte.
std::string PercentDecode(const std::string& text);

/// Only letters, digits and "!#$%&*+-.^_`|~" kept.
std::string SanitizeToken(const std::string& name);

/// No control byte (tab allowed), DEL, 8-bit byte, '"', '\'' or '\\'.
bool IsSafeParameterValue(const std::string& value);

/// "; name=\"value\"" (value encoded when unsafe and not forcePlain), or
/// empty when the sanitised name or the value is empty.
std::string BuildHeaderParameter(const std::string& name, const std::string& value, bool forcePlain);

}  // namespace tallowgate
