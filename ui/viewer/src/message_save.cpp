/*
 * Saves messages and attachments from a mail archive to disk. SaveMessage gets the message through
 * the caller's reader and writes EML or MSG straight from it; PDF and HTML go by way of a
 * temporary EML file that the converter reads and that is removed afterwards. SaveAttachments
 * cleans up an attachment's name, finds a free path and creates the file exclusively.
 * WriteBytesToFile does the writing for EML and attachments, and its callers depend on its error
 * text and, for attachments, on errno.
 */
#include "ui/message_save.h"
#include "ui/wide_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mail_engine/partial.h"
#include "mail_engine/records.h"
#include "mail_export/eml_writer.h"
#include "mail_export/mail_pdf.h"
#include "mail_export/msg_writer.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace fs = std::filesystem;

namespace vt_ui {
namespace {

constexpr std::size_t kWritePiece = 1048576;
constexpr std::uintmax_t kMaxPageBytes = 67108864;

std::wstring TrimBlank(const std::wstring& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::iswspace(static_cast<wint_t>(s[b]))) ++b;
    while (e > b && std::iswspace(static_cast<wint_t>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The characters that turn the direction of text around: a name with them
// can show "gpj.exe" as "exe.jpg".
bool IsBidiControl(wchar_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A bad character becomes one '_', so the length in characters stays the same. Control characters
// are replaced whether or not bad lists them.
std::wstring ReplaceChars(const std::wstring& s, const wchar_t* bad) {
    std::wstring out = s;
    for (wchar_t& c : out)
        if (c < 32 || std::wcschr(bad, c) != nullptr || IsBidiControl(c)) c = L'_';
    return out;
}

// Holds where wchar_t is a whole code point, as on Linux: 'é' counts 2, '€' 3 and an emoji 4.
std::size_t Utf8Length(wchar_t c) {
    const auto u = static_cast<std::uint32_t>(c);
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

// The longest start of `s` whose UTF-8 form has at most `maxBytes` bytes:
// file names are limited in bytes (255), not in characters.
std::wstring CutToUtf8Bytes(const std::wstring& s, std::size_t maxBytes) {
    // With a limit of 5, "aé€" adds up to 1, 3 and 6 bytes, so the cut falls before '€' and no
    // character is split.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bytes += Utf8Length(s[i]);
        if (bytes > maxBytes) return s.substr(0, i);
    }
    return s;
}

std::wstring DropTrailingDots(std::wstring s) {
    while (!s.empty() && s.back() == L'.') s.pop_back();
    return s;
}

// Reads errno, so nothing that could change it may run between the failed call and this one.
std::string Errno(const char* what) {
    return std::string(what) + " (" + std::strerror(errno) + ").";
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t piece = std::min(kWritePiece, bytes.size() - done);
        const ssize_t n = ::write(fd, bytes.data() + done, piece);
        // A call broken off by a signal has written nothing and is tried again; after a short
        // write the loop goes on from done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Ends a path with '/'.
std::wstring WithSlash(std::wstring folder) {
    // An empty folder stays empty; with a slash added it would mean the root.
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    return folder;
}

}  // namespace

// Makes a sent name fit for one path component: "../a.txt" becomes ".._a.txt". The result can be
// empty, for example for "...", and the caller has to supply a name then. The limit of 150 bytes
// leaves room for a " (2)" added later.
std::wstring SanitizeAttachmentFileName(const std::wstring& name) {
    std::wstring s = CutToUtf8Bytes(DropTrailingDots(TrimBlank(ReplaceChars(name, L"\"\\/:*?<>|"))), 150);
    // Windows reserves these names with an extension too, so the part before the first dot is
    // compared: "con.txt" becomes "_con.txt".
    std::wstring stem = s.substr(0, s.find(L'.'));
    for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    static const wchar_t* kReserved[] = {L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4",
                                         L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3",
                                         L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
    for (const wchar_t* r : kReserved)
        if (stem == r) return L"_" + s;
    return s;
}

std::wstring MakeUniqueAttachmentPath(const std::wstring& folder, const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    // A leading dot starts no extension: if taken, ".profile" is followed by ".profile (2)", while
    // "photo.jpg" is followed by "photo (2).jpg".
    const bool hasExt = dot != std::wstring::npos && dot != 0;
    const std::wstring base = hasExt ? name.substr(0, dot) : name;
    const std::wstring ext = hasExt ? name.substr(dot) : L"";
    std::wstring candidate = folder + name;
    // Keeps the two tests from throwing. The link test also catches a dangling link, for which
    // exists is false.
    std::error_code ec;
    // Every candidate is tested: none past the numbered forms is taken blindly.
    for (int n = 2; fs::exists(WidePath(candidate), ec) || fs::is_symlink(WidePath(candidate), ec); ++n)
        candidate = folder + base + L" (" + std::to_wstring(n) + L")" + ext;
    return candidate;
}

std::wstring MakeSaveFileName(const std::wstring& subject) {
    return CutToUtf8Bytes(DropTrailingDots(TrimBlank(ReplaceChars(subject, L"\"#%&*+/:<>?\\|"))), 96);
}

std::wstring GetLowerExtension(const std::wstring& path) {
    const std::size_t dot = path.rfind(L'.');
    const std::size_t slash = path.rfind(L'/');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    return platform::AsciiLower(path.substr(dot));
}

const wchar_t* GetSaveFormatExtension(SaveType type) {
    switch (type) {
        case SaveType::Msg: return L".msg";
        case SaveType::Pdf: return L".pdf";
        case SaveType::Html: return L".html";
        default: return L".eml";
    }
}

// A known extension in the chosen name wins over the filter: "a.msg" with filter 3 is saved as
// MSG. Otherwise the filter decides and its extension is added, so "report.v2" with filter 3
// becomes "report.v2.pdf", and appended tells the caller that the path has changed.
SaveType ResolveSaveTarget(const std::wstring& chosen, int filterIndex, std::wstring& path, bool& appended) {
    SaveType type = filterIndex == 2 ? SaveType::Msg : filterIndex == 3 ? SaveType::Pdf
                                                     : filterIndex == 4 ? SaveType::Html
                                                                        : SaveType::Eml;
    const std::wstring ext = GetLowerExtension(chosen);
    path = chosen;
    appended = false;
    if (ext == L".eml") return SaveType::Eml;
    if (ext == L".msg") return SaveType::Msg;
    if (ext == L".pdf") return SaveType::Pdf;
    if (ext == L".html" || ext == L".htm") return SaveType::Html;
    path += GetSaveFormatExtension(type);
    appended = true;
    return type;
}

// In exclusive mode an existing path makes the open fail with EEXIST, which SaveAttachments looks
// for. Otherwise an existing file is replaced as a whole.
bool WriteBytesToFile(const std::wstring& path, const std::string& bytes, std::string& error, bool exclusive) {
    const std::string p = platform::WideToUtf8(path);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    flags |= exclusive ? O_EXCL : O_TRUNC;
    // Replacing an existing file: write beside it, then rename over it, so a
    // failure never leaves a half-written file under the target's name.
    const std::string target = exclusive ? p : p + ".vtv-part";
    // Clears a part file left by an earlier run, which O_EXCL would otherwise refuse.
    if (!exclusive) ::unlink(target.c_str());
    const int fd = ::open(target.c_str(), flags | (exclusive ? 0 : O_EXCL), 0644);
    if (fd < 0) {
        error = Errno("Cannot create the file");
        return false;
    }
    const bool ok = WriteAll(fd, bytes);
    // Kept because close can change errno; a failed write is to be reported with its own cause.
    const int saved = errno;
    // Close is checked because some file systems report a write error only then.
    if (::close(fd) != 0 || !ok) {
        errno = ok ? errno : saved;
        error = Errno("Cannot write the file");
        ::unlink(target.c_str());
        return false;
    }
    // Both names are in one folder, so rename stays within one file system and swaps the file in
    // one step.
    if (!exclusive && ::rename(target.c_str(), p.c_str()) != 0) {
        error = Errno("Cannot write the file");
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

std::wstring MakeTempEmlPath() {
    const fs::path folder = platform::PrivateTempFolder();
    if (folder.empty()) return {};
    std::string pattern = (folder / "vtvXXXXXX").string();
    // mkstemp writes the name into its argument and needs an ending zero, so it gets a copy that
    // can be changed.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) return {};
    ::close(fd);
    ::unlink(buf.data());
    return platform::Utf8ToWide(std::string(buf.data()) + ".eml");
}

bool SaveRenderedHtml(const std::wstring& htmlPath, const std::wstring& renderFolder, const std::wstring& target,
                      std::string& error) {
    return tallowgate::SaveHtmlPageWithAssets(htmlPath, PathWide(WidePath(renderFolder) / "assets"), target,
                                              kMaxPageBytes, error);
}

bool SaveMessage(SaveType type, const MessageReader& read, const std::wstring& path, std::string& error) {
    // Gives error a text even if the reader supplies none, and marks a partial message before EML
    // or MSG is built from it.
    auto readMarked = [&](tallowgate::PstMessage& message) {
        std::string e;
        if (!read(message, e)) {
            error = e.empty() ? "The message could not be read from the archive." : e;
            return false;
        }
        tallowgate::MarkPartialMessage(message);
        return true;
    };
    auto saveEml = [&](const std::wstring& target) {
        tallowgate::PstMessage message;
        if (!readMarked(message)) return false;
        tallowgate::EmlBuildOptions options;
        options.placeholderDomain = "dunmarrow.invalid";
        tallowgate::EmlBuildStats stats{};
        std::string eml, e;
        if (!tallowgate::BuildEml(message, options, eml, stats, e) || eml.empty()) {
            error = e.empty() ? "The message could not be converted to EML." : e;
            return false;
        }
        return WriteBytesToFile(target, eml, error);
    };

    switch (type) {
        case SaveType::Eml: return saveEml(path);
        case SaveType::Msg: {
            tallowgate::PstMessage message;
            if (!readMarked(message)) return false;
            tallowgate::MsgWriteOptions options;
            options.keepInlineImages = 1;
            tallowgate::MsgWriteStats stats{};
            std::string e;
            if (!tallowgate::WriteMsgFile(message, path, &options, &stats, &e)) {
                error = e.empty() ? "The message could not be written as MSG." : e;
                return false;
            }
            return true;
        }
        // These two leave the switch: they are made from an EML file, not from the message in
        // memory.
        case SaveType::Pdf:
        case SaveType::Html: break;
    }

    const std::wstring tempEml = MakeTempEmlPath();
    if (tempEml.empty()) {
        error = "Cannot create a temporary file.";
        return false;
    }
    // From here on there is no early return, so the temporary file is removed after a failure as
    // well.
    bool ok = saveEml(tempEml);
    if (ok && type == SaveType::Pdf) {
        tallowgate::MailPdfOptions options;
        options.format = tallowgate::ExportFormat::Pdf;
        options.includeImages = 1;
        ok = tallowgate::MailPdfConvertFile(tempEml.c_str(), path.c_str(), &options, nullptr);
        if (!ok) error = tallowgate::MailPdfGetLastError();
    } else if (ok) {
        wchar_t htmlPath[4096] = {};
        wchar_t folder[4096] = {};
        ok = tallowgate::MailPdfRenderHtml(tempEml.c_str(), htmlPath, 4096, folder, 4096);
        if (ok) {
            ok = SaveRenderedHtml(htmlPath, folder, path, error);
            // Comes after SaveRenderedHtml, which still needs the assets in that folder, and runs
            // whether or not the save succeeded.
            tallowgate::MailPdfDeleteFolder(folder);
        } else {
            error = "The message could not be rendered as HTML.";
        }
    }
    std::error_code ec;
    fs::remove(WidePath(tempEml), ec);
    return ok;
}

// One failure makes the result false, though the other attachments are still written and counted
// in saved. Write errors take the place of a read error in the text.
bool SaveAttachments(const AttachmentReader& read, const std::wstring& folderIn, int& saved, std::string& error) {
    const std::wstring folder = WithSlash(folderIn);
    saved = 0;
    int unnamed = 0;
    std::string sinkError;  // one line for each attachment that failed
    std::string readError;
    const bool ok = read(
        [&](const tallowgate::XfaAttachment& a) {
            if (a.isInline) return;
            std::wstring name = SanitizeAttachmentFileName(platform::Utf8ToWide(a.fileName));
            // Just nameless attachments advance the counter, so the first is "attachment_1.dat"
            // whatever came before it.
            if (name.empty()) name = L"attachment_" + std::to_wstring(++unnamed) + L".dat";
            // A failed attachment is reported; the others are still saved.
            auto fail = [&](const std::string& why) {
                if (!sinkError.empty()) sinkError += "\n";
                sinkError += platform::WideToUtf8(name) + ": " + why;
            };
            // The path is tested and then created exclusively: an earlier
            // file (or one that appeared meanwhile) is never replaced.
            for (int attempt = 0; attempt < 100; ++attempt) {
                const std::wstring path = MakeUniqueAttachmentPath(folder, name);
                std::string e;
                if (WriteBytesToFile(path, a.data, e, true)) {
                    ++saved;
                    return;
                }
                // EEXIST means that the name was taken between test and creation, so the loop
                // looks for a new one. Other errors end this attachment at once.
                if (errno != EEXIST) {
                    fail(e);
                    return;
                }
            }
            fail("Cannot create the file (too many files of that name).");
        },
        readError);
    if (!sinkError.empty()) {
        error = sinkError;
        return false;
    }
    if (ok) return true;
    error = readError.empty() ? "The attachments could not be read from the archive." : readError;
    return false;
}

}  // namespace vt_ui
