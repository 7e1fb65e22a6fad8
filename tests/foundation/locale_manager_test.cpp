/*
 * Checks language files from their raw bytes up to the text a caller receives. A manager scans its
 * folder when it is constructed, so the tests write their .lan files first. Choosing a language
 * loads one file, and a lookup then tries that file, the built-in texts and finally the key
 * itself. Further tests cover damaged files, names that must be refused, and lookups on several
 * threads while the language changes.
 */
#include "foundation/locale_manager.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/strings.h"
#include "test_support.h"

namespace {

using locale_detail::ParseLanguageText;

// Takes each wchar_t as a whole code point, as on Linux. Those from 0x10000 up become two units:
// for U+1F600 the rest is 0xF600, whose upper bits give 0xD83D and whose low ten bits give 0xDE00.
std::string Utf16(const std::wstring& text, bool bigEndian) {
    std::string out;
    for (wchar_t c : text) {
        auto put = [&](unsigned unit) {
            const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
            if (bigEndian) { out += hi; out += lo; } else { out += lo; out += hi; }
        };
        const auto v = static_cast<unsigned>(c);
        if (v >= 0x10000) {
            put(0xD800 + ((v - 0x10000) >> 10));
            put(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            put(v);
        }
    }
    return out;
}

// Writes the text as UTF-8 with a byte order mark, the form used by tests that are not about
// encodings.
void WriteLan(const vt_test::TempDir& dir, const std::string& name, const std::wstring& text) {
    vt_test::WriteFile(dir / name, "\xEF\xBB\xBF" + platform::WideToUtf8(text));
}

std::string Narrow(const std::wstring& w) { return platform::WideToUtf8(w); }

TEST(LanguageFile, EncodingsGiveTheSameEntries) {
    // The sample mixes Cyrillic, accented and Japanese letters and one character beyond 16 bits.
    // In the SPACED line the blank before the equals sign is dropped, while those after it belong
    // to the text.
    const std::wstring text = L"APP_LANGUAGE=Русский\r\nGREETING=Grüße 日本 \U0001F600\nSPACED =  two  \n";
    const std::string utf8 = platform::WideToUtf8(text);
    struct Form {
        const char* name;
        std::string bytes;
    };
    const Form forms[] = {
        {"utf8-bom", "\xEF\xBB\xBF" + utf8},
        {"utf8-plain", utf8},
        {"utf16le-bom", "\xFF\xFE" + Utf16(text, false)},
        {"utf16le-plain", Utf16(text, false)},
        {"utf16be-bom", "\xFE\xFF" + Utf16(text, true)},
    };
    vt_test::TempDir dir;
    for (const Form& f : forms) vt_test::WriteFile(dir / (std::string(f.name) + ".lan"), f.bytes);
    LocaleManager manager(dir.path());
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        // at() throws if the scan passed over the file, so this line also checks that the encoding
        // did not keep it off the list.
        EXPECT_EQ(manager.languages.at(platform::Utf8ToWide(f.name)), L"Русский");
        manager.SetLanguageFile(platform::Utf8ToWide(f.name));
        EXPECT_STREQ(manager.GetText(L"GREETING"), L"Grüße 日本 \U0001F600");
        EXPECT_STREQ(manager.GetText(L"SPACED"), L"  two  ");
    }
}

TEST(LanguageFile, LineRules) {
    struct Case {
        const wchar_t* line;
        const wchar_t* key;   // nullptr: the line gives no entry
        const wchar_t* text;
    };
    // A key is trimmed and ends at the first equals sign; what follows is kept with its blanks and
    // further equals signs. Only \n and \r are turned into control characters, and a doubled
    // backslash is no escape: in back\\nslash the second backslash joins the n, giving one
    // backslash and a line break.
    const Case cases[] = {
        {L"KEY=value", L"KEY", L"value"},
        {L"  KEY \t= keep both blanks ", L"KEY", L" keep both blanks "},
        {L"KEY=a=b==c", L"KEY", L"a=b==c"},
        {L"KEY=", L"KEY", L""},
        {L"KEY=one\\ntwo\\r\\nthree", L"KEY", L"one\ntwo\r\nthree"},
        {L"KEY=back\\\\nslash", L"KEY", L"back\\\nslash"},
        {L"KEY=tab\\t stays", L"KEY", L"tab\\t stays"},
        {L"KEY=lone\rcarriage", L"KEY", L"lone\rcarriage"},
        {L"", nullptr, nullptr},
        {L"   ", nullptr, nullptr},
        {L"no equals sign", nullptr, nullptr},
        {L"=starts with equals", nullptr, nullptr},
        {L"  =blank key", nullptr, nullptr},
        {L"# KEY=not a comment", L"# KEY", L"not a comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        // The added line ending must not show up in the text, whereas a carriage return in
        // mid-line stays.
        const auto entries = ParseLanguageText(std::wstring(c.line) + L"\r\n");
        if (!c.key) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.begin()->first, c.key);
        EXPECT_EQ(entries.begin()->second, c.text);
    }
    // A repeated key takes its last text, and the final line counts although no line feed ends it.
    const auto repeated = ParseLanguageText(L"K=first\nOTHER=x\nK=second");
    EXPECT_EQ(repeated.at(L"K"), L"second");
    EXPECT_EQ(repeated.size(), 2u);
}

TEST(LocaleManagerTest, LookupFallsBackToBuiltInThenKey) {
    vt_test::TempDir dir;
    // No language is chosen in this test, so the file loaded is the one called en, the name a
    // manager starts with.
    WriteLan(dir, "en.lan", L"APP_LANGUAGE=English\nIDC_START=Go!\nIDC_STOP=\nAPP_NAME=ignored case\n");
    LocaleManager manager(dir.path());
    EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Go!");
    EXPECT_STREQ(manager.GetText(L"IDC_STOP"), L"Stop");  // empty in the file: built-in
    EXPECT_STREQ(manager.GetText(L"app_name"), L"app_name");
    EXPECT_STREQ(manager.GetText(L"NO_SUCH_KEY"), L"NO_SUCH_KEY");
    EXPECT_EQ(manager.GetTextString(L"IDC_START"), L"Go!");
    // A null key gives an empty text, so callers need not check for it.
    EXPECT_STREQ(manager.GetText(nullptr), L"");
}

// Results live in two buffers used in turn. Two texts can be held together, but a third call
// overwrites the first, so longer use calls for a copy or for GetTextString.
TEST(LocaleManagerTest, ResultBuffersAlternateAndCutLongTexts) {
    vt_test::TempDir dir;
    WriteLan(dir, "en.lan", L"LONG=" + std::wstring(5000, L'x') + L"\nA=first\nB=second\nC=third\n");
    LocaleManager manager(dir.path());
    const wchar_t* a = manager.GetText(L"A");
    const wchar_t* b = manager.GetText(L"B");
    EXPECT_STREQ(a, L"first");
    EXPECT_STREQ(b, L"second");
    manager.GetText(L"C");
    EXPECT_STREQ(a, L"third");  // the third call reuses the first buffer
    EXPECT_STREQ(b, L"second");
    // Both ways of asking cut the 5000 characters to 4095.
    EXPECT_EQ(std::wstring(manager.GetText(L"LONG")), std::wstring(4095, L'x'));
    EXPECT_EQ(manager.GetTextString(L"LONG").size(), 4095u);
}

// The ending counts in any letter case, but it must be the last part of the name and have
// something before it. Directories and pipes are left out whatever they are called.
TEST(LocaleManagerTest, ScanListsLanguageFilesOnly) {
    vt_test::TempDir dir;
    WriteLan(dir, "de.lan", L"APP_LANGUAGE=Deutsch\n");
    WriteLan(dir, "RU.LAN", L"APP_LANGUAGE=Русский\n");
    WriteLan(dir, "nolang.Lan", L"IDC_START=Los\n");
    WriteLan(dir, ".lan", L"APP_LANGUAGE=Hidden\n");
    WriteLan(dir, "x.lang", L"APP_LANGUAGE=Long\n");
    WriteLan(dir, "x.lan.txt", L"APP_LANGUAGE=Text\n");
    std::filesystem::create_directory(dir / "folder.lan");
    // Opening a pipe to read waits until somebody writes to it, so a scan that opened this one
    // would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.lan").c_str(), 0600), 0);  // never waited on
    const auto cwd = std::filesystem::current_path();
    LocaleManager manager(dir.path());
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    using Listing = std::vector<std::pair<std::wstring, std::wstring>>;
    // Capitals sort before small letters, which puts RU ahead of de. The file without APP_LANGUAGE
    // gets the framework's text here, because the scan runs while the base part is being
    // constructed and the product's texts do not apply yet.
    const Listing expected = {{L"RU", L"Русский"}, {L"de", L"Deutsch"}, {L"nolang", L"DEFAULT_LOCALE"}};
    EXPECT_EQ(Listing(manager.languages.begin(), manager.languages.end()), expected);
    EXPECT_STREQ(manager.GetLanguageFileName(), L"en");
    EXPECT_EQ(manager.programFolder, platform::Utf8ToWide(dir.path().string()) + L"/");
    EXPECT_EQ(std::wstring(manager.GetLanguageFilePath()), manager.programFolder + L"en.lan");
    // No "en" file: after the scan only the built-in texts apply.
    EXPECT_STREQ(manager.GetText(L"APP_LANGUAGE"), L"English");
    EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Start");

    // Scanned again on the finished manager, the file without a name is English.
    manager.EnumerateLanguages();
    // Now the product's texts take part in the lookup, and its APP_LANGUAGE is English.
    EXPECT_EQ(manager.languages.at(L"nolang"), L"English");

    // Asked for by name, the pipe loads nothing and leaves the built-in texts.
    manager.SetLanguageFile(L"pipe");
    EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Start");
}

TEST(LocaleManagerTest, NoLanguageFilesGivesEnglish) {
    vt_test::TempDir dir;
    LocaleManager manager(dir.path());
    // An empty folder still yields one entry, so a language menu is never empty.
    ASSERT_EQ(manager.languages.size(), 1u);
    EXPECT_EQ(manager.languages.at(L"en"), L"English");
    EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Start");
}

TEST(LocaleManagerTest, SelectLanguageByDisplayName) {
    vt_test::TempDir dir;
    WriteLan(dir, "de.lan", L"APP_LANGUAGE=Deutsch\nIDC_START=Los\n");
    WriteLan(dir, "fr.lan", L"APP_LANGUAGE=Français\nIDC_START=Démarrer\n");
    WriteLan(dir, "zz.lan", L"IDC_START=Zz\n");
    LocaleManager manager(dir.path());

    manager.SelectLanguage(L"Français");
    EXPECT_STREQ(manager.GetLanguageFileName(), L"fr");
    EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Démarrer");

    // A failed search must also bring back the texts of the earlier language, not just its file
    // name.
    manager.SelectLanguage(L"deutsch");  // case-sensitive: no match, back to "fr"
    EXPECT_STREQ(manager.GetLanguageFileName(), L"fr");
    EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Démarrer");

    // The file without "APP_LANGUAGE" answers "English" through the built-in text.
    manager.SelectLanguage(L"English");
    EXPECT_STREQ(manager.GetLanguageFileName(), L"zz");
    EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Zz");

    // The index follows the sorted list: de is 0, fr is 1 and zz is 2. So 3 and -1 are out of
    // range and leave the choice alone.
    manager.SelectLanguageByIndex(0);
    EXPECT_STREQ(manager.GetLanguageFileName(), L"de");
    manager.SelectLanguageByIndex(3);
    manager.SelectLanguageByIndex(-1);
    EXPECT_STREQ(manager.GetLanguageFileName(), L"de");
}

TEST(LocaleManagerTest, MissingFileLeavesOnlyBuiltInTexts) {
    vt_test::TempDir dir;
    WriteLan(dir, "de.lan", L"APP_LANGUAGE=Deutsch\nIDC_START=Los\n");
    LocaleManager manager(dir.path());
    manager.SetLanguageFile(L"de");
    EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Los");
    std::filesystem::remove(dir / "de.lan");
    // Setting the same name again reads the file anew. As it is gone, the old entries are dropped
    // and not kept.
    manager.SetLanguageFile(L"de");
    EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Start");

    // Names that would leave the folder, or are too long, change nothing.
    WriteLan(dir, "de.lan", L"IDC_START=Los\n");
    manager.SetLanguageFile(L"de");
    // After each refusal the text must still be Los. Had the name been accepted without a usable
    // file, the built-in Start would appear instead.
    for (const std::wstring& bad : {std::wstring(L"../de"), std::wstring(L"sub/de"), std::wstring(256, L'a'),
                                    std::wstring(L""), std::wstring(L"..")}) {
        manager.SetLanguageFile(bad);
        EXPECT_STREQ(manager.GetLanguageFileName(), L"de");
        EXPECT_STREQ(manager.GetText(L"IDC_START"), L"Los");
    }
}

TEST(LocaleManagerTest, DamagedFilesLoadWhatTheyCan) {
    const std::string good = Utf16(L"IDC_START=Los\nIDC_STOP=Halt\n", false);
    // The fixed seed makes the junk the same on each run.
    std::mt19937 random(12345);
    std::string junk(100000, '\0');
    for (char& c : junk) c = static_cast<char>(random());
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* start;  // expected IDC_START
    };
    // Taking 7 bytes off leaves H and half of the next unit on the second line, while the first
    // stays whole. The bad surrogate is a lone 0xD800 followed by A. In the last case 0xC3 needs a
    // continuation byte but meets an opening bracket, so it alone is replaced. A null start marks
    // the huge line, whose text is cut.
    const Case cases[] = {
        {"truncated", "\xFF\xFE" + good.substr(0, good.size() - 7), L"Los"},
        {"oddbytes", "\xFF\xFE" + good + "\x41", L"Los"},
        {"badsurrogates", "\xFF\xFE" + Utf16(L"IDC_START=Los\n", false) + std::string("\x00\xD8\x41\x00", 4), L"Los"},
        {"hugeline", "\xEF\xBB\xBF" "IDC_START=" + std::string(3000000, 'y') + "\nIDC_STOP=Halt\n", nullptr},
        {"junk", junk, L"Start"},
        {"bomonly", "\xEF\xBB\xBF", L"Start"},
        {"badutf8", "\xEF\xBB\xBF" "IDC_START=L\xC3\x28s\n", L"L\uFFFD(s"},
    };
    vt_test::TempDir dir;
    for (const Case& c : cases) vt_test::WriteFile(dir / (std::string(c.name) + ".lan"), c.bytes);
    LocaleManager manager(dir.path());
    // Damage does not keep a file off the list, not even pure junk.
    EXPECT_EQ(manager.languages.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.SetLanguageFile(platform::Utf8ToWide(c.name));
        if (c.start) EXPECT_STREQ(manager.GetText(L"IDC_START"), c.start);
        else EXPECT_EQ(std::wstring(manager.GetText(L"IDC_START")), std::wstring(4095, L'y'));
    }
}

// Three readers look texts up while this thread keeps switching. Each answer must be a whole text
// of some language; Start counts because en has no file here and falls back to the built-in text.
TEST(LocaleManagerTest, LookupsFromOtherThreadsWhileTheLanguageChanges) {
    vt_test::TempDir dir;
    WriteLan(dir, "de.lan", L"APP_LANGUAGE=Deutsch\nIDC_START=Los\n");
    WriteLan(dir, "fr.lan", L"APP_LANGUAGE=Français\nIDC_START=Démarrer\n");
    LocaleManager manager(dir.path());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::wstring byValue = manager.GetTextString(L"IDC_START");
                // Copied at once, before the next lookup. If threads shared the result buffers,
                // the NOT_A_KEY of one reader could turn up in the copy of another.
                const std::wstring viaBuffer = manager.GetText(L"IDC_START");
                for (const std::wstring& s : {byValue, viaBuffer})
                    if (s != L"Los" && s != L"Démarrer" && s != L"Start") ++bad;
                if (std::wstring(manager.GetText(L"NOT_A_KEY")) != L"NOT_A_KEY") ++bad;
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        manager.SelectLanguage(i % 2 ? L"Deutsch" : L"Français");
        manager.SetLanguageFile(L"en");
    }
    // Has to be set before the joins, or the readers would loop for ever.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(LocaleManagerTest, SingletonIsMadeOnce) {
    LocaleManager* first = GetLocaleManager();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLocaleManager(), first);
    // English is the product's text, so the shared manager is one that knows the product table.
    EXPECT_STREQ(first->GetText(L"APP_LANGUAGE"), L"English");
}

}  // namespace
