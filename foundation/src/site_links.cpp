// Rewrites web addresses of the maker's sites for a site language: the
// host's ".org" (or, when it has none, its ".com") gives way to the
// language's ending, a country domain or ".com" with a language path.

#include <array>
#include <string>
#include <string_view>

#include "foundation/locale_manager.h"

namespace {

// The maker's sites, as bits so that one rule can name two of them.
enum Site : unsigned { kOwn = 1, kFirst = 2, kSecond = 4, kThird = 8, kFourth = 16 };

// The marker word that recognises each site anywhere in an address.
struct SiteMarker {
    Site site;
    std::wstring_view marker;
};
constexpr std::array<SiteMarker, 5> kMarkers = {{
    {kOwn, L"quillmarsh"}, {kFirst, L"fernwick"}, {kSecond, L"oxbrell"}, {kThird, L"tarnholt"}, {kFourth, L"wendlestone"},
}};

struct SiteRule {
    std::wstring_view language;
    unsigned sites;
    std::wstring_view ending;
};

// In order: a later rule that applies overrides an earlier one.
constexpr std::array<SiteRule, 15> kRules = {{
    {L"Español", kOwn, L".com/es"},
    {L"Español", kFirst, L".com/es"},
    {L"Deutsch", kOwn, L".de"},
    {L"Deutsch", kFirst, L".com/de"},
    {L"Français", kOwn, L".fr"},
    {L"Français", kFirst, L".com/fr"},
    {L"Русский", kOwn, L".ru"},
    {L"Русский", kFirst, L".ru"},
    {L"Русский", kSecond | kThird, L".org/ru"},
    {L"Русский", kFourth, L".com/ru"},
    {L"日本語", kOwn, L".com/ja"},
    {L"العربية", kOwn, L".com/ar"},
    {L"简体中文", kOwn, L".com/zh"},
    {L"Italiano", kOwn, L".com/it"},
    {L"Português", kOwn, L".com/pt"},
}};

constexpr std::array<std::wstring_view, 10> kSiteLanguages = {
    L"English", L"Español", L"Deutsch", L"Français", L"Русский",
    L"日本語", L"العربية", L"简体中文", L"Italiano", L"Português",
};

// Replaces every `from` in text[begin, end) by `to`; returns the new end.
std::size_t ReplaceWithin(std::wstring& text, std::size_t begin, std::size_t end, std::wstring_view from,
                          std::wstring_view to) {
    std::size_t pos = begin;
    while ((pos = text.find(from, pos)) != std::wstring::npos && pos + from.size() <= end) {
        text.replace(pos, from.size(), to);
        pos += to.size();
        end = end - from.size() + to.size();
    }
    return end;
}

}  // namespace

std::wstring LocaleManagerBase::LocalizeSiteUrl(std::wstring address, std::wstring language) {
    std::wstring_view ending;
    unsigned present = 0;
    for (const SiteMarker& m : kMarkers) {
        if (address.find(m.marker) != std::wstring::npos) present |= m.site;
    }
    for (const SiteRule& rule : kRules) {
        if (language == rule.language && (present & rule.sites) != 0) ending = rule.ending;
    }
    if (ending.empty()) return address;

    // Only the host is rewritten, so a ".com" in a path or query stays.
    std::size_t hostBegin = 0;
    if (const std::size_t scheme = address.find(L"://"); scheme != std::wstring::npos) hostBegin = scheme + 3;
    std::size_t hostEnd = address.find_first_of(L"/?#", hostBegin);
    if (hostEnd == std::wstring::npos) hostEnd = address.size();
    const std::wstring_view host = std::wstring_view(address).substr(hostBegin, hostEnd - hostBegin);
    if (host.find(L".org") != std::wstring_view::npos)
        ReplaceWithin(address, hostBegin, hostEnd, L".org", ending);
    else if (host.find(L".com") != std::wstring_view::npos)
        ReplaceWithin(address, hostBegin, hostEnd, L".com", ending);
    return address;
}

std::wstring LocaleManagerBase::GetLocalizedSiteUrl(std::wstring address, std::wstring language) {
    if (language == L"English") return address;
    for (std::wstring_view known : kSiteLanguages) {
        if (language == known) return LocalizeSiteUrl(std::move(address), std::move(language));
    }
    return address;
}
