#pragma once
// CxImage: the program's in-memory picture with its codecs and operations.
//
// Pixels are 1, 4 or 8 bits per pixel with a palette, or 24 bits (blue,
// green, red) with an optional 8-bit alpha plane. Storage is top-down and
// unpacked: an indexed picture keeps one byte per pixel whatever its depth,
// a 24-bit picture three. Codecs pack and unpack at the file boundary.
//
// Coordinates: the row accessors (GetRow, GetIndex, AlphaGetRow...) and
// Crop, Expand and DrawStringEx count rows from the top. GetPixelColor,
// SetPixelColor and the Mix offsets count rows from the bottom, as callers
// written for a bottom-up bitmap expect.
//
// An image is not shared between threads while it is being changed.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using COLORREF = std::uint32_t;  ///< 0x00BBGGRR

/// Blue, green, red and a reserved byte (palette alpha or pixel alpha).
struct RGBQUAD {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
};

/// Rectangle with exclusive right and bottom edges.
struct CxRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

/// Font description with the fields of the Windows LOGFONT. A negative
/// height is the em size in pixels, a positive one the cell height.
struct CxLogFont {
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;  ///< 400 normal, 700 bold
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    std::wstring lfFaceName;
};

/// What DrawStringEx draws.
struct CxTextInfo {
    std::wstring text;            ///< at most 4095 characters are drawn; CR, LF or CRLF split lines
    CxLogFont font;
    COLORREF textColor = 0;          ///< text colour
    std::int32_t align = 0;       ///< 0 left, 1 centre, 2 right, other values centre
    std::uint8_t smooth = 0;      ///< 0: coverage thresholded at 50 %, else blended
    std::uint8_t opaque = 0;      ///< draw the box behind the text
    COLORREF boxColor = 0;          ///< box colour
    float boxOpacity = 0.0f;       ///< 0..1; 0 < f < 1 keeps f of the picture under the box
    std::uint8_t boxOutline = 0;
    std::uint8_t boxRound = 0;
};

/// Type ids of the image class; the same numbers as the picture format ids 1..19.
enum CxImageFormat : std::uint32_t {
    CX_FORMAT_UNKNOWN = 0,
    CX_FORMAT_BMP = 1,
    CX_FORMAT_GIF = 2,
    CX_FORMAT_JPG = 3,
    CX_FORMAT_PNG = 4,
    CX_FORMAT_ICO = 5,
    CX_FORMAT_TIF = 6,
    CX_FORMAT_TGA = 7,
    CX_FORMAT_PCX = 8,
    CX_FORMAT_WBMP = 9,
    CX_FORMAT_WMF = 10,
    CX_FORMAT_JP2 = 11,
    CX_FORMAT_JPC = 12,
    CX_FORMAT_PGX = 13,
    CX_FORMAT_PNM = 14,
    CX_FORMAT_RAS = 15,
    CX_FORMAT_JBG = 16,
    CX_FORMAT_MNG = 17,
    CX_FORMAT_SKA = 18,
    CX_FORMAT_RAW = 19,
    CX_MAX_FORMATS = 20,
    /// Not a loader id: WebP is read and written only through LoadWebp/SaveWebp
    /// and never by Load or Decode, so id 0 never probes it.
    CX_FORMAT_WEBP = 21,
};

/// Interpolation kernels of Resample2 and Rotate2, in this numbering.
enum InterpolationMethod : int {
    INTERP_NEAREST_NEIGHBOUR = 1,
    INTERP_BILINEAR = 2,
    INTERP_BSPLINE = 3,
    INTERP_BICUBIC = 4,
    INTERP_BICUBIC2 = 5,
    INTERP_LANCZOS = 6,
    INTERP_BOX = 7,
    INTERP_HERMITE = 8,
    INTERP_HAMMING = 9,
    INTERP_SINC = 10,
    INTERP_BLACKMAN = 11,
    INTERP_BESSEL = 12,
    INTERP_GAUSSIAN = 13,
    INTERP_QUADRATIC = 14,
    INTERP_MITCHELL = 15,
    INTERP_CATROM = 16,
    INTERP_HANNING = 17,
    INTERP_POWER = 18,
};

/// What a sample outside the picture reads as (Rotate2, Resample2).
enum OverflowMethod : int {
    OVERFLOW_COLOR = 1,        ///< the given colour
    OVERFLOW_BACKGROUND = 2,   ///< the given colour, else white
    OVERFLOW_TRANSPARENT = 3,  ///< fully transparent (an alpha plane is created)
    OVERFLOW_WRAP = 4,         ///< tiled
    OVERFLOW_REPEAT = 5,       ///< nearest edge pixel
    OVERFLOW_MIRROR = 6,       ///< reflected at the edges
};

/// Mix operations that this class carries; other values change nothing.
enum MixOp : int {
    MixCopyOpaque = 6,  ///< copy every source pixel that is not transparent
    MixAlphaBlend = 9,  ///< blend the source over by its alpha (or index transparency)
};

/// Codec option bits of SetCodecOption for JPEG (id 3).
enum : std::uint32_t {
    JPEG_ENC_BASELINE = 0x1,
    JPEG_ENC_OPTIMIZE = 0x8,
    JPEG_ENC_PROGRESSIVE = 0x10,
};

/// Largest picture any reader accepts, in pixels (width x height).
inline constexpr std::uint64_t kCxMaxPixels = 16384ull * 16384ull;
/// Why a decode was refused by the memory limit (SetDecodeMemoryLimit).
inline constexpr const char* kCxMemoryLimitText = "picture too large: its decoded size passes the memory limit";

class CxImage {
public:
    CxImage();
    explicit CxImage(std::uint32_t imagetype);
    /// Loads a file (see Load); check IsValid.
    CxImage(const std::filesystem::path& fileName, std::uint32_t imagetype);
    CxImage(const CxImage& src);
    CxImage& operator=(const CxImage& src);
    CxImage(CxImage&& src) noexcept;
    CxImage& operator=(CxImage&& src) noexcept;
    ~CxImage();

    // ---- program additions ---------------------------------------------
    /// Name handed to the latest Load (RAW decoding opens the file by it).
    /// Its bytes are UTF-8: take wide text with platform::Utf8ToWide(szFileName.string()),
    /// since path::wstring() depends on the process locale.
    std::filesystem::path szFileName;
    /// EXIF orientation 1..8; 1 after construction, 0 after decoding a JPEG
    /// (by id 3) without a valid one.
    int nExifOrientation = 1;
    /// Second mask, width x height bytes, top-down; empty when absent.
    std::vector<std::uint8_t> pMask2;

    // ---- lifetime --------------------------------------------------------
    /// Resets every member to its defaults; imagetype becomes GetType.
    void Startup(std::uint32_t imagetype = 0);
    /// Frees the pixels, palette, alpha, masks and frames; keeps the info.
    bool Destroy();
    /// Frees the stored animation/page frames only.
    void DestroyFrames();
    /// A fresh black picture. Depths other than 1, 4, 8, 24 become 24.
    /// Indexed pictures get a grey (1-bit: black/white) palette.
    /// Returns false (and stays empty) for a zero or oversized side.
    bool Create(std::uint32_t dwWidth, std::uint32_t dwHeight, std::uint32_t wBpp,
                std::uint32_t imagetype = 0);
    /// 24- or 32-bit rows (BGR / BGRA) into a 24-bit picture (32 adds alpha).
    /// flipRows false: data row 0 is the bottom row; true: the top row.
    bool CreateFromArray(const std::uint8_t* pArray, std::uint32_t dwWidth, std::uint32_t dwHeight,
                         std::uint32_t bitsPerPixel, std::uint32_t bytesPerLine, bool flipRows);
    /// Copies the parts of `src` that the flags name; the file name is not
    /// copied, the EXIF orientation always is, the second mask travels with
    /// the selection.
    void Copy(const CxImage& src, bool copypixels = true, bool copyselection = true,
              bool copyalpha = true, bool copyframes = true);
    /// Moves `from` into this picture and leaves `from` empty.
    bool Transfer(CxImage& from, bool bTransferFrames = true);

    // ---- attributes ------------------------------------------------------
    bool IsValid() const { return !m_pixels.empty(); }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    std::uint32_t GetBpp() const { return IsValid() ? m_bpp : 0; }
    bool IsIndexed() const { return IsValid() && m_bpp <= 8; }
    std::uint32_t GetType() const { return m_type; }
    void SetType(std::uint32_t type) { m_type = type; }
    std::uint32_t GetNumColors() const { return IsIndexed() ? (1u << m_bpp) : 0; }
    /// Text of the latest failure ("" when none).
    const char* GetLastError() const { return m_lastError.c_str(); }
    void SetLastError(std::string_view text) { m_lastError = text; }

    std::int32_t GetXDPI() const { return m_xdpi; }
    std::int32_t GetYDPI() const { return m_ydpi; }
    void SetXDPI(std::int32_t dpi) { m_xdpi = dpi > 0 ? dpi : 96; }
    void SetYDPI(std::int32_t dpi) { m_ydpi = dpi > 0 ? dpi : 96; }

    /// JPEG quality, clamped to 1..100 (default 90).
    void SetJpegQuality(int q);
    std::uint8_t GetJpegQuality() const { return m_jpegQuality; }
    /// JPEG decode scale denominator: 1, 2, 4 or 8 (others mean 1).
    void SetJpegScale(std::uint8_t scale) { m_jpegScale = scale; }
    std::uint8_t GetJpegScale() const { return m_jpegScale; }
    /// Picks the reduction of the next decodes in the readers that can read
    /// a reduced picture (JPEG by DCT scaling, JPEG 2000 by resolution
    /// levels): called once the file's full size (as stored) and, for JPEG,
    /// the EXIF orientation the picture takes (0 when none, and when the
    /// file is read by its content) are known; returns 1, 2, 4 or 8
    /// (others mean 1). It takes the place of the JPEG scale. Called on the
    /// decoding thread, at most once per decode.
    using DecodeScaleChooser = std::function<unsigned(std::uint32_t width, std::uint32_t height, int exifOrientation)>;
    void SetDecodeScaleChooser(DecodeScaleChooser chooser) { m_scaleChooser = std::move(chooser); }
    const DecodeScaleChooser& GetDecodeScaleChooser() const { return m_scaleChooser; }
    /// The reduction the latest decode used: 1 for a full-size picture.
    std::uint8_t GetDecodeScale() const { return m_decodeScale; }
    void SetDecodeScale(std::uint8_t scale) { m_decodeScale = scale; }
    /// Most bytes a decode may allocate for its picture (0: no limit but
    /// kCxMaxPixels). A file that declares more is refused before anything
    /// of that size is allocated.
    void SetDecodeMemoryLimit(std::uint64_t bytes) { m_memoryLimit = bytes; }
    std::uint64_t GetDecodeMemoryLimit() const { return m_memoryLimit; }
    /// True when w x h pixels of `bytesPerPixel` bytes fit the memory limit.
    bool FitsMemoryLimit(std::uint64_t w, std::uint64_t h, std::uint64_t bytesPerPixel) const {
        return m_memoryLimit == 0 || w * h * bytesPerPixel <= m_memoryLimit;
    }
    /// Per-format encoder option: TIFF 6 = compression code (0 automatic),
    /// GIF 2 = 0 LZW / 1 none / 2 RLE, JPEG 3 = ENCODE_* bits, PNG 4 = 1 interlaced.
    bool SetCodecOption(std::uint32_t opt, std::uint32_t imagetype = 0);
    std::uint32_t GetCodecOption(std::uint32_t imagetype = 0) const;

    // ---- frames (TIFF pages, GIF frames, ICO entries, MNG frames) --------
    std::int32_t GetNumFrames() const { return m_numFrames; }
    /// Frame that the next Load/Decode reads (0 = first).
    void SetFrame(std::int32_t nFrame) { m_frame = nFrame < 0 ? 0 : nFrame; }
    std::int32_t GetFrame() const { return m_frame; }
    /// Let the next decode keep every frame (GetFrameAt) as well.
    void SetKeepAllFrames(bool flag) { m_retrieveAllFrames = flag; }
    bool GetKeepAllFrames() const { return m_retrieveAllFrames; }
    /// Stored frames from a decode with SetKeepAllFrames(true).
    std::size_t GetStoredFrameCount() const { return m_frames.size(); }
    CxImage* GetFrameAt(std::size_t i);
    /// GIF frame delay in hundredths of a second.
    std::uint32_t GetFrameDelay() const { return m_frameDelay; }
    void SetFrameDelay(std::uint32_t d) { m_frameDelay = d; }
    /// GIF disposal method 0..3.
    std::uint8_t GetDisposalMethod() const { return m_disposal; }
    void SetDisposalMethod(std::uint8_t d) { m_disposal = d; }
    /// GIF loop count (0 = for ever, -1 = no loop extension).
    std::int32_t GetLoops() const { return m_loops; }
    void SetLoops(std::int32_t n) { m_loops = n; }

    // ---- pixels ----------------------------------------------------------
    /// Pointer to row y counted from the top: width bytes (indexed) or
    /// width*3 bytes BGR. Null when out of range.
    std::uint8_t* GetRow(std::uint32_t yTop);
    const std::uint8_t* GetRow(std::uint32_t yTop) const;
    /// Bytes per stored row.
    std::uint32_t GetRowBytes() const { return m_bpp <= 8 ? m_width : m_width * 3; }
    /// Palette index at (x, y from the top); 0 for 24-bit or outside.
    std::uint8_t GetIndex(std::uint32_t x, std::uint32_t yTop) const;
    void SetIndex(std::uint32_t x, std::uint32_t yTop, std::uint8_t i);
    /// Colour at (x, y from the bottom); alpha in rgbReserved when asked
    /// (255 without alpha plane, 0 at the transparent index).
    RGBQUAD GetPixelColor(std::int32_t x, std::int32_t yBottom, bool bGetAlpha = true) const;
    /// Sets (x, y from the bottom); indexed pictures take the nearest entry.
    void SetPixelColor(std::int32_t x, std::int32_t yBottom, RGBQUAD c, bool bSetAlpha = false);
    void SetPixelColor(std::int32_t x, std::int32_t yBottom, COLORREF cr);
    /// Same, counted from the top.
    RGBQUAD GetPixelColorTop(std::uint32_t x, std::uint32_t yTop, bool bGetAlpha = true) const;
    void SetPixelColorTop(std::uint32_t x, std::uint32_t yTop, RGBQUAD c, bool bSetAlpha = false);
    /// Fills the whole picture with a colour (alpha too when it has a plane).
    void Clear(RGBQUAD c);
    /// Fills the region connected to (x, y from the bottom) whose colour is
    /// within tolerance of the start pixel.
    bool FloodFill(std::int32_t xStart, std::int32_t yStart, RGBQUAD cFillColor,
                   std::uint8_t nTolerance = 0, std::uint8_t nOpacity = 255,
                   bool bSelectFilledArea = false, std::uint8_t nSelectionLevel = 255);

    // ---- palette ---------------------------------------------------------
    std::uint32_t GetPaletteSize() const { return static_cast<std::uint32_t>(m_palette.size()); }
    RGBQUAD* GetPalette() { return m_palette.empty() ? nullptr : m_palette.data(); }
    const RGBQUAD* GetPalette() const { return m_palette.empty() ? nullptr : m_palette.data(); }
    RGBQUAD GetPaletteColor(std::uint8_t idx) const;
    void SetPaletteColor(std::uint8_t idx, RGBQUAD c);
    /// Replaces the palette (padded with black, cut at 2^bpp).
    void SetPalette(const RGBQUAD* pal, std::uint32_t count);
    /// A linear grey palette of 2^bpp entries.
    void SetGrayPalette();
    /// True for an indexed picture whose palette is a linear grey ramp.
    bool IsGrayScale() const;
    /// Index of the palette entry nearest to `c` (0 for 24-bit).
    std::uint8_t GetNearestIndex(RGBQUAD c) const;
    /// Transparent palette index, -1 when none.
    std::int32_t GetTransIndex() const { return m_transIndex; }
    void SetTransIndex(std::int32_t idx) { m_transIndex = idx; }
    /// Per-entry palette alpha (rgbReserved) is in use.
    bool PaletteAlphaEnabled() const { return m_alphaPalette; }
    void EnablePaletteAlpha(bool enable = true) { m_alphaPalette = enable; }

    // ---- alpha -----------------------------------------------------------
    bool AlphaIsValid() const { return !m_alpha.empty(); }
    /// Adds an opaque plane when there is none.
    bool AlphaCreate();
    void AlphaDelete() { m_alpha.clear(); }
    /// Sets every pixel's alpha (creates the plane).
    void AlphaSet(std::uint8_t level);
    std::uint8_t AlphaGet(std::uint32_t x, std::uint32_t yTop) const;
    void AlphaSet(std::uint32_t x, std::uint32_t yTop, std::uint8_t level);
    std::uint8_t* AlphaGetRow(std::uint32_t yTop);
    const std::uint8_t* AlphaGetRow(std::uint32_t yTop) const;
    /// Drops the plane when every pixel is opaque.
    void AlphaStrip();

    // ---- selection and second mask ---------------------------------------
    bool SelectionIsValid() const { return !m_selection.empty(); }
    /// An all-zero selection mask.
    bool SelectionCreate();
    /// Frees the selection and the second mask; box reset to
    /// (left = width, bottom = height, right = top = 0).
    bool SelectionDelete();
    std::uint8_t SelectionGet(std::uint32_t x, std::uint32_t yTop) const;
    void SelectionSet(std::uint32_t x, std::uint32_t yTop, std::uint8_t level);
    CxRect GetSelectionBox() const { return m_selectionBox; }

    // ---- colour ----------------------------------------------------------
    /// Converts to an 8-bit grey palette, luma (299R + 587G + 114B) / 1000.
    bool GrayScale();
    /// method 0: luminance stretch to 0..255 (index range on grey pictures).
    bool HistogramStretch(std::int32_t method = 0, double threshold = 0);
    /// Raises the depth (palette to 24 bits; transparency becomes alpha).
    bool IncreaseBpp(std::uint32_t nbit);
    /// Lowers 24 bits to an indexed depth with a fitted palette.
    bool DecreaseBpp(std::uint32_t nbit, bool errordiffusion = false);
    bool Negative();

    // ---- geometry --------------------------------------------------------
    /// Left-right reversal.
    bool Mirror(bool bMirrorSelection = false, bool bMirrorAlpha = true);
    /// Upside down.
    bool Flip(bool bFlipSelection = false, bool bFlipAlpha = true);
    bool RotateRight(CxImage* iDst = nullptr);
    bool RotateLeft(CxImage* iDst = nullptr);
    bool Rotate180(CxImage* iDst = nullptr);
    /// Free rotation; a positive angle turns clockwise. Without keep-size the
    /// result is the bounding box. `replColor` null means: black for
    /// OVERFLOW_COLOR, white for OVERFLOW_BACKGROUND.
    bool Rotate2(float angle, CxImage* iDst = nullptr, InterpolationMethod inMethod = INTERP_BILINEAR,
                 OverflowMethod ofMethod = OVERFLOW_BACKGROUND, RGBQUAD* replColor = nullptr,
                 bool optimizeRightAngles = true, bool bKeepOriginalSize = false);
    /// mode 0 bilinear (area average when shrinking 24-bit), 1 nearest,
    /// 2 bicubic B-spline. A zero side fails and changes nothing.
    bool Resample(std::int32_t newx, std::int32_t newy, int mode = 1, CxImage* iDst = nullptr);
    /// Resampling with a named kernel. Sides <= 0 fail and change nothing.
    /// Shrinking always widens the kernel over the covered source pixels, so
    /// `disableAveraging` changes nothing (point sampling would alias).
    bool Resample2(std::int32_t newx, std::int32_t newy, InterpolationMethod inMethod = INTERP_BICUBIC2,
                   OverflowMethod ofMethod = OVERFLOW_REPEAT, CxImage* iDst = nullptr,
                   bool disableAveraging = false);
    /// Keeps [left, right) x [top, bottom) (rows from the top), clamped.
    bool Crop(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
              CxImage* iDst = nullptr);
    bool Crop(const CxRect& rect, CxImage* iDst = nullptr);
    /// Adds margins filled with `canvascolor`; a negative margin fails.
    bool Expand(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                RGBQUAD canvascolor, CxImage* iDst = nullptr);
    /// Centres the picture on a newx x newy canvas (never smaller).
    bool Expand(std::int32_t newx, std::int32_t newy, RGBQUAD canvascolor, CxImage* iDst = nullptr);
    /// Fits into newx x newy keeping proportions (never enlarges) and pads
    /// centred with `canvascolor` to exactly that size.
    bool Thumbnail(std::int32_t newx, std::int32_t newy, RGBQUAD canvascolor, CxImage* iDst = nullptr);

    // ---- compositing and text --------------------------------------------
    /// Combines `imgsrc2` into this picture. Destination (x, y) and source
    /// (x + lXOffset, y + lYOffset) are both counted from the bottom-left.
    /// bMixAlpha false leaves this picture's alpha alone. The last flag is
    /// accepted for call compatibility: the mix always clips to both pictures.
    void Mix(CxImage& imgsrc2, MixOp op, std::int32_t lXOffset = 0, std::int32_t lYOffset = 0,
             bool bMixAlpha = false, bool bClip = true);
    void Mix(CxImage& imgsrc2, int op, std::int32_t lXOffset = 0, std::int32_t lYOffset = 0,
             bool bMixAlpha = false, bool bClip = true) {
        Mix(imgsrc2, static_cast<MixOp>(op), lXOffset, lYOffset, bMixAlpha, bClip);
    }
    /// Defaults for DrawStringEx: DejaVu Sans 12 px, black text, no box.
    static void ClearTextInfo(CxTextInfo* txt);
    /// Draws text whose block's bottom row is y (from the top) and whose
    /// left edge is x (align 0), x - width/2 (centre) or x - width (right).
    /// `hdc` is unused (pass nullptr). Drawn pixels stay opaque.
    bool DrawStringEx(void* hdc, std::int32_t x, std::int32_t y, CxTextInfo* pTextType,
                      bool bSetAlpha = false);
    /// Extent of one line of text in the font DrawStringEx uses (no box).
    static bool MeasureText(const CxLogFont& font, std::wstring_view line, std::int32_t* cx,
                            std::int32_t* cy);

    /// Composites the picture, scaled to w x h, over `dest` (24-bit BGR
    /// rows, `stride` bytes each, top-down), blending alpha, the transparent
    /// index and palette alpha, and tinting selected (red) and second-mask
    /// (green) pixels. `smooth` filters when scaling. False when empty.
    bool DrawToBuffer(std::uint8_t* dest, std::int32_t destW, std::int32_t destH, std::int32_t stride,
                      std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                      bool smooth) const;

    // ---- input and output ------------------------------------------------
    /// Loads a file: the codec of `imagetype` first, then every codec by
    /// content. Sets szFileName. False when nothing could read it
    /// (GetLastError tells why).
    bool Load(const std::filesystem::path& fileName, std::uint32_t imagetype = 0);
    bool Load(const wchar_t* fileName, std::uint32_t imagetype = 0);
    /// Decodes from the stream's current position (read to its end).
    bool Decode(std::FILE* hFile, std::uint32_t imagetype);
    /// Decodes from memory; id 0 tries every codec in turn.
    bool Decode(const std::uint8_t* buffer, std::size_t size, std::uint32_t imagetype);
    /// Writes the picture through a temporary file renamed into place; on
    /// failure an existing file is left as it was.
    bool Save(const std::filesystem::path& fileName, std::uint32_t imagetype);
    bool Save(const wchar_t* fileName, std::uint32_t imagetype);
    bool Encode(std::FILE* hFile, std::uint32_t imagetype);
    bool Encode(std::vector<std::uint8_t>& out, std::uint32_t imagetype);
    /// Encodes to a malloc'ed buffer released with FreeMemory.
    bool Encode(std::uint8_t*& buffer, std::int32_t& size, std::uint32_t imagetype);
    static void FreeMemory(void* memblock);
    /// Multipage/animated file (TIFF, GIF) from several pictures.
    static bool Encode(std::vector<std::uint8_t>& out, CxImage* const* pImages, int pagecount,
                       std::uint32_t imagetype, std::string* error = nullptr);
    static bool Save(const std::filesystem::path& fileName, CxImage* const* pImages, int pagecount,
                     std::uint32_t imagetype, std::string* error = nullptr);
    /// WebP through libwebp (not part of Load's probing).
    bool LoadWebp(const std::filesystem::path& fileName);
    bool SaveWebp(const std::filesystem::path& fileName, bool lossless = false);
    /// Type id of an extension (no dot), by its first three letters.
    static std::uint32_t GetTypeIdFromName(const wchar_t* ext);
    /// True when a codec is built for the id.
    static bool IsFormatSupported(std::uint32_t imagetype, bool forWriting);

    // ---- internal, for codecs and operations ------------------------------
    /// Allocates w x h at bpp without clearing callers' info; false when the
    /// size is zero or beyond kCxMaxPixels.
    bool AllocPixels(std::uint32_t w, std::uint32_t h, std::uint32_t bpp);
    std::vector<std::uint8_t>& PixelStore() { return m_pixels; }
    const std::vector<std::uint8_t>& PixelStore() const { return m_pixels; }
    std::vector<std::uint8_t>& AlphaStore() { return m_alpha; }
    const std::vector<std::uint8_t>& AlphaStore() const { return m_alpha; }
    std::vector<std::uint8_t>& SelectionStore() { return m_selection; }
    std::vector<CxImage>& FrameStore() { return m_frames; }
    void SetNumFrames(std::int32_t n) { m_numFrames = n; }
    /// Swaps in new pixels of the given size and depth (alpha/masks must be
    /// fixed by the caller).
    void ReplacePixels(std::uint32_t w, std::uint32_t h, std::uint32_t bpp,
                       std::vector<std::uint8_t>&& pixels);

private:
    bool DecodeByType(const std::uint8_t* data, std::size_t size, std::uint32_t type, bool byContent);

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_bpp = 24;
    std::vector<std::uint8_t> m_pixels;
    std::vector<RGBQUAD> m_palette;
    std::vector<std::uint8_t> m_alpha;
    std::vector<std::uint8_t> m_selection;
    CxRect m_selectionBox;
    std::int32_t m_transIndex = -1;
    bool m_alphaPalette = false;

    std::uint32_t m_type = 0;
    std::int32_t m_xdpi = 96;
    std::int32_t m_ydpi = 96;
    std::uint8_t m_jpegQuality = 90;
    std::uint8_t m_jpegScale = 1;
    DecodeScaleChooser m_scaleChooser;
    std::uint8_t m_decodeScale = 1;
    std::uint64_t m_memoryLimit = 0;
    std::uint32_t m_codecOptions[CX_MAX_FORMATS + 2] = {};
    std::int32_t m_frame = 0;
    std::int32_t m_numFrames = 0;
    bool m_retrieveAllFrames = false;
    std::vector<CxImage> m_frames;
    std::uint32_t m_frameDelay = 0;
    std::uint8_t m_disposal = 0;
    std::int32_t m_loops = 0;
    std::string m_lastError;
};
