#pragma once
// Private files of the outside converters: every input copy and output name
// is made exclusively (O_EXCL) in the per-user private temporary folder, so
// no other user can plant a file or a link under a name a tool writes.

#include <cstdint>
#include <filesystem>
#include <string>

namespace pictures::detail {

/// Largest converter output the readers take back.
inline constexpr std::uintmax_t kMaxConverterOutputBytes = 1ull << 30;

/// Makes an empty file "<private tmp>/<prefix>XXXXXX<suffix>"; empty on failure.
std::filesystem::path MakePrivateFile(const std::string& prefix, const std::string& suffix);

/// Copies the regular file `source` to a fresh private file; empty when the
/// source is no regular file or the copy fails (nothing is left behind).
std::filesystem::path CopyToPrivate(const std::filesystem::path& source, const std::string& prefix,
                                    const std::string& suffix);

/// True when a converter left a usable output there: a regular file (not a
/// link) of 1 byte up to kMaxConverterOutputBytes.
bool UsableOutput(const std::filesystem::path& file);

/// True when the file exists as anything (a link included).
bool Exists(const std::filesystem::path& file);

/// Removes a file, ignoring errors; an empty path does nothing.
void RemoveQuietly(const std::filesystem::path& file);

}  // namespace pictures::detail
