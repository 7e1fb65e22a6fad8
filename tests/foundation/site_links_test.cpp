#include <gtest/gtest.h>

#include "foundation/locale_manager.h"
#include "platform/strings.h"

namespace {

struct SiteCase {
    const wchar_t* address;
    const wchar_t* language;
    const wchar_t* localized;  // LocalizeSiteUrl
    const wchar_t* chosen;     // GetLocalizedSiteUrl
};

TEST(SiteLinks, RewriteTable) {
    const SiteCase cases[] = {
        // Own site under ".com": a country domain, or ".com" with a language path; the path stays.
        {L"https://www.quillmarsh.com/support.html", L"Deutsch", L"https://www.quillmarsh.de/support.html",
         L"https://www.quillmarsh.de/support.html"},
        {L"https://www.quillmarsh.com/support.html", L"Español", L"https://www.quillmarsh.com/es/support.html",
         L"https://www.quillmarsh.com/es/support.html"},
        {L"https://quillmarsh.org/a", L"Français", L"https://quillmarsh.fr/a", L"https://quillmarsh.fr/a"},
        {L"https://quillmarsh.com/", L"日本語", L"https://quillmarsh.com/ja/", L"https://quillmarsh.com/ja/"},
        {L"https://quillmarsh.com/", L"简体中文", L"https://quillmarsh.com/zh/", L"https://quillmarsh.com/zh/"},
        {L"https://quillmarsh.com/", L"Português", L"https://quillmarsh.com/pt/", L"https://quillmarsh.com/pt/"},
        // Other sites of the maker.
        {L"https://www.fernwick.com/x", L"Deutsch", L"https://www.fernwick.com/de/x", L"https://www.fernwick.com/de/x"},
        {L"https://www.oxbrell.org/x", L"Русский", L"https://www.oxbrell.org/ru/x", L"https://www.oxbrell.org/ru/x"},
        {L"https://www.tarnholt.com/x", L"Русский", L"https://www.tarnholt.org/ru/x", L"https://www.tarnholt.org/ru/x"},
        {L"https://www.fernwick.com/x", L"Italiano", L"https://www.fernwick.com/x", L"https://www.fernwick.com/x"},
        // The later rule wins: own site and the fourth other site together.
        {L"https://quillmarsh.wendlestone.com/", L"Русский", L"https://quillmarsh.wendlestone.com/ru/",
         L"https://quillmarsh.wendlestone.com/ru/"},
        // Neither ".org" nor ".com" in the host: unchanged although a rule applies.
        {L"https://www.quillmarsh.net/page.com", L"Deutsch", L"https://www.quillmarsh.net/page.com",
         L"https://www.quillmarsh.net/page.com"},
        // Both in the host: only ".org" is replaced; ".com" twice: both.
        {L"https://quillmarsh.org.example.com/", L"Deutsch", L"https://quillmarsh.de.example.com/",
         L"https://quillmarsh.de.example.com/"},
        {L"https://quillmarsh.com.example.com/", L"Deutsch", L"https://quillmarsh.de.example.de/",
         L"https://quillmarsh.de.example.de/"},
        // A ".com" in the path or query is not part of the site's name.
        {L"https://www.quillmarsh.com/products.compare.html?ref=a.com", L"Deutsch",
         L"https://www.quillmarsh.de/products.compare.html?ref=a.com",
         L"https://www.quillmarsh.de/products.compare.html?ref=a.com"},
        {L"www.quillmarsh.com/help", L"Deutsch", L"www.quillmarsh.de/help", L"www.quillmarsh.de/help"},
        // Not a site of the maker, English, a language outside the list, another case.
        {L"https://example.com/", L"Deutsch", L"https://example.com/", L"https://example.com/"},
        {L"https://quillmarsh.com/", L"English", L"https://quillmarsh.com/", L"https://quillmarsh.com/"},
        {L"https://quillmarsh.com/", L"Polski", L"https://quillmarsh.com/", L"https://quillmarsh.com/"},
        {L"https://quillmarsh.com/", L"deutsch", L"https://quillmarsh.com/", L"https://quillmarsh.com/"},
        {L"https://QuillMarsh.com/", L"Deutsch", L"https://QuillMarsh.com/", L"https://QuillMarsh.com/"},
        {L"", L"Deutsch", L"", L""},
    };
    for (const SiteCase& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(std::wstring(c.address) + L" / " + c.language));
        EXPECT_EQ(LocaleManagerBase::LocalizeSiteUrl(c.address, c.language), c.localized);
        EXPECT_EQ(LocaleManagerBase::GetLocalizedSiteUrl(c.address, c.language), c.chosen);
    }
}

}  // namespace
