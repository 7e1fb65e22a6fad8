#pragma once
// What the maker-services tests share: a private settings store, temporary
// folder and language folder, the settings record back at its defaults,
// short time-outs, and a loopback "maker site" whose version page, offer
// record and offer picture a test sets.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_http.h"
#include "test_support.h"

namespace vt_test {

/// A loopback server that answers "/ver.html" with the version reply,
/// "/actions/promos.php" with the offer reply and "/pic..." with the
/// picture reply; each reply can be changed while it runs.
class MakerSite {
public:
    MakerSite();
    void SetVersion(HttpReply reply);
    void SetVersionText(const std::string& text);
    void SetOffer(HttpReply reply);
    void SetOfferText(const std::string& text);
    void SetPicture(HttpReply reply);
    std::string Base() const { return m_server.Base(); }
    std::size_t VersionRequests() const { return m_server.CountRequests("/ver.html"); }
    std::size_t OfferRequests() const { return m_server.CountRequests("/actions/promos.php"); }
    std::size_t PictureRequests() const { return m_server.CountRequests("/pic"); }
    std::vector<HttpRequest> Requests() const { return m_server.Requests(); }

private:
    HttpReply Answer(const HttpRequest& request);

    mutable std::mutex m_mutex;
    HttpReply m_version;
    HttpReply m_offer;
    HttpReply m_picture;
    LoopbackHttpServer m_server;
};

struct MakerTestEnvironment {
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv tmp{"TMPDIR", (dir / "tmp").string()};
    ScopedEnv noProxy{"NO_PROXY", std::string("127.0.0.1")};
    ScopedEnv noProxyLower{"no_proxy", std::string("127.0.0.1")};

    /// Resets the settings record's maker values, shortens the time-outs
    /// and selects an empty language file of its own.
    MakerTestEnvironment();
    ~MakerTestEnvironment();

    /// Replaces the language file's entries ("KEY" -> text) and reloads it.
    void SetTexts(const std::map<std::wstring, std::wstring>& texts);
    /// Writes a language file `<base>.lan` and makes it current.
    void UseLanguageFile(const std::wstring& base, const std::map<std::wstring, std::wstring>& texts);
    /// Points the version page and the offers host at `site`.
    void UseSite(const MakerSite& site);
    /// A settings value of the store, as text or as a number.
    void SetStoredText(const wchar_t* name, const std::wstring& value);
    std::int64_t StoredLastUpdate() const;
};

/// A PNG of `width` x `height` pixels in one colour (made by the image class).
std::string MakePng(std::uint32_t width, std::uint32_t height);

/// A PNG whose header declares the size but whose data is cut short.
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height);

}  // namespace vt_test
