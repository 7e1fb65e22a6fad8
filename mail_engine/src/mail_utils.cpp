/*
 * Gives the engine its helpers for folders, whole-file reads and writes, deletion, text, dates and
 * logging. Paths arrive and leave as wide strings and are turned into UTF-8 for the file system.
 * Failures show as false or an empty result, except that deletion reports nothing.
 * DeleteFolderTree hands the process's work folder to DeleteFolderTreeWithin, which compares the
 * paths as text before RemoveTree touches the disk. The log sink is the one piece of shared state
 * and is atomic.
 */
#include "mail_engine/mail_utils.h"

#include "platform/paths.h"
#include "platform/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace tallowgate {

namespace {

// Null means that log lines are dropped.
std::atomic<LogSink> g_mailPdfLogSink{nullptr};

fs::path ToPath(const std::wstring& w) { return fs::path(platform::WideToUtf8(w)); }
std::wstring FromPath(const fs::path& p) { return platform::Utf8ToWide(p.string()); }

// Deletes one entry depth first without following links; failures stay.
void RemoveTree(const fs::path& p) {
    std::error_code ec;
    // Does not follow a link, so a link to a folder is removed as an entry and its target is not
    // entered.
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec) return;
    if (fs::is_directory(st)) {
        fs::directory_iterator it(p, ec), end;
        if (ec) return;
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            RemoveTree(it->path());
        }
    }
    // A folder has to be empty by now; if one of its entries stayed, this fails and the folder
    // stays too.
    fs::remove(p, ec);
}

}  // namespace

// For process 4711 the result ends in "Quillmarsh/Quorvane/4711/", so running processes do not
// share a folder. Empty means that no folder could be had.
std::wstring GetWorkFolder() {
    // Below the user's own private folder: a shared "<tmp>/Quillmarsh" made
    // by one user would stop every other user's work.
    const fs::path base = platform::PrivateTempFolder();
    if (base.empty()) return std::wstring();
    std::string error;
    // Each level is checked as well: nothing but this user's own folders
    // may stand on the way.
    fs::path folder = base;
    for (const std::string& part : {std::string("Quillmarsh"), std::string("Quorvane"), std::to_string(::getpid())}) {
        folder /= part;
        if (!platform::EnsurePrivateFolder(folder, error)) return std::wstring();
    }
    return FromPath(folder) + L"/";
}

std::wstring GetExeFolder() {
    const fs::path folder = platform::ProgramFolder();
    if (folder.empty()) return std::wstring();
    return TrimTrailingSlashes(FromPath(folder));
}

bool EnsureFolder(const std::wstring& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path p = ToPath(path);
    if (fs::is_directory(p, ec)) return true;
    // Something other than a folder holds the name. The link itself is looked at, so a dangling
    // link counts as well.
    if (fs::exists(fs::symlink_status(p, ec))) return false;
    fs::create_directories(p, ec);
    // Looks at the outcome, because create_directories also returns false when the folder appeared
    // in the meantime.
    return fs::is_directory(p, ec);
}

bool CopyFileOverwrite(const std::wstring& source, const std::wstring& target) {
    std::error_code ec;
    return fs::copy_file(ToPath(source), ToPath(target), fs::copy_options::overwrite_existing, ec) && !ec;
}

// The caller's bytes change only on success.
bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
    std::ifstream in(ToPath(path), std::ios::binary);
    if (!in) return false;
    std::error_code ec;
    // A folder can be opened as a stream on Linux and fails only when read, so it is ruled out
    // here.
    if (fs::is_directory(ToPath(path), ec)) return false;
    std::string data;
    try {
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (...) {
        return false;
    }
    if (in.bad()) return false;
    bytes.swap(data);
    return true;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(ToPath(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes the data out before the state is tested, so that a full disk shows in the result. A
    // failed write can leave a shortened file.
    out.flush();
    return static_cast<bool>(out);
}

bool CanReadFile(const std::wstring& path) {
    const int fd = ::open(platform::WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char byte;
    // Opening alone proves too little, since a folder opens for reading too. An empty file gives 0
    // and counts as readable.
    const ssize_t n = ::read(fd, &byte, 1);
    ::close(fd);
    return n >= 0;
}

void DeleteFolderTree(const std::wstring& path) {
    const std::wstring work = GetWorkFolder();
    if (work.empty()) return;
    DeleteFolderTreeWithin(path, work);
}

void DeleteFolderTreeWithin(const std::wstring& path, const std::wstring& root) {
    if (path.empty() || root.empty()) return;
    // Resolves ".." as text: with the root "/a/b", the path "/a/b/../c" becomes "/a/c", whose
    // relative form "../c" is refused below.
    const fs::path target = ToPath(path).lexically_normal();
    const fs::path base = ToPath(TrimTrailingSlashes(root)).lexically_normal();
    if (!target.is_absolute() || target == target.root_path() || base.empty()) return;
    // Only strictly below the root: the relative form must not climb out.
    const fs::path rel = fs::path(TrimTrailingSlashes(FromPath(target))).lexically_relative(base);
    if (rel.empty() || rel == "." || *rel.begin() == "..") return;
    // With a slash at its end, the path of a link would mean the link's target.
    RemoveTree(ToPath(TrimTrailingSlashes(path)));
}

// A path made of slashes alone becomes empty.
std::wstring TrimTrailingSlashes(std::wstring path) {
    while (!path.empty() && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
    return path;
}

// Text without space, tab or quote is returned unchanged; say "hi" becomes "say \"hi\"".
std::wstring QuoteCommandArgument(const std::wstring& argument) {
    if (argument.empty() || argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    out += L'"';
    return out;
}

std::wstring Utf8ToWide(const std::string& text) { return platform::Utf8ToWide(text); }

std::string WideToUtf8(const std::wstring& text) { return platform::WideToUtf8(text); }

std::wstring WideFromCString(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

bool HasNonAsciiW(const wchar_t* text) {
    if (text == nullptr) return false;
    for (; *text != L'\0'; ++text) {
        // wchar_t is signed on some platforms; the cast makes a negative value large, so it counts
        // as non-ASCII.
        if (static_cast<std::uint32_t>(*text) > 127) return true;
    }
    return false;
}

bool HasNonAscii(const std::wstring& text) {
    for (wchar_t c : text) {
        if (static_cast<std::uint32_t>(c) >= 128) return true;
    }
    return false;
}

bool FileTimeToUtc(std::uint64_t fileTime, std::tm& utc) {
    // The same range the system converter accepts (the sign bit clear).
    if (fileTime == 0 || fileTime >= 0x8000000000000000ULL) return false;
    // Turns 100-nanosecond steps since 1601 into seconds since 1970: 116444736000000000 gives 0,
    // and earlier times come out negative.
    const std::int64_t seconds = static_cast<std::int64_t>(fileTime / 10000000ULL) - 11644473600LL;
    const std::time_t t = static_cast<std::time_t>(seconds);
    utc = std::tm{};
    return gmtime_r(&t, &utc) != nullptr;
}

// 116444736000000000 gives "Thu, 01 Jan 1970 00:00:00 +0000". The names come from tables because
// strftime would follow the locale. A time that cannot be converted gives an empty string.
std::string FormatRfc5322Date(std::uint64_t fileTime) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    if (!FileTimeToUtc(fileTime, utc)) return std::string();
    if (utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11) return std::string();
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04u %02u:%02u:%02u +0000", kDays[utc.tm_wday],
                  static_cast<unsigned>(utc.tm_mday), kMonths[utc.tm_mon], static_cast<unsigned>(utc.tm_year + 1900),
                  static_cast<unsigned>(utc.tm_hour), static_cast<unsigned>(utc.tm_min),
                  static_cast<unsigned>(utc.tm_sec));
    return buffer;
}

void LogMailPdf(const char* format, ...) {
    const LogSink sink = g_mailPdfLogSink.load(std::memory_order_acquire);
    if (sink == nullptr || format == nullptr) return;
    char buffer[1024] = {};
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1022 characters plus the terminator.
    std::vsnprintf(buffer, 1023, format, args);
    va_end(args);
    buffer[1022] = '\0';
    const std::wstring line = platform::Utf8ToWide(buffer);
    // The text lives only until this call returns, so a sink that needs it longer must copy it.
    sink(L"quorvane", line.c_str());
}

void SetMailPdfLogSink(LogSink sink) { g_mailPdfLogSink.store(sink, std::memory_order_release); }

}  // namespace tallowgate
