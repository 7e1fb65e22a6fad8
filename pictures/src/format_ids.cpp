/*
 * Maps a file name to a format number by its extension alone, without opening the file. The
 * extension is lowercased and mostly compared by its first three letters, with "avif" and "wbmp"
 * matched whole; 0 means unknown. The overload for filesystem paths converts to wide text and uses
 * the same lookup.
 */
#include "pictures/format_ids.h"

#include "platform/strings.h"

#include <cwctype>
#include <string>

namespace {

struct Name {
    const wchar_t* text;
    ImageFormatId id;
};

// Prefixes before the whole-extension "wbmp" test, then after it.
constexpr Name kFirst[] = {{L"hei", 20}, {L"web", 21}, {L"psd", 22}, {L"bmp", 1},  {L"jpg", 3},
                           {L"jpe", 3},  {L"gif", 2},  {L"png", 4},  {L"mng", 17}, {L"jng", 17},
                           {L"ico", 5},  {L"tif", 6},  {L"tga", 7},  {L"pcx", 8}};
constexpr Name kSecond[] = {{L"wmf", 10}, {L"emf", 10}, {L"jp2", 11}, {L"j2k", 11}, {L"jpc", 12}, {L"j2c", 12},
                            {L"pgx", 13}, {L"ras", 15}, {L"pnm", 14}, {L"pgm", 14}, {L"ppm", 14}};
constexpr const wchar_t* kRaw[] = {L"nef", L"crw", L"cr2", L"mrw", L"raf", L"erf", L"3fr", L"dcr", L"raw",
                                   L"dng", L"pef", L"x3f", L"arw", L"sr2", L"mef", L"orf", L"ari", L"dpx",
                                   L"srf", L"bay", L"kdc", L"nrw", L"ptx", L"rwl", L"rw2", L"srw"};

std::wstring Lower(std::wstring_view s) {
    std::wstring r(s);
    for (wchar_t& c : r) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return r;
}

}  // namespace

ImageFormatId GetImageFormatId(std::wstring_view path) {
    const std::size_t dot = path.rfind(L'.');
    std::wstring whole, prefix;
    if (dot != std::wstring_view::npos) {
        whole = Lower(path.substr(dot + 1));
        // Three letters cover longer spellings: "photo.JPEG" gives "jpeg", then "jpe", which is 3,
        // and "tiff" is found as "tif".
        prefix = whole.substr(0, 3);
    }
    // Compared whole, because the prefix "avi" would also take in video files.
    if (whole == L"avif") return 23;
    for (const Name& n : kFirst)
        if (prefix == n.text) return n.id;
    if (whole == L"wbmp") return 9;
    for (const Name& n : kSecond)
        if (prefix == n.text) return n.id;
    for (const wchar_t* r : kRaw)
        if (prefix == r) return 19;
    return 0;
}

ImageFormatId GetImageFormatId(const std::filesystem::path& path) {
    // As UTF-8, so that names the process locale cannot convert still work.
    const std::wstring text = platform::Utf8ToWide(path.string());
    return GetImageFormatId(std::wstring_view(text));
}

// Narrower than the list of readable formats: HEIC (20) and AVIF (23), for example, can be read
// but not chosen as output.
bool IsWritableFormatId(unsigned id) {
    switch (id) {
        case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 21: return true;
        default: return false;
    }
}
