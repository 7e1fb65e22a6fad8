// GIF through giflib: frames composited on the logical screen (disposal,
// transparency), delays, loop count; writes single and animated files.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "codecs/codec.h"
#include "quantize.h"

namespace imaging::codec {
namespace {

// The length test comes first, so a buffer shorter than six bytes is rejected without being read.
// Decode runs the same check again because a codec fetched through Find has not necessarily been
// probed.
bool Sniff(const std::uint8_t* d, std::size_t n) { return n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0); }

// Read cursor over the caller's bytes, which it does not own; they must stay in place until the
// giflib handle is closed. ReadFn keeps pos at or below size, and its subtraction relies on that.
struct MemIn {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// giflib's input callback. Near the end it hands over fewer bytes than asked and moves pos by that
// number; giflib treats a short count as a read error, which is how a cut-off file surfaces in
// Decode. With 3 bytes left and n = 10 it copies 3 and returns 3.
int ReadFn(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<MemIn*>(gif->UserData);
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, k);
    in->pos += k;
    return static_cast<int>(k);
}

// giflib's output callback: appends to the vector that PutFrames passed to EGifOpen. Returning n
// reports a complete write; giflib takes a different count as a failure.
int WriteFn(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// Closes the decoder handle on every return path of Decode, including the many error returns. The
// null test covers a DGifOpen that failed.
struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
    }
};

// Rounds a colour count up to a depth of 1, 4 or 8 bits; there is no 2-bit step. So 2 colours give
// 1, 3 to 16 give 4, and 17 or more give 8.
std::uint32_t BppForColours(int n) { return n <= 2 ? 1 : (n <= 16 ? 4 : 8); }

// The composited screen as BGRA.
struct Canvas {
    // Pixels are stored top row first without row padding, four bytes each, so pixel (x, y) starts
    // at (y * w + x) * 4. Alpha is either 0 (nothing drawn, or cleared by disposal) or 255.
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> px;
};

// Turns the canvas into the picture: indexed with `map` when every visible
// pixel is a colour of it, otherwise 24-bit with alpha.
bool CanvasToImage(const Canvas& c, const ColorMapObject* map, int trans, CxImage& img) {
    const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
    // Stays true as long as each pixel looked at so far can be expressed in this frame's colour
    // table. The canvas may still show colours that earlier frames drew from other tables, so this
    // has to be tested pixel by pixel.
    bool indexed = map != nullptr;
    bool anyClear = false;
    std::vector<std::uint8_t> idx;
    if (indexed) {
        idx.resize(n);
        for (std::size_t i = 0; i < n && indexed; ++i) {
            const std::uint8_t* p = &c.px[i * 4];
            // Clear pixels are only noted here. They get the transparent index later, once the
            // indexed form is known to be possible.
            if (p[3] == 0) {
                anyClear = true;
                continue;
            }
            int found = -1;
            for (int k = 0; k < map->ColorCount; ++k) {
                const GifColorType& e = map->Colors[k];
                // The transparent entry is left out of the search: an opaque pixel that happens to
                // have the same colour would otherwise turn clear. When the table holds a colour
                // twice, the first usable entry wins.
                if (k != trans && e.Red == p[2] && e.Green == p[1] && e.Blue == p[0]) { found = k; break; }
            }
            // One colour outside the table ends the loop through its condition and sends the whole
            // picture down the 24-bit path. The max on the next line only keeps -1 from being
            // stored as an index.
            if (found < 0) indexed = false;
            idx[i] = static_cast<std::uint8_t>(std::max(found, 0));
        }
        // Clear pixels need an index of their own. This rejects, for example, a frame without a
        // transparent colour drawn on a canvas that still has untouched areas.
        if (indexed && anyClear && trans < 0) indexed = false;
    }
    if (indexed) {
        const std::uint32_t bpp = BppForColours(map->ColorCount);
        if (!img.AllocPixels(c.w, c.h, bpp)) return false;
        // Sized for the full depth, so entries past the colour table stay zero: 5 colours give 4
        // bits and 16 entries, of which the last 11 are black.
        std::vector<RGBQUAD> pal(std::size_t{1} << bpp);
        for (int k = 0; k < map->ColorCount && k < static_cast<int>(pal.size()); ++k)
            pal[static_cast<std::size_t>(k)] = RGBQUAD{map->Colors[k].Blue, map->Colors[k].Green, map->Colors[k].Red, 0};
        img.SetPalette(pal.data(), static_cast<std::uint32_t>(pal.size()));
        for (std::size_t i = 0; i < n; ++i)
            if (c.px[i * 4 + 3] == 0) idx[i] = static_cast<std::uint8_t>(trans);
        // The index array replaces the pixel store as a whole, which works because the store holds
        // one byte per pixel for indexed pictures, whatever their bit depth. Clear pixels must
        // have received the transparent index before this move.
        img.PixelStore() = std::move(idx);
        img.SetTransIndex(trans);
        return true;
    }
    if (!img.AllocPixels(c.w, c.h, 24)) return false;
    img.AlphaCreate();
    for (std::size_t i = 0; i < n; ++i) {
        // Only B, G and R are copied; the canvas's fourth byte goes to the separate alpha plane on
        // the next line. AlphaCreate has to come before the loop so that the plane exists.
        std::memcpy(&img.PixelStore()[i * 3], &c.px[i * 4], 3);
        img.AlphaStore()[i] = c.px[i * 4 + 3];
    }
    img.AlphaStrip();
    return true;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    if (!Sniff(data, size)) { error = "not a GIF file"; return false; }
    MemIn in{data, size, 0};
    int err = 0;
    GifCloser g;
    // Everything after this works through a single handle whose UserData is the local MemIn, so
    // `in` is declared before the closer and outlives it.
    g.gif = DGifOpen(&in, ReadFn, &err);
    if (!g.gif) { error = GifErrorString(err) ? GifErrorString(err) : kTruncated; return false; }
    GifFileType* gif = g.gif;
    Canvas canvas;
    // A screen side of 0 is raised to 1, so the canvas has at least one pixel and frames are
    // clipped against it.
    canvas.w = static_cast<std::uint32_t>(std::max(gif->SWidth, 1));
    canvas.h = static_cast<std::uint32_t>(std::max(gif->SHeight, 1));
    if (!SizeOk(canvas.w, canvas.h)) { error = kBadSize; return false; }
    // The canvas, its index copy and the picture are held at once.
    if (!img.FitsMemoryLimit(canvas.w, canvas.h, 4 + 1 + 4)) { error = kCxMemoryLimitText; return false; }
    // A 12-bit LZW code carries at most 4096 pixels: larger frames cannot be in the file.
    const std::uint64_t maxPixels = static_cast<std::uint64_t>(size) * 2800 + 65536;
    canvas.px.assign(static_cast<std::size_t>(canvas.w) * canvas.h * 4, 0);
    std::vector<std::uint8_t> previous;
    std::vector<std::uint8_t> line;
    // Frame number and keep-all flag are settings the caller placed on img beforehand. They are
    // read now because img is overwritten at the end.
    const int wanted = img.GetFrame();
    const bool all = img.GetKeepAllFrames();
    int frame = 0;
    // -1 stands for a file without a loop extension; 0 and above are values found in the file. The
    // encoders write the extension only for values of 0 and above, so the distinction survives a
    // round trip.
    int loops = -1;
    // Holds the control values for the next image only. An extension fills it, the following image
    // uses it, and it is reset after that image so that delay, disposal and transparency do not
    // leak into later frames.
    GraphicsControlBlock gcb{0, false, 0, NO_TRANSPARENT_COLOR};
    bool haveWanted = false;
    CxImage wantedImg;
    std::uint32_t wantedDelay = 0;
    std::uint8_t wantedDisposal = 0;
    std::vector<CxImage> frames;
    for (;;) {
        GifRecordType rec;
        if (DGifGetRecordType(gif, &rec) == GIF_ERROR) {
            // Damage between records is tolerated once a frame is complete, and what was read so
            // far is kept. Damage inside an extension or an image still fails the whole decode,
            // even after good frames.
            if (frame > 0) break;  // trailing damage after complete frames
            error = kTruncated;
            return false;
        }
        if (rec == TERMINATE_RECORD_TYPE) break;
        if (rec == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) { error = kTruncated; return false; }
            bool netscape = false;
            // giflib hands over extension blocks with their length in the first byte, so the data
            // begins at ext + 1.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] >= 11 && std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0) netscape = true;
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) { error = kTruncated; return false; }
                // The loop sub-block has at least 3 data bytes: the id 1, then the count with its
                // low byte first. The block 3, 1, 5, 0 gives loops = 5. The length is tested
                // before the bytes are read.
                if (netscape && ext && ext[0] >= 3 && ext[1] == 1) loops = ext[2] | (ext[3] << 8);
            }
            continue;
        }
        if (rec != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) { error = kTruncated; return false; }
        const GifImageDesc& d = gif->Image;
        // Bounds the frame area by the file size before a line is allocated. 4096 pixels per
        // 12-bit code is about 2731 per byte, rounded up to 2800, and 65536 is added for tiny
        // files: a 100-byte file may declare at most 345,536 pixels.
        if (d.Width <= 0 || d.Height <= 0 || static_cast<std::uint64_t>(d.Width) * static_cast<std::uint64_t>(d.Height) > maxPixels ||
            d.Width > 65535 || d.Height > 65535) {
            error = kBadSize;
            return false;
        }
        // A frame's own table takes precedence over the global one. A file may have neither, in
        // which case the indexes have no colours and decoding stops.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) { error = "no colour table"; return false; }
        const int trans = gcb.TransparentColor;
        // The copy has to be taken before the first row is drawn, since this disposal mode puts
        // back the canvas as it was before the frame.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) previous = canvas.px;
        line.resize(static_cast<std::size_t>(d.Width));
        // Draws the decoded line onto one canvas row and drops whatever falls outside the screen;
        // a frame may be placed partly or wholly beyond it. Transparent indexes and indexes past
        // the colour table leave the pixel underneath as it was, which is what lets frames build
        // on each other.
        auto putRow = [&](int row) {
            const std::int64_t cy = d.Top + row;
            if (cy < 0 || cy >= canvas.h) return;
            for (int x = 0; x < d.Width; ++x) {
                const std::int64_t cx = d.Left + x;
                if (cx < 0 || cx >= canvas.w) continue;
                const int k = line[static_cast<std::size_t>(x)];
                if (k == trans || k >= map->ColorCount) continue;
                std::uint8_t* p = &canvas.px[(static_cast<std::size_t>(cy) * canvas.w + static_cast<std::size_t>(cx)) * 4];
                p[0] = map->Colors[k].Blue;
                p[1] = map->Colors[k].Green;
                p[2] = map->Colors[k].Red;
                p[3] = 255;
            }
        };
        bool ok = true;
        if (d.Interlace) {
            // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9. Rows must be read in this order because the
            // compressed data is one continuous stream.
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && ok; ++pass)
                for (int row = start[pass]; row < d.Height && ok; row += step[pass]) {
                    ok = DGifGetLine(gif, line.data(), d.Width) != GIF_ERROR;
                    if (ok) putRow(row);
                }
        } else {
            for (int row = 0; row < d.Height && ok; ++row) {
                ok = DGifGetLine(gif, line.data(), d.Width) != GIF_ERROR;
                if (ok) putRow(row);
            }
        }
        if (!ok) { error = kTruncated; return false; }
        // Each frame is decoded and drawn whether or not it is wanted, because later frames depend
        // on the canvas and the total is reported at the end. Only the conversion to a picture is
        // limited to the requested frames.
        if (frame == wanted || all) {
            CxImage f;
            if (!CanvasToImage(canvas, map, trans, f)) { error = kBadSize; return false; }
            f.SetType(CX_FORMAT_GIF);
            f.SetFrameDelay(static_cast<std::uint32_t>(std::max(gcb.DelayTime, 0)));
            // Disposal is a 3-bit field in the file, so values 4 to 7 can occur; they are stored
            // as 3.
            f.SetDisposalMethod(static_cast<std::uint8_t>(std::clamp(gcb.DisposalMode, 0, 3)));
            if (frame == wanted) {
                // Copied rather than moved, because with keep-all the same frame is also pushed
                // into the list below.
                wantedImg = f;
                wantedDelay = f.GetFrameDelay();
                wantedDisposal = f.GetDisposalMethod();
                haveWanted = true;
            }
            if (all) frames.push_back(std::move(f));
        }
        // Disposal before the next frame.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            // The frame's rectangle becomes fully transparent; the screen's background colour
            // index is not used. The same clipping as in putRow applies. This runs after the
            // snapshot above, so the stored picture still shows the frame.
            for (int row = 0; row < d.Height; ++row) {
                const std::int64_t cy = d.Top + row;
                if (cy < 0 || cy >= canvas.h) continue;
                for (int x = 0; x < d.Width; ++x) {
                    const std::int64_t cx = d.Left + x;
                    if (cx >= 0 && cx < canvas.w)
                        std::memset(&canvas.px[(static_cast<std::size_t>(cy) * canvas.w + static_cast<std::size_t>(cx)) * 4], 0, 4);
                }
            }
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !previous.empty()) {
            canvas.px = previous;
        }
        gcb = GraphicsControlBlock{0, false, 0, NO_TRANSPARENT_COLOR};
        ++frame;
    }
    // A frame number past the end is told apart from a file that ended before its first image:
    // with frames counted the text is "no such frame", otherwise the truncation text.
    if (!haveWanted) { error = frame ? "no such frame" : kTruncated; return false; }
    const int want = wanted;
    // Transfer comes first and the settings follow, so they describe the final picture. The frame
    // total covers the whole file, while the list of kept frames is empty unless keep-all was set.
    img.Transfer(wantedImg);
    img.SetFrame(want);
    img.SetType(CX_FORMAT_GIF);
    img.SetNumFrames(frame);
    img.SetFrameDelay(wantedDelay);
    img.SetDisposalMethod(wantedDisposal);
    img.SetLoops(loops);
    img.FrameStore() = std::move(frames);
    return true;
}

// Indexes and palette for one frame: indexed pictures as they are,
// 24-bit ones reduced to a palette (one more entry for transparency when
// there is alpha).
void FrameIndexes(const CxImage& img, std::vector<GifByteType>& idx, std::vector<GifColorType>& pal, int& trans) {
    const std::uint32_t w = img.GetWidth(), h = img.GetHeight();
    const std::size_t n = static_cast<std::size_t>(w) * h;
    idx.assign(n, 0);
    trans = -1;
    // Indexed pictures without an alpha plane keep their palette and indexes, so no colour is
    // changed. An indexed picture with alpha goes through the 24-bit path below, as alpha has to
    // be folded into one index.
    if (img.IsIndexed() && !img.AlphaIsValid()) {
        const std::uint32_t colours = img.GetPaletteSize();
        pal.resize(colours);
        for (std::uint32_t i = 0; i < colours; ++i) {
            const RGBQUAD c = img.GetPaletteColor(static_cast<std::uint8_t>(i));
            pal[i] = GifColorType{c.rgbRed, c.rgbGreen, c.rgbBlue};
        }
        // Relies on GetRow giving one index byte per pixel at each depth; the rows are packed into
        // idx without padding.
        for (std::uint32_t y = 0; y < h; ++y) std::memcpy(&idx[static_cast<std::size_t>(y) * w], img.GetRow(y), w);
        trans = img.GetTransIndex();
        return;
    }
    // Works on a copy because the source is const and raising the depth changes the picture.
    CxImage rgb(img);
    if (rgb.IsIndexed()) rgb.IncreaseBpp(24);
    const std::uint8_t* alpha = rgb.AlphaIsValid() ? rgb.AlphaStore().data() : nullptr;
    // One entry stays free for the transparent index when there is alpha.
    std::vector<RGBQUAD> colours;
    // With alpha the limit is 255 colours, so the transparent entry appended below has an index of
    // at most 255 and still fits a byte.
    imaging::QuantizeBgr(rgb.PixelStore().data(), alpha, n, alpha ? 255 : 256, colours, idx);
    pal.resize(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i)
        pal[i] = GifColorType{colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue};
    // GIF has no partial transparency, so alpha is cut at the middle: 127 becomes clear, 128
    // becomes opaque. This overwrites the colour index the quantizer chose for those pixels.
    if (alpha) {
        trans = static_cast<int>(pal.size());
        pal.push_back(GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < n; ++i)
            if (alpha[i] < 128) idx[i] = static_cast<GifByteType>(trans);
    }
}

// Smallest table exponent from 1 to 8 whose power of two holds n entries: 5 colours give 3 bits, a
// table of 8. Table sizes in a GIF are powers of two, so the callers pad up to this size.
int ColourBits(std::size_t n) {
    int bits = 1;
    while ((std::size_t{1} << bits) < n && bits < 8) ++bits;
    return bits;
}

// Uncompressed GIF (codec option 1): every pixel is written as its own LZW
// literal, with a clear code before the table would widen the codes.
void PutLiteralImage(std::vector<std::uint8_t>& out, const std::vector<GifByteType>& idx, int bits) {
    // LZW in GIF starts at 2 bits even for two-colour pictures. For bits = 1 that gives clear = 4,
    // end = 5 and codes 3 bits wide.
    const int minCode = std::max(bits, 2);
    const unsigned clear = 1u << minCode, end = clear + 1, width = static_cast<unsigned>(minCode) + 1;
    // A decoder adds one table entry for each literal after the first and widens its codes when
    // the table fills up. With minCode 2, two literals after a clear add entry 6 and the next free
    // one is 7, still below 8, so 3-bit codes hold. With minCode 8, 254 literals end at 511, below
    // 512. A larger interval would put writer and reader out of step.
    const std::size_t perClear = (std::size_t{1} << minCode) - 2;
    out.push_back(static_cast<std::uint8_t>(minCode));
    std::vector<std::uint8_t> block;
    std::uint32_t acc = 0;
    unsigned nbits = 0;
    auto flushBlock = [&](bool all) {
        // Data goes out in sub-blocks of a length byte and up to 255 bytes. Without `all` only
        // full blocks are written, so short ones appear at the end of the image only.
        while (block.size() >= 255 || (all && !block.empty())) {
            const std::size_t n = std::min<std::size_t>(block.size(), 255);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
            block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        }
    };
    // Codes are packed from the lowest bit up. At most 7 bits wait in acc between calls and a code
    // has at most 9, so 32 bits are ample.
    auto code = [&](unsigned c) {
        acc |= c << nbits;
        nbits += width;
        while (nbits >= 8) {
            block.push_back(static_cast<std::uint8_t>(acc & 0xFF));
            acc >>= 8;
            nbits -= 8;
        }
        if (block.size() >= 255) flushBlock(false);
    };
    for (std::size_t i = 0; i < idx.size(); ++i) {
        if (i % perClear == 0) code(clear);
        code(idx[i]);
    }
    code(end);
    // The last partial byte is padded with zero bits, then the remaining block is flushed and a
    // zero length ends the image data.
    if (nbits) block.push_back(static_cast<std::uint8_t>(acc & 0xFF));
    flushBlock(true);
    out.push_back(0);
}

void PutColourTable(std::vector<std::uint8_t>& out, const std::vector<GifColorType>& pal, int bits) {
    for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
        const GifColorType c = i < pal.size() ? pal[i] : GifColorType{0, 0, 0};
        out.push_back(c.Red);
        out.push_back(c.Green);
        out.push_back(c.Blue);
    }
}

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Writes the GIF structure by hand so that PutLiteralImage can supply the pixel data. The screen
// is as large as the widest and the tallest picture, and frames sit at its top left corner. Sizes
// are checked before the first byte is appended, because the format stores them in 16 bits.
bool PutUncompressed(CxImage* const* images, int count, std::vector<std::uint8_t>& out, std::string& error) {
    std::uint32_t sw = 0, sh = 0;
    for (int i = 0; i < count; ++i) {
        sw = std::max(sw, images[i]->GetWidth());
        sh = std::max(sh, images[i]->GetHeight());
    }
    if (sw > 65535 || sh > 65535) { error = kBadSize; return false; }
    std::vector<GifByteType> idx;
    std::vector<GifColorType> pal;
    int trans = -1;
    const char head[] = "GIF89a";
    out.insert(out.end(), head, head + 6);
    Put16(out, sw);
    Put16(out, sh);
    for (int i = 0; i < count; ++i) {
        const CxImage& img = *images[i];
        FrameIndexes(img, idx, pal, trans);
        const int bits = ColourBits(pal.size());
        if (i == 0) {
            // Flags for a global table, with colour resolution and table size both stored as bits
            // - 1: 8 bits give 0xF7. The two zero bytes after it are background index and aspect
            // ratio.
            out.push_back(static_cast<std::uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));
            out.push_back(0);
            out.push_back(0);
            PutColourTable(out, pal, bits);
            const int loops = img.GetLoops();
            if (count > 1 && loops >= 0) {
                const std::uint8_t app[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
                out.insert(out.end(), std::begin(app), std::end(app));
                Put16(out, static_cast<unsigned>(loops));
                out.push_back(0);
            }
        }
        // The control block is left out only for a single picture without transparency or delay.
        // It must directly precede the image it applies to.
        if (count > 1 || trans >= 0 || img.GetFrameDelay()) {
            out.push_back(0x21);
            out.push_back(0xF9);
            out.push_back(4);
            out.push_back(static_cast<std::uint8_t>(((img.GetDisposalMethod() & 7) << 2) | (trans >= 0 ? 1 : 0)));
            Put16(out, img.GetFrameDelay());
            out.push_back(static_cast<std::uint8_t>(trans >= 0 ? trans : 0));
            out.push_back(0);
        }
        out.push_back(0x2C);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, img.GetWidth());
        Put16(out, img.GetHeight());
        // The first frame uses the global table, which was built from its palette; later frames
        // each carry their own.
        out.push_back(i == 0 ? 0 : static_cast<std::uint8_t>(0x80 | (bits - 1)));
        if (i > 0) PutColourTable(out, pal, bits);
        PutLiteralImage(out, idx, bits);
    }
    out.push_back(0x3B);
    return true;
}

bool PutFrames(CxImage* const* images, int count, std::vector<std::uint8_t>& out, std::string& error) {
    // Option 1 asks for no compression; 0 and 2 (run-length) are written with LZW.
    if (images[0]->GetCodecOption(CX_FORMAT_GIF) == 1) return PutUncompressed(images, count, out, error);
    // Everything from here on writes through giflib into `out`, so a failure can leave part of a
    // file there.
    int err = 0;
    GifFileType* gif = EGifOpen(&out, WriteFn, &err);
    if (!gif) { error = "encoding failed"; return false; }
    struct Closer {
        // Holds a reference to the local pointer, so clearing gif after the explicit close below
        // stops a second close.
        GifFileType*& g;
        ~Closer() { int e = 0; if (g) EGifCloseFile(g, &e); }
    } closer{gif};
    std::uint32_t sw = 0, sh = 0;
    for (int i = 0; i < count; ++i) {
        sw = std::max(sw, images[i]->GetWidth());
        sh = std::max(sh, images[i]->GetHeight());
    }
    if (sw > 65535 || sh > 65535) { error = kBadSize; return false; }
    EGifSetGifVersion(gif, true);
    std::vector<std::vector<GifByteType>> indexes(static_cast<std::size_t>(count));
    std::vector<std::vector<GifColorType>> palettes(static_cast<std::size_t>(count));
    std::vector<int> transparent(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        FrameIndexes(*images[i], indexes[k], palettes[k], transparent[k]);
    }
    auto makeMap = [](const std::vector<GifColorType>& p) {
        const int bits = ColourBits(p.size());
        std::vector<GifColorType> padded(p);
        // GifMakeMapObject accepts only power-of-two counts, so the palette is filled up with
        // black: 5 colours become 8.
        padded.resize(std::size_t{1} << bits, GifColorType{0, 0, 0});
        return GifMakeMapObject(1 << bits, padded.data());
    };
    ColorMapObject* global = makeMap(palettes[0]);
    if (!global) { error = "not enough memory"; return false; }
    const int rc = EGifPutScreenDesc(gif, static_cast<int>(sw), static_cast<int>(sh), global->BitsPerPixel, 0, global);
    // giflib keeps its own copy of the table, so this one is released at once, before the result
    // is checked, and no path leaks it.
    GifFreeMapObject(global);
    if (rc == GIF_ERROR) { error = "encoding failed"; return false; }
    const int loops = images[0]->GetLoops();
    if (count > 1 && loops >= 0) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType sub[] = {1, static_cast<GifByteType>(loops & 0xFF), static_cast<GifByteType>((loops >> 8) & 0xFF)};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof app, app) == GIF_ERROR || EGifPutExtensionBlock(gif, sizeof sub, sub) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif) == GIF_ERROR) {
            error = "encoding failed";
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        const CxImage& img = *images[i];
        const std::size_t k = static_cast<std::size_t>(i);
        if (count > 1 || transparent[k] >= 0 || img.GetFrameDelay()) {
            GraphicsControlBlock gcb{img.GetDisposalMethod(), false, static_cast<int>(img.GetFrameDelay()),
                                     transparent[k] >= 0 ? transparent[k] : NO_TRANSPARENT_COLOR};
            GifByteType ext[4];
            const std::size_t len = EGifGCBToExtension(&gcb, ext);
            if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_ERROR) {
                error = "encoding failed";
                return false;
            }
        }
        ColorMapObject* local = i == 0 ? nullptr : makeMap(palettes[k]);
        const int w = static_cast<int>(img.GetWidth()), h = static_cast<int>(img.GetHeight());
        const int r1 = EGifPutImageDesc(gif, 0, 0, w, h, false, local);
        if (local) GifFreeMapObject(local);
        if (r1 == GIF_ERROR) { error = "encoding failed"; return false; }
        for (int y = 0; y < h; ++y)
            if (EGifPutLine(gif, &indexes[k][static_cast<std::size_t>(y) * static_cast<std::size_t>(w)], w) == GIF_ERROR) {
                error = "encoding failed";
                return false;
            }
    }
    // Closing writes the trailer, so its result belongs to the encoding and is checked here
    // instead of being left to the closer.
    const int r2 = EGifCloseFile(gif, &err);
    gif = nullptr;
    if (r2 == GIF_ERROR) { error = "encoding failed"; return false; }
    return true;
}

bool Encode(const CxImage& img, std::vector<std::uint8_t>& out, std::string& error) {
    // The cast only serves the array type shared with the multi-picture entry. FrameIndexes takes
    // each picture by const reference and converts a copy.
    CxImage* one[] = {const_cast<CxImage*>(&img)};
    return PutFrames(one, 1, out, error);
}

}  // namespace

const Codec kGif{CX_FORMAT_GIF, "GIF", Sniff, Decode, Encode, PutFrames};

}  // namespace imaging::codec
