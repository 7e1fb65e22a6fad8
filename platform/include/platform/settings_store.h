#pragma once
// The per-user settings store that stands in for the registry.
//
// One text file in the REGEDIT format ("Windows Registry Editor Version
// 5.00", UTF-8 or UTF-16 with its byte-order mark), by default
// $XDG_CONFIG_HOME/quillmarsh/Harrowmere.reg, holding keys below
// HKEY_CURRENT_USER and their typed values. A read takes the whole file at
// once; every change writes the whole file to a temporary file beside it
// and renames it into place (keeping the file's mode, and through a link
// onto the link's target), under a process-wide lock and an advisory file
// lock, both with a time limit, so a crash mid-write leaves the previous
// file whole. Key and value names compare without regard to ASCII case.
//
// A file that exists but cannot be used (unreadable, not a regular file,
// not REGEDIT text) is never replaced: reads find nothing and say why, and
// every write to that file is refused for the rest of the process, so
// defaults read in its place never overwrite what it holds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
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

namespace detail {

struct RegKeyData {
    std::wstring name;  // full name, "HKEY_CURRENT_USER\..."
    std::vector<std::pair<std::wstring, RegValue>> values;
};

/// Keys in file order with an index by name, so that finding or setting a
/// value costs the same however many values the file holds.
class RegTable {
public:
    const std::vector<RegKeyData>& Keys() const { return m_keys; }
    const RegKeyData* Find(const std::wstring& fullName) const;
    const RegValue* Find(const std::wstring& fullName, const std::wstring& name) const;
    /// The key, appended when missing.
    RegKeyData& Key(const std::wstring& fullName);
    /// Sets the value in place, or appends it to the key.
    void Set(RegKeyData& key, const std::wstring& name, const RegValue& value);
    bool EraseValue(const std::wstring& fullName, const std::wstring& name);
    bool EraseKey(const std::wstring& fullName);

private:
    void Reindex();
    std::vector<RegKeyData> m_keys;
    std::unordered_map<std::wstring, std::size_t> m_keyIndex;  // lower-cased name -> key
    std::vector<std::unordered_map<std::wstring, std::size_t>> m_valueIndex;  // per key
};

/// Parses REGEDIT text (UTF-8). Lines that cannot be read are skipped.
RegTable ParseRegText(const std::string& utf8);

/// Parses the bytes of a settings file: UTF-16LE or UTF-16BE after a
/// byte-order mark, else UTF-8 (with or without one). False with a reason
/// when the bytes are not REGEDIT text (no header line); an empty file is
/// an empty store.
bool ParseRegFile(const std::string& bytes, RegTable& table, std::string& why);

/// Writes REGEDIT text (UTF-8) for the keys, in their order.
std::string FormatRegText(const std::vector<RegKeyData>& keys);

}  // namespace detail

/// The store as one read of its file found it; every query answers from memory.
class SettingsSnapshot {
public:
    bool KeyExists(const std::wstring& key) const;
    std::optional<RegValue> QueryValue(const std::wstring& key, const std::wstring& name) const;
    /// Why the file could not be used (the snapshot is then empty); empty when it could.
    const std::string& Problem() const { return m_problem; }

private:
    friend class SettingsStore;
    detail::RegTable m_table;
    std::string m_problem;
};

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file);

    /// The store of the current user, at the path the environment gives now.
    static SettingsStore ForCurrentUser();

    const std::filesystem::path& File() const { return m_file; }

    /// One read of the whole file. A missing file is an empty store.
    SettingsSnapshot Read() const;

    /// True when the key exists in the file.
    bool KeyExists(const std::wstring& key) const;

    /// Creates the key when missing. False when the file cannot be written,
    /// with the reason in `why` when given.
    bool CreateKey(const std::wstring& key, std::string* why = nullptr);

    /// The value, or nothing when the key or value is missing.
    std::optional<RegValue> QueryValue(const std::wstring& key, const std::wstring& name) const;

    /// Sets one value (creating the key). False when the file cannot be written.
    bool SetValue(const std::wstring& key, const std::wstring& name, const RegValue& value, std::string* why = nullptr);

    /// Sets several values of one key in a single write: either all of
    /// them reach the file or none does.
    bool SetValues(const std::wstring& key, const std::vector<std::pair<std::wstring, RegValue>>& values,
                   std::string* why = nullptr);

    /// Removes a value; true when it is gone afterwards.
    bool DeleteValue(const std::wstring& key, const std::wstring& name);

    /// Removes a key and its values; true when it is gone afterwards.
    bool DeleteKey(const std::wstring& key);

    /// How long a write waits for the locks before it gives up (5 s unless changed).
    static void SetLockTimeout(std::chrono::milliseconds timeout);

private:
    std::filesystem::path m_file;
};

}  // namespace platform
