#pragma once
// Helpers of the problem report tests: a small HTTP server on 127.0.0.1 that
// takes requests one at a time on its own thread, records them and answers
// each with a set status (or drops the connection), and a private place for
// the settings and the log.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace vt_test {

struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

/// One part of a multipart/form-data body.
struct ReceivedPart {
    std::string name;
    std::string fileName;  // empty for a plain field
    std::string contentType;
    std::string content;
};

class LoopbackHttpServer {
public:
    /// status 0: drop the connection after reading the request.
    explicit LoopbackHttpServer(int status = 200, std::string responseBody = "ok");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    /// "http://127.0.0.1:<port>/qmcrm/api/uploadlog.php"
    std::string Url() const;
    std::vector<HttpRequest> Requests() const;

private:
    void Serve();

    int m_listen = -1;
    int m_port = 0;
    int m_status;
    std::string m_responseBody;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<HttpRequest> m_requests;
    std::thread m_thread;
};

/// A private settings store and log ("quillmarsh.log" in `dir`), with
/// loopback addresses kept away from any proxy of the environment.
struct ReportTestEnvironment {
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv noProxy{"NO_PROXY", std::string("127.0.0.1")};
    ScopedEnv noProxyLower{"no_proxy", std::string("127.0.0.1")};
    std::filesystem::path log = dir / "quillmarsh.log";

    ReportTestEnvironment();
    /// Stores the report address setting.
    void SetReportAddress(const std::string& url);
    /// Writes a file in `dir` and returns its path.
    std::wstring Dump(const std::string& name, const std::string& bytes);
};

/// The parts of a multipart body, by the boundary of its Content-Type header.
std::vector<ReceivedPart> ParseMultipart(const HttpRequest& request);

}  // namespace vt_test
