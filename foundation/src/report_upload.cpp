/*
 * Collects a bug report as form parts and posts it as multipart/form-data to the address held in
 * the settings. SendReport gathers the product, system and user fields, adds the log and some
 * crash dumps if diagnostics are allowed, and hands the parts to PostMultipart. That picks a
 * boundary found in none of the parts, serialises them in order and turns the transfer's result
 * into true or an error text. Files that cannot be read are left out without failing the report.
 */
#include "foundation/report_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>

#include "foundation/crash_handler.h"
#include "foundation/log.h"
#include "platform/http_client.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "platform/wformat.h"

namespace QmLogReport {
namespace {

constexpr const char* kBoundaryPrefix = "----QuillmarshLogBoundary";
constexpr long kConnectTimeoutMs = 15000;
// Connecting, sending and receiving together.
constexpr long kTotalTimeoutMs = 255000;
// A transfer that moves nothing for this long has stalled.
constexpr long kStallSeconds = 60;

std::string RandomHex() {
    std::random_device device;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const unsigned v = device();
        static const char* digits = "0123456789abcdef";
        // Each value gives eight digits, lowest four bits first, so 0x1a becomes "a1000000"; four
        // values make 32 digits.
        for (int k = 0; k < 8; ++k) out += digits[(v >> (k * 4)) & 15];
    }
    return out;
}

bool Contains(const std::vector<std::uint8_t>& data, const std::string& needle) {
    return std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
}

// Line breaks and quotes are dropped because either would end the quoted value or the header line
// early and let the rest be read as further headers.
std::string HeaderSafe(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '"') out += c;
    return out;
}

FormPart TextPart(const char* name, const std::string& value) {
    FormPart part;
    part.name = name;
    part.value = value;
    return part;
}

std::string ReadTextFile(const char* path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    // Cuts the buffer to what was really read, so a short file gives its own length and a missing
    // one an empty string.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

namespace detail {

// Tries boundaries until one occurs in no name, file name, value or data, since a match inside a
// part would split it there. `randomPart` has to vary between calls, or a clash would repeat for
// good.
std::string ChooseBoundary(const std::vector<FormPart>& parts, const std::function<std::string()>& randomPart) {
    for (;;) {
        const std::string boundary = kBoundaryPrefix + randomPart();
        bool clash = false;
        for (const FormPart& p : parts) {
            if (p.value.find(boundary) != std::string::npos || p.name.find(boundary) != std::string::npos ||
                p.fileName.find(boundary) != std::string::npos || Contains(p.data, boundary)) {
                clash = true;
                break;
            }
        }
        if (!clash) return boundary;
    }
}

std::vector<std::wstring> ChooseDumps(const std::vector<std::wstring>& dumpPaths) {
    if (dumpPaths.size() <= kReportMaxDumps) return dumpPaths;
    // Over the limit, the first path and the last three are kept in their order: of a, b, c, d, e,
    // f it takes a, d, e and f.
    std::vector<std::wstring> chosen{dumpPaths.front()};
    chosen.insert(chosen.end(), dumpPaths.end() - 3, dumpPaths.end());
    return chosen;
}

}  // namespace detail

std::wstring GetReportAddress() {
    const auto value = platform::SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, kReportAddressValue);
    // An absent value or one of another type gives an empty address, which SendReport reports as
    // not set.
    if (!value || value->type != platform::RegType::String) return {};
    return platform::Utf16LeToWide(value->data.data(), value->data.size());
}

std::wstring GetProductName() { return L"Harrowmere"; }

std::wstring GetOsDescription() {
    std::string name;
    const std::string release = ReadTextFile("/etc/os-release", 16384);
    std::size_t at = release.find("PRETTY_NAME=");
    // The key counts only at the start of a line, so a longer key that ends in the same word is
    // not taken for it.
    if (at != std::string::npos && (at == 0 || release[at - 1] == '\n')) {
        at += 12;
        std::size_t end = release.find('\n', at);
        name = release.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // One pair of matching quotes is removed; the length test keeps a single quote character
        // from matching itself.
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
    }
    utsname uts{};
    std::string kernel, machine;
    if (uname(&uts) == 0) {
        kernel = uts.release;
        machine = uts.machine;
    }
    std::string text;
    // A name "Example 1", kernel "6.1" and machine "x86_64" give "Example 1 build 6.1 (x86_64)".
    // If neither name nor kernel is known, only the machine part remains.
    if (!name.empty() || !kernel.empty()) text = name + " build " + kernel;
    text += " (" + machine + ")";
    return platform::Utf8ToWide(text);
}

std::string GetMachineHash() {
    std::string id = ReadTextFile("/etc/machine-id", 256);
    if (id.empty()) id = ReadTextFile("/var/lib/dbus/machine-id", 256);
    // FNV-1a over a salt and the id: identifies the machine without revealing the id.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // The salt and the id's bytes exactly as read, a line end included, go into the hash. Changing
    // either gives the same machine a different value.
    for (unsigned char c : std::string("vellumtide-report:") + id) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char text[17];
    // Filled from the last digit back, so the text reads highest digit first and keeps leading
    // zeros: 16 digits each time.
    for (int i = 15; i >= 0; --i) {
        text[i] = "0123456789abcdef"[hash & 15];
        hash >>= 4;
    }
    text[16] = 0;
    return text;
}

// Hides the user's folder in a path. With HOME "/home/user1/", the text "/home/user1/logs/a"
// becomes "%USER%/logs/a"; trailing slashes of HOME are dropped first, and a HOME of "/" is not
// used, as it would match every absolute path.
std::wstring MaskUserProfilePath(const std::wstring& text) {
    if (text.empty()) return {};
    const char* home = std::getenv("HOME");
    std::wstring profile = home ? platform::Utf8ToWide(home) : std::wstring();
    while (profile.size() > 1 && profile.back() == L'/') profile.pop_back();
    if (!profile.empty() && profile != L"/" && text.size() >= profile.size() &&
        platform::AsciiLower(std::wstring_view(text).substr(0, profile.size())) == platform::AsciiLower(profile))
        return L"%USER%" + text.substr(profile.size());
    const std::wstring lower = platform::AsciiLower(text);
    const std::size_t p = lower.find(L"/home/");
    if (p != std::wstring::npos) {
        // p + 6 is the first character after "/home/", so the search finds the slash that ends the
        // user name. What stood before "/home/" is dropped too; without a further slash only
        // "%USER%" is left.
        const std::size_t end = text.find(L'/', p + 6);
        return L"%USER%" + (end == std::wstring::npos ? std::wstring() : text.substr(end));
    }
    return text;
}

// Reads a whole regular file, or returns false with `bytes` empty. Empty files and those above
// `limit` are refused, so success means at least one byte.
bool ReadFileLimited(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::uint32_t limit) {
    bytes.clear();
    // Non-blocking, so that a pipe under a dump's name is refused instead of waited on.
    const int fd = ::open(platform::WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return false;
    }
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return false;
    }
    std::size_t got = 0;
    // read may return less than asked, so it is repeated until the size from fstat is reached. A
    // signal only restarts the call; an error or an early end leaves `got` short and fails the
    // read. Bytes added to the file meanwhile are not read.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != bytes.size()) {
        bytes.clear();
        return false;
    }
    return true;
}

void AppendFormPart(std::string& body, const std::string& boundary, const FormPart& part) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + HeaderSafe(part.name) + "\"";
    if (!part.fileName.empty()) body += "; filename=\"" + HeaderSafe(part.fileName) + "\"";
    body += "\r\n";
    if (!part.contentType.empty()) body += "Content-Type: " + HeaderSafe(part.contentType) + "\r\n";
    body += "\r\n";
    // The file name decides which member is sent: `data` with one, `value` without. A part that
    // fills the other member goes out empty.
    if (!part.fileName.empty()) body.append(part.data.begin(), part.data.end());
    else body += part.value;
    body += "\r\n";
}

// Returns true only for a status from 200 to 299; otherwise `error` holds the reason. Both outputs
// are cleared first.
bool PostMultipart(const std::wstring& url, const std::vector<FormPart>& parts, std::string& response,
                   std::wstring& error, const std::wstring& userAgent) {
    response.clear();
    error.clear();
    platform::HttpRequest request;
    request.url = platform::WideToUtf8(url);
    // Only http and https addresses with a host are taken.
    if (!platform::IsHttpAddress(request.url)) {
        error = L"Bad URL";
        return false;
    }

    const std::string boundary = detail::ChooseBoundary(parts, RandomHex);
    for (const FormPart& part : parts) AppendFormPart(request.postBody, boundary, part);
    // The closing boundary has two more dashes at its end; without them the form has no proper end
    // for the receiver.
    request.postBody += "--" + boundary + "--\r\n";
    request.headers = {"Content-Type: multipart/form-data; boundary=" + boundary, "Expect:"};
    request.userAgent = platform::WideToUtf8(userAgent);
    request.limits.connectTimeoutMs = kConnectTimeoutMs;
    request.limits.totalTimeoutMs = kTotalTimeoutMs;
    request.limits.stallSeconds = kStallSeconds;
    request.limits.maxBodyBytes = kReportResponseLimit;
    request.limits.keepTruncatedBody = true;
    // With no redirects allowed, a 3xx answer fails the status test below: 302 gives "HTTP 302".
    request.limits.maxRedirects = 0;

    platform::HttpResult result = platform::HttpFetch(request);
    if (result.error == platform::HttpError::Init) {
        error = L"InternetOpen failed";
        return false;
    }
    if (result.error != platform::HttpError::None) {
        error = platform::FormatWin(L"Network error (%lu)", static_cast<unsigned long>(result.networkCode));
        return false;
    }
    // Taken before the status test, so a caller still gets the server's text when the status is an
    // error.
    response = std::move(result.body);
    if (result.status < 200 || result.status > 299) {
        error = platform::FormatWin(L"HTTP %lu", static_cast<unsigned long>(result.status));
        return false;
    }
    return true;
}

bool SendReport(bool sendDiagnostics, const std::vector<std::wstring>& dumpPaths, const std::wstring& note,
                const std::wstring& email, std::wstring& error) {
    std::vector<std::uint8_t> log;
    if (sendDiagnostics) {
        const std::wstring logPath = GetLogFilePath();
        // A log that is missing, empty or too large is skipped and the report goes on without it.
        if (logPath.empty() || !ReadFileLimited(logPath, log, kReportLogLimit)) log.clear();
    }
    std::vector<FormPart> parts;
    parts.push_back(TextPart("product", platform::WideToUtf8(GetProductName())));
    parts.push_back(TextPart("sku", platform::WideToUtf8(GetExeBaseName())));
    parts.push_back(TextPart("version", platform::WideToUtf8(GetAppVersion())));
    parts.push_back(TextPart("os", platform::WideToUtf8(GetOsDescription())));
    parts.push_back(TextPart("hid", GetMachineHash()));
    parts.push_back(TextPart("note", platform::WideToUtf8(note)));
    parts.push_back(TextPart("email", platform::WideToUtf8(email)));
    // Counts the dumps that were passed in, not those attached, so the receiver can see when some
    // were left out.
    parts.push_back(TextPart("dumps_found", std::to_string(sendDiagnostics ? dumpPaths.size() : 0)));
    if (!log.empty()) {
        FormPart part;
        part.name = "log";
        part.fileName = "quillmarsh.log";
        part.contentType = "text/plain";
        part.data = std::move(log);
        parts.push_back(std::move(part));
    }
    if (sendDiagnostics) {
        std::uint64_t total = 0;
        std::size_t attached = 0;
        for (const std::wstring& path : detail::ChooseDumps(dumpPaths)) {
            if (attached >= kReportMaxDumps) break;
            FormPart part;
            // An unreadable dump is passed over before it is counted, so the names stay without
            // gaps: "dump", "dump2", "dump3".
            if (!ReadFileLimited(path, part.data, kReportDumpLimit)) continue;
            total += part.data.size();
            // kReportDumpLimit bounds each dump and also their sum. The dump that would pass the
            // sum is dropped and ends the loop; those already added stay.
            if (total > kReportDumpLimit) break;
            ++attached;
            part.name = attached == 1 ? "dump" : "dump" + std::to_string(attached);
            part.fileName = platform::WideToUtf8(GetFileNamePart(path));
            part.contentType = "application/octet-stream";
            parts.push_back(std::move(part));
        }
    }
    const std::wstring address = GetReportAddress();
    if (address.empty()) {
        error = L"No report address is set";
        return false;
    }
    const std::wstring agent = platform::FormatWin(L"Quillmarsh %s/%s", GetExeBaseName().c_str(), GetAppVersion().c_str());
    std::string response;
    return PostMultipart(address, parts, response, error, agent);
}

bool SendNote(const std::wstring& note) {
    std::wstring error;
    // Sends the note without log, dumps or e-mail. The error text is discarded, so the caller
    // learns only whether it worked.
    return SendReport(false, {}, note, L"", error);
}

}  // namespace QmLogReport
