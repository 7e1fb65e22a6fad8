#pragma once
// A small JSON reader for the writer's manifest: the whole text into a
// tree of values, with the line and column of the first fault.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pstwriter {

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0;
    std::string text;  ///< UTF-8; escapes resolved
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    /// The first member of that name, or null.
    const JsonValue* Find(std::string_view key) const;
    JsonValue* Find(std::string_view key);
};

/// A text that is not JSON: where (1-based line and column) and why.
class JsonError : public std::runtime_error {
public:
    JsonError(std::size_t line, std::size_t column, const std::string& why);
};

/// Parses one JSON value filling the whole text (blanks around it allowed).
/// Nesting deeper than 512 levels is refused.
JsonValue ParseJson(std::string_view text);

/// The kind's name as an error text uses it ("a string", "an object"...).
const char* JsonKindName(JsonValue::Kind kind);

}  // namespace pstwriter
