/*
 * Gives each maker-services test a known starting state and a web site of its own. The environment
 * first redirects the settings and temporary folders, then resets the global settings record, the
 * time limits and the language texts, and its destructor undoes the process-wide hooks. A site
 * answers by path from three stored replies, and UseSite connects the two by writing the site's
 * address into the language file and the settings store, where the services look for it. Two
 * helpers build PNG data for the picture tests.
 */
#include "maker_test_env.h"

#include <cstring>

#include "foundation/locale_manager.h"
#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "services/http_text.h"
#include "services/version_check.h"
#include "services/web_links.h"

namespace vt_test {

// The server is the last member, so the mutex and the replies exist before it can call Answer and
// outlive it on destruction. Until a test says otherwise there is a version page but neither an
// offer nor a picture.
MakerSite::MakerSite() : m_server([this](const HttpRequest& request) { return Answer(request); }) {
    m_version.body = "3.2";
    m_offer.status = 404;
    m_picture.status = 404;
}

void MakerSite::SetVersion(HttpReply reply) {
    std::lock_guard lock(m_mutex);
    m_version = std::move(reply);
}

void MakerSite::SetVersionText(const std::string& text) {
    HttpReply reply;
    reply.body = text;
    SetVersion(reply);
}

void MakerSite::SetOffer(HttpReply reply) {
    std::lock_guard lock(m_mutex);
    m_offer = std::move(reply);
}

void MakerSite::SetOfferText(const std::string& text) {
    HttpReply reply;
    reply.body = text;
    SetOffer(reply);
}

void MakerSite::SetPicture(HttpReply reply) {
    std::lock_guard lock(m_mutex);
    m_picture = std::move(reply);
}

HttpReply MakerSite::Answer(const HttpRequest& request) {
    // Guards against a setter running while the server answers; the reply is copied before the
    // lock is released.
    std::lock_guard lock(m_mutex);
    // rfind with position 0 matches only at the start, so "/ver.html?x=1" is answered too.
    if (request.target.rfind("/ver.html", 0) == 0) return m_version;
    if (request.target.rfind("/actions/promos.php", 0) == 0) return m_offer;
    if (request.target.rfind("/pic", 0) == 0) return m_picture;
    HttpReply missing;
    missing.status = 404;
    return missing;
}

// The members have already set the environment variables when this body runs, so the store and
// temporary files lie under `dir`. The settings record is global and still holds what the previous
// test left.
MakerTestEnvironment::MakerTestEnvironment() {
    std::filesystem::create_directories(dir / "tmp");
    std::filesystem::create_directories(dir / "lang");
    CConverterSettings& s = g_settings;
    s.lastUpdate = 0;
    s.lastGOTD = 0;
    s.disableUpdates = 0;
    s.onceMajorUpdate = 0;
    s.disableAI = 0;
    std::memset(s.blockedPromos, 0, sizeof s.blockedPromos);
    s.partnerCode.clear();
    s.partnerName.clear();
    s.programShort.clear();
    s.partnerCompaignInfo.clear();
    s.partnerId = -1;
    s.partnerOff = 0;
    std::wcscpy(s.Locale, L"English");
    std::wcscpy(s.themeName, L"QuillmarshNew");

    services::ServiceLimits limits;
    limits.connectTimeoutMs = 1000;
    limits.totalTimeoutMs = 1500;
    limits.stallSeconds = 1;
    services::SetServiceLimits(limits);
    SetTexts({});
}

// The update thread stops first, while the hooks, the limits and the folders it may use are still
// there. The members, and with them `dir`, go only after this body, so the language file inside it
// is deselected here.
MakerTestEnvironment::~MakerTestEnvironment() {
    services::StopUpdateThread();
    services::SetMainWindowSender({});
    services::SetUpdateLoopTiming({});
    services::SetServiceLimits({});
    services::detail::ResetFirstPassForTesting();
    GetLocaleManager()->SetLanguageFile(L"none");
}

void MakerTestEnvironment::UseLanguageFile(const std::wstring& base,
                                           const std::map<std::wstring, std::wstring>& texts) {
    std::wstring file;
    // One KEY=text line for each entry without any escaping, so a line feed inside a text would
    // start a new entry.
    for (const auto& [key, text] : texts) file += key + L"=" + text + L"\n";
    WriteFile(dir / "lang" / (platform::WideToUtf8(base) + ".lan"), platform::WideToUtf8(file));
    LocaleManager* manager = GetLocaleManager();
    // The folder has to be set before the file is selected, as the manager looks the name up
    // there.
    manager->programFolder = platform::Utf8ToWide((dir / "lang").string()) + L"/";
    manager->SetLanguageFile(base);
}

void MakerTestEnvironment::SetTexts(const std::map<std::wstring, std::wstring>& texts) {
    UseLanguageFile(L"test", texts);
}

void MakerTestEnvironment::UseSite(const MakerSite& site) {
    // This replaces all the entries of the test file, and a later SetTexts drops the address again
    // unless it is passed along.
    SetTexts({{L"APP_UPDATE_URL", platform::Utf8ToWide(site.Base() + "/ver.html")}});
    SetStoredText(services::kOffersAddressValue, platform::Utf8ToWide(site.Base()));
}

void MakerTestEnvironment::SetStoredText(const wchar_t* name, const std::wstring& value) {
    platform::SettingsStore store = platform::SettingsStore::ForCurrentUser();
    if (!store.KeyExists(platform::kSettingsKey)) store.CreateKey(platform::kSettingsKey);
    store.SetValue(platform::kSettingsKey, name, platform::RegValue::FromString(value));
}

std::int64_t MakerTestEnvironment::StoredLastUpdate() const {
    const auto v =
        platform::SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, L"lastUpdate");
    // A missing value or one of another size reads as 0, the same as a stored 0.
    if (!v || v->data.size() != 8) return 0;
    std::uint64_t n = 0;
    // Lowest byte first: bytes 1, 2 and six zeros give 1 + 2 * 256 = 513. The cast comes before
    // the shift because a shift by up to 56 needs 64 bits.
    for (std::size_t i = 0; i < 8; ++i) n |= static_cast<std::uint64_t>(v->data[i]) << (8 * i);
    return static_cast<std::int64_t>(n);
}

std::string MakePng(std::uint32_t width, std::uint32_t height) {
    CxImage image;
    image.Create(width, height, 24);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.GetRow(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            // Integer division keeps the colours inside a byte at any size: blue runs from 40 to
            // at most 239, red from 220 down to at least 71.
            row[3 * x] = static_cast<std::uint8_t>(40 + (x * 200) / width);  // blue
            row[3 * x + 1] = 120;
            row[3 * x + 2] = static_cast<std::uint8_t>(220 - (y * 150) / height);
        }
    }
    std::vector<std::uint8_t> bytes;
    image.Encode(bytes, CX_FORMAT_PNG);
    return std::string(bytes.begin(), bytes.end());
}

std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // The 8 byte signature and the 25 byte IHDR chunk make 33.
    std::string png = MakePng(4, 4).substr(0, 33);  // signature and IHDR chunk
    for (int i = 0; i < 4; ++i) {
        // The width lies at offset 16 and the height at 20, highest byte first: 5000 is written as
        // 00 00 13 88.
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return png + std::string(64, '\0');
}

}  // namespace vt_test
