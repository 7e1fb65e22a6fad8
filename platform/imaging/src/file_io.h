#pragma once
// Whole-file reading and atomic writing for the loaders and savers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace imaging {

/// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& p, std::vector<std::uint8_t>& out);

/// Writes `bytes` to a temporary file beside `target` and renames it over
/// the target; on failure the temporary is removed and `error` tells why.
bool WriteFileAtomic(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes,
                     std::string& error);

}  // namespace imaging
