#include "report_test_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "foundation/log.h"
#include "foundation/report_upload.h"
#include "platform/settings_store.h"
#include "platform/strings.h"

namespace vt_test {
namespace {

constexpr std::size_t kMaxRequestBytes = 128u << 20;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// Reads one request within 20 s; false when the peer goes away first.
bool ReadRequest(int fd, HttpRequest& request) {
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t wanted = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char chunk[65536];
    while (std::chrono::steady_clock::now() < deadline && data.size() < kMaxRequestBytes) {
        if (headerEnd != std::string::npos && data.size() >= wanted) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        data.append(chunk, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            std::size_t lineEnd = data.find("\r\n");
            const std::string first = data.substr(0, lineEnd);
            const std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
            request.method = first.substr(0, sp1);
            request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
            std::size_t at = lineEnd + 2;
            while (at < headerEnd) {
                const std::size_t end = data.find("\r\n", at);
                const std::string line = data.substr(at, end - at);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers[Lower(line.substr(0, colon))] = value;
                }
                at = end + 2;
            }
            const auto length = request.headers.find("content-length");
            wanted = headerEnd + 4 + (length == request.headers.end() ? 0 : std::stoul(length->second));
        }
    }
    if (headerEnd == std::string::npos || data.size() < wanted) return false;
    request.body = data.substr(headerEnd + 4, wanted - headerEnd - 4);
    return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(int status, std::string responseBody)
    : m_status(status), m_responseBody(std::move(responseBody)) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listen, 8) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
}

std::string LoopbackHttpServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/qmcrm/api/uploadlog.php";
}

std::vector<HttpRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::Serve() {
    // Bounded: the server gives up after a minute even if the test forgets it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        HttpRequest request;
        const bool complete = ReadRequest(fd, request);
        if (complete) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        if (complete && m_status != 0) {
            const std::string answer = "HTTP/1.1 " + std::to_string(m_status) + " Status\r\nContent-Length: " +
                                       std::to_string(m_responseBody.size()) +
                                       "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + m_responseBody;
            std::size_t sent = 0;
            while (sent < answer.size()) {
                const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
        close(fd);
    }
}

ReportTestEnvironment::ReportTestEnvironment() {
    QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide(log.string()));
}

void ReportTestEnvironment::SetReportAddress(const std::string& url) {
    platform::SettingsStore::ForCurrentUser().SetValue(platform::kSettingsKey, QmLogReport::kReportAddressValue,
                                                       platform::RegValue::FromString(platform::Utf8ToWide(url)));
}

std::wstring ReportTestEnvironment::Dump(const std::string& name, const std::string& bytes) {
    WriteFile(dir / name, bytes);
    return platform::Utf8ToWide((dir / name).string());
}

std::vector<ReceivedPart> ParseMultipart(const HttpRequest& request) {
    std::vector<ReceivedPart> parts;
    const auto type = request.headers.find("content-type");
    if (type == request.headers.end()) return parts;
    const std::size_t b = type->second.find("boundary=");
    if (b == std::string::npos) return parts;
    const std::string delimiter = "--" + type->second.substr(b + 9);
    const std::string& body = request.body;
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        at += delimiter.size();
        if (body.compare(at, 2, "--") == 0) break;
        at += 2;  // CR LF
        const std::size_t headersEnd = body.find("\r\n\r\n", at);
        const std::size_t next = body.find("\r\n" + delimiter, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) break;
        ReceivedPart part;
        const std::string headers = body.substr(at, headersEnd - at);
        auto quoted = [&](const std::string& key) {
            const std::size_t k = headers.find(key + "=\"");
            if (k == std::string::npos) return std::string();
            const std::size_t start = k + key.size() + 2;
            return headers.substr(start, headers.find('"', start) - start);
        };
        part.name = quoted("; name");
        part.fileName = quoted("filename");
        const std::size_t ct = headers.find("Content-Type: ");
        if (ct != std::string::npos) part.contentType = headers.substr(ct + 14, headers.find("\r\n", ct) - ct - 14);
        part.content = body.substr(headersEnd + 4, next - headersEnd - 4);
        parts.push_back(std::move(part));
        at = next + 2;
    }
    return parts;
}

}  // namespace vt_test
