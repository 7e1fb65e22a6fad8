#pragma once
// Reads a compound file back with libgsf's OLE reader, independently of the
// writer, for the message file tests.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mail_test {

struct OleFile {
    std::array<std::uint8_t, 16> rootClassId{};
    std::set<std::string> storages;              ///< "a", "a/b" (slash-separated)
    std::map<std::string, std::string> streams;  ///< path to bytes
};

/// False when the file is no readable compound file.
bool ReadOle(const std::filesystem::path& file, OleFile& out);

struct PropertyEntry {
    std::uint16_t type = 0;
    std::uint16_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

/// The 16-byte entries of a property stream after its header.
std::vector<PropertyEntry> ParseEntries(const std::string& stream, std::size_t headerSize);

/// Little-endian 32-bit value at `offset`.
std::uint32_t U32At(const std::string& bytes, std::size_t offset);

/// UTF-16LE bytes as UTF-8 (the tests' texts are within the BMP).
std::string Utf16ToUtf8(const std::string& bytes);

}  // namespace mail_test
