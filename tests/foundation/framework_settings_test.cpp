/*
 * Checks how the settings record is filled, saved and protected against bad files. Constructing a
 * record picks the language from the installer's word or the environment; Load then reads the
 * store and Save writes it back. The fixture points the configuration folder at a temporary one,
 * so records and stores made within a test meet in the same file. The later tests damage, garble
 * or lock that file and expect defaults, a log line and no lost data.
 */
#include "foundation/framework_settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cwchar>
#include <thread>

#include "foundation/log.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "test_support.h"
#include "platform/gcc_warnings.h"

using platform::RegValue;
using platform::SettingsStore;

namespace {

// Each test gets its own settings file and a neutral locale.
class SettingsTest : public ::testing::Test {
protected:
    // Built afresh on each call, so it follows XDG_CONFIG_HOME as it is set at that moment.
    SettingsStore Store() const { return SettingsStore::ForCurrentUser(); }
    // Must stay ahead of m_cfg: members are initialised in the order they are declared, and m_cfg
    // takes its path from this one.
    vt_test::TempDir m_tmp;
    vt_test::ScopedEnv m_cfg{"XDG_CONFIG_HOME", m_tmp.path().string()};
    vt_test::ScopedEnv m_lang{"LANG", "C"};
    // LC_ALL and LC_MESSAGES take precedence over LANG, so without these two the locale of the
    // machine could reach the tests.
    vt_test::ScopedEnv m_all{"LC_ALL", std::nullopt};
    vt_test::ScopedEnv m_msg{"LC_MESSAGES", std::nullopt};
};

}  // namespace

TEST_F(SettingsTest, DefaultsOnAMissingFile) {
    CFrameworkSettings s;
    s.Load();
    // With the C locale and no installer word nothing matches, which leaves English.
    EXPECT_STREQ(s.Locale, L"English");
    EXPECT_STREQ(s.themeName, L"QuillmarshNew");
    EXPECT_EQ(s.darkToobar, 1);
    EXPECT_EQ(s.darkTheme, 0);
    EXPECT_EQ(s.partnerId, -1);
    EXPECT_EQ(s.lastUpdate, 0);
    EXPECT_EQ(s.blockedPromos[0], 0u);
    EXPECT_TRUE(Store().KeyExists(platform::kSettingsKey));  // created on first use
}

TEST_F(SettingsTest, LanguageDetection) {
    struct Case {
        const char* lang;
        const char* lcAll;
        const wchar_t* innolan;
        const wchar_t* expected;
    } cases[] = {
        {"de_DE.UTF-8", nullptr, nullptr, L"Deutsch"},            // German system
        {"en_US.UTF-8", nullptr, L"german", L"Deutsch"},          // installer wins
        {"fr_FR.UTF-8", nullptr, L"klingon", L"Fran\u00e7ais"},   // unknown installer word
        {"xx_DE.UTF-8", nullptr, nullptr, L"Deutsch"},            // country decides
        {"xx_SA", nullptr, nullptr, L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629"},
        {"ja_DE.UTF-8", nullptr, nullptr, L"Deutsch"},            // row 3 before row 6
        {"C", "it_IT.UTF-8", nullptr, L"Italiano"},               // the user's own choice
        {"C", nullptr, nullptr, L"English"},                      // nothing matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // Each case has its own folder, replacing the fixture's, so an innolan value written for
        // one case cannot influence the next.
        vt_test::TempDir tmp;
        vt_test::ScopedEnv cfg("XDG_CONFIG_HOME", tmp.path().string());
        vt_test::ScopedEnv lang("LANG", c.lang);
        vt_test::ScopedEnv all("LC_ALL", c.lcAll ? std::optional<std::string>(c.lcAll) : std::nullopt);
        // Must be stored before the record is made: the constructor chooses the locale, and no
        // Load follows.
        if (c.innolan) SettingsStore::ForCurrentUser().SetValue(platform::kSettingsKey, L"innolan", RegValue::FromString(c.innolan));
        CFrameworkSettings s;
        EXPECT_STREQ(s.Locale, c.expected);
    }
}

TEST_F(SettingsTest, LanguageCode) {
    CFrameworkSettings s;
    std::wcscpy(s.Locale, L"Deutsch");
    EXPECT_EQ(s.GetLanguageCode(), L"german");
    std::wcscpy(s.Locale, L"Klingon");
    EXPECT_EQ(s.GetLanguageCode(), L"");
    // Locale still holds the unknown name here, so the code comes from innolan. In the first check
    // the known name gave german, and with both unusable the result was empty.
    std::wcscpy(s.innolan, L"spanish");
    EXPECT_EQ(s.GetLanguageCode(), L"spanish");
}

// Values are chosen so that a field that was not stored, or was cut, shows up after loading into a
// second record.
TEST_F(SettingsTest, SaveThenLoadRoundTripsEverySavedField) {
    CFrameworkSettings a;
    std::wcscpy(a.Locale, L"\u65e5\u672c\u8a9e");
    std::wcscpy(a.themeName, L"Dark Blue");
    a.disableUpdates = 1;
    a.onceMajorUpdate = 1;
    // Needs more than 32 bits; cut to 32 it would come back as 0x3456789A.
    a.lastUpdate = 0x123456789ALL;
    a.lastGOTD = 1700000000;
    a.blockedPromos[0] = 7;
    // 499 is the last of the 500 slots, so the whole array has to make the trip.
    a.blockedPromos[499] = 0xFFFFFFFF;
    a.colorTheme = 1;
    a.darkTheme = 1;
    // The default is 1, so only a stored 0 can bring this value back.
    a.darkToobar = 0;
    a.disableAI = 1;
    a.Save();

    CFrameworkSettings b;
    b.Load();
    EXPECT_STREQ(b.Locale, a.Locale);
    EXPECT_STREQ(b.themeName, a.themeName);
    EXPECT_EQ(b.disableUpdates, 1);
    EXPECT_EQ(b.onceMajorUpdate, 1);
    EXPECT_EQ(b.lastUpdate, a.lastUpdate);
    EXPECT_EQ(b.lastGOTD, a.lastGOTD);
    EXPECT_EQ(b.blockedPromos[0], 7u);
    EXPECT_EQ(b.blockedPromos[499], 0xFFFFFFFFu);
    EXPECT_EQ(b.colorTheme, 1);
    EXPECT_EQ(b.darkTheme, 1);
    EXPECT_EQ(b.darkToobar, 0);
    EXPECT_EQ(b.disableAI, 1);

    // The stored types are the ones the installer and other tools expect.
    const auto store = Store();
    EXPECT_EQ(store.QueryValue(platform::kSettingsKey, L"Locale")->type, platform::RegType::String);
    EXPECT_EQ(store.QueryValue(platform::kSettingsKey, L"disableUpdates")->type, platform::RegType::Dword);
    EXPECT_EQ(store.QueryValue(platform::kSettingsKey, L"lastUpdate")->type, platform::RegType::Binary);
    // 500 slots of 4 bytes each.
    EXPECT_EQ(store.QueryValue(platform::kSettingsKey, L"blockedPromos")->data.size(), 2000u);
    EXPECT_FALSE(store.QueryValue(platform::kSettingsKey, L"partnerCode"));  // read only

    // A fresh file holds the values in the order they are written.
    const std::string text = vt_test::ReadFile(store.File());
    std::size_t last = 0;
    for (const char* name : {"Locale", "disableUpdates", "onceMajorUpdate", "lastUpdate", "lastGOTD", "blockedPromos",
                             "colorTheme", "darkTheme", "darkToobar", "disableAI", "themeName"}) {
        SCOPED_TRACE(name);
        // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
        VT_STRING_WARNINGS_OFF
        const std::size_t at = text.find("\"" + std::string(name) + "\"=");
        VT_STRING_WARNINGS_ON
        ASSERT_NE(at, std::string::npos);
        // Each name must stand further on than the one before, so the list above has to follow the
        // order in which Save writes.
        EXPECT_GT(at, last);
        last = at;
    }
}

TEST_F(SettingsTest, InstallerValuesAreReadAndMissingTextsBecomeEmpty) {
    auto store = Store();
    // A negative number is stored as an unsigned 32-bit value: -2 becomes 0xFFFFFFFE and must be
    // read back as -2.
    store.SetValues(platform::kSettingsKey, {{L"partnerCode", RegValue::FromString(L"PC1")},
                                             {L"partnerId", RegValue::FromDword(42)},
                                             {L"partnerOff", RegValue::FromDword(static_cast<std::uint32_t>(-2))},
                                             {L"innolan", RegValue::FromString(L"german")}});
    CFrameworkSettings s;
    // Set beforehand to show that Load clears a text whose value is absent instead of keeping the
    // old one.
    s.partnerName = L"stale";
    s.Load();
    EXPECT_EQ(s.partnerCode, L"PC1");
    EXPECT_EQ(s.partnerName, L"");
    EXPECT_EQ(s.partnerId, 42);
    EXPECT_EQ(s.partnerOff, -2);
    EXPECT_STREQ(s.innolan, L"german");
}

TEST_F(SettingsTest, DamagedValuesGiveDefaultsAndKeepTheRest) {
    auto store = Store();
    const std::uint8_t flag[] = {1, 0xAA, 0xBB, 0xCC};
    const std::uint8_t shortTime[] = {5};
    // Each value is judged by itself. The four flag bytes give 1, not 0xCCBBAA01, because only the
    // first counts. The single time byte 5 is filled up with zeros to 5. The theme name of 300
    // characters is dropped whole rather than cut, so the default stays.
    store.SetValues(platform::kSettingsKey,
                    {{L"disableUpdates", RegValue::FromString(L"yes")},            // wrong type: not 1
                     {L"darkTheme", RegValue::FromBinary(flag, 4)},                // first byte decides
                     {L"lastUpdate", RegValue::FromBinary(shortTime, 1)},          // short value
                     {L"themeName", RegValue::FromString(std::wstring(300, L'x'))},  // too long: ignored
                     {L"Locale", RegValue::FromString(L"Deutsch")}});
    CFrameworkSettings s;
    s.Load();
    EXPECT_EQ(s.disableUpdates, 0);
    EXPECT_EQ(s.darkTheme, 1);
    EXPECT_EQ(s.lastUpdate, 5);
    EXPECT_STREQ(s.themeName, L"QuillmarshNew");
    EXPECT_STREQ(s.Locale, L"Deutsch");
}

TEST_F(SettingsTest, TruncatedFileLoadsWhatItHolds) {
    const auto file = Store().File();
    std::filesystem::create_directories(file.parent_path());
    // The file breaks off inside the Locale text, before its closing quote. That value is dropped
    // and English remains, while the complete line above it is loaded.
    vt_test::WriteFile(file, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]\n"
                             "\"themeName\"=\"Blue\"\n\"Locale\"=\"Deut");
    CFrameworkSettings s;
    s.Load();
    EXPECT_STREQ(s.themeName, L"Blue");
    EXPECT_STREQ(s.Locale, L"English");
    // Saving after a partial load must give a whole file again, with the rescued theme name still
    // in it.
    s.Save();
    CFrameworkSettings t;
    t.Load();
    EXPECT_STREQ(t.Locale, s.Locale);
    EXPECT_STREQ(t.themeName, L"Blue");
}

TEST_F(SettingsTest, Utf16FileLoads) {
    const auto file = Store().File();
    std::filesystem::create_directories(file.parent_path());
    const std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n"
                              L"[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]\r\n"
                              L"\"Locale\"=\"\u65e5\u672c\u8a9e\"\r\n\"lastUpdate\"=hex:01,00,00,00,00,00,00,00\r\n";
    // The byte order mark for little-endian UTF-16 is put in by hand ahead of the text. In the
    // file lastUpdate is eight bytes, lowest first, so 01 followed by zeros reads as 1.
    std::string bytes = "\xFF\xFE";
    for (std::uint8_t b : platform::WideToUtf16Le(text, false)) bytes.push_back(static_cast<char>(b));
    vt_test::WriteFile(file, bytes);
    CFrameworkSettings s;
    s.Load();
    EXPECT_STREQ(s.Locale, L"\u65e5\u672c\u8a9e");
    EXPECT_EQ(s.lastUpdate, 1);
}

// A store file that cannot be used: the record works on its defaults, the
// log says why, and saving leaves the file byte for byte as it was.
TEST_F(SettingsTest, UnusableFileKeepsTheDefaultsIsLoggedAndIsNotOverwritten) {
    const std::string log = (m_tmp / "quillmarsh.log").string();
    QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide(log));
    const auto file = Store().File();
    std::filesystem::create_directories(file.parent_path());
    // The section and the theme name are well formed, so a lenient reader would load x. The
    // default theme below shows that a wrong first line rejects the file as a whole.
    const std::string garbage = "\x01\x02 not settings\n[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]\n\"themeName\"=\"x\"\n";
    vt_test::WriteFile(file, garbage);

    CFrameworkSettings s;
    s.Load();
    EXPECT_STREQ(s.themeName, L"QuillmarshNew");
    // Without a changed value, a save that did write would be harder to notice.
    std::wcscpy(s.themeName, L"Changed");
    s.Save();
    EXPECT_EQ(vt_test::ReadFile(file), garbage);
    const std::string lines = vt_test::ReadFile(log);
    EXPECT_NE(lines.find(" | settings.load | settings file '" + file.string() + "' is not REGEDIT text"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find(" | settings.save | not saved, the file is left as it is"), std::string::npos) << lines;
    // The log path outlives the test, so it is set again rather than left pointing into the
    // temporary folder.
    QmLogReport::detail::SetLogFilePathForTesting(L"");
}

// Another program keeps the store locked: the save gives up in time and logs it.
TEST_F(SettingsTest, SaveGivesUpOnALockHeldTooLong) {
    const std::string log = (m_tmp / "quillmarsh.log").string();
    QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide(log));
    CFrameworkSettings s;
    s.Load();
    // Shortens the wait for the test. The timeout is shared by all stores, so it has to be put
    // back before other tests run.
    SettingsStore::SetLockTimeout(std::chrono::milliseconds(100));
    // The lock sits on a file of its own beside the settings file. flock belongs to the opened
    // file, not the process, so this second opening blocks the save just as another program would.
    const int other = ::open((Store().File().string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::wcscpy(s.themeName, L"Changed");
    s.Save();
    ::close(other);
    SettingsStore::SetLockTimeout(std::chrono::milliseconds(5000));
    // Nothing of the failed save may have reached the file.
    EXPECT_FALSE(Store().QueryValue(platform::kSettingsKey, L"themeName"));
    const std::string lines = vt_test::ReadFile(log);
    EXPECT_NE(lines.find(" | settings.save | settings file '" + Store().File().string() + "' not saved: its lock"),
              std::string::npos) << lines;
    // The failed save left the record as it was, so repeating the call is enough to store the new
    // name.
    s.Save();  // the lock is free again
    EXPECT_EQ(Store().QueryValue(platform::kSettingsKey, L"themeName"), RegValue::FromString(L"Changed"));
    QmLogReport::detail::SetLogFilePathForTesting(L"");
}

TEST_F(SettingsTest, TwoThreadsSavingLeaveAFileThatLoads) {
    CFrameworkSettings a;
    CFrameworkSettings b;
    std::wcscpy(b.themeName, L"Other");
    // Each thread saves its own record, so the file is all they share. Whichever save comes last
    // wins, hence two theme names are accepted.
    std::thread t1([&] { for (int i = 0; i < 1000; ++i) a.Save(); });
    std::thread t2([&] { for (int i = 0; i < 1000; ++i) b.Save(); });
    t1.join();
    t2.join();
    CFrameworkSettings c;
    c.Load();
    EXPECT_TRUE(std::wcscmp(c.themeName, L"QuillmarshNew") == 0 || std::wcscmp(c.themeName, L"Other") == 0);
    // No temporary files are left behind.
    for (const auto& e : std::filesystem::directory_iterator(Store().File().parent_path()))
        EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();
}
