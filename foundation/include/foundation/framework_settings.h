#pragma once
// The base part of the program's settings record: language, theme, version
// check and offer state, and the values the installer leaves behind. Stored
// under the settings key of the per-user settings store
// (platform::SettingsStore::ForCurrentUser, read at each call).

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

namespace platform {
class SettingsSnapshot;
}

/// What the language detection reads from the system: primary language ids
/// (the low ten bits of a Windows language id; 0 when unknown) and the
/// user's two-letter country code (empty when unknown).
struct SystemLanguageInfo {
    unsigned systemLanguage = 0;
    unsigned userLanguage = 0;
    std::wstring country;
};

/// The system's language info, from the locale environment (LC_ALL,
/// LC_MESSAGES, LANG) on this platform.
SystemLanguageInfo GetSystemLanguageInfo();

/// Maps an ISO 639-1 language code ("de") to its primary language id (7); 0 when unknown.
unsigned PrimaryLanguageIdOf(const std::wstring& isoCode);

class CFrameworkSettings {
public:
    CFrameworkSettings();
    ~CFrameworkSettings();

    /// May set `Locale`: the installer's language first, then the system's
    /// languages, then the user's country, by the order of the language table.
    void DetectDefaultLanguage();

    /// The language word ("german") of `Locale`, or the installer's word.
    std::wstring GetLanguageCode() const;

    /// Reads the stored values into the fields; missing values keep the rules of each field.
    void Load();

    /// `Load` from one read of the store, shared with a derived record's own values.
    void Load(const platform::SettingsSnapshot& stored);

    /// Writes the saved values in one atomic write. Safe from several threads.
    /// A write that fails (the file unusable, its lock taken too long) is logged.
    void Save();

    /// Taken by `Save` for its whole write; a derived record's save takes it
    /// too so the base and derived values reach the store together.
    static std::recursive_mutex& SaveMutex();

    std::wstring partnerCode;
    std::wstring partnerName;
    std::wstring programShort;
    std::wstring partnerCompaignInfo;
    std::int32_t partnerId;
    std::int32_t partnerOff;
    wchar_t innolan[80];
    std::uint8_t darkTheme;
    std::uint8_t darkToobar;
    std::uint8_t colorTheme;
    wchar_t themeName[256];
    std::uint8_t disableAI;
    std::uint32_t blockedPromos[500];
    wchar_t Locale[256];
    std::uint8_t disableUpdates;
    std::int64_t lastUpdate;
    std::int64_t lastGOTD;
    std::uint8_t onceMajorUpdate;
};

namespace framework_settings_detail {

struct LanguageRow {
    const wchar_t* word;
    const wchar_t* displayName;
    unsigned languageId;  // 0: none
    const wchar_t* country;  // nullptr: none
};

/// The 25 rows of the language table, in order.
const LanguageRow* LanguageTable(std::size_t& count);

}  // namespace framework_settings_detail
