#pragma once
// The language manager: texts of the window by key, from the language files
// "*.lan" beside the program, else the built-in English texts, else the key.
//
// A language file holds one "KEY=text" entry per line, in UTF-8 (with or
// without a byte-order mark), UTF-16LE or UTF-16BE. "\r" and "\n" in a text
// become line breaks.
//
// Lookups are safe from any thread: `GetText` fills one of two alternating
// buffers of the calling thread, and `GetTextString` returns a copy. The
// language switches (`SetLanguageFile`, `SelectLanguage`, `EnumerateLanguages`)
// and the `languages` map belong to the user-interface thread.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

/// Orders wide strings by their UTF-16 code units, as unsigned 16-bit values.
struct Utf16Less {
    bool operator()(const std::wstring& a, const std::wstring& b) const noexcept;
};

class LocaleManagerBase {
public:
    /// Capacity of each `GetText` buffer; a text keeps at most kMaxTextLength characters.
    static constexpr std::size_t kTextBufferSize = 4097;
    static constexpr std::size_t kMaxTextLength = 4095;
    /// Longest base name of a language file.
    static constexpr std::size_t kMaxBaseNameLength = 255;

    virtual ~LocaleManagerBase();

    LocaleManagerBase(const LocaleManagerBase&) = delete;
    LocaleManagerBase& operator=(const LocaleManagerBase&) = delete;

    /// The built-in English text of `key` (framework table), or `key` itself.
    /// The result is a static text or the argument.
    virtual const wchar_t* GetDefaultText(const wchar_t* key) const;

    /// The text of `key` in the current language, else its built-in text,
    /// else the key. The result lives in one of the calling thread's two
    /// buffers: it stays valid through the next call on this thread and is
    /// overwritten by the one after. Never null.
    const wchar_t* GetText(const wchar_t* key) const;

    /// The same text as `GetText`, as a copy (cut at kMaxTextLength).
    std::wstring GetTextString(const wchar_t* key) const;

    /// Makes `baseName` ("de" for "de.lan") current and loads its file. A
    /// missing file leaves only the built-in texts. A name that is too long,
    /// empty, or holds a path separator or NUL is refused and changes nothing.
    void SetLanguageFile(std::wstring baseName);

    /// Replaces the current texts with the entries of the current file
    /// (`GetLanguageFilePath`); empty when it cannot be read.
    void LoadLanguageFile();

    /// Makes current the first language in `languages` order whose
    /// "APP_LANGUAGE" text equals `displayName`; returns to the previous
    /// language when none does.
    void SelectLanguage(const wchar_t* displayName);

    /// Rebuilds `languages` from the "*.lan" files of the program's folder
    /// and makes "en" current; "en"/"English" when there is none.
    void EnumerateLanguages();

    /// Makes current the language at `index` of `languages`; nothing when out of range.
    void SelectLanguageByIndex(int index);

    /// The current language file: program folder, base name and ".lan".
    /// Valid until the next call on this thread.
    const wchar_t* GetLanguageFilePath() const;

    /// The current base name. Valid until the next call on this thread.
    const wchar_t* GetLanguageFileName() const;

    /// `address` rewritten for the site language `language` (a display
    /// name); unchanged when no rule applies. Reads no state.
    static std::wstring LocalizeSiteUrl(std::wstring address, std::wstring language);

    /// `address` unchanged for "English" and for languages outside the site
    /// languages; otherwise `LocalizeSiteUrl`.
    static std::wstring GetLocalizedSiteUrl(std::wstring address, std::wstring language);

    /// Base name of each language file to its display name ("de" -> "Deutsch").
    std::map<std::wstring, std::wstring, Utf16Less> languages;

    /// Folder of the language files, ending with '/'.
    std::wstring programFolder;

protected:
    /// Scans `folder` (the executable's folder when empty) for language files.
    explicit LocaleManagerBase(std::filesystem::path folder = {});

private:
    std::wstring CurrentBaseName() const;
    std::wstring LookupInto(const wchar_t* key, wchar_t* buffer) const;
    void ReadProgramFolder();

    std::filesystem::path m_folderOverride;
    std::unordered_map<std::wstring, std::wstring> m_texts;
    std::map<std::wstring, std::wstring> m_fileNames;  // base name -> file name found by the scan
};

/// The product's language manager: its own built-in texts first, then the framework's.
class LocaleManager : public LocaleManagerBase {
public:
    /// A manager over the language files of `folder`; the program uses
    /// `GetLocaleManager` instead.
    explicit LocaleManager(std::filesystem::path folder = {});
    ~LocaleManager() override;

    const wchar_t* GetDefaultText(const wchar_t* key) const override;
};

/// The process-wide manager, made on first use (scanning the program's
/// folder) and never destroyed. First call on the user-interface thread.
LocaleManager* GetLocaleManager();

namespace locale_detail {

enum class TextEncoding { Utf8, Utf16Le, Utf16Be };

/// The encoding of a language file by its first bytes: EF BB BF is UTF-8,
/// FE FF UTF-16BE; without a mark, bytes that hold no NUL and are valid
/// UTF-8 are UTF-8; everything else is UTF-16LE.
TextEncoding DetectEncoding(std::string_view bytes) noexcept;

/// Decodes a whole language file (its mark dropped); bad sequences give U+FFFD.
std::wstring DecodeLanguageFile(std::string_view bytes);

/// The entries of a decoded file by the line rules; a later key wins.
std::unordered_map<std::wstring, std::wstring> ParseLanguageText(std::wstring_view text);

/// The same, adding to `entries` line by line (what was added stays when it throws).
void ParseLanguageTextInto(std::wstring_view text, std::unordered_map<std::wstring, std::wstring>& entries);

}  // namespace locale_detail
