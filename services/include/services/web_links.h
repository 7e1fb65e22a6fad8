#pragma once
// The maker's web addresses: the tracking query that every address on the
// maker's site carries, the order page, the partner's offers page, the
// addresses of the maker commands of the main window, and the small
// accessors of the partner values in the settings record.
//
// The hosts are settings of their own (under the program's settings key),
// with the defaults below; the paths and query keys are fixed. Every value
// put into a query is URL-escaped (UTF-8, unreserved characters and commas
// kept), so a plain value reads as it is and a space becomes %20.

#include <cstdint>
#include <string>
#include <string_view>

namespace services {

/// The program's version text, as the query and the version check use it.
inline constexpr const wchar_t* kProgramVersion = L"3.2";

/// Settings values naming the hosts, and their defaults.
inline constexpr const wchar_t* kSiteAddressValue = L"makerSiteUrl";
inline constexpr const wchar_t* kOffersAddressValue = L"makerOffersUrl";
inline constexpr const wchar_t* kOrderAddressValue = L"makerOrderUrl";
inline constexpr const wchar_t* kOrderVendorValue = L"makerOrderVendor";
inline constexpr const wchar_t* kDefaultSiteAddress = L"https://www.quillmarsh.com";
inline constexpr const wchar_t* kDefaultOffersAddress = L"https://www.quillmarsh.com";
inline constexpr const wchar_t* kDefaultOrderAddress = L"https://store.quillmarsh.com";
inline constexpr const wchar_t* kDefaultOrderVendor = L"QMSoftware";
/// The time of the first run (seconds since 1970), written when missing.
inline constexpr const wchar_t* kFirstRunValue = L"firstRunTime";

/// The maker commands of the main window's command table.
enum MakerCommand : int {
    kCmdOrderOnline = 32788,
    kCmdCheckNewVersion = 32791,
    kCmdSoftwareDeals = 32816,
    kCmdTodayOffer = 32819,
    kCmdNewsletter = 32820,
    kCmdProducts = 32821,
    kCmdSupport = 32822,
};

/// The maker's web site, without a trailing "/" (setting, else the default).
std::wstring GetSiteAddress();
/// The offers host (setting, else the default).
std::wstring GetOffersAddress();
/// The order service's host (setting, else the default).
std::wstring GetOrderAddress();
/// The order service's vendor word (setting, else the default).
std::wstring GetOrderVendorWord();

/// Whole days since the first run (0 or more); the first call of a new
/// settings store records the run.
int GetDaysSinceFirstRun();

/// `text` URL-escaped as a query value: UTF-8 bytes other than letters,
/// digits, "-", ".", "_", "~" and "," become %XX.
std::string EscapeQueryValue(std::wstring_view text);

/// "lang=..&pid=..&a_aid=..&noAI=..&theme=..&utm_nooverride=1&utm_source=..
/// &utm_medium=program&utm_campaign=..&utm_content=..&utm_term=.." for the
/// action word, without a leading "?".
std::wstring BuildTrackingQuery(const std::wstring& action);

/// The order page for the action word; `coupon` may be null or empty.
std::wstring BuildOrderUrl(const std::wstring& action, const wchar_t* coupon);

/// The partner's offers page for the action word.
std::wstring BuildPromoUrl(const std::wstring& action);

/// The address a maker command opens; empty for other ids (and for the
/// problem report, which opens no address).
std::wstring MakerCommandAddress(int command);

/// `partnerCode`, else "quillmarsh".
std::wstring GetAffiliateId();
/// `partnerCode`, else "unknown".
std::wstring GetTrackingSource();
/// "Build <APP_NAME> - <partnerCompaignInfo> - <source>", else "none".
std::wstring GetTrackingCampaign();
/// The product id of `programShort`; 99 for this product and unknown codes.
int GetProductId();
int GetPartnerId();
int GetPartnerOff();
std::wstring GetPartnerName();
std::wstring GetProgramShort();
/// `partnerId` greater than 0.
bool IsPartnerBuild();

/// The text of "MENU_HELP_REPORTBUG", or "Report a Bug..." when it is empty
/// or the key itself.
std::wstring GetReportBugMenuText();

}  // namespace services
