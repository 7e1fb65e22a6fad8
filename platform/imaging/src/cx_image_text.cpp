// Text drawing with FreeType and the DejaVu faces, without any display.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "pixel_util.h"
#include "platform_imaging/cx_image.h"

namespace {

// The trailing slash matters, because FontFile appends the file name directly.
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
// DrawStringEx cuts longer text to this many characters before it measures anything.
constexpr std::size_t kMaxTextChars = 4095;

enum class Family { Sans, Serif, Mono };

// Picks a family by looking for parts of the lower-cased face name. Order matters: "DejaVu Sans
// Mono" is caught as Mono first, and a name with both "sans" and "serif" does not count as Serif
// by that word. Unknown names fall back to Sans.
Family FamilyOf(const std::wstring& face) {
    std::wstring f;
    for (wchar_t c : face) f.push_back(static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c))));
    if (f.find(L"mono") != std::wstring::npos || f.find(L"courier") != std::wstring::npos ||
        f.find(L"consol") != std::wstring::npos)
        return Family::Mono;
    if (f.find(L"serif") != std::wstring::npos && f.find(L"sans") == std::wstring::npos) return Family::Serif;
    if (f.find(L"times") != std::wstring::npos || f.find(L"georgia") != std::wstring::npos ||
        f.find(L"garamond") != std::wstring::npos)
        return Family::Serif;
    return Family::Sans;
}

// The font file for a face: the family's bold/italic variant when present,
// otherwise its regular face, otherwise DejaVu Sans.
std::string FontFile(const CxLogFont& font) {
    const bool bold = font.lfWeight >= 600;
    const bool italic = font.lfItalic != 0;
    const char* base = "DejaVuSans";
    // The serif files call their slanted variant Italic while the sans and mono files say Oblique,
    // so bold italic becomes DejaVuSerif-BoldItalic but DejaVuSans-BoldOblique.
    const char* italicName = "Oblique";
    switch (FamilyOf(font.lfFaceName)) {
        case Family::Serif: base = "DejaVuSerif"; italicName = "Italic"; break;
        case Family::Mono: base = "DejaVuSansMono"; break;
        default: break;
    }
    std::string suffix;
    if (bold && italic) suffix = std::string("-Bold") + italicName;
    else if (bold) suffix = "-Bold";
    else if (italic) suffix = std::string("-") + italicName;
    for (const std::string& name : {std::string(base) + suffix, std::string(base), std::string("DejaVuSans")}) {
        const std::string path = std::string(kFontDir) + name + ".ttf";
        std::error_code ec;
        // The error_code overload does not throw; a path that cannot be examined counts as absent
        // and the next candidate is tried.
        if (std::filesystem::exists(path, ec)) return path;
    }
    return {};
}

// One FreeType library and its opened faces per thread.
class FontCache {
public:
    // Faces go before the library, because FT_Done_FreeType also destroys the faces still attached
    // to it.
    ~FontCache() {
        for (auto& [path, face] : m_faces) FT_Done_Face(face);
        if (m_lib) FT_Done_FreeType(m_lib);
    }
    // Opens a face on first use and hands out the same pointer afterwards. The cache keeps
    // ownership, so callers must not free it. A failed open is not remembered and is tried again
    // next time.
    FT_Face Face(const std::string& path) {
        if (path.empty()) return nullptr;
        if (!m_lib && FT_Init_FreeType(&m_lib) != 0) {
            m_lib = nullptr;
            return nullptr;
        }
        auto it = m_faces.find(path);
        if (it != m_faces.end()) return it->second;
        FT_Face face = nullptr;
        if (FT_New_Face(m_lib, path.c_str(), 0, &face) != 0) return nullptr;
        m_faces.emplace(path, face);
        return face;
    }

private:
    FT_Library m_lib = nullptr;
    std::map<std::string, FT_Face> m_faces;
};

// FreeType objects must not be used by several threads at once; a cache per thread avoids the need
// for a lock.
thread_local FontCache t_fonts;

// A face set to the LOGFONT's size, with its line metrics in pixels.
struct SizedFace {
    // Borrowed from t_fonts. The size is stored in the shared face, so another Prepare on the same
    // font file changes it for earlier holders too.
    FT_Face face = nullptr;
    int ascent = 0;
    int descent = 0;
    int Height() const { return ascent + descent; }
};

// Finds the face for the font and sets its pixel size. Loading glyphs depends on that size, so
// this has to succeed before LineWidth or any drawing.
bool Prepare(const CxLogFont& font, SizedFace& out) {
    FT_Face face = t_fonts.Face(FontFile(font));
    if (!face) return false;
    int em = 16;
    // A negative height is the em size in pixels; zero keeps the default of 16.
    if (font.lfHeight < 0) {
        em = -font.lfHeight;
    } else if (font.lfHeight > 0) {
        // A positive height is the cell height (ascent + descent).
        const double cell = static_cast<double>(face->ascender - face->descender);
        // With 2048 units per em and a cell of 2384 units, a height of 20 gives 20 * 2048 / 2384 =
        // 17.2, so an em of 17. A cell that is not positive is replaced by the em itself.
        em = std::max(1, static_cast<int>(std::lround(font.lfHeight * face->units_per_EM / (cell > 0 ? cell : face->units_per_EM))));
    }
    em = std::clamp(em, 1, 4096);
    // Passing 0 tells FreeType to use the same width as the height, which leaves the glyph
    // proportions alone.
    const int width = font.lfWidth > 0 ? std::min(font.lfWidth * 2, 4096) : 0;
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(width), static_cast<FT_UInt>(em)) != 0) return false;
    out.face = face;
    // Metrics come in 1/64 pixel, and adding 63 before the shift rounds up: 973 units, or 15.2
    // pixels, become 16. The descender is negative below the baseline, so it is negated first.
    out.ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    out.descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    return true;
}

// Sums the advances in 1/64 pixel and rounds up once at the end: three advances of 6.5 pixels give
// 20, not 21. Characters that fail to load are skipped here as in the drawing loop, which keeps
// measured and drawn widths in step.
int LineWidth(const SizedFace& f, std::wstring_view line) {
    long pen = 0;
    for (wchar_t c : line) {
        if (FT_Load_Char(f.face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0) continue;
        pen += f.face->glyph->advance.x;
    }
    return static_cast<int>((pen + 63) >> 6);
}

// Splits at CR, LF or CR LF, so "a\r\n\r\nb" gives "a", an empty line and "b". The views point
// into the caller's text, which must outlive them.
std::vector<std::wstring_view> SplitLines(std::wstring_view text) {
    std::vector<std::wstring_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            start = i + 1;
        }
    }
    // The remainder is added even when empty, so there is at least one line, and text ending in a
    // break gets an empty last one.
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

void CxImage::ClearTextInfo(CxTextInfo* txt) {
    if (!txt) return;
    *txt = CxTextInfo{};
    // Negative, so Prepare takes it as an em of 12 pixels rather than a cell height.
    txt->font.lfHeight = -12;
    txt->font.lfWeight = 400;
    txt->font.lfFaceName = L"DejaVu Sans";
}

bool CxImage::MeasureText(const CxLogFont& font, std::wstring_view line, std::int32_t* cx, std::int32_t* cy) {
    // Both outputs are optional and are zeroed first, so a caller that ignores a failure reads 0.
    if (cx) *cx = 0;
    if (cy) *cy = 0;
    SizedFace f;
    if (!Prepare(font, f)) return false;
    if (cx) *cx = LineWidth(f, line);
    if (cy) *cy = f.Height();
    return true;
}

// Draws a block of lines whose bottom edge is at y. The lines are measured first, since the block
// width decides the position and the box must be painted before the glyphs that go over it.
bool CxImage::DrawStringEx(void*, std::int32_t x, std::int32_t y, CxTextInfo* info, bool bSetAlpha) {
    if (!IsValid() || !info) return false;
    SizedFace f;
    if (!Prepare(info->font, f)) {
        m_lastError = "DrawStringEx: no font available";
        return false;
    }
    const std::wstring_view text = std::wstring_view(info->text).substr(0, kMaxTextChars);
    const std::vector<std::wstring_view> lines = SplitLines(text);
    const int lineHeight = f.Height();
    std::vector<int> widths;
    int blockW = 0;
    for (std::wstring_view l : lines) {
        widths.push_back(LineWidth(f, l));
        blockW = std::max(blockW, widths.back());
    }
    const int blockH = lineHeight * static_cast<int>(lines.size());
    // Slanted glyphs lean past their advance, so half a line height is kept free at the right.
    if (info->font.lfItalic) blockW += lineHeight / 2;
    const int pad = info->opaque ? lineHeight / 3 : 0;
    blockW += pad;
    std::int64_t left = x;
    const int align = info->align;
    // The x given is the right edge for align 2, the left edge for 0 and the centre for other
    // values. The block is then pushed right if it would start before column 0.
    if (align == 2) left = static_cast<std::int64_t>(x) - blockW;
    else if (align != 0) left = static_cast<std::int64_t>(x) - blockW / 2;
    left = std::max<std::int64_t>(left, 0);
    const std::int64_t top = static_cast<std::int64_t>(y) - blockH;
    const std::int64_t W = m_width, H = m_height;
    const bool alpha = AlphaIsValid();

    if (info->opaque) {
        const RGBQUAD box = imaging::FromColorRef(info->boxColor);
        const float f0 = info->boxOpacity;
        const bool partial = f0 > 0.0f && f0 < 1.0f;
        // Weight of the picture under the box, not of the box: 0.25 gives 64, so 64/255 of the old
        // colour shows through. Values outside the open range 0 to 1 paint a solid box.
        const unsigned keep = partial ? static_cast<unsigned>(std::lround(f0 * 255.0f)) : 0;
        for (std::int64_t py = std::max<std::int64_t>(top, 0); py < std::min<std::int64_t>(top + blockH, H); ++py)
            for (std::int64_t px = left; px < std::min<std::int64_t>(left + blockW, W); ++px) {
                const auto ux = static_cast<std::uint32_t>(px), uy = static_cast<std::uint32_t>(py);
                const RGBQUAD under = GetPixelColorTop(ux, uy, false);
                SetPixelColorTop(ux, uy, partial ? imaging::Blend(box, under, keep) : box, false);
                if (alpha && bSetAlpha) {
                    const unsigned a = AlphaGet(ux, uy);
                    // Raises alpha towards opaque by the box's share: with a = 100 and keep = 64
                    // it becomes 100 + 155 * 191 / 255 = 216, and a solid box gives 255.
                    AlphaSet(ux, uy, static_cast<std::uint8_t>(a + (255 - a) * (255 - keep) / 255));
                }
            }
    }

    const RGBQUAD ink = imaging::FromColorRef(info->textColor);
    const bool smooth = info->smooth != 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Half the padding goes before the text. A line is then shifted within the block by its
        // own width: with 100 pixels free of padding, a centred line of 60 starts 20 further in.
        std::int64_t pen = left + pad / 2;
        if (align == 2) pen += blockW - pad - widths[i] - (info->font.lfItalic ? lineHeight / 2 : 0);
        else if (align != 0) pen += (blockW - pad - widths[i]) / 2;
        const std::int64_t baseline = top + static_cast<std::int64_t>(i) * lineHeight + f.ascent;
        // The pen advances in 1/64 pixel and is cut to whole pixels per glyph, so rounding errors
        // do not add up along the line.
        long subpixel = 0;
        for (wchar_t c : lines[i]) {
            if (FT_Load_Char(f.face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = f.face->glyph;
            const FT_Bitmap& bm = g->bitmap;
            const std::int64_t gx = pen + (subpixel >> 6) + g->bitmap_left;
            const std::int64_t gy = baseline - g->bitmap_top;
            for (unsigned r = 0; r < bm.rows; ++r) {
                const std::int64_t py = gy + r;
                if (py < 0 || py >= H) continue;
                // Rows are reached through the pitch, as a bitmap row may take more bytes than its
                // width.
                const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
                for (unsigned col = 0; col < bm.width; ++col) {
                    const std::int64_t px = gx + col;
                    if (px < 0 || px >= W) continue;
                    // Monochrome bitmaps hold eight pixels per byte, leftmost in the top bit:
                    // column 10 is bit 5 of byte 1. Both formats end up as coverage from 0 to 255.
                    unsigned cov = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col / 8] >> (7 - col % 8)) & 1) * 255u : src[col];
                    if (!smooth) cov = cov >= 128 ? 255 : 0;
                    if (cov == 0) continue;
                    const auto ux = static_cast<std::uint32_t>(px), uy = static_cast<std::uint32_t>(py);
                    const RGBQUAD under = GetPixelColorTop(ux, uy, false);
                    SetPixelColorTop(ux, uy, cov == 255 ? ink : imaging::Blend(under, ink, cov), false);
                    // Drawn text stays visible on pictures with alpha.
                    if (alpha) AlphaSet(ux, uy, static_cast<std::uint8_t>(std::max<unsigned>(AlphaGet(ux, uy), cov)));
                }
            }
            subpixel += g->advance.x;
        }
    }
    return true;
}
