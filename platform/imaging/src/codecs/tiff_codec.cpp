// TIFF through libtiff: pages, palette, grey, 1-bit, RGB(A), and every other
// layout through libtiff's RGBA reader; writes single and multipage files
// with the compression given by the TIFF codec option.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Decodes and encodes TIFF through libtiff, which reads and writes memory by means of MemFile and
// the callback functions. Decode opens the data, selects the requested page and passes it to
// ReadPage, then optionally reads all pages into the frame store. EncodePages calls WritePage once
// per picture and closes the file to complete the output; Encode is the one-picture case.
// Libtiff's error text reaches both directions through a per-thread buffer, which is cleared
// before each open.
bool Sniff(const std::uint8_t* d, std::size_t n) {
    return n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                      (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43)));
}

// A growable memory file for libtiff's client I/O.
struct MemFile {
    // Borrowed input, used while wdata is null.
    const std::uint8_t* rdata = nullptr;
    // Output owned by the caller; when set, reads and writes both go to it.
    std::vector<std::uint8_t>* wdata = nullptr;
    // Has to follow wdata->size() while writing, since reads, seeks and SizeProc rely on it.
    std::size_t size = 0;
    std::size_t pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    // A position past the end is allowed and reads as end of file.
    if (n <= 0 || f->pos >= f->size) return 0;
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), f->size - f->pos);
    std::memcpy(buf, (f->wdata ? f->wdata->data() : f->rdata) + f->pos, k);
    f->pos += k;
    return static_cast<tmsize_t>(k);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    // Writing to a file opened on rdata reports 0 bytes.
    if (!f->wdata || n < 0) return 0;
    const auto k = static_cast<std::size_t>(n);
    // Growing may move the storage, so the data pointer is fetched again afterwards.
    if (f->pos + k > f->wdata->size()) f->wdata->resize(f->pos + k);
    std::memcpy(f->wdata->data() + f->pos, buf, k);
    f->pos += k;
    f->size = f->wdata->size();
    return n;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    // Libtiff's offset type is unsigned; going through signed arithmetic makes backward seeks
    // work. Size 100 with SEEK_END and -8 gives 92.
    std::int64_t base = whence == SEEK_CUR ? static_cast<std::int64_t>(f->pos) : whence == SEEK_END ? static_cast<std::int64_t>(f->size) : 0;
    const std::int64_t p = base + static_cast<std::int64_t>(off);
    if (p < 0) return static_cast<toff_t>(-1);
    f->pos = static_cast<std::size_t>(p);
    // When writing, a seek past the end fills the gap with zeros.
    if (f->wdata && f->pos > f->wdata->size()) {
        f->wdata->resize(f->pos);
        f->size = f->pos;
    }
    return static_cast<toff_t>(f->pos);
}

// Nothing to release: the buffers belong to the callers.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<toff_t>(static_cast<MemFile*>(h)->size); }
// Returning 0 declines memory mapping, so libtiff uses ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// The handlers are global to the process, but the text is per thread, so parallel decodes do not
// mix their messages.
thread_local char t_lastTiffError[256];

void ErrorHandler(const char*, const char* fmt, va_list ap) { std::vsnprintf(t_lastTiffError, sizeof t_lastTiffError, fmt, ap); }
// Warnings are dropped and so cannot replace the last error text.
void WarningHandler(const char*, const char*, va_list) {}

struct Handlers {
    Handlers() {
        TIFFSetErrorHandler(ErrorHandler);
        TIFFSetWarningHandler(WarningHandler);
    }
};

// The function-local static installs the handlers once, even when several threads arrive together.
void InstallHandlers() { static Handlers once; }

struct TiffCloser {
    TIFF* t = nullptr;
    // Closes the file on every way out of Decode.
    ~TiffCloser() { if (t) TIFFClose(t); }
};

bool ReadPage(TIFF* tif, std::size_t fileSize, CxImage& img, std::string& error) {
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 1, spp = 1, photo = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Without a photometric tag, three or more samples are taken as RGB, fewer as grey.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo)) photo = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (!SizeOk(w, h)) { error = kBadSize; return false; }
    // Even the best compression cannot put more pixels than this in the file.
    const std::uint64_t ratio = bits == 1 ? 65536 : 4096;
    if (static_cast<std::uint64_t>(w) * h > (static_cast<std::uint64_t>(fileSize) + 4096) * ratio) { error = kBadSize; return false; }
    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Turns dots per centimetre into dots per inch: 118.11 * 2.54 rounds to 300.
    const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    // Striped, single-sample pages of up to 8 bits keep their indices. Tiled pages cannot be read
    // by scanline and go to the RGBA reader.
    const bool simpleIndexed = spp == 1 && planar == PLANARCONFIG_CONTIG && (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
                               (photo == PHOTOMETRIC_PALETTE || photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE) &&
                               !TIFFIsTiled(tif);
    if (simpleIndexed) {
        // 2-bit pages are held as 4-bit pictures. Their values stay 0 to 3, and the other 12
        // palette entries stay black.
        const std::uint32_t bpp = bits == 2 ? 4 : bits;
        if (!img.AllocPixels(w, h, bpp)) { error = AllocError(img); return false; }
        const unsigned levels = 1u << bits;
        std::vector<RGBQUAD> pal(std::size_t{1} << bpp);
        if (photo == PHOTOMETRIC_PALETTE) {
            // These arrays belong to libtiff and must not be freed.
            std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) { error = "palette missing"; return false; }
            // TIFF colour maps are 16-bit. If no value exceeds 255 the map is taken as 8-bit;
            // shifting it by 8 would turn it all black.
            bool eightBit = true;  // some writers store 8-bit maps
            for (unsigned i = 0; i < levels; ++i)
                if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
            for (unsigned i = 0; i < levels; ++i)
                pal[i] = eightBit ? RGBQUAD{static_cast<std::uint8_t>(b[i]), static_cast<std::uint8_t>(g[i]), static_cast<std::uint8_t>(r[i]), 0}
                                  : RGBQUAD{static_cast<std::uint8_t>(b[i] >> 8), static_cast<std::uint8_t>(g[i] >> 8), static_cast<std::uint8_t>(r[i] >> 8), 0};
        } else {
            for (unsigned i = 0; i < levels; ++i) {
                // Spreads the levels over 0..255: two bits give 0, 85, 170 and 255. For
                // min-is-white the ramp is reversed, and the pixel values stay as they are.
                auto v = static_cast<std::uint8_t>(i * 255 / (levels - 1));
                if (photo == PHOTOMETRIC_MINISWHITE) v = static_cast<std::uint8_t>(255 - v);
                pal[i] = RGBQUAD{v, v, v, 0};
            }
        }
        img.SetPalette(pal.data(), static_cast<std::uint32_t>(pal.size()));
        std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)) + 8);
        for (std::uint32_t y = 0; y < h; ++y) {
            // Rows are read in ascending order, as compressed strips cannot generally be entered
            // at a random line.
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0) { error = kTruncated; return false; }
            std::uint8_t* d = img.GetRow(y);
            const unsigned per = 8 / bits;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t byte = line[x / per];
                // Unpacks from the high bits down: with 2 bits, pixel 1 is shifted right by 8 - 2
                // * 2 = 4 and masked with 3.
                d[x] = static_cast<std::uint8_t>((byte >> (8 - bits * (1 + x % per))) & (levels - 1));
            }
        }
    } else if (photo == PHOTOMETRIC_RGB && bits == 8 && (spp == 3 || spp == 4) && planar == PLANARCONFIG_CONTIG &&
               !TIFFIsTiled(tif)) {
        // Plain 8-bit RGB(A) rows, read as they are (the RGBA reader would
        // premultiply unassociated alpha).
        if (!img.AllocPixels(w, h, 24)) { error = AllocError(img); return false; }
        if (spp == 4) img.AlphaCreate();
        std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)) + 8);
        if (line.size() < static_cast<std::size_t>(w) * spp) { error = kBadSize; return false; }
        for (std::uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0) { error = kTruncated; return false; }
            std::uint8_t* d = img.GetRow(y);
            std::uint8_t* a = img.AlphaGetRow(y);
            for (std::uint32_t x = 0; x < w; ++x) {
                // The file's red-first samples are stored blue first.
                d[x * 3] = line[x * spp + 2];
                d[x * 3 + 1] = line[x * spp + 1];
                d[x * 3 + 2] = line[x * spp];
                if (a) a[x] = line[x * spp + 3];
            }
        }
        if (spp == 4) img.AlphaStrip();
    } else {
        if (!TIFFRGBAImageOK(tif, t_lastTiffError)) { error = t_lastTiffError; return false; }
        // Covers both buffers alive at once: 4 bytes per pixel for the raster and up to 4 for
        // colour and alpha.
        if (!img.FitsMemoryLimit(w, h, 4 + 4)) { error = kCxMemoryLimitText; return false; }
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
        // Asking for a top-left origin puts raster[i] at pixel i of the picture, so the copy below
        // needs no row flip. The final 0 lets libtiff carry on after a decoding error within the
        // image.
        if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) { error = kTruncated; return false; }
        if (!img.AllocPixels(w, h, 24)) { error = AllocError(img); return false; }
        std::uint16_t extra = 0;
        std::uint16_t* extraTypes = nullptr;
        TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
        // Four samples in a separated picture are inks, so they do not imply alpha; an
        // extra-samples tag does.
        const bool alpha = extra > 0 || (photo != PHOTOMETRIC_SEPARATED && spp == 4);
        if (alpha) img.AlphaCreate();
        for (std::size_t i = 0; i < raster.size(); ++i) {
            const std::uint32_t p = raster[i];
            img.PixelStore()[i * 3] = static_cast<std::uint8_t>(TIFFGetB(p));
            img.PixelStore()[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
            img.PixelStore()[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetR(p));
            if (alpha) img.AlphaStore()[i] = static_cast<std::uint8_t>(TIFFGetA(p));
        }
        if (alpha) img.AlphaStrip();
    }
    // A missing or zero resolution leaves the picture's present value alone.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0) img.SetXDPI(static_cast<std::int32_t>(xres * f + 0.5));
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && yres > 0) img.SetYDPI(static_cast<std::int32_t>(yres * f + 0.5));
    return true;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    if (!Sniff(data, size)) { error = "not a TIFF file"; return false; }
    InstallHandlers();
    t_lastTiffError[0] = 0;
    MemFile mf;
    mf.rdata = data;
    mf.size = size;
    // Declared after mf so that it is destroyed first: closing the file may still call back into
    // mf.
    TiffCloser c;
    c.t = TIFFClientOpen("memory", "rm", &mf, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc);
    if (!c.t) { error = t_lastTiffError[0] ? t_lastTiffError : kTruncated; return false; }
    const int pages = TIFFNumberOfDirectories(c.t);
    const int want = img.GetFrame();
    // An absent page is an error, with no fallback to the first one.
    if (want >= pages || !TIFFSetDirectory(c.t, static_cast<tdir_t>(want))) { error = "no such page"; return false; }
    const bool all = img.GetKeepAllFrames();
    if (!ReadPage(c.t, size, img, error)) {
        // ReadPage can fail without setting a text; libtiff's own message then stands in.
        if (error.empty()) error = t_lastTiffError;
        return false;
    }
    img.SetNumFrames(pages);
    img.SetType(CX_FORMAT_TIF);
    if (all) {
        for (int p = 0; p < pages; ++p) {
            CxImage page;
            std::string e;
            // Reads the pages anew, the requested one included. A page that fails is left out
            // without failing the decode, so the frame store may hold fewer pictures than the page
            // count says.
            if (TIFFSetDirectory(c.t, static_cast<tdir_t>(p)) && ReadPage(c.t, size, page, e)) {
                page.SetType(CX_FORMAT_TIF);
                img.FrameStore().push_back(std::move(page));
            }
        }
    }
    return true;
}

// Bilevel here means index 0 is pure black and index 1 pure white. A 1-bit picture with the
// colours reversed does not qualify and is written with a palette.
bool IsBilevel(const CxImage& img) {
    if (img.GetBpp() != 1 || img.AlphaIsValid()) return false;
    const RGBQUAD a = img.GetPaletteColor(0), b = img.GetPaletteColor(1);
    return a.rgbRed == 0 && a.rgbGreen == 0 && a.rgbBlue == 0 && b.rgbRed == 255 && b.rgbGreen == 255 && b.rgbBlue == 255;
}

bool WritePage(TIFF* tif, const CxImage& src, int page, int pages, std::string& error) {
    std::uint32_t compression = src.GetCodecOption(CX_FORMAT_TIF);
    const bool bilevel = IsBilevel(src);
    // Option 0 means automatic: Group 4 fax for bilevel pictures, LZW for the rest.
    if (compression == 0) compression = bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
    const bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    // The fax schemes handle only bilevel data, so other pictures asked for with them switch to
    // LZW.
    if (ccitt && !bilevel) compression = COMPRESSION_LZW;
    if (!TIFFIsCODECConfigured(static_cast<std::uint16_t>(compression))) {
        error = "compression not available";
        return false;
    }
    const bool jpeg = compression == COMPRESSION_JPEG;
    // Depth changes are made on this copy, leaving the caller's picture as it was.
    CxImage img(src);
    const bool grey8 = img.GetBpp() == 8 && img.IsGrayScale() && !img.AlphaIsValid();
    // JPEG compresses grey levels or colour, not palette indices, so palette pictures are expanded
    // first.
    if (jpeg && img.IsIndexed() && !grey8) img.IncreaseBpp(24);
    // Alpha is written as a fourth sample beside RGB, so an indexed picture with alpha has to
    // become 24-bit.
    if (img.IsIndexed() && img.AlphaIsValid()) img.IncreaseBpp(24);
    const std::uint32_t w = img.GetWidth(), h = img.GetHeight();
    const bool alpha = !img.IsIndexed() && img.AlphaIsValid();
    std::uint16_t spp = 1, bits = static_cast<std::uint16_t>(img.IsIndexed() ? img.GetBpp() : 8), photo;
    if (!img.IsIndexed()) {
        spp = alpha ? 4 : 3;
        photo = PHOTOMETRIC_RGB;
    } else if (bilevel || (img.IsGrayScale() && img.GetBpp() == 8)) {
        photo = PHOTOMETRIC_MINISBLACK;
    } else {
        photo = PHOTOMETRIC_PALETTE;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photo);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(compression));
    // Quality and predictor are tags of the codec, known to libtiff only after the compression tag
    // is set. Keep this order.
    if (jpeg) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, static_cast<int>(img.GetJpegQuality()));
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
    if (alpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(img.GetXDPI()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(img.GetYDPI()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (pages > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Page numbers count from 0, followed by the total.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page), static_cast<std::uint16_t>(pages));
    }
    std::vector<std::uint16_t> r, g, b;
    if (photo == PHOTOMETRIC_PALETTE) {
        const std::size_t n = std::size_t{1} << bits;
        r.resize(n); g.resize(n); b.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const RGBQUAD c = img.GetPaletteColor(static_cast<std::uint8_t>(i));
            // Times 257 stretches 8 bits to 16 exactly: 255 gives 65535 and 128 gives 0x8080.
            // ReadPage gets the value back by shifting right by 8.
            r[i] = static_cast<std::uint16_t>(c.rgbRed * 257);
            g[i] = static_cast<std::uint16_t>(c.rgbGreen * 257);
            b[i] = static_cast<std::uint16_t>(c.rgbBlue * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // JPEG strips need a height that fits its blocks, and 16 rows do. The default size depends on
    // the tags set above, as does the scanline size used next.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, jpeg ? 16u : TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)) + 8);
    for (std::uint32_t y = 0; y < h; ++y) {
        // The packing below ORs bits into the line, so the previous row must be cleared first.
        std::fill(line.begin(), line.end(), 0);
        const std::uint8_t* s = img.GetRow(y);
        const std::uint8_t* a = img.AlphaGetRow(y);
        if (img.IsIndexed()) {
            // The reverse of the unpacking in ReadPage: with 4 bits, pixel 0 is shifted left by 4
            // and pixel 1 by 0.
            const unsigned per = 8 / bits;
            for (std::uint32_t x = 0; x < w; ++x)
                line[x / per] |= static_cast<std::uint8_t>(s[x] << (8 - bits * (1 + x % per)));
        } else {
            for (std::uint32_t x = 0; x < w; ++x) {
                // The picture's blue-first bytes go out red first.
                line[x * spp] = s[x * 3 + 2];
                line[x * spp + 1] = s[x * 3 + 1];
                line[x * spp + 2] = s[x * 3];
                if (alpha) line[x * spp + 3] = a[x];
            }
        }
        if (TIFFWriteScanline(tif, line.data(), y, 0) < 0) {
            error = t_lastTiffError[0] ? t_lastTiffError : "encoding failed";
            return false;
        }
    }
    // Ends this page; the next WritePage call on the same file then starts a new one.
    if (!TIFFWriteDirectory(tif)) {
        error = t_lastTiffError[0] ? t_lastTiffError : "encoding failed";
        return false;
    }
    return true;
}

bool EncodePages(CxImage* const* images, int count, std::vector<std::uint8_t>& out, std::string& error) {
    InstallHandlers();
    t_lastTiffError[0] = 0;
    MemFile mf;
    // Writing starts at position 0 of out and does not append to what it holds.
    mf.wdata = &out;
    TIFF* tif = TIFFClientOpen("memory", "w", &mf, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc);
    if (!tif) { error = "encoding failed"; return false; }
    bool ok = true;
    // Stops at the first page that fails, with error set by WritePage.
    for (int i = 0; i < count && ok; ++i) ok = WritePage(tif, *images[i], i, count, error);
    // Closing may still write through mf into out, so it comes before the return, on failure too.
    // After a failure out can hold a partial file.
    TIFFClose(tif);
    return ok;
}

bool Encode(const CxImage& img, std::vector<std::uint8_t>& out, std::string& error) {
    // The cast only satisfies the array's type; WritePage takes the picture as const.
    CxImage* one[] = {const_cast<CxImage*>(&img)};
    return EncodePages(one, 1, out, error);
}

}  // namespace

const Codec kTiff{CX_FORMAT_TIF, "TIFF", Sniff, Decode, Encode, EncodePages};

}  // namespace imaging::codec
