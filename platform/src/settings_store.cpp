#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/gcc_warnings.h"

namespace platform {
namespace fs = std::filesystem;
using detail::RegKeyData;

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const wchar_t* kRoot = L"HKEY_CURRENT_USER\\";

std::mutex& StoreMutex() {
    static std::mutex m;
    return m;
}

std::wstring FullKeyName(const std::wstring& key) {
    if (AsciiLower(key).rfind(AsciiLower(std::wstring(kRoot)), 0) == 0) return key;
    return kRoot + key;
}

bool SameName(const std::wstring& a, const std::wstring& b) { return AsciiLower(a) == AsciiLower(b); }

// Holds an advisory lock on "<file>.lock" for its lifetime, so two programs
// never interleave a read-modify-write of one store.
class FileLock {
public:
    explicit FileLock(const fs::path& file) {
        const fs::path lockPath = file.string() + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~FileLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

std::vector<RegKeyData> ReadKeys(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return detail::ParseRegText(ss.str());
}

bool WriteKeys(const fs::path& file, const std::vector<RegKeyData>& keys) {
    static std::atomic<unsigned> counter{0};
    const std::string text = detail::FormatRegText(keys);
    const fs::path tmp =
        file.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

RegKeyData* FindKey(std::vector<RegKeyData>& keys, const std::wstring& fullName) {
    for (auto& k : keys)
        if (SameName(k.name, fullName)) return &k;
    return nullptr;
}

// Read-modify-write of the whole file under both locks. `change` returns
// false when nothing needs writing.
template <typename F>
bool Modify(const fs::path& file, F&& change) {
    std::lock_guard lock(StoreMutex());
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    FileLock fileLock(file);
    std::vector<RegKeyData> keys = ReadKeys(file);
    if (!change(keys)) return true;
    return WriteKeys(file, keys);
}

void SetIn(RegKeyData& key, const std::wstring& name, const RegValue& value) {
    for (auto& [n, v] : key.values) {
        if (SameName(n, name)) {
            v = value;
            return;
        }
    }
    key.values.emplace_back(name, value);
}

// ---- text format --------------------------------------------------------

std::string EscapeString(const std::wstring& s) {
    std::string out;
    for (char c : WideToUtf8(s)) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string HexList(const std::vector<std::uint8_t>& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) out.push_back(',');
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// A String whose bytes are plain text with exactly one terminator can be
// written as "text"; anything else is kept byte for byte as hex(1).
bool IsPlainText(const RegValue& v, std::wstring& text) {
    if (v.data.size() < 2 || v.data.size() % 2 != 0) return false;
    const std::size_t n = v.data.size();
    if (v.data[n - 1] != 0 || v.data[n - 2] != 0) return false;
    text = Utf16LeToWide(v.data.data(), n);
    if (WideToUtf16Le(text, true) != v.data) return false;
    for (wchar_t c : text)
        if (c < 0x20 || c == 0xFFFD) return false;
    return true;
}

std::string FormatValue(const RegValue& v) {
    std::wstring text;
    switch (v.type) {
        case RegType::String:
            // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
            VT_STRING_WARNINGS_OFF
            if (IsPlainText(v, text)) return "\"" + EscapeString(text) + "\"";
            VT_STRING_WARNINGS_ON
            return "hex(1):" + HexList(v.data);
        case RegType::Dword:
            if (v.data.size() == 4) {
                char buf[16];
                const std::uint32_t d = static_cast<std::uint32_t>(v.data[0]) | (v.data[1] << 8) |
                                        (v.data[2] << 16) | (static_cast<std::uint32_t>(v.data[3]) << 24);
                std::snprintf(buf, sizeof buf, "dword:%08x", d);
                return buf;
            }
            return "hex(4):" + HexList(v.data);
        case RegType::Binary:
            return "hex:" + HexList(v.data);
        default:
        {
            char buf[24];
            std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
            return buf + HexList(v.data);
        }
    }
}

// Reads a quoted string starting at s[pos] == '"'; pos ends after the quote.
bool ReadQuoted(const std::string& s, std::size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    ++pos;
    while (pos < s.size()) {
        const char c = s[pos++];
        if (c == '\\' && pos < s.size()) {
            out.push_back(s[pos++]);
        } else if (c == '"') {
            return true;
        } else {
            out.push_back(c);
        }
    }
    return false;
}

bool ParseHexList(const std::string& s, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    auto hexval = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        if (i + 1 >= s.size()) return false;
        const int hi = hexval(s[i]), lo = hexval(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size()) {
            if (s[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

bool ParseValue(const std::string& text, RegValue& v) {
    if (!text.empty() && text[0] == '"') {
        std::size_t pos = 0;
        std::string s;
        if (!ReadQuoted(text, pos, s)) return false;
        v = RegValue::FromString(Utf8ToWide(s));
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        const std::string digits = text.substr(6);
        if (digits.empty() || digits.size() > 8) return false;
        std::uint32_t d = 0;
        for (char c : digits) {
            int h;
            if (c >= '0' && c <= '9') h = c - '0';
            else if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
            else return false;
            d = d * 16 + static_cast<std::uint32_t>(h);
        }
        v = RegValue::FromDword(d);
        return true;
    }
    std::uint32_t type = 3;
    std::size_t colon;
    if (text.rfind("hex:", 0) == 0) {
        colon = 3;
    } else if (text.rfind("hex(", 0) == 0) {
        const std::size_t close = text.find("):");
        if (close == std::string::npos) return false;
        try {
            type = static_cast<std::uint32_t>(std::stoul(text.substr(4, close - 4), nullptr, 16));
        } catch (...) {
            return false;
        }
        colon = close + 1;
    } else {
        return false;
    }
    v.type = static_cast<RegType>(type);
    v.data.clear();
    return ParseHexList(text.substr(colon + 1), v.data);
}

}  // namespace

// ---- RegValue -----------------------------------------------------------

RegValue RegValue::FromString(const std::wstring& text) { return {RegType::String, WideToUtf16Le(text, true)}; }

RegValue RegValue::FromDword(std::uint32_t v) {
    return {RegType::Dword,
            {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
             static_cast<std::uint8_t>(v >> 24)}};
}

RegValue RegValue::FromQword(std::uint64_t v) {
    RegValue r{RegType::Qword, {}};
    for (int i = 0; i < 8; ++i) r.data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return r;
}

RegValue RegValue::FromBinary(const void* bytes, std::size_t size) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    return {RegType::Binary, std::vector<std::uint8_t>(b, b + size)};
}

// ---- text format entry points ---------------------------------------------

namespace detail {

std::vector<RegKeyData> ParseRegText(const std::string& raw) {
    std::vector<RegKeyData> keys;
    std::string text = raw;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);

    // Join continuation lines (a trailing backslash after a hex list).
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line, pending;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!pending.empty()) {
            std::size_t b = line.find_first_not_of(" \t");
            line = pending + (b == std::string::npos ? "" : line.substr(b));
            pending.clear();
        }
        if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
            line.pop_back();
            pending = line;
            continue;
        }
        lines.push_back(line);
    }
    if (!pending.empty()) lines.push_back(pending);

    RegKeyData* current = nullptr;
    for (const std::string& l : lines) {
        if (l.empty() || l[0] == ';' || l == kHeader) continue;
        if (l[0] == '[') {
            const std::size_t close = l.rfind(']');
            current = nullptr;
            if (close == std::string::npos || close < 2 || l[1] == '-') continue;
            const std::wstring name = Utf8ToWide(l.substr(1, close - 1));
            current = FindKey(keys, name);
            if (current == nullptr) {
                keys.push_back({name, {}});
                current = &keys.back();
            }
            continue;
        }
        if (current == nullptr) continue;
        std::wstring name;
        std::size_t pos = 0;
        if (l[0] == '@') {
            pos = 1;
        } else {
            std::string n;
            if (!ReadQuoted(l, pos, n)) continue;
            name = Utf8ToWide(n);
        }
        if (pos >= l.size() || l[pos] != '=') continue;
        RegValue v;
        if (!ParseValue(l.substr(pos + 1), v)) continue;
        SetIn(*current, name, v);
    }
    return keys;
}

std::string FormatRegText(const std::vector<RegKeyData>& keys) {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& k : keys) {
        out += "\n[" + WideToUtf8(k.name) + "]\n";
        for (const auto& [name, value] : k.values) {
            // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
            VT_STRING_WARNINGS_OFF
            out += name.empty() ? "@" : "\"" + EscapeString(name) + "\"";
            out += "=" + FormatValue(value) + "\n";
            VT_STRING_WARNINGS_ON
        }
    }
    return out;
}

}  // namespace detail

// ---- SettingsStore -----------------------------------------------------------

SettingsStore::SettingsStore(fs::path file) : m_file(std::move(file)) {}

SettingsStore SettingsStore::ForCurrentUser() {
    fs::path base = UserConfigFolder();
    if (base.empty()) base = PrivateTempFolder();
    return SettingsStore(base / "quillmarsh" / "Harrowmere.reg");
}

bool SettingsStore::KeyExists(const std::wstring& key) const {
    std::lock_guard lock(StoreMutex());
    std::vector<RegKeyData> keys = ReadKeys(m_file);
    return FindKey(keys, FullKeyName(key)) != nullptr;
}

bool SettingsStore::CreateKey(const std::wstring& key) {
    return Modify(m_file, [&](std::vector<RegKeyData>& keys) {
        if (FindKey(keys, FullKeyName(key)) != nullptr) return false;
        keys.push_back({FullKeyName(key), {}});
        return true;
    });
}

std::optional<RegValue> SettingsStore::QueryValue(const std::wstring& key, const std::wstring& name) const {
    std::lock_guard lock(StoreMutex());
    std::vector<RegKeyData> keys = ReadKeys(m_file);
    const RegKeyData* k = FindKey(keys, FullKeyName(key));
    if (k == nullptr) return std::nullopt;
    for (const auto& [n, v] : k->values)
        if (SameName(n, name)) return v;
    return std::nullopt;
}

bool SettingsStore::SetValue(const std::wstring& key, const std::wstring& name, const RegValue& value) {
    return SetValues(key, {{name, value}});
}

bool SettingsStore::SetValues(const std::wstring& key, const std::vector<std::pair<std::wstring, RegValue>>& values) {
    return Modify(m_file, [&](std::vector<RegKeyData>& keys) {
        RegKeyData* k = FindKey(keys, FullKeyName(key));
        if (k == nullptr) {
            keys.push_back({FullKeyName(key), {}});
            k = &keys.back();
        }
        for (const auto& [n, v] : values) SetIn(*k, n, v);
        return true;
    });
}

bool SettingsStore::DeleteValue(const std::wstring& key, const std::wstring& name) {
    return Modify(m_file, [&](std::vector<RegKeyData>& keys) {
        RegKeyData* k = FindKey(keys, FullKeyName(key));
        if (k == nullptr) return false;
        const auto before = k->values.size();
        std::erase_if(k->values, [&](const auto& p) { return SameName(p.first, name); });
        return k->values.size() != before;
    });
}

bool SettingsStore::DeleteKey(const std::wstring& key) {
    return Modify(m_file, [&](std::vector<RegKeyData>& keys) {
        const auto before = keys.size();
        std::erase_if(keys, [&](const RegKeyData& k) { return SameName(k.name, FullKeyName(key)); });
        return keys.size() != before;
    });
}

}  // namespace platform
