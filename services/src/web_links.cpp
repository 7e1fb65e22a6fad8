/*
 * Builds the web addresses the program opens or queries, from hosts in the settings store, partner
 * values in the settings record and language texts. BuildTrackingQuery gathers the common query;
 * the order, promo and command addresses put a host and path in front of it. Partner values are
 * copied out under the settings lock and used after it is released. Building a query also asks for
 * the days since the first run, and the first such call writes the start time to the store.
 */
#include "services/web_links.h"

#include <array>
#include <ctime>
#include <mutex>

#include "foundation/locale_manager.h"
#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "platform/strings.h"

namespace services {
namespace {

struct ProductCode {
    std::wstring_view code;
    int id;
};
// The maker's other products; this product and every other code give 99.
constexpr std::array<ProductCode, 3> kProducts = {{
    {L"HMPS", 12},
    {L"HMBC", 14},
    {L"HMDV", 21},
}};
constexpr int kOwnProductId = 99;

std::wstring Text(const wchar_t* key) { return GetLocaleManager()->GetTextString(key); }

std::wstring StoredText(const wchar_t* name, const wchar_t* fallback) {
    const auto value = platform::SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, name);
    if (!value || value->type != platform::RegType::String) return fallback;
    std::wstring text = platform::Utf16LeToWide(value->data.data(), value->data.size());
    return text.empty() ? std::wstring(fallback) : text;
}

// The fixed paths joined on later begin with "/", so a stored host that ends in one would
// otherwise give two slashes in a row.
std::wstring WithoutTrailingSlash(std::wstring address) {
    while (!address.empty() && address.back() == L'/') address.pop_back();
    return address;
}

// Every occurrence of `from` replaced by `to`, left to right.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    // The search goes on after the inserted text, so a replacement that contains the searched word
    // is not replaced again and the loop ends.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
        text.replace(at, from.size(), to);
}

std::wstring Escaped(std::wstring_view text) { return platform::Utf8ToWide(EscapeQueryValue(text)); }

// The partner values are read under the settings lock: another thread may save.
template <typename F>
auto WithSettings(F read) {
    // The plain `auto` return type drops a reference, so a string member comes back as a copy that
    // stays good after the lock is gone.
    std::lock_guard lock(CFrameworkSettings::SaveMutex());
    return read(g_settings);
}

}  // namespace

std::wstring GetSiteAddress() {
    return WithoutTrailingSlash(StoredText(kSiteAddressValue, kDefaultSiteAddress));
}
std::wstring GetOffersAddress() {
    return WithoutTrailingSlash(StoredText(kOffersAddressValue, kDefaultOffersAddress));
}
std::wstring GetOrderAddress() {
    return WithoutTrailingSlash(StoredText(kOrderAddressValue, kDefaultOrderAddress));
}
std::wstring GetOrderVendorWord() { return StoredText(kOrderVendorValue, kDefaultOrderVendor); }

int GetDaysSinceFirstRun() {
    platform::SettingsStore store = platform::SettingsStore::ForCurrentUser();
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::int64_t first = now;
    const auto value = store.QueryValue(platform::kSettingsKey, kFirstRunValue);
    if (value && value->type == platform::RegType::Qword && value->data.size() == 8) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(value->data[i]) << (8 * i);
        first = static_cast<std::int64_t>(v);
    } else {
        // A missing or malformed value is replaced by the current time, so the count starts again
        // at 0. The key is created first when it does not exist yet.
        if (!store.KeyExists(platform::kSettingsKey)) store.CreateKey(platform::kSettingsKey);
        store.SetValue(platform::kSettingsKey, kFirstRunValue,
                       platform::RegValue::FromQword(static_cast<std::uint64_t>(now)));
    }
    // A first run in the future (clock set back) counts as today.
    if (first > now) return 0;
    // Part days are dropped: 200000 seconds give 2. The cap below keeps a very old stored time
    // within int.
    const std::int64_t days = (now - first) / 86400;
    return days > 1000000 ? 1000000 : static_cast<int>(days);
}

std::string EscapeQueryValue(std::wstring_view text) {
    // The ranges are written out so that the result does not depend on the locale. A "%" is not in
    // the list, so text that is already escaped is escaped again: "%20" becomes "%2520".
    return platform::PercentEncode(platform::WideToUtf8(text), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || c == '~' || c == ',';
    });
}

std::wstring GetAffiliateId() {
    return WithSettings([](const CConverterSettings& s) {
        return s.partnerCode.empty() ? std::wstring(L"quillmarsh") : s.partnerCode;
    });
}

std::wstring GetTrackingSource() {
    return WithSettings([](const CConverterSettings& s) {
        return s.partnerCode.empty() ? std::wstring(L"unknown") : s.partnerCode;
    });
}

std::wstring GetTrackingCampaign() {
    // The info is copied first and the lock let go before the text lookup and GetTrackingSource,
    // which takes the lock itself. With info "spring" and no partner code the result ends in " -
    // spring - unknown".
    const std::wstring info = WithSettings([](const CConverterSettings& s) { return s.partnerCompaignInfo; });
    if (info.empty()) return L"none";
    return L"Build " + Text(L"APP_NAME") + L" - " + info + L" - " + GetTrackingSource();
}

int GetProductId() {
    const std::wstring code = GetProgramShort();
    for (const ProductCode& p : kProducts)
        if (code == p.code) return p.id;
    return kOwnProductId;
}

int GetPartnerId() {
    return WithSettings([](const CConverterSettings& s) { return s.partnerId; });
}
int GetPartnerOff() {
    return WithSettings([](const CConverterSettings& s) { return s.partnerOff; });
}
std::wstring GetPartnerName() {
    return WithSettings([](const CConverterSettings& s) { return s.partnerName; });
}
std::wstring GetProgramShort() {
    return WithSettings([](const CConverterSettings& s) { return s.programShort; });
}
bool IsPartnerBuild() { return GetPartnerId() > 0; }

std::wstring BuildTrackingQuery(const std::wstring& action) {
    const std::wstring language =
        WithSettings([](const CConverterSettings& s) { return s.GetLanguageCode(); });
    const bool noAI = WithSettings([](const CConverterSettings& s) { return s.disableAI != 0; });
    const std::wstring theme =
        WithSettings([](const CConverterSettings& s) { return std::wstring(s.themeName); });
    // With action "load_promo", language "en" and 3 days this is
    // "action-load_promo,v-3.2,lang-en,days-3"; escaping leaves it unchanged, since commas and
    // hyphens are kept.
    const std::wstring content = L"action-" + action + L",v-" + kProgramVersion + L",lang-" + language +
                                 L",days-" + std::to_wstring(GetDaysSinceFirstRun());
    return L"lang=" + Escaped(language) + L"&pid=" + std::to_wstring(GetProductId()) + L"&a_aid=" +
           Escaped(GetAffiliateId()) + L"&noAI=" + (noAI ? L"yes" : L"no") + L"&theme=" + Escaped(theme) +
           L"&utm_nooverride=1&utm_source=" + Escaped(GetTrackingSource()) +
           L"&utm_medium=program&utm_campaign=" + Escaped(GetTrackingCampaign()) + L"&utm_content=" +
           Escaped(content) + L"&utm_term=" + Escaped(Text(L"APP_NAME"));
}

std::wstring BuildOrderUrl(const std::wstring& action, const wchar_t* coupon) {
    std::wstring query = BuildTrackingQuery(action);
    const std::wstring vendor = GetOrderVendorWord();
    // These two come before the general replacement, which would turn the affiliate id into the
    // vendor word as well. The closing "&" limits them to the whole value: "quillmarsh2" is not
    // matched.
    ReplaceAll(query, L"a_aid=Quillmarsh&", L"a_aid=QM&");
    ReplaceAll(query, L"a_aid=quillmarsh&", L"a_aid=QM&");
    // Runs on the query alone, before the host is added, because the default order host contains
    // the same word. Matching is case-sensitive, hence three spellings; with the default vendor
    // the action "quillmarsh_order_online" becomes "QMSoftware_order_online".
    for (std::wstring_view name : {L"Quillmarsh", L"quillmarsh", L"QUILLMARSH"})
        ReplaceAll(query, name, vendor);
    std::wstring url = GetOrderAddress() + L"/order/?id=" + std::to_wstring(GetProductId()) + L"&" + query;
    if (coupon != nullptr && *coupon != 0) url += L"&coupon=" + std::wstring(coupon).substr(0, 999);
    return url;
}

std::wstring BuildPromoUrl(const std::wstring& action) {
    return GetSiteAddress() + L"/actions/promo.html?a_aid=" + Escaped(GetAffiliateId()) + L"&off=" +
           std::to_wstring(GetPartnerOff()) + L"&" + BuildTrackingQuery(action);
}

std::wstring MakerCommandAddress(int command) {
    const std::wstring site = GetSiteAddress();
    switch (command) {
        case kCmdOrderOnline:
            return BuildOrderUrl(L"quillmarsh_order_online", nullptr);
        case kCmdSoftwareDeals:
            return site + Text(L"QUILLMARSH_DEALS_URL") + L"?" + BuildTrackingQuery(L"quillmarsh_deals");
        case kCmdTodayOffer:
            return site + Text(L"QUILLMARSH_TODAY_OFFER_URL") + L"?" +
                   BuildTrackingQuery(L"quillmarsh_today_offer");
        case kCmdNewsletter:
            return site + Text(L"QUILLMARSH_NEWSLETTER_URL") + L"?" +
                   BuildTrackingQuery(L"quillmarsh_subscribe_newsletter");
        case kCmdProducts:
            return LocaleManagerBase::LocalizeSiteUrl(site, Text(L"APP_LANGUAGE")) + L"?" +
                   BuildTrackingQuery(L"quillmarsh_products");
        case kCmdSupport:
            // The address is localized before the query is added, so the language change works on
            // the site and path only.
            return LocaleManagerBase::GetLocalizedSiteUrl(site + Text(L"SUPPORT_URL"),
                                                          Text(L"APP_LANGUAGE")) +
                   L"?" + BuildTrackingQuery(L"quillmarsh_support");
        // kCmdCheckNewVersion also ends here and gives an empty address.
        default:
            return {};
    }
}

std::wstring GetReportBugMenuText() {
    const std::wstring text = Text(L"MENU_HELP_REPORTBUG");
    return text.empty() || text == L"MENU_HELP_REPORTBUG" ? std::wstring(L"Report a Bug...") : text;
}

}  // namespace services
