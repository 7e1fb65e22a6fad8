/*
 * Builds tracking queries, order, promo and command addresses and compares them with expected
 * text, whole or in part. No address is opened. Each test makes its own environment, changes
 * g_settings, language texts or stored values, and calls the builders again; they read these
 * sources at each call, so a change shows in the next result. Changes add up within a test, so the
 * order of its steps matters.
 */
#include "services/web_links.h"

#include <gtest/gtest.h>

#include <ctime>
#include <cwchar>
#include <map>
#include <string>

#include "maker_test_env.h"
#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "platform/strings.h"

namespace {

// Turns wide text into UTF-8 for failure messages and traces.
std::string Narrow(const std::wstring& s) { return platform::WideToUtf8(s); }

// The query with no partner, no theme name and the built-in language. Its days-0 holds because the
// first run is recorded when first asked for.
const std::wstring kDefaultQuery =
    L"lang=english&pid=99&a_aid=quillmarsh&noAI=no&theme=QuillmarshNew&utm_nooverride=1&utm_source=unknown"
    L"&utm_medium=program&utm_campaign=none&utm_content=action-load_promo,v-3.2,lang-english,days-0"
    L"&utm_term=Harrowmere";

TEST(TrackingQuery, DefaultsAndPartnerValues) {
    vt_test::MakerTestEnvironment env;
    EXPECT_EQ(services::BuildTrackingQuery(L"load_promo"), kDefaultQuery);

    // An application name with spaces: they become %20.
    env.SetTexts({{L"APP_NAME", L"Harrowmere Mail Viewer"}});
    EXPECT_NE(services::BuildTrackingQuery(L"x").find(L"&utm_term=Harrowmere%20Mail%20Viewer"),
              std::wstring::npos);

    // The partner code shows up in three places: a_aid, utm_source and the end of utm_campaign.
    g_settings.partnerCode = L"acme";
    g_settings.partnerCompaignInfo = L"spring sale";
    g_settings.disableAI = 1;
    const std::wstring query = services::BuildTrackingQuery(L"quillmarsh_deals");
    // The pattern includes the ampersands on both sides, so it also checks that the value ends
    // there and that noAI follows a_aid.
    EXPECT_NE(query.find(L"&a_aid=acme&noAI=yes&"), std::wstring::npos) << Narrow(query);
    EXPECT_NE(query.find(L"&utm_source=acme&"), std::wstring::npos) << Narrow(query);
    // The campaign is "Build ", the application name, the partner's text and its code, joined by "
    // - " and then escaped.
    EXPECT_NE(query.find(L"&utm_campaign=Build%20Harrowmere%20Mail%20Viewer%20-%20spring%20sale%20-%20acme&"),
              std::wstring::npos)
        << Narrow(query);
}

TEST(TrackingQuery, ValuesCannotAddOrBreakQueryFields) {
    vt_test::MakerTestEnvironment env;
    // Holds the characters that would end or split a field. Each must come out as its code: & as
    // %26, = as %3D, # as %23, / as %2F, ? as %3F and a blank as %20.
    g_settings.partnerCode = L"a&b=c#d/e?f g";
    // Copied into a fixed array, so the text and its end mark must fit. A theme name that is set
    // is used without the "New" that ends the default.
    std::wcscpy(g_settings.themeName, L"Gr\u00fcn&x=1");
    env.SetTexts({{L"APP_NAME", L"Caf\u00e9 & Co"}});
    const std::wstring query = services::BuildTrackingQuery(L"load_promo");
    EXPECT_NE(query.find(L"&a_aid=a%26b%3Dc%23d%2Fe%3Ff%20g&"), std::wstring::npos) << Narrow(query);
    EXPECT_NE(query.find(L"&theme=Gr%C3%BCn%26x%3D1&"), std::wstring::npos) << Narrow(query);
    EXPECT_NE(query.find(L"&utm_term=Caf%C3%A9%20%26%20Co"), std::wstring::npos) << Narrow(query);
    // Eleven fields, whatever the values hold.
    std::size_t fields = 1;
    // Starts from 1 because ten separators make eleven fields; an unescaped & inside a value would
    // raise the count.
    for (wchar_t c : query) fields += c == L'&';
    EXPECT_EQ(fields, 11u);
    EXPECT_EQ(query.find_first_of(L" #"), std::wstring::npos);
    // A very long value stays escaped too.
    g_settings.partnerCompaignInfo = std::wstring(2000, L' ');
    // Escaping turns 2000 blanks into 6000 characters, and none may be left raw for lack of room.
    EXPECT_EQ(services::BuildTrackingQuery(L"x").find(L' '), std::wstring::npos);
}

TEST(TrackingQuery, DaysSinceTheFirstRun) {
    vt_test::MakerTestEnvironment env;
    EXPECT_EQ(services::GetDaysSinceFirstRun(), 0);  // records the first run
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    // Three days and five seconds ago: 259205 s divided by 86400 gives 3 whole days. The five
    // seconds keep the value off the edge of a day.
    platform::SettingsStore::ForCurrentUser().SetValue(platform::kSettingsKey, services::kFirstRunValue,
                                                       platform::RegValue::FromQword(now - 3 * 86400 - 5));
    EXPECT_EQ(services::GetDaysSinceFirstRun(), 3);
    EXPECT_NE(services::BuildTrackingQuery(L"a").find(L",days-3&"), std::wstring::npos);
    // A first run ten days in the future, as after a clock change, must give 0 and not a negative
    // or huge number.
    platform::SettingsStore::ForCurrentUser().SetValue(platform::kSettingsKey, services::kFirstRunValue,
                                                       platform::RegValue::FromQword(now + 86400 * 10));
    EXPECT_EQ(services::GetDaysSinceFirstRun(), 0);
}

TEST(WebLinks, OrderAndPromoPages) {
    vt_test::MakerTestEnvironment env;
    // Unlike the plain query, an order address carries the short names, a_aid=QM and
    // theme=QMSoftwareNew. The extra text follows an empty coupon field and is added as it stands,
    // with its own & and =.
    EXPECT_EQ(
        services::BuildOrderUrl(L"update_ok", L"&COUPON=update"),
        L"https://store.quillmarsh.com/order/?id=99&lang=english&pid=99&a_aid=QM&noAI=no&theme=QMSoftwareNew"
        L"&utm_nooverride=1&utm_source=unknown&utm_medium=program&utm_campaign=none"
        L"&utm_content=action-update_ok,v-3.2,lang-english,days-0&utm_term=Harrowmere&coupon=&COUPON=update");
    EXPECT_EQ(services::BuildOrderUrl(L"a", nullptr), services::BuildOrderUrl(L"a", L""));
    // Extra text is cut to 999 characters. The 8 is the length of "&coupon=", which is added just
    // when there is extra text, so 1500 characters lengthen the address by 1007.
    EXPECT_EQ(services::BuildOrderUrl(L"a", std::wstring(1500, L'c').c_str()).size(),
              services::BuildOrderUrl(L"a", nullptr).size() + 8 + 999);

    // A partner keeps its code; only the maker's own name is rewritten.
    g_settings.partnerCode = L"acme";
    g_settings.partnerOff = 30;
    // The action starts with the maker's name, which becomes QMSoftware, while a_aid keeps the
    // partner's acme.
    const std::wstring order = services::BuildOrderUrl(L"quillmarsh_order_online", nullptr);
    EXPECT_NE(order.find(L"&a_aid=acme&"), std::wstring::npos);
    EXPECT_NE(order.find(L"action-QMSoftware_order_online"), std::wstring::npos) << Narrow(order);
    EXPECT_EQ(order.find(L"quillmarsh_"), std::wstring::npos);

    // rfind with position 0 tests for a prefix: it gives 0 if the address starts with this text
    // and npos otherwise.
    EXPECT_EQ(services::BuildPromoUrl(L"gotd_promos")
                  .rfind(L"https://www.quillmarsh.com/actions/promo.html?a_aid=acme&off=30&lang=english&", 0),
              0u);

    // The hosts are settings of their own.
    env.SetStoredText(services::kOrderAddressValue, L"https://shop.example.org/");
    env.SetStoredText(services::kOrderVendorValue, L"ShopVendor");
    EXPECT_EQ(services::BuildOrderUrl(L"a", nullptr).rfind(L"https://shop.example.org/order/?id=99&", 0), 0u);
    EXPECT_NE(services::BuildOrderUrl(L"a", nullptr).find(L"theme=ShopVendorNew"), std::wstring::npos);
}

TEST(WebLinks, CommandAddressesForEachLanguage) {
    struct Language {
        const wchar_t* base;   // language file, nullptr for the built-in texts
        const wchar_t* shown;  // its "APP_LANGUAGE" and the settings' Locale
        const wchar_t* word;   // the query's language word
    };
    const Language languages[] = {
        {nullptr, L"English", L"english"},
        {L"de", L"Deutsch", L"german"},
        {L"es", L"Espa\u00f1ol", L"spanish"},
        {L"ru", L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439", L"russian"},
        {L"pl", L"Polski", L"polish"},
    };
    struct Row {
        int command;
        const wchar_t* action;
        // Polish has no entry in any row, so it tests the fallback throughout.
        std::map<std::wstring, std::wstring> address;  // by language word; missing: the English one
    };
    const Row rows[] = {
        {services::kCmdSoftwareDeals,
         L"quillmarsh_deals",
         {{L"english", L"https://www.quillmarsh.com/actions/promo.html"}}},
        {services::kCmdTodayOffer,
         L"quillmarsh_today_offer",
         {{L"english", L"https://www.quillmarsh.com/actions/todayoffer.html"}}},
        {services::kCmdNewsletter,
         L"quillmarsh_subscribe_newsletter",
         {{L"english", L"https://www.quillmarsh.com/subscribe.html"}}},
        {services::kCmdProducts,
         L"quillmarsh_products",
         {{L"english", L"https://www.quillmarsh.com"},
          {L"german", L"https://www.quillmarsh.de"},
          {L"spanish", L"https://www.quillmarsh.com/es"},
          {L"russian", L"https://www.quillmarsh.ru"}}},
        {services::kCmdSupport,
         L"quillmarsh_support",
         {{L"english", L"https://www.quillmarsh.com/support.html"},
          {L"german", L"https://www.quillmarsh.de/support.html"},
          {L"spanish", L"https://www.quillmarsh.com/es/support.html"},
          {L"russian", L"https://www.quillmarsh.ru/support.html"}}},
    };
    for (const Language& lang : languages) {
        SCOPED_TRACE(Narrow(lang.shown));
        // A new environment for each language, so the texts of the one before do not linger.
        vt_test::MakerTestEnvironment env;
        std::wcscpy(g_settings.Locale, lang.shown);
        if (lang.base != nullptr) env.UseLanguageFile(lang.base, {{L"APP_LANGUAGE", lang.shown}});
        for (const Row& row : rows) {
            SCOPED_TRACE(row.command);
            const auto it = row.address.find(lang.word);
            // The fallback changes just the page: Polish users get the English address, but the
            // query below still says lang=polish.
            const std::wstring page = it != row.address.end() ? it->second : row.address.at(L"english");
            const std::wstring query = L"lang=" + std::wstring(lang.word) + L"&pid=99&a_aid=quillmarsh&";
            const std::wstring content =
                L"utm_content=action-" + std::wstring(row.action) + L",v-3.2,lang-" + lang.word;
            const std::wstring address = services::MakerCommandAddress(row.command);
            EXPECT_EQ(address.substr(0, address.find(L'?')), page);
            // Compares the question mark and the start of the query right after the page; the 1
            // stands for the question mark.
            EXPECT_EQ(address.compare(page.size(), 1 + query.size(), L"?" + query), 0) << Narrow(address);
            EXPECT_NE(address.find(content), std::wstring::npos) << Narrow(address);
        }
        const std::wstring order = services::MakerCommandAddress(services::kCmdOrderOnline);
        EXPECT_EQ(order.rfind(L"https://store.quillmarsh.com/order/?id=99&lang=" + std::wstring(lang.word) +
                                  L"&pid=99&a_aid=QM&",
                              0),
                  0u)
            << Narrow(order);
        // A command without an address gives empty text, not some default page.
        EXPECT_EQ(services::MakerCommandAddress(32995), L"");
    }
    // The paths come from the language keys, the site from its setting.
    vt_test::MakerTestEnvironment env;
    env.SetTexts({{L"QUILLMARSH_DEALS_URL", L"/angebote.html"}});
    // The site ends in a slash and the path starts with one; the address must hold just one of
    // them.
    env.SetStoredText(services::kSiteAddressValue, L"http://127.0.0.1:9/");
    EXPECT_EQ(services::MakerCommandAddress(services::kCmdSoftwareDeals)
                  .rfind(L"http://127.0.0.1:9/angebote.html?lang=", 0),
              0u);
}

TEST(WebLinks, PartnerAccessorsAndMenuText) {
    vt_test::MakerTestEnvironment env;
    // Just ids above zero mark a partner build; 0 and -1 do not.
    for (const auto& [id, partner] :
         {std::pair{-1, false}, std::pair{0, false}, std::pair{1, true}, std::pair{250, true}}) {
        g_settings.partnerId = id;
        EXPECT_EQ(services::IsPartnerBuild(), partner) << id;
    }
    // The code is compared with regard to case: HMPS gives 12, while hmps gets 99 like an empty or
    // unknown code.
    for (const auto& [code, id] :
         {std::pair{L"", 99}, std::pair{L"HMPS", 12}, std::pair{L"hmps", 99}, std::pair{L"VT", 99}}) {
        g_settings.programShort = code;
        EXPECT_EQ(services::GetProductId(), id) << Narrow(code);
    }
    // partnerId is still 250 here, yet the defaults come back: these three values do not follow
    // from the id alone.
    EXPECT_EQ(services::GetAffiliateId(), L"quillmarsh");
    EXPECT_EQ(services::GetTrackingSource(), L"unknown");
    EXPECT_EQ(services::GetTrackingCampaign(), L"none");

    EXPECT_EQ(services::GetReportBugMenuText(), L"Report a Bug...");
    // A text equal to its own key counts as missing, so the built-in English text is used.
    env.SetTexts({{L"MENU_HELP_REPORTBUG", L"MENU_HELP_REPORTBUG"}});
    EXPECT_EQ(services::GetReportBugMenuText(), L"Report a Bug...");
    env.SetTexts({{L"MENU_HELP_REPORTBUG", L"Fehler melden..."}});
    EXPECT_EQ(services::GetReportBugMenuText(), L"Fehler melden...");
}

}  // namespace
