#pragma once
// Helpers of the problem report tests: a private place for the settings and
// the log, and the parts of a received multipart body.

#include <filesystem>
#include <string>
#include <vector>

#include "loopback_http.h"
#include "test_support.h"

namespace vt_test {

/// One part of a multipart/form-data body.
struct ReceivedPart {
    std::string name;
    std::string fileName;  // empty for a plain field
    std::string contentType;
    std::string content;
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
