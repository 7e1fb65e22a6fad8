/*
 * Gets the current offer from the maker's server, keeps its picture in the private temporary
 * folder and remembers which offers were blocked. Fetch asks for one text record separated by "|"
 * and splits it into id, text, button text, picture address and link. DownloadImage runs Fetch and
 * then finds or stores the picture; only it sets m_ready, and Block does nothing until that is
 * set. The blocked ids live in g_settings and are read and changed under its save mutex.
 */
#include "services/promo.h"

#include <climits>
#include <mutex>

#include "foundation/locale_manager.h"
#include "pictures/converter_settings.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "services/http_text.h"
#include "services/offer_picture.h"
#include "services/web_links.h"

namespace services {

CPromo& GlobalPromo() {
    static CPromo promo;
    return promo;
}

// Empty fields are skipped rather than kept, so "7||Buy" gives "7" and "Buy" and later fields move
// forward. Anything after the fifth field is dropped.
std::vector<std::wstring> SplitOfferRecord(const std::wstring& record) {
    std::vector<std::wstring> fields;
    std::size_t at = 0;
    while (at < record.size() && fields.size() < 5) {
        std::size_t end = record.find(L'|', at);
        if (end == std::wstring::npos) end = record.size();
        if (end > at) fields.push_back(record.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

std::int32_t ParseOfferId(const std::wstring& field) {
    std::size_t at = field.find_first_not_of(L" \t\r\n\v\f");
    if (at == std::wstring::npos) return 0;
    bool negative = false;
    if (field[at] == L'+' || field[at] == L'-') negative = field[at++] == L'-';
    long long value = 0;
    for (; at < field.size() && field[at] >= L'0' && field[at] <= L'9'; ++at) {
        value = value * 10 + (field[at] - L'0');
        // Stops before the number can overflow. One past INT_MAX is still let through, because
        // -2147483648 is a valid result; larger values are clamped below.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace services

namespace {

std::wstring Text(const wchar_t* key) { return GetLocaleManager()->GetTextString(key); }

}  // namespace

CPromo::CPromo() { Reset(); }

CPromo::~CPromo() = default;

void CPromo::Reset() {
    m_ready = false;
    m_id = 0;
    m_imageUrl.clear();
    m_imagePath.clear();
    m_link.clear();
    m_text = Text(L"WERECOMMENT") + Text(L"CLICKTODOWNLOAD");
    m_buttonText = Text(L"DOWNLODANDINSTALL");
}

std::filesystem::path CPromo::CacheFolder() { return platform::PrivateTempFolder(); }

bool CPromo::Fetch() {
    const std::wstring address =
        services::GetOffersAddress() + L"/actions/promos.php?" + services::BuildTrackingQuery(L"load_promo");
    const std::wstring reply = services::HttpGetText(address);
    if (reply.empty() || reply.size() > 9999 || reply.find(L'|') == std::wstring::npos) return false;
    const std::vector<std::wstring> fields = services::SplitOfferRecord(reply);
    const std::int32_t id = fields.empty() ? 0 : services::ParseOfferId(fields[0]);
    // An id of 0 means no offer. It also marks a free slot in the blocked list, so it cannot serve
    // as a real id.
    if (id == 0) return false;

    m_id = id;
    if (fields.size() > 1) m_text = fields[1];
    if (fields.size() > 2) m_buttonText = fields[2];
    m_imageUrl = fields.size() > 3 ? fields[3] : std::wstring();
    m_link = fields.size() > 4 ? fields[4] : std::wstring();
    const std::filesystem::path folder = CacheFolder();
    m_imagePath = folder.empty()
                      ? std::wstring()
                      : platform::Utf8ToWide((folder / ("qmpromo" + std::to_string(m_id) + ".png")).string());
    return true;
}

bool CPromo::DownloadImage() {
    try {
        if (m_ready) Reset();
        if (!Fetch() || m_imagePath.empty()) return false;
        const std::filesystem::path file(platform::WideToUtf8(m_imagePath));
        std::error_code ec;
        // symlink_status does not follow links, so a link under this name does not count as a
        // stored picture. A regular file from an earlier download is used again without another
        // picture request.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
            m_ready = true;
            return true;
        }
        std::string bytes, why;
        CxImage picture;
        // The bytes must decode before anything is written, and what is saved is the decoded image
        // as PNG, whatever format arrived.
        m_ready = services::HttpGetBytes(m_imageUrl, services::GetServiceLimits().maxPictureBytes, bytes) &&
                  services::DecodeOfferPicture(bytes, picture, why) && picture.Save(file, CX_FORMAT_PNG);
        return m_ready;
    } catch (...) {
        return false;
    }
}

bool CPromo::IsAvailable() {
    try {
        if (!m_ready && !Fetch()) return false;
    } catch (...) {
        return false;
    }
    try {
        return !IsBlocked();
    } catch (...) {
        return false;
    }
}

bool CPromo::IsBlocked() {
    if (!m_ready) Fetch();
    // Locked only after Fetch, so that a slow request does not hold up other users of the
    // settings.
    std::lock_guard lock(CFrameworkSettings::SaveMutex());
    for (std::uint32_t slot : g_settings.blockedPromos) {
        // Block fills the slots from the front, so the first 0 ends the list.
        if (slot == 0) return false;
        if (slot == static_cast<std::uint32_t>(m_id)) return true;
    }
    return false;
}

void CPromo::Block() {
    if (!m_ready) return;
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        for (std::uint32_t& slot : g_settings.blockedPromos) {
            if (slot == static_cast<std::uint32_t>(m_id)) return;
            if (slot == 0) {
                slot = static_cast<std::uint32_t>(m_id);
                g_settings.Save();
                break;
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(platform::WideToUtf8(m_imagePath)), ec);
}
