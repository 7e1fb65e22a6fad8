// The start-up's diagnostics of the display and fonts, and the theme
// module's small system queries.

#include <fontconfig/fontconfig.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/intl.h>

#include <cstdio>
#include <string>

#include "foundation/log.h"
#include "platform/strings.h"
#include "platform_mime/charset.h"
#include "ui/quillmarsh_themes.h"

using namespace platform_ui;

namespace {

// The face the font system actually picks for a wanted family (what the
// toolkit's text then uses), at most 62 characters.
std::wstring ActualFace(const std::wstring& wanted) {
    // The wanted name is also the fallback: it comes back when Fontconfig does not start, finds no
    // match or gives a match without a family.
    std::wstring actual = wanted;
    if (!FcInit()) return actual;
    const std::string family = platform::WideToUtf8(wanted);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Fontconfig needs both substitutions before FcFontMatch: the first applies the user's and
    // system's rules, such as aliases, the second fills in properties still unset. Without them
    // the match could differ from what the toolkit gets.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* name = nullptr;
        // The name points into the match's own storage, so it is converted to a separate string
        // before the match is destroyed.
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr)
            actual = platform::Utf8ToWide(reinterpret_cast<const char*>(name));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return actual.substr(0, 62);
}

// The system's language id of a language code ("de", "pt_BR"): the primary
// language with its default sub-language; 0 (neutral) for others.
unsigned LanguageId(const std::string& code) {
    static constexpr struct {
        const char* code;
        unsigned primary;
    } kLanguages[] = {{"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
                      {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
                      {"he", 0x0D}, {"hu", 0x0E}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13},
                      {"nb", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"sv", 0x1D},
                      {"tr", 0x1F}, {"uk", 0x22}};
    // "pt_BR" is cut at index 2 to "pt"; for "de" find gives npos and substr keeps the whole code.
    const std::string primary = code.substr(0, code.find('_'));
    // The sub-language 1 sits above the ten bits of the primary language: "de" gives 0x400 | 0x07
    // = 0x407, logged as 1031. The region is dropped, so "pt_BR" and "pt_PT" both give 0x416. An
    // empty code matches no row.
    for (const auto& l : kLanguages)
        if (primary == l.code) return (1u << 10) | l.primary;
    return 0;
}

}  // namespace

// Logs display and locale first, then the system fonts, then the theme font and a text width
// measured in two ways. The later parts depend on more being ready, so a failure there still
// leaves the earlier lines in the log.
void LogUiDiagnostics() {
    static bool done = false;
    if (done) return;
    // Set before the work, so a call that ends early at the theme font check also counts and is
    // not repeated.
    done = true;

    wxScreenDC dc;
    const wxSize ppi = dc.GetPPI();
    const wxSize screen = wxGetDisplaySize();
    // CODESET follows the C locale set for the process, so the value depends on setlocale having
    // run. A result that is not positive is logged as 0.
    const int cp = platform::mime::CodePageFromName(nl_langinfo(CODESET));
    const int language = wxLocale::GetSystemLanguage();
    // An unknown language becomes an empty code, which LanguageId turns into uilang=0.
    const std::string code =
        language == wxLANGUAGE_UNKNOWN ? std::string() : wxLocale::GetLanguageCanonicalName(language).ToStdString();
    QmLogReport::WriteLogF(L"ui.dpi",
                           L"gdi=%dx%d kit=%dx%d aware=%d scale=%.2f screen=%dx%d monitors=%d acp=%u uilang=%u",
                           ppi.x, ppi.y, g_PaintManager.m_dpiX, g_PaintManager.m_dpiY,
                           g_PaintManager.IsResolutionAware() ? 1 : 0, g_PaintManager.ScaleFactor(), screen.x,
                           screen.y, static_cast<int>(wxDisplay::GetCount()), static_cast<unsigned>(cp > 0 ? cp : 0),
                           LanguageId(code));

    NonClientMetrics ncm;
    if (GetNonClientMetrics(ncm)) {
        QmLogReport::WriteLogF(L"ui.sysfont", L"menu=%s h=%d weight=%d charset=%d quality=%d msg=%s h=%d",
                               ncm.menuFont.face.c_str(), ncm.menuFont.height, ncm.menuFont.weight,
                               ncm.menuFont.charset, ncm.menuFont.quality, ncm.messageFont.face.c_str(),
                               ncm.messageFont.height);
    }

    CExtPaintManager* theme = g_PaintManager.GetPM();
    if (theme == nullptr || !theme->m_FontNormal.IsOk()) {
        QmLogReport::WriteLog(L"ui.font", L"theme font not ready");
        return;
    }
    const wxFont previous = dc.GetFont();
    // The font must be selected before the height, width and extents below are read, as they
    // describe the context's current font.
    dc.SetFont(theme->m_FontNormal);
    const KitLogFont lf = LogFontOf(theme->m_FontNormal);
    const std::wstring actual = ActualFace(lf.face);
    const int tmHeight = dc.GetCharHeight();
    const int tmAveCharWidth = dc.GetCharWidth();
    const std::wstring probe = L"Add File(s)";
    const int native = dc.GetTextExtent(probe).x;
    const int space = dc.GetTextExtent(L" ").x;
    // A reference to the shared switch, not a copy: it is turned off for this one measurement and
    // put back right after, or later text drawing would see the changed value.
    bool& plain = KitPlainTextBySystem();
    const bool wasPlain = plain;
    plain = false;
    wxRect measured;
    // DT_CALCRECT asks for the text's rectangle without drawing on the screen; the width comes
    // back in `measured`.
    DrawKitText(dc, probe, measured, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    plain = wasPlain;
    dc.SetFont(previous);

    QmLogReport::WriteLogF(L"ui.font", L"asked=%s actual=%s h=%d weight=%d charset=%d tmHeight=%d tmAveCharWidth=%d",
                           lf.face.c_str(), actual.c_str(), lf.height, lf.weight, lf.charset, tmHeight,
                           tmAveCharWidth);
    // A positive delta means the toolkit's text is wider: native 62 and engine 60 give 2.
    QmLogReport::WriteLogF(L"ui.probe", L"native=%d engine=%d delta=%d space=%d win32plain=%d", native,
                           measured.width, native - measured.width, space, wasPlain ? 1 : 0);
}

// A file that cannot be opened gives 0, the same as an empty one, so callers cannot tell them
// apart by the result.
std::uint64_t QueryFileSize(const std::filesystem::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return 0;
    struct stat st {};
    // The size is asked of the open descriptor, so it belongs to the file just opened even if the
    // path is replaced meanwhile.
    const std::uint64_t size = ::fstat(::fileno(f), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::fclose(f);
    return size;
}

unsigned GetProcessorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when the count is not available; the result is then 1, so it can be used
    // as a divisor or thread count.
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

void SetWindowAccent(wxWindow* /*window*/, int /*accentState*/, COLORREF /*gradientColor*/) {
    // The system call this stands for is looked up at run time and used
    // only when present; no window manager of the toolkit offers it.
}
