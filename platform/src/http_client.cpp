/*
 * Fetches an http or https address with libcurl under limits on size, time and redirects.
 * HttpFetch checks the address and then loops over PerformOnce, which makes one exchange and
 * reports a redirect target instead of following it, so that each target passes RedirectAllowed
 * first. During an exchange libcurl calls back into KeepBody to store data and CheckCancelled to
 * ask whether to stop.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/strings.h"

namespace platform {
namespace {

struct CurlFree {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct CurlListFree {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
struct CurlUrlFree {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One part of a parsed address; empty when it has none.
std::string UrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out = text;
    curl_free(text);
    return out;
}

bool SplitAddress(const std::string& address, std::string& scheme, std::string& host) {
    std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
    // Without flags libcurl does not guess a scheme, so an address that lacks one is refused.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
    scheme = AsciiLower(UrlPart(url.get(), CURLUPART_SCHEME));
    host = AsciiLower(UrlPart(url.get(), CURLUPART_HOST));
    return !host.empty() && (scheme == "http" || scheme == "https");
}

struct Sink {
    std::string* body;
    std::size_t limit;
    bool keepTruncated;
    bool overflow = false;
};

// Returning less than n makes libcurl abort. With a limit of 100, 90 bytes stored and 20 arriving,
// room is 10: a truncating sink stores 10 but reports 20 so the transfer goes on, otherwise 0 is
// returned.
size_t KeepBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    const std::size_t room = sink->limit - std::min(sink->limit, sink->body->size());
    if (n > room) {
        sink->overflow = true;
        if (!sink->keepTruncated) return 0;  // ends the transfer with a write error
    }
    sink->body->append(data, std::min(n, room));
    return n;
}

int CheckCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancelled = static_cast<const std::function<bool()>*>(user);
    return *cancelled && (*cancelled)() ? 1 : 0;
}

// One exchange with `url`, no redirect followed. `location` receives the
// target of a 3xx answer.
HttpResult PerformOnce(const HttpRequest& request, const std::string& url, std::string& location) {
    HttpResult result;
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        result.error = HttpError::Init;
        return result;
    }
    std::unique_ptr<curl_slist, CurlListFree> headers;
    for (const std::string& line : request.headers) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr) {
            result.error = HttpError::Init;
            return result;
        }
        // The append returned the head of the same list, so the old pointer is released, not
        // freed, before the new one is stored. On failure above, the old list is still owned.
        headers.release();
        headers.reset(next);
    }
    const HttpLimits& limits = request.limits;
    Sink sink{&result.body, limits.maxBodyBytes, limits.keepTruncatedBody};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A time of 0 would switch the stall check off, hence at least one second.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, limits.stallSeconds));
    // Stops early when the announced size is too large; KeepBody covers answers that announce
    // none.
    if (!limits.keepTruncatedBody)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (!request.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (!request.postBody.empty()) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // Libcurl does not copy this data, so request must stay alive until the transfer ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.postBody.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody.size()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, KeepBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (request.cancelled) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckCancelled);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &request.cancelled);
    }

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    if (code != CURLE_OK) {
        result.networkCode = static_cast<int>(code);
        // KeepBody's abort arrives as a plain write error, so the overflow flag is tested before
        // falling back to Network.
        if (code == CURLE_ABORTED_BY_CALLBACK)
            result.error = HttpError::Cancelled;
        else if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED)
            result.error = HttpError::TooLarge;
        else
            result.error = HttpError::Network;
        result.body.clear();
        return result;
    }
    if (result.status >= 300 && result.status <= 399) {
        char* target = nullptr;
        // The target string belongs to the handle and is copied before the handle is cleaned up.
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr)
            location = target;
    }
    return result;
}

}  // namespace

bool IsHttpAddress(const std::string& url) {
    std::string scheme, host;
    return SplitAddress(url, scheme, host);
}

// The target must be https on the same host: a step up from http passes, while a step down or a
// move to a subdomain does not.
bool RedirectAllowed(const std::string& from, const std::string& to) {
    std::string fromScheme, fromHost, toScheme, toHost;
    if (!SplitAddress(from, fromScheme, fromHost) || !SplitAddress(to, toScheme, toHost)) return false;
    return toScheme == "https" && toHost == fromHost;
}

HttpResult HttpFetch(const HttpRequest& request) {
    InitCurlOnce();
    HttpResult result;
    if (!IsHttpAddress(request.url)) {
        result.error = HttpError::BadUrl;
        return result;
    }
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        std::string location;
        result = PerformOnce(request, url, location);
        // With redirects disabled, a 3xx answer is returned as it is, without an error.
        if (result.error != HttpError::None || location.empty() || request.limits.maxRedirects <= 0)
            return result;
        // With maxRedirects at 2, hops 0 and 1 may be followed and a third redirect fails, so at
        // most 3 exchanges take place. The time limits apply to each exchange separately.
        if (hop >= request.limits.maxRedirects || !RedirectAllowed(url, location)) {
            result.error = HttpError::Redirect;
            result.body.clear();
            return result;
        }
        url = location;
    }
}

}  // namespace platform
