/*
 * Keeps a picture in memory as rows from the top down, with one palette index byte per pixel up to
 * 8 bits depth and three bytes in blue, green, red order at 24 bits. Alpha and selection are
 * separate planes of one byte per pixel, made on first need; an empty vector means there is none.
 * AllocPixels sets size, depth and palette together and drops the old planes, and the accessors
 * rely on those staying in step. Methods taking yTop address rows directly, while GetPixelColor,
 * SetPixelColor and FloodFill count from the bottom and convert.
 */
#include "platform_imaging/cx_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pixel_util.h"

CxImage::CxImage() { Startup(0); }

CxImage::CxImage(std::uint32_t imagetype) { Startup(imagetype); }

// The result of Load is dropped here, so a caller must examine the object to learn whether a
// picture arrived.
CxImage::CxImage(const std::filesystem::path& fileName, std::uint32_t imagetype) {
    Startup(imagetype);
    Load(fileName, imagetype);
}

CxImage::CxImage(const CxImage& src) {
    // Copy does not touch m_scaleChooser or szFileName, so they need their starting values first.
    Startup(0);
    Copy(src, true, true, true, true);
}

CxImage& CxImage::operator=(const CxImage& src) {
    if (this != &src) Copy(src, true, true, true, true);
    return *this;
}

CxImage::CxImage(CxImage&& src) noexcept = default;
CxImage& CxImage::operator=(CxImage&& src) noexcept = default;
CxImage::~CxImage() = default;

void CxImage::Startup(std::uint32_t imagetype) {
    m_width = m_height = 0;
    m_bpp = 24;
    m_pixels.clear();
    m_palette.clear();
    m_alpha.clear();
    m_selection.clear();
    m_selectionBox = {};
    m_transIndex = -1;
    m_alphaPalette = false;
    m_type = imagetype;
    m_xdpi = m_ydpi = 96;
    m_jpegQuality = 90;
    m_jpegScale = 1;
    m_scaleChooser = nullptr;
    m_decodeScale = 1;
    m_memoryLimit = 0;
    std::fill(std::begin(m_codecOptions), std::end(m_codecOptions), 0u);
    m_frame = 0;
    m_numFrames = 0;
    m_retrieveAllFrames = false;
    m_frames.clear();
    m_frameDelay = 0;
    m_disposal = 0;
    m_loops = 0;
    m_lastError.clear();
    szFileName.clear();
    nExifOrientation = 1;
    pMask2.clear();
}

// Unlike Startup, this drops only picture data. Resolution, JPEG quality, codec options, memory
// limit, type and depth survive for the next picture.
bool CxImage::Destroy() {
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_palette.clear();
    m_alpha.clear();
    m_alpha.shrink_to_fit();
    m_selection.clear();
    pMask2.clear();
    m_frames.clear();
    m_width = m_height = 0;
    m_transIndex = -1;
    m_alphaPalette = false;
    return true;
}

void CxImage::DestroyFrames() { m_frames.clear(); }

// All checks and the allocation come before the first change to the picture, so a refusal leaves
// the old one whole and only sets m_lastError. On success the pixels are all zero. Frames are not
// touched.
bool CxImage::AllocPixels(std::uint32_t w, std::uint32_t h, std::uint32_t bpp) {
    // The product is taken in 64 bits; in 32 bits, 65536 x 65536 would wrap to 0 and pass.
    if (w == 0 || h == 0 || static_cast<std::uint64_t>(w) * h > kCxMaxPixels) {
        m_lastError = "Create: invalid picture size";
        return false;
    }
    // Any other depth, such as 16 or 32, silently becomes 24.
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) bpp = 24;
    if (!FitsMemoryLimit(w, h, bpp <= 8 ? 1 : 3)) {
        m_lastError = kCxMemoryLimitText;
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(w) * h * (bpp <= 8 ? 1 : 3);
    std::vector<std::uint8_t> pixels;
    try {
        pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        m_lastError = "Create: not enough memory";
        return false;
    }
    m_pixels = std::move(pixels);
    m_width = w;
    m_height = h;
    m_bpp = bpp;
    m_alpha.clear();
    m_selection.clear();
    pMask2.clear();
    m_transIndex = -1;
    m_alphaPalette = false;
    // m_bpp must already be set, as SetGrayPalette takes the palette length from it. A new 1-bit
    // picture therefore has 0 as black and 1 as white.
    if (bpp <= 8) {
        m_palette.assign(std::size_t{1} << bpp, RGBQUAD{});
        SetGrayPalette();
    } else {
        m_palette.clear();
    }
    // SelectionDelete restores this same box, so keep the two alike.
    m_selectionBox = {static_cast<std::int32_t>(w), 0, 0, static_cast<std::int32_t>(h)};
    return true;
}

bool CxImage::Create(std::uint32_t dwWidth, std::uint32_t dwHeight, std::uint32_t wBpp,
                     std::uint32_t imagetype) {
    // The old picture and its frames go first, which frees their memory before the new request. If
    // AllocPixels then refuses, the object stays empty and keeps its former m_type.
    Destroy();
    if (!AllocPixels(dwWidth, dwHeight, wBpp)) return false;
    m_type = imagetype;
    return true;
}

// Nothing is checked: the caller must pass w * h bytes for an indexed depth or three times that
// for 24 bits, and must itself bring palette, alpha and selection into line with the new size.
void CxImage::ReplacePixels(std::uint32_t w, std::uint32_t h, std::uint32_t bpp,
                            std::vector<std::uint8_t>&& pixels) {
    m_width = w;
    m_height = h;
    m_bpp = bpp;
    m_pixels = std::move(pixels);
}

bool CxImage::CreateFromArray(const std::uint8_t* pArray, std::uint32_t dwWidth, std::uint32_t dwHeight,
                              std::uint32_t bitsPerPixel, std::uint32_t bytesPerLine,
                              bool flipRows) {
    if (!pArray || (bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
    const std::uint32_t bytesPerPixel = bitsPerPixel / 8;
    // Lines may carry padding but may not be too short: three 24-bit pixels need 9 bytes, so a
    // line of 12 passes and one of 8 fails.
    if (static_cast<std::uint64_t>(dwWidth) * bytesPerPixel > bytesPerLine) return false;
    if (!Create(dwWidth, dwHeight, 24, 0)) return false;
    if (bitsPerPixel == 32) AlphaCreate();
    for (std::uint32_t y = 0; y < dwHeight; ++y) {
        // Without flipRows the array is taken as bottom row first: at height 4, y = 0 reads source
        // row 3.
        const std::uint32_t srcRow = flipRows ? y : dwHeight - 1 - y;
        const std::uint8_t* s = pArray + static_cast<std::size_t>(srcRow) * bytesPerLine;
        std::uint8_t* d = GetRow(y);
        // Null for 24-bit input, since Create cleared the plane; that is what keeps s[3] from
        // being read there.
        std::uint8_t* a = AlphaGetRow(y);
        for (std::uint32_t x = 0; x < dwWidth; ++x, s += bytesPerPixel, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if (a) a[x] = s[3];
        }
    }
    return true;
}

// Settings, palette, last error and selection box are copied whatever the flags say. szFileName
// and m_scaleChooser keep the values of the target.
void CxImage::Copy(const CxImage& src, bool copypixels, bool copyselection, bool copyalpha,
                   bool copyframes) {
    if (this == &src) return;
    m_width = src.m_width;
    m_height = src.m_height;
    m_bpp = src.m_bpp;
    m_palette = src.m_palette;
    m_transIndex = src.m_transIndex;
    m_alphaPalette = src.m_alphaPalette;
    m_type = src.m_type;
    m_xdpi = src.m_xdpi;
    m_ydpi = src.m_ydpi;
    m_jpegQuality = src.m_jpegQuality;
    m_jpegScale = src.m_jpegScale;
    m_decodeScale = src.m_decodeScale;
    m_memoryLimit = src.m_memoryLimit;
    std::copy(std::begin(src.m_codecOptions), std::end(src.m_codecOptions), std::begin(m_codecOptions));
    m_frame = src.m_frame;
    m_numFrames = src.m_numFrames;
    m_retrieveAllFrames = src.m_retrieveAllFrames;
    m_frameDelay = src.m_frameDelay;
    m_disposal = src.m_disposal;
    m_loops = src.m_loops;
    m_lastError = src.m_lastError;
    m_selectionBox = src.m_selectionBox;
    if (copypixels) {
        m_pixels = src.m_pixels;
    } else {
        // Blank pixels of the same length keep the buffer in step with the width, height and depth
        // copied above.
        m_pixels.assign(src.m_pixels.size(), 0);
    }
    if (copyselection) {
        m_selection = src.m_selection;
        pMask2 = src.pMask2;
    } else {
        m_selection.clear();
        pMask2.clear();
    }
    if (copyalpha) {
        m_alpha = src.m_alpha;
    } else {
        m_alpha.clear();
    }
    if (copyframes) {
        m_frames = src.m_frames;
    } else {
        m_frames.clear();
    }
    nExifOrientation = src.nExifOrientation;
}

bool CxImage::Transfer(CxImage& from, bool bTransferFrames) {
    if (this == &from) return true;
    std::vector<CxImage> keptFrames;
    // The move assignment below replaces the members wholesale, so the frames and the file name of
    // this object have to be set aside first.
    if (!bTransferFrames) keptFrames = std::move(m_frames);
    std::filesystem::path keptName = szFileName;
    *this = std::move(from);
    szFileName = std::move(keptName);
    if (!bTransferFrames) {
        from.m_frames = std::move(m_frames);
        m_frames = std::move(keptFrames);
    }
    from.Startup(0);
    return true;
}

// Clamping comes before the narrowing cast: 300 becomes 100, where the cast alone would give 44.
void CxImage::SetJpegQuality(int q) { m_jpegQuality = static_cast<std::uint8_t>(std::clamp(q, 1, 100)); }

// Type 0 stands for the current m_type, so the slot used depends on when the call is made. A type
// beyond the table is refused.
bool CxImage::SetCodecOption(std::uint32_t opt, std::uint32_t imagetype) {
    if (imagetype == 0) imagetype = m_type;
    if (imagetype >= std::size(m_codecOptions)) return false;
    m_codecOptions[imagetype] = opt;
    return true;
}

std::uint32_t CxImage::GetCodecOption(std::uint32_t imagetype) const {
    if (imagetype == 0) imagetype = m_type;
    // A type out of range reads as 0, the same as an option that was never set.
    if (imagetype >= std::size(m_codecOptions)) return 0;
    return m_codecOptions[imagetype];
}

// The pointer leads into m_frames and goes stale once that vector is cleared or replaced, for
// instance by DestroyFrames, Destroy or Copy.
CxImage* CxImage::GetFrameAt(std::size_t i) { return i < m_frames.size() ? &m_frames[i] : nullptr; }

// ---- pixels -------------------------------------------------------------

std::uint8_t* CxImage::GetRow(std::uint32_t yTop) {
    // Callers must allow for null. A returned pointer lasts only until the pixel buffer is
    // replaced.
    if (!IsValid() || yTop >= m_height) return nullptr;
    return m_pixels.data() + static_cast<std::size_t>(yTop) * GetRowBytes();
}

const std::uint8_t* CxImage::GetRow(std::uint32_t yTop) const {
    if (!IsValid() || yTop >= m_height) return nullptr;
    return m_pixels.data() + static_cast<std::size_t>(yTop) * GetRowBytes();
}

std::uint8_t CxImage::GetIndex(std::uint32_t x, std::uint32_t yTop) const {
    if (!IsIndexed() || x >= m_width || yTop >= m_height) return 0;
    // The row step is m_width even at 1 and 4 bits, as each index has a whole byte.
    return m_pixels[static_cast<std::size_t>(yTop) * m_width + x];
}

void CxImage::SetIndex(std::uint32_t x, std::uint32_t yTop, std::uint8_t i) {
    if (!IsIndexed() || x >= m_width || yTop >= m_height) return;
    // Limits the index to the palette length: at 4 bits the maximum is 15, so 200 is stored as 15.
    const std::uint8_t maxIndex = static_cast<std::uint8_t>((1u << m_bpp) - 1);
    m_pixels[static_cast<std::size_t>(yTop) * m_width + x] = std::min(i, maxIndex);
}

RGBQUAD CxImage::GetPixelColorTop(std::uint32_t x, std::uint32_t yTop, bool bGetAlpha) const {
    RGBQUAD c{};
    if (!IsValid() || x >= m_width || yTop >= m_height) return c;
    const std::size_t i = static_cast<std::size_t>(yTop) * m_width + x;
    if (m_bpp <= 8) {
        const std::uint8_t idx = m_pixels[i];
        c = idx < m_palette.size() ? m_palette[idx] : RGBQUAD{};
        if (bGetAlpha) {
            // Alpha sources combine: the palette value if enabled, otherwise 255; then 0 for the
            // transparent index; then scaling by the plane. A palette alpha of 128 with a plane
            // value of 128 gives 128 * 128 / 255 = 64.
            std::uint8_t a = m_alphaPalette ? c.rgbReserved : 255;
            if (m_transIndex >= 0 && idx == m_transIndex) a = 0;
            if (!m_alpha.empty()) a = static_cast<std::uint8_t>(a * m_alpha[i] / 255);
            c.rgbReserved = a;
        } else {
            c.rgbReserved = 0;
        }
    } else {
        const std::uint8_t* p = &m_pixels[i * 3];
        c.rgbBlue = p[0];
        c.rgbGreen = p[1];
        c.rgbRed = p[2];
        // The transparent index and palette alpha play no part at 24 bits; without a plane the
        // pixel is opaque.
        c.rgbReserved = bGetAlpha ? (m_alpha.empty() ? 255 : m_alpha[i]) : 0;
    }
    return c;
}

void CxImage::SetPixelColorTop(std::uint32_t x, std::uint32_t yTop, RGBQUAD c, bool bSetAlpha) {
    if (!IsValid() || x >= m_width || yTop >= m_height) return;
    const std::size_t i = static_cast<std::size_t>(yTop) * m_width + x;
    if (m_bpp <= 8) {
        // The palette is not extended, so the colour read back may differ from the one set.
        m_pixels[i] = GetNearestIndex(c);
    } else {
        std::uint8_t* p = &m_pixels[i * 3];
        p[0] = c.rgbBlue;
        p[1] = c.rgbGreen;
        p[2] = c.rgbRed;
    }
    if (bSetAlpha) {
        // A plane made here starts opaque, so the other pixels do not change in look.
        AlphaCreate();
        m_alpha[i] = c.rgbReserved;
    }
}

RGBQUAD CxImage::GetPixelColor(std::int32_t x, std::int32_t yBottom, bool bGetAlpha) const {
    // Negative values must be caught before the unsigned casts. An x that is too large is left to
    // GetPixelColorTop. At height 10, yBottom 0 becomes row 9.
    if (x < 0 || yBottom < 0 || static_cast<std::uint32_t>(yBottom) >= m_height) return RGBQUAD{};
    return GetPixelColorTop(static_cast<std::uint32_t>(x), m_height - 1 - static_cast<std::uint32_t>(yBottom),
                            bGetAlpha);
}

void CxImage::SetPixelColor(std::int32_t x, std::int32_t yBottom, RGBQUAD c, bool bSetAlpha) {
    if (x < 0 || yBottom < 0 || static_cast<std::uint32_t>(yBottom) >= m_height) return;
    SetPixelColorTop(static_cast<std::uint32_t>(x), m_height - 1 - static_cast<std::uint32_t>(yBottom), c,
                     bSetAlpha);
}

void CxImage::SetPixelColor(std::int32_t x, std::int32_t yBottom, COLORREF cr) {
    SetPixelColor(x, yBottom, imaging::FromColorRef(cr), false);
}

void CxImage::Clear(RGBQUAD c) {
    if (!IsValid()) return;
    if (m_bpp <= 8) {
        std::fill(m_pixels.begin(), m_pixels.end(), GetNearestIndex(c));
    } else {
        for (std::size_t i = 0; i < m_pixels.size(); i += 3) {
            m_pixels[i] = c.rgbBlue;
            m_pixels[i + 1] = c.rgbGreen;
            m_pixels[i + 2] = c.rgbRed;
        }
    }
    // An existing plane takes rgbReserved, so a colour that leaves it at 0 makes the whole picture
    // transparent. No plane is created.
    if (!m_alpha.empty()) std::fill(m_alpha.begin(), m_alpha.end(), c.rgbReserved);
}

// Works in two passes: the first marks the connected area through left, right, upper and lower
// neighbours, the second paints it. Painting during the search would change the colours being
// compared. An explicit stack avoids deep recursion on large areas.
bool CxImage::FloodFill(std::int32_t xStart, std::int32_t yStart, RGBQUAD cFillColor,
                        std::uint8_t nTolerance, std::uint8_t nOpacity, bool bSelectFilledArea,
                        std::uint8_t nSelectionLevel) {
    if (!IsValid() || xStart < 0 || yStart < 0 || static_cast<std::uint32_t>(xStart) >= m_width ||
        static_cast<std::uint32_t>(yStart) >= m_height)
        return false;
    const std::uint32_t w = m_width;
    const std::uint32_t h = m_height;
    const std::uint32_t sx = static_cast<std::uint32_t>(xStart);
    const std::uint32_t sy = h - 1 - static_cast<std::uint32_t>(yStart);
    const RGBQUAD ref = GetPixelColorTop(sx, sy, false);
    // Each channel is compared on its own with the start pixel, not with the neighbour: for 100
    // and a tolerance of 10, 90 to 110 pass. Gradients therefore cannot carry the fill further and
    // further from the start colour.
    auto near = [&](std::uint32_t x, std::uint32_t y) {
        const RGBQUAD c = GetPixelColorTop(x, y, false);
        return std::abs(c.rgbRed - ref.rgbRed) <= nTolerance && std::abs(c.rgbGreen - ref.rgbGreen) <= nTolerance &&
               std::abs(c.rgbBlue - ref.rgbBlue) <= nTolerance;
    };
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * h, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{sx, sy}};
    if (bSelectFilledArea) SelectionCreate();
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        // Several neighbours can push the same pixel, so repeats are dropped here; without this
        // test the loop would not end.
        if (seen[i] || !near(x, y)) continue;
        seen[i] = 1;
        if (x > 0) stack.emplace_back(x - 1, y);
        if (x + 1 < w) stack.emplace_back(x + 1, y);
        if (y > 0) stack.emplace_back(x, y - 1);
        if (y + 1 < h) stack.emplace_back(x, y + 1);
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (!seen[i]) continue;
            RGBQUAD c = cFillColor;
            if (nOpacity < 255) c = imaging::Blend(GetPixelColorTop(x, y, false), cFillColor, nOpacity);
            SetPixelColorTop(x, y, c, false);
            // Safe to index because SelectionCreate sized the plane before the search. Levels
            // selected earlier outside the filled area remain.
            if (bSelectFilledArea) m_selection[i] = nSelectionLevel;
        }
    }
    return true;
}

// ---- palette ------------------------------------------------------------

RGBQUAD CxImage::GetPaletteColor(std::uint8_t idx) const {
    return idx < m_palette.size() ? m_palette[idx] : RGBQUAD{};
}

void CxImage::SetPaletteColor(std::uint8_t idx, RGBQUAD c) {
    if (idx < m_palette.size()) m_palette[idx] = c;
}

// The palette always ends up with the full length for the depth. Missing entries are black,
// surplus ones are ignored, and a null pal gives all black.
void CxImage::SetPalette(const RGBQUAD* pal, std::uint32_t count) {
    if (!IsIndexed()) return;
    const std::size_t n = std::size_t{1} << m_bpp;
    m_palette.assign(n, RGBQUAD{});
    for (std::size_t i = 0; i < n && i < count && pal; ++i) m_palette[i] = pal[i];
}

void CxImage::SetGrayPalette() {
    // A picture that has pixels but no indices is left alone.
    if (!IsIndexed() && m_pixels.size() != 0) return;
    const std::size_t n = std::size_t{1} << (m_bpp <= 8 ? m_bpp : 8);
    m_palette.assign(n, RGBQUAD{});
    for (std::size_t i = 0; i < n; ++i) {
        // Spreads the entries evenly from 0 to 255: at 4 bits, entry 5 is 5 * 255 / 15 = 85.
        // IsGrayScale repeats this formula, so change both together.
        const auto v = static_cast<std::uint8_t>(n == 1 ? 0 : i * 255 / (n - 1));
        m_palette[i] = RGBQUAD{v, v, v, 0};
    }
}

// True only for the exact ramp that SetGrayPalette writes. Grays in another order, such as white
// first, give false; rgbReserved is ignored.
bool CxImage::IsGrayScale() const {
    if (!IsIndexed() || m_palette.empty()) return false;
    const std::size_t n = m_palette.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RGBQUAD& c = m_palette[i];
        const auto v = static_cast<std::uint8_t>(n == 1 ? 0 : i * 255 / (n - 1));
        if (c.rgbRed != v || c.rgbGreen != v || c.rgbBlue != v) return false;
    }
    return true;
}

std::uint8_t CxImage::GetNearestIndex(RGBQUAD c) const {
    if (!IsIndexed() || m_palette.empty()) return 0;
    std::size_t best = 0;
    // -1 means no candidate yet. The strict comparison below lets the lowest index win a tie, and
    // an exact match ends the search.
    long bestDist = -1;
    for (std::size_t i = 0; i < m_palette.size(); ++i) {
        const RGBQUAD& p = m_palette[i];
        const long dr = p.rgbRed - c.rgbRed;
        const long dg = p.rgbGreen - c.rgbGreen;
        const long db = p.rgbBlue - c.rgbBlue;
        const long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0) break;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// ---- alpha --------------------------------------------------------------

bool CxImage::AlphaCreate() {
    if (!IsValid()) return false;
    // An existing plane keeps its values; a new one is opaque, matching what AlphaGet reports
    // without a plane.
    if (m_alpha.empty()) m_alpha.assign(static_cast<std::size_t>(m_width) * m_height, 255);
    return true;
}

void CxImage::AlphaSet(std::uint8_t level) {
    if (!AlphaCreate()) return;
    std::fill(m_alpha.begin(), m_alpha.end(), level);
}

std::uint8_t CxImage::AlphaGet(std::uint32_t x, std::uint32_t yTop) const {
    if (m_alpha.empty() || x >= m_width || yTop >= m_height) return 255;
    return m_alpha[static_cast<std::size_t>(yTop) * m_width + x];
}

void CxImage::AlphaSet(std::uint32_t x, std::uint32_t yTop, std::uint8_t level) {
    // The bounds are tested before AlphaCreate, so a miss does not allocate a plane.
    if (x >= m_width || yTop >= m_height || !AlphaCreate()) return;
    m_alpha[static_cast<std::size_t>(yTop) * m_width + x] = level;
}

std::uint8_t* CxImage::AlphaGetRow(std::uint32_t yTop) {
    if (m_alpha.empty() || yTop >= m_height) return nullptr;
    return m_alpha.data() + static_cast<std::size_t>(yTop) * m_width;
}

const std::uint8_t* CxImage::AlphaGetRow(std::uint32_t yTop) const {
    if (m_alpha.empty() || yTop >= m_height) return nullptr;
    return m_alpha.data() + static_cast<std::size_t>(yTop) * m_width;
}

// Dropping a plane that is all 255 changes no alpha read through AlphaGet, but AlphaGetRow returns
// null afterwards.
void CxImage::AlphaStrip() {
    if (!m_alpha.empty() && std::all_of(m_alpha.begin(), m_alpha.end(), [](std::uint8_t a) { return a == 255; }))
        m_alpha.clear();
}

// ---- selection ----------------------------------------------------------

bool CxImage::SelectionCreate() {
    if (!IsValid()) return false;
    // A new plane starts with nothing selected, which agrees with the 0 that SelectionGet returns
    // when there is none.
    if (m_selection.empty()) m_selection.assign(static_cast<std::size_t>(m_width) * m_height, 0);
    return true;
}

bool CxImage::SelectionDelete() {
    m_selection.clear();
    m_selection.shrink_to_fit();
    pMask2.clear();
    pMask2.shrink_to_fit();
    m_selectionBox = {static_cast<std::int32_t>(m_width), 0, 0, static_cast<std::int32_t>(m_height)};
    return true;
}

std::uint8_t CxImage::SelectionGet(std::uint32_t x, std::uint32_t yTop) const {
    if (m_selection.empty() || x >= m_width || yTop >= m_height) return 0;
    return m_selection[static_cast<std::size_t>(yTop) * m_width + x];
}

void CxImage::SelectionSet(std::uint32_t x, std::uint32_t yTop, std::uint8_t level) {
    // Even level 0 creates the plane if the position is inside the picture.
    if (x >= m_width || yTop >= m_height || !SelectionCreate()) return;
    m_selection[static_cast<std::size_t>(yTop) * m_width + x] = level;
}
