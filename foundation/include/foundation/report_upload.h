#pragma once
// The problem report upload: one multipart/form-data POST to the report
// address (a setting, empty by default) with the fields product, sku,
// version, os, hid, note, email, dumps_found and, when the user agrees, the
// program log and up to four crash dumps as file parts.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QmLogReport {

/// One part of the form; a file part exactly when `fileName` is not empty.
struct FormPart {
    std::string name;
    std::string value;
    std::string fileName;
    std::string contentType;
    std::vector<std::uint8_t> data;
};

/// Limits of what a report carries.
inline constexpr std::uint32_t kReportLogLimit = 0x200000;
inline constexpr std::uint32_t kReportDumpLimit = 0x2800000;
inline constexpr std::size_t kReportMaxDumps = 4;
/// The server's answer is kept up to this size; the rest is read and dropped.
inline constexpr std::size_t kReportResponseLimit = 64 * 1024;

/// The settings value (under the program's settings key) that holds the report address.
inline constexpr const wchar_t* kReportAddressValue = L"reportUploadUrl";

/// The report address from the settings; empty when none is set.
std::wstring GetReportAddress();

/// Sends one report. `dumpPaths` newest first; the dumps are attached only
/// with `sendDiagnostics`. True when the server answered 2xx; otherwise
/// `error` holds an English text and nothing was changed on disk.
bool SendReport(bool sendDiagnostics, const std::vector<std::wstring>& dumpPaths, const std::wstring& note,
                const std::wstring& email, std::wstring& error);

/// A report with only a note (no diagnostics, no e-mail address).
bool SendNote(const std::wstring& note);

/// POSTs the parts to `url` (http or https). True for a 2xx status. The
/// answer is kept in `response` (at most kReportResponseLimit bytes).
/// Errors: "Bad URL", "InternetOpen failed", "Network error (<curl code>)",
/// "HTTP <status>".
bool PostMultipart(const std::wstring& url, const std::vector<FormPart>& parts, std::string& response,
                   std::wstring& error, const std::wstring& userAgent);

/// Appends one part, its boundary line first, with CR LF line ends. CR, LF
/// and double quotes are left out of the name and the file name.
void AppendFormPart(std::string& body, const std::string& boundary, const FormPart& part);

/// Reads a whole regular file of 1 to `limit` bytes; false (and empty
/// `bytes`) when it is missing, empty, larger, or the read falls short.
bool ReadFileLimited(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::uint32_t limit);

/// "Harrowmere".
std::wstring GetProductName();

/// The system's name and kernel, e.g. "Debian GNU/Linux 12 (bookworm) build 6.1.0-18-amd64 (x86_64)".
std::wstring GetOsDescription();

/// An opaque machine identifier: a salted hash of the machine id, never the id itself.
std::string GetMachineHash();

/// The text with a leading home folder (any case), or "/home/<user>", replaced by "%USER%".
std::wstring MaskUserProfilePath(const std::wstring& text);

namespace detail {

/// A boundary "----QuillmarshLogBoundary<random>" that occurs in no part.
/// `randomPart` supplies the random tail (tests pass their own).
std::string ChooseBoundary(const std::vector<FormPart>& parts, const std::function<std::string()>& randomPart);

/// The dumps to attach, in order: all when there are at most four, else the
/// newest and the three oldest.
std::vector<std::wstring> ChooseDumps(const std::vector<std::wstring>& dumpPaths);

}  // namespace detail
}  // namespace QmLogReport
