#pragma once
// One HTTP or HTTPS request on libcurl, with the program's network rules:
// only http and https addresses, certificate and host-name checks on,
// connect and stall time-outs, a cap on the body, and redirects followed
// only to https on the same host. Safe from any thread; each call uses a
// handle of its own.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct HttpLimits {
    long connectTimeoutMs = 10000;
    /// The whole exchange, connecting included.
    long totalTimeoutMs = 60000;
    /// A transfer that moves no byte for this many seconds ends.
    long stallSeconds = 20;
    std::size_t maxBodyBytes = 1u << 20;
    /// A body over `maxBodyBytes`: false fails the request, true keeps its
    /// first `maxBodyBytes` and reads the rest away.
    bool keepTruncatedBody = false;
    /// Redirects followed (each only to https on the same host); 0 hands a
    /// 3xx answer back as it is.
    int maxRedirects = 5;
};

struct HttpRequest {
    std::string url;
    /// Non-empty: a POST of these bytes; otherwise a GET.
    std::string postBody;
    std::vector<std::string> headers;  ///< "Name: value" lines
    std::string userAgent;
    HttpLimits limits;
    /// Polled during the transfer; true ends it (HttpError::Cancelled).
    std::function<bool()> cancelled;
};

enum class HttpError { None, BadUrl, Init, Network, TooLarge, Redirect, Cancelled };

struct HttpResult {
    HttpError error = HttpError::None;
    /// The last answer's status (0 when none came).
    long status = 0;
    /// The transfer library's code of a network failure.
    int networkCode = 0;
    std::string body;
    /// True when the status is 2xx and nothing failed.
    bool Ok() const { return error == HttpError::None && status >= 200 && status <= 299; }
};

/// Performs the request; see HttpResult for what came back.
HttpResult HttpFetch(const HttpRequest& request);

/// True for an absolute http or https address with a host.
bool IsHttpAddress(const std::string& url);

/// Whether a redirect from `from` to `to` is followed: only to an https
/// address on the same host (letters compared without case).
bool RedirectAllowed(const std::string& from, const std::string& to);

}  // namespace platform
