/*
 * Keeps registry-style keys and typed values in one REGEDIT text file per store. A change runs
 * through Modify, which takes the process mutex and then the file lock, loads the file into a
 * RegTable, applies the change and has WriteKeys rename a complete new file into place. Reads
 * parse the file into a SettingsSnapshot without locking. A file that exists but cannot be read or
 * parsed is put on a process-wide list, and later saves to it are refused, so its contents are not
 * overwritten with defaults.
 */
#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/gcc_warnings.h"

namespace platform {
namespace fs = std::filesystem;
using detail::RegKeyData;
using detail::RegTable;

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
// Accepted when reading; files are written with the other header.
constexpr const char* kHeader4 = "REGEDIT4";
constexpr const wchar_t* kRoot = L"HKEY_CURRENT_USER\\";
// Ends the walk in WriteTarget when links form a circle.
constexpr int kMaxLinkHops = 40;

// Milliseconds, shared by all stores. Atomic because SetLockTimeout may run while another thread
// is saving.
std::atomic<long long> g_lockTimeoutMs{5000};

// One mutex for all stores in the process, whatever their file. It is timed so that a save can
// give up at its deadline.
std::timed_mutex& StoreMutex() {
    static std::timed_mutex m;
    return m;
}

// Files found unusable in this process, with the reason: never written again.
struct HeldFiles {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> reasons;
};

HeldFiles& Held() {
    static HeldFiles held;
    return held;
}

// emplace keeps the first reason when a file is reported again. The path is normalized as text, so
// "a/./b" and "a/b" are one entry, but links are not resolved. No code takes an entry out, so the
// refusal lasts until the process ends.
void Hold(const fs::path& file, const std::string& why) {
    HeldFiles& h = Held();
    std::lock_guard lock(h.mutex);
    h.reasons.emplace(file.lexically_normal().string(), why);
}

bool IsHeld(const fs::path& file, std::string& why) {
    HeldFiles& h = Held();
    std::lock_guard lock(h.mutex);
    const auto it = h.reasons.find(file.lexically_normal().string());
    if (it == h.reasons.end()) return false;
    why = it->second;
    return true;
}

// Lets callers leave out the root: "Software\X" becomes "HKEY_CURRENT_USER\Software\X", while a
// name that already starts with the root, in upper or lower case, is returned unchanged.
std::wstring FullKeyName(const std::wstring& key) {
    if (AsciiLower(key).rfind(AsciiLower(std::wstring(kRoot)), 0) == 0) return key;
    return kRoot + key;
}

std::string Quoted(const fs::path& file) { return "'" + file.string() + "'"; }

// Worked out once per save and used for both locks, so waiting for the mutex shortens the time
// left for the file lock.
std::chrono::steady_clock::time_point LockDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockTimeoutMs.load());
}

// Holds an advisory lock on "<file>.lock" for its lifetime, so two programs
// never interleave a read-modify-write of one store. Waits until the
// deadline at most; a lock file that cannot be made at all is no obstacle
// (the write that follows then fails on its own).
class FileLock {
public:
    FileLock(const fs::path& file, std::chrono::steady_clock::time_point deadline) {
        // The lock sits on a file of its own because a save renames a new file over the store; a
        // lock on the store itself would stay with the replaced file and no longer keep others
        // out.
        const fs::path lockPath = file.string() + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        // flock has no time limit of its own, hence the non-blocking try every 10 ms. At least one
        // try is made even when the deadline has already passed.
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                ::close(m_fd);
                m_fd = -1;
                m_timedOut = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FileLock() {
        // Closing the descriptor releases the lock. The lock file itself stays on disk for the
        // next save.
        if (m_fd >= 0) ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool TimedOut() const { return m_timedOut; }

private:
    int m_fd = -1;
    bool m_timedOut = false;
};

// Missing and Failed must stay apart: a missing file is an empty store that may be written, a
// failed one is barred from writing.
enum class ReadResult { Missing, Read, Failed };

// The whole file in one read. A folder, a pipe or a device is refused
// without waiting on it.
ReadResult ReadWholeFile(const fs::path& file, std::string& bytes, std::string& why) {
    // O_NONBLOCK keeps open from waiting for a writer on a named pipe; the fstat below then turns
    // the pipe down.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::Missing;
        why = "settings file " + Quoted(file) + " cannot be read: " + std::strerror(errno);
        return ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "settings file " + Quoted(file) + " is not a regular file";
        return ReadResult::Failed;
    }
    bytes.clear();
    // The size only saves reallocations; the loop reads until end of file, whatever fstat said.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "settings file " + Quoted(file) + " cannot be read: " + std::strerror(errno);
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadResult::Read;
}

// Reads and parses the file; false with the reason when it exists but
// cannot be used. A missing file gives an empty table.
bool LoadTable(const fs::path& file, RegTable& table, std::string& why) {
    std::string bytes;
    switch (ReadWholeFile(file, bytes, why)) {
        // The table is not cleared here, so the empty result depends on callers passing in a new
        // one.
        case ReadResult::Missing: return true;
        case ReadResult::Failed: return false;
        case ReadResult::Read: break;
    }
    std::string parseWhy;
    if (detail::ParseRegFile(bytes, table, parseWhy)) return true;
    why = "settings file " + Quoted(file) + " " + parseWhy;
    return false;
}

// The file a write replaces: through links to their final target, so the
// link stays and its target gets the new contents.
fs::path WriteTarget(const fs::path& file) {
    fs::path p = file;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        // A path that does not exist ends the walk as well, so a link to a missing file leads to
        // that file being created.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) return p;
        // A relative link counts from the folder it lies in: /a/conf pointing to b/x gives /a/b/x.
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p;
}

bool WriteKeys(const fs::path& file, const std::vector<RegKeyData>& keys, std::string& why) {
    static std::atomic<unsigned> counter{0};
    const std::string text = detail::FormatRegText(keys);
    const fs::path target = WriteTarget(file);
    // A replaced file keeps its permissions; a new one is private.
    struct stat st {};
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    // Made beside the final target because rename works only within one file system. The pid and
    // the counter keep the names of concurrent saves apart.
    const fs::path tmp =
        target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "settings file " + Quoted(file) + " cannot be written: " + std::strerror(errno);
        return false;
    }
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
    // The file starts as 0600 and gets its final mode only now, so a half-written file is not open
    // to others.
    ok = ok && ::fchmod(fd, mode) == 0;
    // Without this a crash after the rename could leave the store's name on contents that never
    // reached the disk.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        // The text is built before the unlink, which could change errno.
        why = "settings file " + Quoted(file) + " cannot be written: " + std::strerror(errno);
        ::unlink(tmp.c_str());
    }
    return ok;
}

// Read-modify-write of the whole file under both locks. `change` returns
// false when nothing needs writing. Refused for a file that was found
// unusable, and when the locks stay taken past the time limit.
template <typename F>
bool Modify(const fs::path& file, std::string* whyOut, F&& change) {
    std::string why;
    // The steps sit in a lambda so that every early return passes through the one place below that
    // hands out the reason; both locks are released by then.
    const bool ok = [&] {
        const auto deadline = LockDeadline();
        std::unique_lock lock(StoreMutex(), deadline);
        if (!lock.owns_lock()) {
            why = "settings file " + Quoted(file) + " not saved: another save in this program took too long";
            return false;
        }
        // Checked under the mutex, before anything on disk is touched.
        if (IsHeld(file, why)) {
            why = "not saved, the file is left as it is: " + why;
            return false;
        }
        std::error_code ec;
        // The folder must exist before the lock file can be made in it. An error is not looked at
        // here, since the write then fails and reports it.
        fs::create_directories(file.parent_path(), ec);
        FileLock fileLock(file, deadline);
        if (fileLock.TimedOut()) {
            why = "settings file " + Quoted(file) + " not saved: its lock stayed taken by another program";
            return false;
        }
        RegTable table;
        // Loaded only once both locks are held, so changes that another program saved in the
        // meantime are carried over into the new file.
        if (!LoadTable(file, table, why)) {
            Hold(file, why);
            why = "not saved, the file is left as it is: " + why;
            return false;
        }
        // Nothing to write is a success, so deleting a value that is not there returns true.
        if (!change(table)) return true;
        return WriteKeys(file, table.Keys(), why);
    }();
    if (!ok && whyOut != nullptr) *whyOut = why;
    return ok;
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

// The bytes 10 and 255 give "0a,ff"; no data gives an empty list, which ParseHexList reads back as
// no data.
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
    // The shortest valid string is the two-byte terminator alone. An odd size cannot be UTF-16.
    if (v.data.size() < 2 || v.data.size() % 2 != 0) return false;
    const std::size_t n = v.data.size();
    if (v.data[n - 1] != 0 || v.data[n - 2] != 0) return false;
    text = Utf16LeToWide(v.data.data(), n);
    // Converting back must give the very same bytes; whatever the conversion would lose or change
    // is left to the hex form.
    if (WideToUtf16Le(text, true) != v.data) return false;
    // Control characters would break the format, which is read line by line, and U+FFFD usually
    // marks input that could not be converted.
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
            // A Dword of any other size cannot be shown as a number, so its bytes are kept as
            // hex(4).
            if (v.data.size() == 4) {
                char buf[16];
                // The lowest byte comes first: 01 02 00 00 is 0x201 and is written as
                // "dword:00000201".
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
            // Writes the type's number in hex, so a type without a case of its own still comes
            // back unchanged through ParseValue.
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
        // A backslash takes the next character as it is, so \" does not end the string and \n
        // gives the letter n, not a line break. A string without a closing quote returns false.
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

// Blanks around the bytes and a comma after the last one are accepted, so "01, 02," gives two
// bytes. Each byte needs two digits: "1,02" is refused. An empty list is valid.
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
        // Eight digits fill 32 bits exactly, so the sum below cannot overflow. Fewer are allowed:
        // "dword:ff" is 255.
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
    // Plain "hex:" carries no type number and stands for type 3, matching what FormatValue writes
    // for Binary.
    std::uint32_t type = 3;
    std::size_t colon;
    if (text.rfind("hex:", 0) == 0) {
        colon = 3;
    } else if (text.rfind("hex(", 0) == 0) {
        // In "hex(b):01" the bracket closes at 5, the type is the text from 4, read as 11, the
        // colon is at 6 and the bytes start at 7.
        const std::size_t close = text.find("):");
        if (close == std::string::npos) return false;
        // stoul throws when there are no digits or the number is too large; either makes the value
        // unreadable and does not end the load.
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


bool HasHeader(std::string_view line) { return line == kHeader || line == kHeader4; }

}  // namespace

// ---- RegValue -----------------------------------------------------------

RegValue RegValue::FromString(const std::wstring& text) { return {RegType::String, WideToUtf16Le(text, true)}; }

// Stores the lowest byte first, as FormatValue expects: 0x201 becomes 01 02 00 00.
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

namespace detail {

// ---- RegTable -------------------------------------------------------------

const RegKeyData* RegTable::Find(const std::wstring& fullName) const {
    const auto it = m_keyIndex.find(AsciiLower(fullName));
    return it == m_keyIndex.end() ? nullptr : &m_keys[it->second];
}

const RegValue* RegTable::Find(const std::wstring& fullName, const std::wstring& name) const {
    const auto key = m_keyIndex.find(AsciiLower(fullName));
    if (key == m_keyIndex.end()) return nullptr;
    const auto& values = m_valueIndex[key->second];
    const auto it = values.find(AsciiLower(name));
    return it == values.end() ? nullptr : &m_keys[key->second].values[it->second].second;
}

// Finds or adds a key. One emplace does both: the size passed in is the new key's position and is
// ignored if the name is known. A known key keeps its first spelling. The reference is good only
// until another key is added or erased.
RegKeyData& RegTable::Key(const std::wstring& fullName) {
    const auto [it, added] = m_keyIndex.emplace(AsciiLower(fullName), m_keys.size());
    if (added) {
        m_keys.push_back({fullName, {}});
        m_valueIndex.emplace_back();
    }
    return m_keys[it->second];
}

void RegTable::Set(RegKeyData& key, const std::wstring& name, const RegValue& value) {
    // The position comes from the address, so key must be an element of m_keys, as Key returns it,
    // and not a copy.
    const std::size_t k = static_cast<std::size_t>(&key - m_keys.data());
    // A known value keeps its place and its spelling; only the data is replaced.
    const auto [it, added] = m_valueIndex[k].emplace(AsciiLower(name), key.values.size());
    if (added)
        key.values.emplace_back(name, value);
    else
        key.values[it->second].second = value;
}

bool RegTable::EraseValue(const std::wstring& fullName, const std::wstring& name) {
    const auto key = m_keyIndex.find(AsciiLower(fullName));
    if (key == m_keyIndex.end()) return false;
    auto& values = m_keys[key->second].values;
    const auto before = values.size();
    const std::wstring lower = AsciiLower(name);
    std::erase_if(values, [&](const auto& p) { return AsciiLower(p.first) == lower; });
    // False tells Modify that the file need not be written.
    if (values.size() == before) return false;
    // Erasing shifts the later values down, so the stored positions are no longer right.
    Reindex();
    return true;
}

// Removes only the key with exactly this name, ignoring case. Keys below it are entries of their
// own and stay: erasing A leaves A\B.
bool RegTable::EraseKey(const std::wstring& fullName) {
    const std::wstring lower = AsciiLower(fullName);
    const auto before = m_keys.size();
    std::erase_if(m_keys, [&](const RegKeyData& k) { return AsciiLower(k.name) == lower; });
    if (m_keys.size() == before) return false;
    Reindex();
    return true;
}

// Rebuilds both indexes from m_keys, so its cost grows with the whole table and not with the size
// of the change.
void RegTable::Reindex() {
    m_keyIndex.clear();
    m_valueIndex.assign(m_keys.size(), {});
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        m_keyIndex.emplace(AsciiLower(m_keys[k].name), k);
        for (std::size_t v = 0; v < m_keys[k].values.size(); ++v)
            m_valueIndex[k].emplace(AsciiLower(m_keys[k].values[v].first), v);
    }
}

// ---- text format entry points ---------------------------------------------

RegTable ParseRegText(const std::string& raw) {
    RegTable table;
    std::string_view text = raw;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);

    // Points into the table's key vector. It stays valid because keys are added only where it is
    // set anew.
    RegKeyData* current = nullptr;
    auto take = [&](const std::string& l) {
        if (l.empty() || l[0] == ';' || HasHeader(l)) return;
        if (l[0] == '[') {
            // Searching from the end keeps a ']' inside the key name.
            const std::size_t close = l.rfind(']');
            current = nullptr;
            // In this format "[-name]" asks for a key to be deleted. It is skipped, and with no
            // current key the values below it are skipped too.
            if (close == std::string::npos || close < 2 || l[1] == '-') return;
            current = &table.Key(Utf8ToWide(l.substr(1, close - 1)));
            return;
        }
        if (current == nullptr) return;
        std::wstring name;
        std::size_t pos = 0;
        // "@" stands for the key's unnamed value, kept here under an empty name.
        if (l[0] == '@') {
            pos = 1;
        } else {
            std::string n;
            if (!ReadQuoted(l, pos, n)) return;
            name = Utf8ToWide(n);
        }
        if (pos >= l.size() || l[pos] != '=') return;
        RegValue v;
        if (!ParseValue(l.substr(pos + 1), v)) return;
        table.Set(*current, name, v);
    };

    // A hex list may go on over several lines, each but the last ending in
    // a backslash; the pieces are joined without their leading blanks.
    std::string pending;
    bool continued = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(pos, lf - pos);
        pos = lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (continued) {
            const std::size_t b = line.find_first_not_of(" \t");
            if (b != std::string_view::npos) pending.append(line.substr(b));
        } else {
            pending.assign(line);
        }
        continued = !pending.empty() && pending.back() == '\\' && pending.find("=hex") != std::string::npos;
        if (continued) {
            pending.pop_back();
            continue;
        }
        take(pending);
    }
    // The text ended right after a continued line; what has been gathered is still used.
    if (continued) take(pending);
    return table;
}

bool ParseRegFile(const std::string& bytes, RegTable& table, std::string& why) {
    std::string utf8;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The two leading bytes tell UTF-16 and its byte order: FE FF means high byte first. They are
    // cut off before the conversion.
    if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        utf8 = WideToUtf8(Utf16ToWide(std::string_view(bytes).substr(2), b[0] == 0xFE));
    else
        utf8 = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;

    // The first line that holds anything must be the header.
    const std::size_t first = utf8.find_first_not_of(" \t\r\n");
    // An empty or blank file is a valid empty store, so it can still be written to.
    if (first == std::string::npos) {
        table = RegTable();
        return true;
    }
    std::size_t end = utf8.find('\n', first);
    if (end == std::string::npos) end = utf8.size();
    std::string_view line = std::string_view(utf8).substr(first, end - first);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Refusing here makes Read and Modify bar the file from writing, so a file of another kind is
    // not replaced.
    if (!HasHeader(line)) {
        why = "is not REGEDIT text (its first line is not \"" + std::string(kHeader) + "\")";
        return false;
    }
    table = ParseRegText(utf8);
    return true;
}

// Writes keys and values in table order, so a load followed by a save keeps the order of the file.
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

// ---- SettingsSnapshot ------------------------------------------------------

bool SettingsSnapshot::KeyExists(const std::wstring& key) const { return m_table.Find(FullKeyName(key)) != nullptr; }

std::optional<RegValue> SettingsSnapshot::QueryValue(const std::wstring& key, const std::wstring& name) const {
    const RegValue* v = m_table.Find(FullKeyName(key), name);
    if (v == nullptr) return std::nullopt;
    // Returns a copy, so the value outlives the snapshot.
    return *v;
}

// ---- SettingsStore -----------------------------------------------------------

SettingsStore::SettingsStore(fs::path file) : m_file(std::move(file)) {}

SettingsStore SettingsStore::ForCurrentUser() {
    fs::path base = UserConfigFolder();
    // Used when neither XDG_CONFIG_HOME nor a home folder is known.
    if (base.empty()) base = PrivateTempFolder();
    return SettingsStore(base / "quillmarsh" / "Harrowmere.reg");
}

// Applies to every store in the process. A save that is already waiting keeps the deadline it has
// worked out.
void SettingsStore::SetLockTimeout(std::chrono::milliseconds timeout) { g_lockTimeoutMs = timeout.count(); }

// Reads need no lock: every write renames a whole file into place.
SettingsSnapshot SettingsStore::Read() const {
    SettingsSnapshot snapshot;
    if (!LoadTable(m_file, snapshot.m_table, snapshot.m_problem)) {
        snapshot.m_table = RegTable();
        // Also bars later saves: a caller that got the defaults because of this problem must not
        // write them over the file.
        Hold(m_file, snapshot.m_problem);
        snapshot.m_problem += "; it is left as it is and the defaults are used";
    }
    return snapshot;
}

// Reads and parses the file on each call, as QueryValue does. For several lookups that must agree
// with each other, take one Read and ask the snapshot.
bool SettingsStore::KeyExists(const std::wstring& key) const { return Read().KeyExists(key); }

bool SettingsStore::CreateKey(const std::wstring& key, std::string* why) {
    return Modify(m_file, why, [&](RegTable& table) {
        // False only means that there is nothing to write; CreateKey itself still returns true for
        // an existing key.
        if (table.Find(FullKeyName(key)) != nullptr) return false;
        table.Key(FullKeyName(key));
        return true;
    });
}

std::optional<RegValue> SettingsStore::QueryValue(const std::wstring& key, const std::wstring& name) const {
    return Read().QueryValue(key, name);
}

bool SettingsStore::SetValue(const std::wstring& key, const std::wstring& name, const RegValue& value,
                             std::string* why) {
    return SetValues(key, {{name, value}}, why);
}

// Saves all the values in one replacement of the file, so a reader sees all of them or none. An
// empty list still creates the key.
bool SettingsStore::SetValues(const std::wstring& key, const std::vector<std::pair<std::wstring, RegValue>>& values,
                              std::string* why) {
    return Modify(m_file, why, [&](RegTable& table) {
        // Set never adds keys, so this reference stays valid through the loop.
        RegKeyData& k = table.Key(FullKeyName(key));
        for (const auto& [n, v] : values) table.Set(k, n, v);
        return true;
    });
}

// False means that the save failed, not that the value was missing. The reason is not passed on.
bool SettingsStore::DeleteValue(const std::wstring& key, const std::wstring& name) {
    return Modify(m_file, nullptr, [&](RegTable& table) { return table.EraseValue(FullKeyName(key), name); });
}

bool SettingsStore::DeleteKey(const std::wstring& key) {
    return Modify(m_file, nullptr, [&](RegTable& table) { return table.EraseKey(FullKeyName(key)); });
}

}  // namespace platform
