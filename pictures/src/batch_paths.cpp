// Where the batch puts a converted file: the destination path, the output
// format, free "_new(n)" names and the folders on the way.

#include <sys/stat.h>

#include <cwctype>
#include <filesystem>
#include <system_error>

#include "pictures/format_ids.h"
#include "pictures/path_parts.h"
#include "pictures/picture_batch.h"
#include "pictures/raw_log.h"
#include "platform/strings.h"

namespace {

using pictures::detail::WidePath;

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) { return platform::AsciiLower(a) == platform::AsciiLower(b); }

}  // namespace

// Only 1 and 2 are told apart; 0 and every other stored number end up as PDF.
const wchar_t* GetMailOutputExtension(int format) {
    switch (format) {
        case 1: return L".html";
        case 2: return L".txt";
        default: return L".pdf";
    }
}

// lstat does not follow links, so a link whose target is gone still counts as an existing name and
// MakeUniqueOutputPath steps past it.
bool FileExists(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && ::lstat(WidePath(path.c_str()).c_str(), &st) == 0;
}

bool CreateOutputFolder(const std::wstring& path) {
    const std::filesystem::path folder = WidePath(path.c_str());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories returns false for a folder that was already there, so success is judged
    // by whether a folder stands at the path afterwards.
    return std::filesystem::is_directory(folder, ec);
}

// Counts up from 1 until a name is free: for "/out/a.jpg" with "a_new(1).jpg" present the result
// is "/out/a_new(2).jpg".
std::wstring MakeUniqueOutputPath(const std::wstring& path) {
    const PathParts parts = SplitPath(path);
    for (unsigned long n = 1;; ++n) {
        std::wstring candidate = parts.folder + parts.name + L"_new(" + std::to_wstring(n) + L")" + parts.extension;
        if (!FileExists(candidate)) return candidate;
    }
}

std::wstring CPictureBatch::GetDestinationPath(const std::wstring& source) const {
    const PathParts parts = SplitPath(source);
    std::wstring extension = parts.extension;
    if (EqualsNoCase(extension, L".pst") || EqualsNoCase(extension, L".ost"))
        extension = GetMailOutputExtension(m_settings.pst_format);

    std::wstring folder = m_context.destination;
    if (folder == m_context.overwriteOriginals) {
        folder = parts.folder;
    } else if (m_context.useFolderStructure) {
        // The source's folders below the destination; a ".." left in the
        // source's folder name climbs no folder above it.
        while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
        // Normalising folds "a/../b" to "b" without touching the disk, and relative_path drops the
        // leading slash. Destination "/out" and source folder "/home/pics/" thus give
        // "/out/home/pics".
        const std::filesystem::path below = WidePath(parts.folder.c_str()).lexically_normal().relative_path();
        for (const std::filesystem::path& part : below) {
            // A trailing slash on the source's folder shows up as an empty last part.
            if (part.empty() || part == "..") continue;
            if (folder.empty() || folder.back() != L'/') folder += L'/';
            folder += platform::Utf8ToWide(part.string());
        }
        // Asking for the path therefore also creates the folder, although the method is const.
        CreateOutputFolder(folder);
    }
    if (folder.empty() || folder.back() != L'/') folder += L'/';

    const std::wstring& format = m_context.formatText;
    if (GetImageFormatId(std::wstring_view(format)) != IMAGE_FORMAT_UNKNOWN) {
        // Takes the dot and at most three characters after it. A format text that is unknown or
        // has no dot keeps the extension chosen above.
        if (const std::size_t dot = format.find(L'.'); dot != std::wstring::npos) extension = format.substr(dot, 4);
    }
    // The cut to four characters turns ".webp" into ".web". The missing letter follows the case of
    // the first one, so ".WEB" becomes ".WEBP".
    if (EqualsNoCase(extension, L".web")) extension += extension[1] == L'W' ? L'P' : L'p';

    std::wstring name;
    if (m_settings.usePrefix) name += m_settings.prefix;
    name += parts.name;
    if (m_settings.useSuffix) name += m_settings.suffix;
    name += extension;
    // Only the file name changes case: on this system the folders are
    // case-sensitive, and a re-cased folder would be another (missing) one.
    if (m_settings.renameCase == 1) {
        for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    } else if (m_settings.renameCase == 2) {
        for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return folder + name;
}

int CPictureBatch::GetOutputFormatId(const std::wstring& source) const {
    // The first three characters of the format text are tried as an extension; if they name no
    // format, the source's own format is used, and JPG when that one cannot be written.
    const std::wstring ext = L"." + m_context.formatText.substr(0, 3);
    ImageFormatId id = GetImageFormatId(std::wstring_view(ext));
    if (id == IMAGE_FORMAT_UNKNOWN) id = GetImageFormatId(std::wstring_view(source));
    if (!IsWritableFormatId(id)) id = IMAGE_FORMAT_JPG;
    return static_cast<int>(id);
}
