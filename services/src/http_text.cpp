/*
 * Fetches web addresses as raw bytes or as trimmed text, under limits and a cancel flag shared by
 * the whole process. HttpGetText repeats HttpGetBytes up to the configured number of tries, and
 * each request is built from a fresh copy of the limits. Setting the cancel flag refuses new
 * requests and is also visible to a running one through its callback; it stays set until it is
 * cleared.
 */
#include "services/http_text.h"

#include <atomic>
#include <mutex>

#include "platform/http_client.h"
#include "platform/strings.h"

namespace services {
namespace {

std::mutex g_limitsMutex;
ServiceLimits g_limits;
std::atomic<bool> g_cancelled{false};

platform::HttpRequest MakeRequest(const std::wstring& url, std::size_t limit) {
    const ServiceLimits limits = GetServiceLimits();
    platform::HttpRequest request;
    request.url = platform::WideToUtf8(url);
    request.limits.connectTimeoutMs = limits.connectTimeoutMs;
    request.limits.totalTimeoutMs = limits.totalTimeoutMs;
    request.limits.stallSeconds = limits.stallSeconds;
    request.limits.maxBodyBytes = limit;
    request.cancelled = [] { return g_cancelled.load(); };
    return request;
}

}  // namespace

ServiceLimits GetServiceLimits() {
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

void SetServiceLimits(const ServiceLimits& limits) {
    std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

void CancelServiceRequests(bool cancel) { g_cancelled = cancel; }

std::wstring TrimSpace(std::wstring_view text) {
    constexpr std::wstring_view kSpace = L" \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::wstring_view::npos) return {};
    return std::wstring(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

namespace detail {

// Lines are decoded from UTF-8 one at a time, after every carriage return is dropped. The last
// line gets a newline even when the body has none, so "a\r\nb" becomes "a\nb\n".
std::wstring BodyLinesToText(std::string_view body) {
    std::wstring text;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find('\n', at);
        end = end == std::string_view::npos ? body.size() : end + 1;
        std::string line;
        for (char c : body.substr(at, end - at))
            if (c != '\r') line += c;
        text += platform::Utf8ToWide(line);
        text += L'\n';
        at = end;
    }
    return text;
}

}  // namespace detail

bool HttpGetBytes(const std::wstring& url, std::size_t limit, std::string& body) {
    body.clear();
    if (g_cancelled) return false;
    platform::HttpResult result = platform::HttpFetch(MakeRequest(url, limit));
    if (!result.Ok()) return false;
    body = std::move(result.body);
    return true;
}

std::wstring HttpGetText(const std::wstring& url) {
    const ServiceLimits limits = GetServiceLimits();
    // Only a failed fetch leads to another try: an empty body that arrives properly returns an
    // empty text at once, which a caller cannot tell from failure.
    for (int tryNumber = 0; tryNumber < limits.textTries && !g_cancelled; ++tryNumber) {
        std::string body;
        if (HttpGetBytes(url, limits.maxTextBytes, body)) return TrimSpace(detail::BodyLinesToText(body));
    }
    return {};
}

}  // namespace services
