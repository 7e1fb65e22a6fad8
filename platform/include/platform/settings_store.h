#pragma once
// The per-user settings store that stands in for the registry.
//
// One text file in the REGEDIT format ("Windows Registry Editor Version
// 5.00"), by default $XDG_CONFIG_HOME/quillmarsh/Harrowmere.reg, holding
// keys below HKEY_CURRENT_USER and their typed values. Every operation reads
// the whole file; every change writes the whole file to a temporary file in
// the same folder and renames it into place, under a process-wide lock and
// an advisory file lock, so a crash mid-write leaves the previous file
// whole. Key and value names compare without regard to ASCII case.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// Registry value types, with the numbers the registry gives them.
enum class RegType : std::uint32_t { String = 1, Binary = 3, Dword = 4, Qword = 11 };

/// One value: its type and its raw bytes as the registry would hold them
/// (a String is UTF-16LE with its terminating NUL unit).
struct RegValue {
    RegType type = RegType::Binary;
    std::vector<std::uint8_t> data;

    static RegValue FromString(const std::wstring& text);
    static RegValue FromDword(std::uint32_t v);
    static RegValue FromQword(std::uint64_t v);
    static RegValue FromBinary(const void* bytes, std::size_t size);

    bool operator==(const RegValue&) const = default;
};

/// The key of the program's settings, below HKEY_CURRENT_USER.
inline constexpr const wchar_t* kSettingsKey = L"Software\\quillmarsh\\Harrowmere";

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file);

    /// The store of the current user, at the path the environment gives now.
    static SettingsStore ForCurrentUser();

    const std::filesystem::path& File() const { return m_file; }

    /// True when the key exists in the file.
    bool KeyExists(const std::wstring& key) const;

    /// Creates the key when missing. False when the file cannot be written.
    bool CreateKey(const std::wstring& key);

    /// The value, or nothing when the key or value is missing.
    std::optional<RegValue> QueryValue(const std::wstring& key, const std::wstring& name) const;

    /// Sets one value (creating the key). False when the file cannot be written.
    bool SetValue(const std::wstring& key, const std::wstring& name, const RegValue& value);

    /// Sets several values of one key in a single write: either all of
    /// them reach the file or none does.
    bool SetValues(const std::wstring& key, const std::vector<std::pair<std::wstring, RegValue>>& values);

    /// Removes a value; true when it is gone afterwards.
    bool DeleteValue(const std::wstring& key, const std::wstring& name);

    /// Removes a key and its values; true when it is gone afterwards.
    bool DeleteKey(const std::wstring& key);

private:
    std::filesystem::path m_file;
};

namespace detail {

struct RegKeyData {
    std::wstring name;  // full name, "HKEY_CURRENT_USER\..."
    std::vector<std::pair<std::wstring, RegValue>> values;
};

/// Parses REGEDIT text. Lines that cannot be read are skipped.
std::vector<RegKeyData> ParseRegText(const std::string& utf8);

/// Writes REGEDIT text for the keys, in their order.
std::string FormatRegText(const std::vector<RegKeyData>& keys);

}  // namespace detail
}  // namespace platform
