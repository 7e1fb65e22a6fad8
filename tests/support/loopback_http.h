#pragma once
// A small HTTP server on 127.0.0.1 for the network tests: each connection
// is served on a thread of its own, every complete request is recorded, and
// a handler decides the answer (a status and body, extra headers, a delay,
// a stall in the middle of the body, a dropped connection or raw bytes).

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt_test {

struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HttpReply {
    int status = 200;
    std::string body;
    std::vector<std::string> headers;  ///< extra "Name: value" lines
    int delayMs = 0;                   ///< wait before answering
    /// Send the headers and the first `stallAfterBytes` of the body, then
    /// wait this long before the rest.
    int stallMs = 0;
    std::size_t stallAfterBytes = 0;
    bool drop = false;  ///< close the connection without an answer
    std::string raw;    ///< when set, sent as it is in place of an HTTP answer
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

class LoopbackHttpServer {
public:
    /// Answers every request with `status` and `responseBody`; status 0
    /// drops the connection after reading the request.
    explicit LoopbackHttpServer(int status = 200, std::string responseBody = "ok");
    explicit LoopbackHttpServer(HttpHandler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    /// "http://127.0.0.1:<port>"
    std::string Base() const;
    /// "http://127.0.0.1:<port>/qmcrm/api/uploadlog.php"
    std::string Url() const;
    std::vector<HttpRequest> Requests() const;
    /// The recorded requests whose target starts with `prefix`.
    std::size_t CountRequests(const std::string& prefix) const;

private:
    void Serve();
    void Answer(int fd);
    bool Wait(int ms) const;

    int m_listen = -1;
    int m_port = 0;
    HttpHandler m_handler;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<HttpRequest> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_thread;
};

/// The port of a loopback address that nothing listens on.
int UnusedLoopbackPort();

}  // namespace vt_test
