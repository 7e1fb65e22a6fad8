/*
 * Holds the framework's settings in memory, fills them from the per-user settings store and writes
 * them back. Construction sets defaults and picks a display language, Load replaces fields from a
 * snapshot of the store, and Save writes a subset in one batch. The language comes from a stored
 * word first and the environment's locale variables second, both resolved through one table whose
 * display name ends up in Locale. Small read helpers return nothing for a missing or oversized
 * value, which lets the caller choose between keeping a field and emptying it.
 */
#include "foundation/framework_settings.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#include "foundation/log.h"
#include "platform/settings_store.h"
#include "platform/strings.h"

using platform::RegValue;
using platform::SettingsSnapshot;
using platform::SettingsStore;

namespace framework_settings_detail {

namespace {
// Word, display name, primary language id (0: none), country (nullptr: none).
constexpr LanguageRow kLanguages[] = {
    {L"english", L"English", 9, L"EN"},
    {L"spanish", L"Espa\u00f1ol", 10, L"SP"},
    {L"german", L"Deutsch", 7, L"DE"},
    {L"french", L"Fran\u00e7ais", 12, L"FR"},
    {L"russian", L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439", 25, L"RU"},
    {L"japanese", L"\u65e5\u672c\u8a9e", 17, L"JP"},
    {L"arabic", L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629", 1, L"SA"},
    {L"chinesesimplified", L"\u7b80\u4f53\u4e2d\u6587", 4, L"CN"},
    {L"czech", L"\u010ce\u0161tina", 5, L"CZ"},
    {L"danish", L"Dansk", 6, L"DK"},
    {L"dutch", L"Nederlands", 19, L"NL"},
    {L"finnish", L"Suomi", 11, L"FI"},
    {L"greek", L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", 8, L"GR"},
    {L"hungarian", L"Magyar", 14, L"HU"},
    {L"italian", L"Italiano", 16, L"IT"},
    {L"polish", L"Polski", 21, L"PL"},
    {L"portuguese", L"Portugu\u00eas", 22, L"PT"},
    {L"slovenian", L"Slovenski", 36, L"SI"},
    {L"turkish", L"T\u00fcrk\u00e7e", 31, L"TR"},
    {L"traditionalchinese", L"\u7e41\u9ad4\u4e2d\u6587", 0, L"TW"},
    {L"swedish", L"Svenska", 0, L"SV"},
    {L"korean", L"\ud55c\uad6d\uc5b4", 0, L"KO"},
    {L"vietnamese", L"Vi\u1ec7t", 0, nullptr},
    {L"norwegian", L"Norsk", 0, nullptr},
    {L"indonesian", L"Bahasa Indonesia", 0, nullptr},
};
}  // namespace

// The array has static storage, so the pointer may be kept. Row order matters: searches over it
// stop at the first row that fits.
const LanguageRow* LanguageTable(std::size_t& count) {
    count = std::size(kLanguages);
    return kLanguages;
}

}  // namespace framework_settings_detail

namespace {

using framework_settings_detail::LanguageRow;

// Process-wide, so that a second settings object built within the same second does not restart the
// same rand() sequence.
bool g_randomSeeded = false;

// ISO 639-1 code to the primary language id of the original platform.
struct IsoLanguage {
    const wchar_t* iso;
    unsigned id;
};
// Codes may share an id: nb, no and nn all give 20. A code absent from here becomes 0, which the
// language search does not match on.
constexpr IsoLanguage kIsoLanguages[] = {
    {L"ar", 1},  {L"bg", 2},  {L"ca", 3},  {L"zh", 4},  {L"cs", 5},  {L"da", 6},  {L"de", 7},  {L"el", 8},
    {L"en", 9},  {L"es", 10}, {L"fi", 11}, {L"fr", 12}, {L"he", 13}, {L"hu", 14}, {L"is", 15}, {L"it", 16},
    {L"ja", 17}, {L"ko", 18}, {L"nl", 19}, {L"nb", 20}, {L"no", 20}, {L"nn", 20}, {L"pl", 21}, {L"pt", 22},
    {L"ro", 24}, {L"ru", 25}, {L"hr", 26}, {L"sk", 27}, {L"sq", 28}, {L"sv", 29}, {L"th", 30}, {L"tr", 31},
    {L"ur", 32}, {L"id", 33}, {L"uk", 34}, {L"be", 35}, {L"sl", 36}, {L"et", 37}, {L"lv", 38}, {L"lt", 39},
    {L"fa", 41}, {L"vi", 42},
};

// "de_DE.UTF-8@euro" -> language "de", country "DE". "C" and "POSIX" give nothing.
void SplitLocale(const char* value, std::wstring& language, std::wstring& country) {
    // Emptied first because the caller reuses its strings, and an early return must not leave the
    // former locale in them.
    language.clear();
    country.clear();
    if (value == nullptr || *value == 0) return;
    std::string s(value);
    // Cutting the encoding first lets "C.UTF-8" be recognised as "C" below.
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX") return;
    const std::size_t sep = s.find_first_of("_-");
    language = platform::AsciiLower(platform::Utf8ToWide(s.substr(0, sep)));
    // Everything after the first separator becomes the country, so "zh_Hant_TW" gives "HANT_TW";
    // GetSystemLanguageInfo drops that because it is not two characters long.
    if (sep != std::string::npos) {
        for (char c : s.substr(sep + 1))
            country.push_back(static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
}

// An empty variable counts as unset and the search moves on. The result points into the
// environment, or is null, which SplitLocale accepts.
const char* FirstSet(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v != nullptr && *v != 0) return v;
    }
    return nullptr;
}

void CopyText(wchar_t* dst, std::size_t capacity, const std::wstring& src) {
    // One place is kept for the terminator, so capacity must be at least 1; with 0 the subtraction
    // would wrap. Longer text is cut silently.
    const std::size_t n = std::min(src.size(), capacity - 1);
    src.copy(dst, n);
    dst[n] = 0;
}

// Reads a value's raw bytes, at most `maxBytes`; a longer value counts as missing.
std::optional<std::vector<std::uint8_t>> ReadRaw(const SettingsSnapshot& store, const wchar_t* name,
                                                 std::size_t maxBytes) {
    std::optional<RegValue> v = store.QueryValue(platform::kSettingsKey, name);
    if (!v || v->data.size() > maxBytes) return std::nullopt;
    return v->data;
}

std::optional<std::wstring> ReadText(const SettingsSnapshot& store, const wchar_t* name, std::size_t maxBytes) {
    auto raw = ReadRaw(store, name, maxBytes);
    if (!raw) return std::nullopt;
    return platform::Utf16LeToWide(raw->data(), raw->size());
}

// The first bytes of a value as a little-endian number (missing bytes are 0).
std::optional<std::uint64_t> ReadNumber(const SettingsSnapshot& store, const wchar_t* name, std::size_t bytes) {
    auto raw = ReadRaw(store, name, bytes);
    if (!raw) return std::nullopt;
    std::uint64_t v = 0;
    // Bytes 01 02 give 1 | 2 << 8 = 513. ReadRaw's limit keeps the index below `bytes`, which must
    // not exceed 8 or the shift would pass the 64-bit width.
    for (std::size_t i = 0; i < raw->size(); ++i) v |= static_cast<std::uint64_t>((*raw)[i]) << (8 * i);
    return v;
}

// Accepts up to 4 bytes but uses the first alone, so 01 01 00 00 gives 1. An empty value gives 0,
// while a missing one gives nothing.
std::optional<std::uint8_t> ReadFirstByte(const SettingsSnapshot& store, const wchar_t* name) {
    auto raw = ReadRaw(store, name, 4);
    if (!raw) return std::nullopt;
    return raw->empty() ? 0 : (*raw)[0];
}

// The key exists in the read, or is created now. False (with the reason)
// when the file could not be used or the key cannot be made.
bool OpenOrCreateKey(SettingsStore& store, const SettingsSnapshot& stored, std::string& why, bool* created = nullptr) {
    // An unusable store is reported before the key is looked for, so it is not mistaken for one
    // that merely lacks the key.
    if (!stored.Problem().empty()) {
        why = stored.Problem();
        return false;
    }
    if (stored.KeyExists(platform::kSettingsKey)) return true;
    // Set before the attempt, so it says nothing about success. The snapshot is not refreshed and
    // still lacks the new key.
    if (created) *created = true;
    return store.CreateKey(platform::kSettingsKey, &why);
}

void LogSettings(const wchar_t* category, const std::string& why) {
    QmLogReport::WriteLog(category, platform::Utf8ToWide(why).c_str());
}

// Matches ReadNumber's byte order: 266 in 4 bytes becomes 0A 01 00 00. Bits above the requested
// width are dropped.
std::vector<std::uint8_t> LittleEndian(std::uint64_t v, std::size_t bytes) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

}  // namespace

unsigned PrimaryLanguageIdOf(const std::wstring& isoCode) {
    const std::wstring lower = platform::AsciiLower(isoCode);
    for (const auto& l : kIsoLanguages)
        if (lower == l.iso) return l.id;
    return 0;
}

SystemLanguageInfo GetSystemLanguageInfo() {
    SystemLanguageInfo info;
    std::wstring language, country;
    // The system's default is LANG; the user's own choice for texts wins over it.
    SplitLocale(std::getenv("LANG"), language, country);
    info.systemLanguage = PrimaryLanguageIdOf(language) & 0x3FF;
    // The language string is reused, so the system id has to be taken before this split overwrites
    // it. With LANG=en_US and LC_ALL=de_DE the ids become 9 and 7, and the country DE.
    SplitLocale(FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"}), language, info.country);
    info.userLanguage = PrimaryLanguageIdOf(language) & 0x3FF;
    if (info.country.size() != 2) info.country.clear();
    return info;
}

CFrameworkSettings::CFrameworkSettings() {
    std::wmemset(innolan, 0, std::size(innolan));
    std::wmemset(Locale, 0, std::size(Locale));
    std::wmemset(themeName, 0, std::size(themeName));
    // Must precede the detection, which leaves Locale alone when nothing matches.
    CopyText(Locale, std::size(Locale), L"English");
    DetectDefaultLanguage();
    darkToobar = 1;
    colorTheme = 0;
    darkTheme = 0;
    CopyText(themeName, std::size(themeName), L"QuillmarshNew");
    if (!g_randomSeeded) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        g_randomSeeded = true;
    }
    disableAI = 0;
    disableUpdates = 0;
    onceMajorUpdate = 0;
    lastUpdate = 0;
    lastGOTD = 0;
    partnerId = -1;
    partnerOff = 0;
    // Detection may have filled innolan from the store; it is emptied again, so a new object holds
    // no word until Load reads one.
    std::wmemset(innolan, 0, std::size(innolan));
    std::memset(blockedPromos, 0, sizeof blockedPromos);
}

CFrameworkSettings::~CFrameworkSettings() = default;

// Built on first use. Being recursive, it lets a thread that already holds it call Save, which
// locks it again.
std::recursive_mutex& CFrameworkSettings::SaveMutex() {
    static std::recursive_mutex m;
    return m;
}

// Tries a stored word that equals a table word, then the first row that fits the environment. If
// neither is found, Locale keeps its former text.
void CFrameworkSettings::DetectDefaultLanguage() {
    std::size_t count = 0;
    const LanguageRow* rows = framework_settings_detail::LanguageTable(count);

    SettingsStore store = SettingsStore::ForCurrentUser();
    const SettingsSnapshot stored = store.Read();
    std::string why;
    // A failure is not logged here; the choice falls through to the environment. The same happens
    // after a creation, because the snapshot is older than the key.
    if (OpenOrCreateKey(store, stored, why)) {
        // As much as the field holds: 79 characters and the terminator, in UTF-16.
        if (auto word = ReadText(stored, L"innolan", 2 * std::size(innolan))) {
            CopyText(innolan, std::size(innolan), *word);
            for (std::size_t i = 0; i < count; ++i) {
                if (std::wcscmp(innolan, rows[i].word) == 0) {
                    CopyText(Locale, std::size(Locale), rows[i].displayName);
                    return;
                }
            }
        }
    }

    const SystemLanguageInfo info = GetSystemLanguageInfo();
    for (std::size_t i = 0; i < count; ++i) {
        const LanguageRow& r = rows[i];
        // An id of 0 means none, so such rows can be reached through the country alone. "de_AT"
        // still finds German: id 7 matches although no row has the country AT.
        const bool idMatch = r.languageId != 0 && (r.languageId == info.systemLanguage || r.languageId == info.userLanguage);
        const bool countryMatch = r.country != nullptr && !info.country.empty() && info.country == r.country;
        if (idMatch || countryMatch) {
            CopyText(Locale, std::size(Locale), r.displayName);
            return;
        }
    }
}

// Goes back from display name to table word by exact comparison. A Locale outside the table gives
// the innolan text, which may be empty.
std::wstring CFrameworkSettings::GetLanguageCode() const {
    std::size_t count = 0;
    const LanguageRow* rows = framework_settings_detail::LanguageTable(count);
    for (std::size_t i = 0; i < count; ++i)
        if (std::wcscmp(Locale, rows[i].displayName) == 0) return rows[i].word;
    return innolan;
}

void CFrameworkSettings::Load() { Load(SettingsStore::ForCurrentUser().Read()); }

// Missing or oversized values are treated in two ways: the partner texts, programShort and innolan
// become empty, while the other fields keep what they had. If the key can be neither found nor
// made, the object stays unchanged.
void CFrameworkSettings::Load(const SettingsSnapshot& stored) {
    SettingsStore store = SettingsStore::ForCurrentUser();
    bool created = false;
    std::string why;
    if (!OpenOrCreateKey(store, stored, why, &created)) {
        LogSettings(L"settings.load", why);
        return;
    }

    if (auto v = ReadText(stored, L"Locale", 100)) CopyText(Locale, std::size(Locale), *v);
    partnerCode = ReadText(stored, L"partnerCode", 100).value_or(L"");
    partnerCompaignInfo = ReadText(stored, L"partnerCompaignInfo", 1280).value_or(L"");
    partnerName = ReadText(stored, L"partnerName", 100).value_or(L"");
    programShort = ReadText(stored, L"programShort", 100).value_or(L"");
    CopyText(innolan, std::size(innolan), ReadText(stored, L"innolan", 100).value_or(L""));
    if (auto v = ReadNumber(stored, L"partnerId", 4)) partnerId = static_cast<std::int32_t>(*v);
    if (auto v = ReadNumber(stored, L"partnerOff", 4)) partnerOff = static_cast<std::int32_t>(*v);
    // Exactly 1 switches the flag on; a stored 2 reads as 0.
    if (auto v = ReadNumber(stored, L"disableUpdates", 4)) disableUpdates = *v == 1 ? 1 : 0;
    if (auto v = ReadNumber(stored, L"onceMajorUpdate", 4)) onceMajorUpdate = *v == 1 ? 1 : 0;
    if (auto v = ReadNumber(stored, L"lastUpdate", 8)) lastUpdate = static_cast<std::int64_t>(*v);
    if (auto v = ReadNumber(stored, L"lastGOTD", 8)) lastGOTD = static_cast<std::int64_t>(*v);
    if (auto raw = ReadRaw(stored, L"blockedPromos", sizeof blockedPromos)) {
        // Whole groups of 4 bytes are taken, so 1 to 3 trailing bytes are dropped and entries past
        // the stored ones keep their values. The top byte is widened before its shift because,
        // promoted to int, it could run into the sign bit.
        for (std::size_t i = 0; i < raw->size() / 4; ++i)
            blockedPromos[i] = static_cast<std::uint32_t>((*raw)[4 * i]) | ((*raw)[4 * i + 1] << 8) |
                               ((*raw)[4 * i + 2] << 16) | (static_cast<std::uint32_t>((*raw)[4 * i + 3]) << 24);
    }
    if (auto v = ReadFirstByte(stored, L"colorTheme")) colorTheme = *v;
    if (auto v = ReadFirstByte(stored, L"darkTheme")) darkTheme = *v;
    if (auto v = ReadFirstByte(stored, L"darkToobar")) darkToobar = *v;
    if (auto v = ReadFirstByte(stored, L"disableAI")) disableAI = *v;
    if (auto v = ReadText(stored, L"themeName", 100)) CopyText(themeName, std::size(themeName), *v);

    // A key that was just made held no Locale, so the language is detected again, from a fresh
    // read of the store.
    if (created) DetectDefaultLanguage();
}

void CFrameworkSettings::Save() {
    std::lock_guard lock(SaveMutex());
    SettingsStore store = SettingsStore::ForCurrentUser();
    std::vector<std::uint8_t> promos;
    promos.reserve(sizeof blockedPromos);
    for (std::uint32_t id : blockedPromos) {
        auto b = LittleEndian(id, 4);
        promos.insert(promos.end(), b.begin(), b.end());
    }
    // The partner fields, programShort and innolan are read by Load but not written here. Any
    // nonzero disableUpdates or onceMajorUpdate is stored as 1, the one value Load takes as on.
    const std::vector<std::pair<std::wstring, RegValue>> values = {
        {L"Locale", RegValue::FromString(Locale)},
        {L"disableUpdates", RegValue::FromDword(disableUpdates != 0 ? 1 : 0)},
        {L"onceMajorUpdate", RegValue::FromDword(onceMajorUpdate != 0 ? 1 : 0)},
        {L"lastUpdate", {platform::RegType::Binary, LittleEndian(static_cast<std::uint64_t>(lastUpdate), 8)}},
        {L"lastGOTD", {platform::RegType::Binary, LittleEndian(static_cast<std::uint64_t>(lastGOTD), 8)}},
        {L"blockedPromos", {platform::RegType::Binary, promos}},
        {L"colorTheme", RegValue::FromDword(colorTheme)},
        {L"darkTheme", RegValue::FromDword(darkTheme)},
        {L"darkToobar", RegValue::FromDword(darkToobar)},
        {L"disableAI", RegValue::FromDword(disableAI)},
        {L"themeName", RegValue::FromString(themeName)},
    };
    std::string why;
    if (!store.SetValues(platform::kSettingsKey, values, &why)) LogSettings(L"settings.save", why);
}
