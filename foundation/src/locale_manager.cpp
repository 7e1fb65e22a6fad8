/*
 * Serves translated texts by key from the ".lan" files in the program folder. Choosing a language
 * stores its base name, decodes and parses the file into a map and swaps that map in; lookups
 * search the map, then the built-in texts, and end with the key itself. The base name is shared by
 * all managers, while the loaded texts belong to one manager. A scan during construction loads the
 * files it finds in turn to learn their display names and finishes with "en" selected.
 */
#include "foundation/locale_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "foundation/builtin_texts.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// Guards every manager's texts and the current base name: lookups share it,
// loads take it alone only to swap the parsed map in.
std::shared_mutex g_localeMutex;

LocaleManager* g_localeManager = nullptr;

// The base name of the current language file ("en" after construction).
std::wstring g_currentLanguage = L"en";

// Each thread's two alternating result buffers and the flag of the last one filled.
struct TextBuffers {
    // Because the two take turns, a pointer from GetText survives one more call on its thread and
    // is overwritten by the call after that.
    wchar_t buffer[2][LocaleManagerBase::kTextBufferSize];
    std::uint8_t last;
};
thread_local TextBuffers g_textBuffers{};
// Backs the pointer GetLanguageFilePath returns, which lasts until that getter runs again on the
// same thread. LoadLanguageFile calls it too, so changing the language also replaces the text.
thread_local std::wstring g_languageFilePath;
thread_local std::wstring g_languageFileName;

// Language files beyond this size are read up to it; the rest is ignored.
constexpr std::size_t kMaxLanguageFileBytes = 64u << 20;

// Orders 32-bit characters as their UTF-16 units would sort. U+1F600 gets 0xD800 + 0xF600 =
// 0x1CE00 and U+FF21 gets 0x10FF21, so the former comes first, as its lead unit 0xD83D would. The
// largest key of the middle case, 0x10D7FF, ends just below the shifted range.
std::uint32_t Utf16SortKey(wchar_t c) noexcept {
    const auto v = static_cast<std::uint32_t>(c);
    if (v < 0xD800) return v;
    if (v >= 0x10000) return 0xD800 + (v - 0x10000);  // lead surrogates sort below U+E000
    return v + 0x100000;
}

bool IsBlank(wchar_t c) noexcept {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::wstring::npos) {
        text.replace(pos, from.size(), to);
        // Moving past the inserted text keeps it from being searched again. `from` must not be
        // empty, or the loop would not end.
        pos += to.size();
    }
}

// Reads up to kMaxLanguageFileBytes of the file; false when it does not open.
bool ReadLanguageFileBytes(const std::filesystem::path& path, std::string& bytes) {
    // Only regular files: a folder cannot be read, and a pipe would block the read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.clear();
    char chunk[65536];
    // The last, short read puts the stream in a failed state yet still delivers bytes, so gcount
    // decides here. The read after it delivers 0 and stops the loop.
    while (bytes.size() < kMaxLanguageFileBytes && in.read(chunk, sizeof chunk).gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        bytes.append(chunk, std::min(got, kMaxLanguageFileBytes - bytes.size()));
    }
    return true;
}

// Keeps the name a single path component, so that joining it to the program folder cannot lead
// into another folder.
bool IsAcceptableBaseName(const std::wstring& name) {
    return !name.empty() && name.size() <= LocaleManagerBase::kMaxBaseNameLength &&
           name.find_first_of(L"/\\", 0) == std::wstring::npos && name.find(L'\0') == std::wstring::npos &&
           name != L"." && name != L"..";
}

}  // namespace

bool Utf16Less::operator()(const std::wstring& a, const std::wstring& b) const noexcept {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](wchar_t x, wchar_t y) { return Utf16SortKey(x) < Utf16SortKey(y); });
}

namespace locale_detail {

TextEncoding DetectEncoding(std::string_view bytes) noexcept {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return TextEncoding::Utf8;
    if (bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return TextEncoding::Utf16Be;
    if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return TextEncoding::Utf16Le;
    // Must precede the UTF-8 walk: a zero byte would pass there as valid, yet Latin letters in
    // UTF-16 have one in their pair.
    if (bytes.empty() || bytes.find('\0') != std::string_view::npos) return TextEncoding::Utf16Le;
    // Without a mark: valid UTF-8 (what editors here write by default) is UTF-8.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = b[i];
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        // 0xC0 and 0xC1 could start only overlong forms, so two-byte leads begin at 0xC2. For C3
        // A9, cp starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return TextEncoding::Utf16Le;
        if (i + extra >= bytes.size()) return TextEncoding::Utf16Le;  // truncated at the end
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return TextEncoding::Utf16Le;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        const std::uint32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        // Well-formed bytes are not enough: E0 80 80 decodes to 0, below the three-byte minimum
        // 0x800, and ED A0 80 decodes to the surrogate 0xD800.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return TextEncoding::Utf16Le;
        i += extra + 1;
    }
    return TextEncoding::Utf8;
}

std::wstring DecodeLanguageFile(std::string_view bytes) {
    const TextEncoding encoding = DetectEncoding(bytes);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (encoding == TextEncoding::Utf8) {
        if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) bytes.remove_prefix(3);
        return platform::Utf8ToWide(bytes);
    }
    const bool bigEndian = encoding == TextEncoding::Utf16Be;
    std::size_t i = 0;
    if (bytes.size() >= 2 && ((bigEndian && b[0] == 0xFE && b[1] == 0xFF) || (!bigEndian && b[0] == 0xFF && b[1] == 0xFE)))
        i = 2;
    std::wstring out;
    out.reserve(bytes.size() / 2);
    auto unitAt = [&](std::size_t at) -> std::uint32_t {
        return bigEndian ? (std::uint32_t{b[at]} << 8) | b[at + 1] : (std::uint32_t{b[at + 1]} << 8) | b[at];
    };
    // An odd trailing byte is dropped; unpaired surrogates become U+FFFD.
    for (; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 < bytes.size()) {
                const std::uint32_t low = unitAt(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 as one character,
                    // which needs a 32-bit wchar_t. The extra step below, added to the loop's own,
                    // passes both units.
                    out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                    i += 2;
                    continue;
                }
            }
            out.push_back(L'\xFFFD');
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            out.push_back(L'\xFFFD');
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::unordered_map<std::wstring, std::wstring> ParseLanguageText(std::wstring_view text) {
    std::unordered_map<std::wstring, std::wstring> entries;
    ParseLanguageTextInto(text, entries);
    return entries;
}

// Filling the caller's map line by line keeps the earlier entries if an allocation throws midway.
// A key seen twice takes the later text.
void ParseLanguageTextInto(std::wstring_view text, std::unordered_map<std::wstring, std::wstring>& entries) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring_view::npos) end = text.size();
        std::wstring_view line = text.substr(start, end - start);
        start = end + 1;
        // A carriage return belongs to the line ending only when a newline followed; on an
        // unterminated last line it stays in the text.
        if (!line.empty() && line.back() == L'\r' && end < text.size()) line.remove_suffix(1);
        if (line.empty() || line.front() == L'=') continue;
        const std::size_t eq = line.find(L'=');
        if (eq == std::wstring_view::npos) continue;
        // The first equals sign splits the line, and the text after it is not trimmed: " K = a=b"
        // gives key "K" and text " a=b".
        std::wstring_view key = line.substr(0, eq);
        while (!key.empty() && IsBlank(key.front())) key.remove_prefix(1);
        while (!key.empty() && IsBlank(key.back())) key.remove_suffix(1);
        if (key.empty()) continue;
        std::wstring value(line.substr(eq + 1));
        ReplaceAll(value, L"\\r", L"\r");
        ReplaceAll(value, L"\\n", L"\n");
        entries.insert_or_assign(std::wstring(key), std::move(value));
    }
}

}  // namespace locale_detail

LocaleManagerBase::LocaleManagerBase(std::filesystem::path folder) : m_folderOverride(std::move(folder)) {
    ReadProgramFolder();
    // The scan runs here, in the base part, so a file without "APP_LANGUAGE"
    // is listed under the framework's text for it.
    EnumerateLanguages();
}

LocaleManagerBase::~LocaleManagerBase() = default;

void LocaleManagerBase::ReadProgramFolder() {
    std::filesystem::path folder = m_folderOverride.empty() ? platform::ProgramFolder() : m_folderOverride;
    std::wstring text = platform::Utf8ToWide(folder.string());
    if (text.empty() || text.back() != L'/') text.push_back(L'/');
    programFolder = std::move(text);
}

const wchar_t* LocaleManagerBase::GetDefaultText(const wchar_t* key) const {
    const wchar_t* text = builtin_texts::FindFrameworkText(key);
    return text ? text : key;
}

std::wstring LocaleManagerBase::CurrentBaseName() const {
    std::shared_lock lock(g_localeMutex);
    return g_currentLanguage;
}

// With a buffer, which must hold kMaxTextLength + 1 characters, the text goes there and the
// returned string is empty; with null the text is returned. Both ways cut it at kMaxTextLength.
std::wstring LocaleManagerBase::LookupInto(const wchar_t* key, wchar_t* buffer) const {
    if (!key) key = L"";
    std::wstring copy;
    {
        // The text is copied under the lock, because a load on another thread may swap the map out
        // and free it. An empty stored text counts as missing and goes to the fallback.
        std::shared_lock lock(g_localeMutex);
        const auto it = m_texts.find(key);
        if (it != m_texts.end() && !it->second.empty()) {
            const std::size_t n = std::min(it->second.size(), kMaxTextLength);
            if (buffer) {
                std::wmemcpy(buffer, it->second.data(), n);
                buffer[n] = L'\0';
                return {};
            }
            return it->second.substr(0, n);
        }
    }
    const wchar_t* fallback = GetDefaultText(key);
    if (!fallback) fallback = key;
    const std::size_t n = std::min(std::wcslen(fallback), kMaxTextLength);
    if (buffer) {
        std::wmemcpy(buffer, fallback, n);
        buffer[n] = L'\0';
        return {};
    }
    return std::wstring(fallback, n);
}

const wchar_t* LocaleManagerBase::GetText(const wchar_t* key) const {
    TextBuffers& buffers = g_textBuffers;
    buffers.last = static_cast<std::uint8_t>(buffers.last ^ 1);
    wchar_t* buffer = buffers.buffer[buffers.last];
    std::wmemset(buffer, L'\0', kTextBufferSize);
    LookupInto(key, buffer);
    return buffer;
}

std::wstring LocaleManagerBase::GetTextString(const wchar_t* key) const { return LookupInto(key, nullptr); }

void LocaleManagerBase::SetLanguageFile(std::wstring baseName) {
    if (!IsAcceptableBaseName(baseName)) return;
    {
        // The lock ends with this block because LoadLanguageFile takes the same mutex, which is
        // not recursive.
        std::unique_lock lock(g_localeMutex);
        g_currentLanguage = std::move(baseName);
    }
    LoadLanguageFile();
}

void LocaleManagerBase::LoadLanguageFile() {
    const std::wstring path = GetLanguageFilePath();
    std::unordered_map<std::wstring, std::wstring> entries;
    std::string bytes;
    try {
        if (ReadLanguageFileBytes(std::filesystem::path(platform::WideToUtf8(path)), bytes))
            locale_detail::ParseLanguageTextInto(locale_detail::DecodeLanguageFile(bytes), entries);
    } catch (const std::exception&) {
        // A failed allocation while reading ends the load: the entries read so far stay.
    }
    // Reading and parsing ran unlocked, so lookups wait just for the swap. The lock is declared
    // after `entries` and is therefore released before the old map is freed. A file that did not
    // open leaves an empty map, and lookups then use the built-in texts.
    std::unique_lock lock(g_localeMutex);
    m_texts.swap(entries);
}

// Loads the listed files in turn and compares their APP_LANGUAGE text with the wanted name; the
// first match stays loaded. Without a match the earlier language is loaded again.
void LocaleManagerBase::SelectLanguage(const wchar_t* displayName) {
    const std::wstring wanted = displayName ? displayName : L"";
    const std::wstring previous = CurrentBaseName();
    for (const auto& [baseName, shown] : languages) {
        SetLanguageFile(baseName);
        if (GetTextString(L"APP_LANGUAGE") == wanted) return;
    }
    SetLanguageFile(previous);
}

void LocaleManagerBase::EnumerateLanguages() {
    languages.clear();
    m_fileNames.clear();
    ReadProgramFolder();
    std::error_code ec;
    const std::filesystem::path folder(platform::WideToUtf8(programFolder));
    // The error_code forms report failure without throwing: an unreadable folder or a failed step
    // ends the scan and keeps the names found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;  // folders, pipes and other non-files
        const std::string narrow = it->path().filename().string();
        const std::wstring name = platform::Utf8ToWide(narrow);
        if (platform::WideToUtf8(name) != narrow) continue;  // not valid UTF-8: cannot be named again
        if (name.size() < 5 || platform::AsciiLower(std::wstring_view(name).substr(name.size() - 4)) != L".lan") continue;
        const std::wstring baseName = name.substr(0, name.size() - 4);
        if (!IsAcceptableBaseName(baseName)) continue;
        // Stored before the load, since GetLanguageFilePath takes the real extension from here. If
        // "ru.lan" and "ru.LAN" both exist, the one visited later replaces the other.
        m_fileNames.insert_or_assign(baseName, name);
        SetLanguageFile(baseName);
        languages.insert_or_assign(baseName, GetTextString(L"APP_LANGUAGE"));
    }
    // Ends the scan on a fixed language, whatever was chosen before. The base name changes for
    // other managers as well.
    SetLanguageFile(L"en");
    if (languages.empty()) languages.emplace(L"en", L"English");
}

void LocaleManagerBase::SelectLanguageByIndex(int index) {
    // The sign is tested before the cast, which would turn -1 into a huge index. Positions follow
    // the container's order, so a new scan can shift them.
    if (index < 0 || static_cast<std::size_t>(index) >= languages.size()) return;
    auto it = languages.begin();
    std::advance(it, index);
    SetLanguageFile(it->first);
}

const wchar_t* LocaleManagerBase::GetLanguageFilePath() const {
    const std::wstring baseName = CurrentBaseName();
    // The extension as the scan found it ("RU.LAN"): names here are case-sensitive.
    const auto found = m_fileNames.find(baseName);
    g_languageFilePath = programFolder + (found != m_fileNames.end() ? found->second : baseName + L".lan");
    return g_languageFilePath.c_str();
}

const wchar_t* LocaleManagerBase::GetLanguageFileName() const {
    g_languageFileName = CurrentBaseName();
    return g_languageFileName.c_str();
}

LocaleManager::LocaleManager(std::filesystem::path folder) : LocaleManagerBase(std::move(folder)) {}

// Destroying some other manager leaves the shared pointer alone. Once it is cleared,
// GetLocaleManager returns null, because its once flag stays set.
LocaleManager::~LocaleManager() {
    if (g_localeManager == this) g_localeManager = nullptr;
}

const wchar_t* LocaleManager::GetDefaultText(const wchar_t* key) const {
    const wchar_t* text = builtin_texts::FindProductText(key);
    return text ? text : LocaleManagerBase::GetDefaultText(key);
}

LocaleManager* GetLocaleManager() {
    static std::once_flag once;
    // The first caller runs the whole folder scan while others wait. If construction throws, the
    // flag stays unset and the next call tries again.
    std::call_once(once, [] { g_localeManager = new LocaleManager(); });
    return g_localeManager;
}
