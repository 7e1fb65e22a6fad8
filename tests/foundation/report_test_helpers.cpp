/*
 * Gives the report tests a redirected log, a settable upload address and a parser that turns a
 * captured multipart request back into its parts. A test creates the environment first, sets the
 * address before sending and then parses what its server received.
 */
#include "report_test_helpers.h"

#include "foundation/log.h"
#include "foundation/report_upload.h"
#include "platform/settings_store.h"
#include "platform/strings.h"

namespace vt_test {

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

// A missing header, boundary or delimiter ends the parsing and returns the parts read so far, so
// callers should check the count before indexing.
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
        // Two dashes right after the delimiter mark the end of the body.
        if (body.compare(at, 2, "--") == 0) break;
        at += 2;  // CR LF
        const std::size_t headersEnd = body.find("\r\n\r\n", at);
        // The line break before the next delimiter belongs to that delimiter, so it is searched
        // for too and stays out of the content.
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
        // The leading "; " keeps the search from matching inside filename="...".
        part.name = quoted("; name");
        part.fileName = quoted("filename");
        const std::size_t ct = headers.find("Content-Type: ");
        // If this is the last header, find returns npos; the length is then huge and substr stops
        // at the end of the headers.
        if (ct != std::string::npos) part.contentType = headers.substr(ct + 14, headers.find("\r\n", ct) - ct - 14);
        // With the headers ending at 100 and the next break at 112, this takes 8 bytes from 104.
        part.content = body.substr(headersEnd + 4, next - headersEnd - 4);
        parts.push_back(std::move(part));
        // Lands on the delimiter itself, whose length the loop adds next.
        at = next + 2;
    }
    return parts;
}

}  // namespace vt_test
