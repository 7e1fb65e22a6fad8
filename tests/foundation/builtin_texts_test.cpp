/*
 * Checks the built-in texts at two levels: the product and framework tables themselves, and the
 * answers that managers give from them. The table tests pin the sizes, the keys held in common and
 * a few positions, so adding, removing or moving an entry can call for a change here. The lookup
 * test runs a full manager and a framework-only one over the same empty folder, so that each
 * answer comes from a table or is the key handed back.
 */
#include "foundation/builtin_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/locale_manager.h"
#include "test_support.h"

namespace {

// A manager without the product's texts, as the base part of the singleton sees them.
struct FrameworkOnlyManager : LocaleManagerBase {
    explicit FrameworkOnlyManager(const std::filesystem::path& folder) : LocaleManagerBase(folder) {}
};

// The set drops repeats, so a result smaller than the table means that some key occurs twice in
// it.
std::set<std::wstring> KeysOf(std::span<const builtin_texts::BuiltinText> table) {
    std::set<std::wstring> keys;
    for (const auto& entry : table) keys.insert(entry.key);
    return keys;
}

TEST(BuiltinTexts, TablesHaveTheirCountsAndNoRepeatedKey) {
    const auto product = builtin_texts::ProductTable();
    const auto framework = builtin_texts::FrameworkTable();
    EXPECT_EQ(product.size(), 245u);
    EXPECT_EQ(framework.size(), 99u);
    const auto productKeys = KeysOf(product);
    const auto frameworkKeys = KeysOf(framework);
    EXPECT_EQ(productKeys.size(), product.size());
    EXPECT_EQ(frameworkKeys.size(), framework.size());

    std::set<std::wstring> shared;
    for (const auto& key : productKeys)
        if (frameworkKeys.count(key)) shared.insert(key);
    const std::set<std::wstring> expectedShared = {
        L"APP_LANGUAGE", L"STATIC_LANGUAGE", L"MSG_COPYRIGHT", L"MSG_COPYRIGHT2", L"UPDATE_COUPON",
        L"MENU_HELP_FEEDBACK", L"MENU_HELP_ORDER", L"MENU_HELP_SENDLOG", L"UPDATE", L"UPDATE_INFO",
        L"DONT_UPDATE", L"CHECK_NEW_VER", L"NOUPDATES", L"ID_HELP_ORDERONLINE", L"MAJOR_UPDATE_INFO"};
    EXPECT_EQ(shared, expectedShared);

    // Only four of them read differently in the two tables.
    std::set<std::wstring> differing;
    // One side is made a std::wstring so that != compares the characters; two bare pointers would
    // compare addresses and report all shared keys as different.
    for (const auto& key : shared)
        if (std::wstring(builtin_texts::FindProductText(key.c_str())) != builtin_texts::FindFrameworkText(key.c_str()))
            differing.insert(key);
    EXPECT_EQ(differing, (std::set<std::wstring>{L"APP_LANGUAGE", L"MENU_HELP_SENDLOG", L"UPDATE_COUPON", L"MSG_COPYRIGHT"}));
}

TEST(BuiltinTexts, TablesKeepTheirOrder) {
    const auto product = builtin_texts::ProductTable();
    const auto framework = builtin_texts::FrameworkTable();
    EXPECT_STREQ(product.front().key, L"APP_UPDATE_URL");
    EXPECT_STREQ(product[2].key, L"VTV_OPEN_FILE");
    EXPECT_STREQ(product.back().key, L"PST_MERGE_DONE");
    EXPECT_STREQ(framework.front().key, L"APP_VER");
    // A position inside the table catches a swap or shift that leaves both ends in place.
    EXPECT_STREQ(framework[73].key, L"PSPRE_studio");
    EXPECT_STREQ(framework.back().key, L"ANIMATE_PRESET_GRIMACE");
}

TEST(BuiltinTexts, LookupsThroughBothManagers) {
    vt_test::TempDir dir;  // no language files: only the built-in texts
    LocaleManager product(dir.path());
    FrameworkOnlyManager framework(dir.path());
    struct Case {
        const wchar_t* key;
        const wchar_t* productText;
        const wchar_t* frameworkText;
    };
    // The rows cover the ways a lookup can end. WATERM_URL is an empty product text and is
    // returned empty, while the framework manager, which lacks it, answers with the key. Letter
    // case counts: APP_VER gives 3.2, but app_ver matches nothing and comes back as it is. USEGPU
    // is in neither answer, so both managers return the key.
    const Case cases[] = {
        {L"APP_LANGUAGE", L"English", L"DEFAULT_LOCALE"},
        {L"MENU_HELP_SENDLOG", L"&Send log to support", L"Send log to support"},
        {L"QMSUPPORT", L"%s Support", L"%s Support"},
        {L"APP_VER", L"3.2", L"3.2"},
        {L"app_ver", L"app_ver", L"app_ver"},
        {L"APP_NAME", L"Harrowmere", L"Harrowmere"},
        {L"WATERM_URL", L"", L"WATERM_URL"},
        {L"IDC_BROWSE", L" ", L"IDC_BROWSE"},
        {L"REPORTBUG_TITLE", L"REPORTBUG_TITLE", L"REPORTBUG_TITLE"},
        {L"USEGPU", L"USEGPU", L"USEGPU"},
        {L"WARING", L"Waring", L"WARING"},
        {L"PST_EXPORT_DONE",
         L"Exported %d message(s).\r\nOutput folder:\r\n%s\r\n\r\nPDF files are in PST subfolders under this path "
         L"(unless you use Overwrite originals).",
         L"PST_EXPORT_DONE"},
        {L"VIEWER_ATTACH_DONE", L"Saved %d attachment(s) to:\n%s", L"VIEWER_ATTACH_DONE"},
        {L"INTERPOL18", L"Power", L"INTERPOL18"},
        {L"CLICKTODOWNLOAD", L"<br>Click the download and install now button to learn the features and functions",
         L"<br>Click the download and install now button to learn the features and functions"},
        {L"UPDATE_COUPON", L"&COUPON=update", L"update"},
        {L"SUPPORT_URL", L"/support.html", L"/support.html"},
    };
    for (const Case& c : cases) {
        // Copying each wchar_t into a char is enough here because the keys are plain ASCII.
        SCOPED_TRACE(testing::Message() << "key " << std::string(c.key, c.key + std::wcslen(c.key)));
        EXPECT_STREQ(product.GetText(c.key), c.productText);
        EXPECT_STREQ(framework.GetText(c.key), c.frameworkText);
    }
    const std::wstring filter = product.GetText(L"FILE_TEMPLATE");
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(filter.rfind(L"Common Graphic Files (*.jpg;", 0), 0u);
    EXPECT_NE(filter.find(L"*.dpx; *.srf"), std::wstring::npos);
    // The expected ending is exactly 20 characters long, including the closing bar.
    EXPECT_EQ(filter.substr(filter.size() - 20), L"All Files (*.*)|*.*|");
}

}  // namespace
