/*
 * Accepts connections on one thread and answers each on another, with m_stop as the common signal
 * to end. Serve polls the listening socket and starts Answer, which reads one request, records it,
 * asks the handler and sends the reply. The recorded requests are shared with the test and guarded
 * by m_mutex. Waits are cut into short slices that look at m_stop, so the destructor can join the
 * threads without sitting out a long delay or stall.
 */
#include "loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vt_test {
namespace {

// 128 MiB; reading stops there, so a peer that never ends its request cannot fill the memory.
constexpr std::size_t kMaxRequestBytes = 128u << 20;

// Changes ASCII letters alone, whatever the locale, so headers can be looked up by one spelling.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// Reads one request within 20 s; false when the peer goes away first.
bool ReadRequest(int fd, HttpRequest& request, const std::atomic<bool>& stop) {
    std::string data;
    std::size_t headerEnd = std::string::npos;
    // Counted from the start of `data`: headers, blank line and body together. Means nothing until
    // headerEnd is known.
    std::size_t wanted = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char chunk[65536];
    while (!stop && std::chrono::steady_clock::now() < deadline && data.size() < kMaxRequestBytes) {
        if (headerEnd != std::string::npos && data.size() >= wanted) break;
        pollfd p{fd, POLLIN, 0};
        // Wakes at least every 100 ms to look at the stop flag and the deadline again.
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        data.append(chunk, static_cast<std::size_t>(n));
        // The headers are parsed once, in the round that completes them; later rounds just add to
        // the body.
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            std::size_t lineEnd = data.find("\r\n");
            const std::string first = data.substr(0, lineEnd);
            const std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
            request.method = first.substr(0, sp1);
            // The target lies between the first and the last blank. In "GET /ver.html HTTP/1.1"
            // these are at 3 and 13, which gives 9 characters from position 4.
            request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
            std::size_t at = lineEnd + 2;
            while (at < headerEnd) {
                const std::size_t end = data.find("\r\n", at);
                const std::string line = data.substr(at, end - at);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    // A header sent twice keeps its last value.
                    request.headers[Lower(line.substr(0, colon))] = value;
                }
                at = end + 2;
            }
            const auto length = request.headers.find("content-length");
            // The 4 is the blank line's "\r\n\r\n". Without a content-length the request ends
            // there and the body is empty.
            wanted = headerEnd + 4 + (length == request.headers.end() ? 0 : std::stoul(length->second));
        }
    }
    // The loop also ends on a stop, the deadline or the size limit, so the request may be
    // incomplete here.
    if (headerEnd == std::string::npos || data.size() < wanted) return false;
    request.body = data.substr(headerEnd + 4, wanted - headerEnd - 4);
    return true;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has hung up into an error return; otherwise SIGPIPE could
        // end the whole test program. send may take just a part, hence the loop.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

int ListenOnLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below finds out which one.
    addr.sin_port = 0;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(int status, std::string responseBody)
    : LoopbackHttpServer([status, responseBody](const HttpRequest&) {
          HttpReply reply;
          reply.status = status;
          reply.body = responseBody;
          reply.drop = status == 0;
          return reply;
      }) {}

// The socket listens before the thread starts, so a client may connect as soon as the constructor
// returns.
LoopbackHttpServer::LoopbackHttpServer(HttpHandler handler) : m_handler(std::move(handler)) {
    m_listen = ListenOnLoopback(m_port);
    m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    m_stop = true;
    // The accepting thread must end first, since it adds to m_connections; after that the list can
    // be walked without a lock. The socket is closed last, when nobody polls it any more.
    if (m_thread.joinable()) m_thread.join();
    for (std::thread& t : m_connections) t.join();
    if (m_listen >= 0) close(m_listen);
}

std::string LoopbackHttpServer::Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string LoopbackHttpServer::Url() const { return Base() + "/qmcrm/api/uploadlog.php"; }

std::vector<HttpRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t LoopbackHttpServer::CountRequests(const std::string& prefix) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_requests.begin(), m_requests.end(),
                      [&](const HttpRequest& r) { return r.target.compare(0, prefix.size(), prefix) == 0; }));
}

// False means the server is stopping, and the caller then sends nothing more.
bool LoopbackHttpServer::Wait(int ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !m_stop;
}

void LoopbackHttpServer::Serve() {
    // Bounded: the server gives up after a minute even if the test forgets it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        m_connections.emplace_back([this, fd] { Answer(fd); });
    }
}

void LoopbackHttpServer::Answer(int fd) {
    HttpRequest request;
    if (ReadRequest(fd, request, m_stop)) {
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the handler and any delay, so a test can see a request that is still
            // unanswered.
            m_requests.push_back(request);
        }
        // Runs without the lock and possibly on several connection threads at once, so a handler
        // has to guard its own state.
        const HttpReply reply = m_handler(request);
        if (!reply.drop && Wait(reply.delayMs)) {
            if (!reply.raw.empty()) {
                SendAll(fd, reply.raw);
            } else {
                // The length is that of the whole body even when a stall follows, so the client
                // knows that more is to come.
                std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                                   " Status\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                   "\r\nContent-Type: text/plain\r\n";
                for (const std::string& h : reply.headers) head += h + "\r\n";
                head += "Connection: close\r\n\r\n";
                // With a body of 14 bytes and stallAfterBytes 1, one byte goes out with the
                // headers and 13 after the stall. A value past the end is cut to the body's size,
                // and no stall happens.
                const std::size_t first = reply.stallMs > 0
                                              ? std::min(reply.stallAfterBytes, reply.body.size())
                                              : reply.body.size();
                if (SendAll(fd, head + reply.body.substr(0, first)) && first < reply.body.size() &&
                    Wait(reply.stallMs))
                    SendAll(fd, reply.body.substr(first));
            }
        }
    }
    close(fd);
}

int UnusedLoopbackPort() {
    int port = 0;
    // Binding and closing at once yields a port that was free a moment ago.
    close(ListenOnLoopback(port));
    return port;
}

}  // namespace vt_test
