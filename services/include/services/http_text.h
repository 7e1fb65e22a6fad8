#pragma once
// Plain text downloads of the maker services: the version page and the offer
// record. Every request goes through the program's HTTP client (certificate
// checks, same-host https redirects only, time-outs, a body cap).

#include <cstddef>
#include <string>
#include <string_view>

namespace services {

/// Time-outs and body caps of the maker services' requests.
struct ServiceLimits {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    long stallSeconds = 15;
    /// A text answer larger than this is refused whole.
    std::size_t maxTextBytes = 64 * 1024;
    /// An offer picture larger than this is refused whole.
    std::size_t maxPictureBytes = 4u << 20;
    /// Tries of one text download.
    int textTries = 3;
};

/// The limits in force (defaults above); safe from any thread.
ServiceLimits GetServiceLimits();
/// Replaces the limits (tests shorten the time-outs).
void SetServiceLimits(const ServiceLimits& limits);

/// With `cancel` true, every running and later request of the maker
/// services ends at once (the program is closing); false allows them again.
void CancelServiceRequests(bool cancel);

/// The body of a GET of `url` (http or https) as text: up to three tries,
/// each needing a 2xx answer within the limits; the body decoded as UTF-8,
/// each line keeping its line feed and followed by one more, carriage
/// returns dropped, white space trimmed at both ends. Empty on any failure.
/// Safe from any thread.
std::wstring HttpGetText(const std::wstring& url);

/// One GET of `url` into `body`, at most `limit` bytes (a larger body fails).
/// False on any failure, with `body` empty.
bool HttpGetBytes(const std::wstring& url, std::size_t limit, std::string& body);

/// `text` without white space (space, tab, CR, LF, VT, FF) at either end.
std::wstring TrimSpace(std::wstring_view text);

namespace detail {

/// The text of a downloaded body by the line rules of HttpGetText, untrimmed.
std::wstring BodyLinesToText(std::string_view body);

}  // namespace detail
}  // namespace services
