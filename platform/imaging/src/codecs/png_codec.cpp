// PNG through libpng: palette with tRNS, grey, RGB(A), 16-bit samples cut to
// 8, pHYs resolution; writes palette, grey, RGB or RGBA, optionally interlaced.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Decodes and encodes PNG through libpng, from and to memory. DecodeInto asks libpng for rows
// close to the picture's own layout and reads them straight into it where the layouts match,
// otherwise through a buffer. Encode prepares all rows, the palette and its transparency first,
// and WriteRows only hands them over. libpng's errors and the decoder's own png_error calls go
// through OnError, which keeps the message and jumps to the cleanup in DecodeInto or WriteRows.
bool Sniff(const std::uint8_t* d, std::size_t n) { return n >= 8 && png_sig_cmp(d, 0, 8) == 0; }

struct MemIn {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// Handed to libpng as its error pointer. It lies outside the png struct, so the message is still
// there after that is destroyed.
struct ErrState {
    char message[200] = "";
};

// libpng expects an error handler not to return. The message is copied before the jump, and an
// empty one makes the caller use its general text.
void OnError(png_structp png, png_const_charp msg) {
    auto* st = static_cast<ErrState*>(png_get_error_ptr(png));
    std::snprintf(st->message, sizeof st->message, "%s", msg);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFn(png_structp png, png_bytep out, png_size_t n) {
    auto* in = static_cast<MemIn*>(png_get_io_ptr(png));
    // png_error doesn't return, so the copy below runs only when n bytes are left. pos never
    // passes size, which keeps the subtraction from wrapping.
    if (n > in->size - in->pos) png_error(png, "file is truncated");
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
}

void WriteFn(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void FlushFn(png_structp) {}

// Everything the decoder fills lives here, built before setjmp so that a
// longjmp skips no destructor.
struct ReadState {
    MemIn in{};
    ErrState err;
    std::vector<std::uint8_t> buffer;
    std::vector<png_bytep> rows;
};

bool DecodeInto(ReadState& st, CxImage& img, std::string& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st.err, OnError, OnWarning);
    if (!png) { error = "not enough memory"; return false; }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "not enough memory";
        return false;
    }
    // Every later libpng error arrives here, including the checks below that call png_error
    // themselves, so the structs are released in one place.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = st.err.message[0] ? st.err.message : "damaged file";
        return false;
    }
    png_set_read_fn(png, &st.in, ReadFn);
    // libpng's default limit is a million pixels a side; raising it leaves the decision to SizeOk.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!SizeOk(w, h)) png_error(png, kBadSize);
    // The rows (at least one bit per pixel) must fit in what the file holds at
    // zlib's best ratio of about 1032:1.
    if (static_cast<std::uint64_t>(w) * h / 8 / 1032 > st.in.size + 1024)
        png_error(png, kBadSize);

    std::uint32_t bpp = 24;
    bool alpha = false;
    // Palette pictures stay indexed even with tRNS, as their transparency goes into the palette
    // further down. Grey with tRNS goes to the next branch, because there one grey value is
    // transparent and needs an alpha plane.
    if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && !png_get_valid(png, info, PNG_INFO_tRNS))) {
        // Samples of 2 bits are held in a 4-bit picture.
        bpp = depth == 16 ? 8 : (depth == 2 ? 4 : static_cast<std::uint32_t>(depth));
        if (depth == 16) png_set_strip_16(png);
        // Gives each index a byte of its own, which is how the picture's rows hold indices at any
        // depth.
        if (depth < 8) png_set_packing(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth == 2) {
            // 2-bit grey is held as 4-bit with the 4 grey levels at 0..3.
        }
    } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA || colorType == PNG_COLOR_TYPE_GRAY) {
        bpp = 8;
        if (depth == 16) png_set_strip_16(png);
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        // Turns the one transparent grey value into an alpha channel, so both kinds of file arrive
        // as pairs of grey and alpha.
        if (colorType == PNG_COLOR_TYPE_GRAY) png_set_tRNS_to_alpha(png);
        alpha = true;
    } else {
        if (depth == 16) png_set_strip_16(png);
        png_set_tRNS_to_alpha(png);
        // The picture stores blue first, PNG red first.
        png_set_bgr(png);
        alpha = colorType == PNG_COLOR_TYPE_RGB_ALPHA || png_get_valid(png, info, PNG_INFO_tRNS);
        if (!alpha) png_set_strip_alpha(png);
    }
    // Makes png_read_image run all the passes of an interlaced file.
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    // Must follow all the transformations: only then does png_get_rowbytes give the length of the
    // converted rows.
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // Rows laid out as the picture stores them are decoded in place; others
    // go through a buffer, and the buffer and the picture are held at once.
    const bool direct = !alpha && rowBytes == static_cast<std::size_t>(w) * (bpp <= 8 ? 1 : 3);
    // Counts bytes per pixel. RGBA takes 4 in the buffer, 3 in the picture and 1 for alpha, 8 in
    // all; 8-bit grey read in place takes 1.
    if (!img.FitsMemoryLimit(w, h, (direct ? 0 : (rowBytes + w - 1) / w) + (bpp <= 8 ? 1 : 3) + (alpha ? 1 : 0)))
        png_error(png, kCxMemoryLimitText);
    st.rows.resize(h);
    if (direct) {
        // The row pointers lead into the picture itself, so here it must exist before the read.
        if (!img.AllocPixels(w, h, bpp)) png_error(png, AllocError(img));
        for (png_uint_32 y = 0; y < h; ++y) st.rows[y] = img.GetRow(y);
    } else {
        st.buffer.resize(rowBytes * h);
        // Taken after the resize, which settles where the buffer lies.
        for (png_uint_32 y = 0; y < h; ++y) st.rows[y] = st.buffer.data() + rowBytes * y;
    }
    png_read_image(png, st.rows.data());
    // Reads the chunks after the pixel data too, so a resolution or other information stored there
    // is known below.
    png_read_end(png, nullptr);

    // In the buffered case the picture is allocated only now, once the whole file has been read
    // without error.
    if (!direct && !img.AllocPixels(w, h, bpp)) png_error(png, AllocError(img));
    img.SetType(CX_FORMAT_PNG);
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // pHYs counts pixels per metre: 3780 * 0.0254 = 96.01 gives 96 dpi. With an unknown unit it is
    // only an aspect ratio and is ignored.
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        img.SetXDPI(static_cast<std::int32_t>(std::lround(resX * 0.0254)));
        img.SetYDPI(static_cast<std::int32_t>(std::lround(resY * 0.0254)));
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pal = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &pal, &n);
        // Sized by the picture's depth, not by the file's palette, so indices beyond the stored
        // colours still have an entry, which is black.
        std::vector<RGBQUAD> q(std::size_t{1} << bpp);
        for (int i = 0; i < n && i < static_cast<int>(q.size()); ++i)
            q[static_cast<std::size_t>(i)] = RGBQUAD{pal[i].blue, pal[i].green, pal[i].red, 255};
        for (auto& e : q) e.rgbReserved = 255;
        png_bytep trans = nullptr;
        int nTrans = 0;
        if (png_get_tRNS(png, info, &trans, &nTrans, nullptr) && trans) {
            int zeros = 0, partial = 0, firstZero = -1;
            // tRNS may be shorter than the palette; entries it doesn't reach keep the 255 set
            // above.
            for (int i = 0; i < nTrans && i < static_cast<int>(q.size()); ++i) {
                q[static_cast<std::size_t>(i)].rgbReserved = trans[i];
                if (trans[i] == 0) { ++zeros; if (firstZero < 0) firstZero = i; }
                else if (trans[i] != 255) ++partial;
            }
            // One fully transparent entry among opaque ones becomes the transparent index; any
            // other transparency switches on palette alpha. So 255, 0 gives index 1, while 0, 128
            // or two zeros need palette alpha.
            if (zeros == 1 && partial == 0) {
                img.SetTransIndex(firstZero);
            } else if (zeros + partial > 0) {
                img.EnablePaletteAlpha(true);
            }
        }
        // Without palette alpha the reserved bytes go back to 0, also when a transparent index was
        // set.
        if (!img.PaletteAlphaEnabled())
            for (auto& e : q) e.rgbReserved = 0;
        img.SetPalette(q.data(), static_cast<std::uint32_t>(q.size()));
    } else if (bpp <= 8) {
        // Grey: levels spread over 0..255.
        const unsigned levels = 1u << (depth >= 8 ? 8 : depth);
        std::vector<RGBQUAD> q(std::size_t{1} << bpp);
        for (unsigned i = 0; i < levels && i < q.size(); ++i) {
            const auto v = static_cast<std::uint8_t>(i * 255 / (levels - 1));
            q[i] = RGBQUAD{v, v, v, 0};
        }
        img.SetPalette(q.data(), static_cast<std::uint32_t>(q.size()));
    }
    if (alpha) img.AlphaCreate();
    // Splits the buffered rows into colours and the separate alpha plane. RGBA rows are already in
    // BGR order, so the bytes are copied without swapping.
    for (png_uint_32 y = 0; y < h && !direct; ++y) {
        const std::uint8_t* s = st.rows[y];
        std::uint8_t* d = img.GetRow(y);
        std::uint8_t* a = img.AlphaGetRow(y);
        if (bpp <= 8 && !alpha) {
            std::memcpy(d, s, w);
        } else if (bpp == 8) {
            for (png_uint_32 x = 0; x < w; ++x) { d[x] = s[x * 2]; a[x] = s[x * 2 + 1]; }
        } else if (alpha) {
            for (png_uint_32 x = 0; x < w; ++x) {
                d[x * 3] = s[x * 4]; d[x * 3 + 1] = s[x * 4 + 1]; d[x * 3 + 2] = s[x * 4 + 2];
                a[x] = s[x * 4 + 3];
            }
        } else {
            std::memcpy(d, s, std::size_t{w} * 3);
        }
    }
    // pal and trans point into info, so this can only come after their last use.
    png_destroy_read_struct(&png, &info, nullptr);
    if (alpha) img.AlphaStrip();
    return true;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    if (!Sniff(data, size)) { error = "not a PNG file"; return false; }
    // Lives in this function, so that after a jump into DecodeInto its vectors are still freed in
    // the normal way.
    ReadState st;
    st.in = MemIn{data, size, 0};
    return DecodeInto(st, img, error);
}

struct WriteState {
    ErrState err;
    std::vector<std::uint8_t> buffer;
    std::vector<png_bytep> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> trans;
};

// Expects st.rows to hold h pointers to finished rows in PNG's own byte order and packing. It
// creates no C++ objects after the jump point; what needs a destructor belongs to Encode.
bool WriteRows(WriteState& st, std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h, int depth,
               int colorType, bool interlaced, std::int32_t xdpi, std::int32_t ydpi, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st.err, OnError, OnWarning);
    if (!png) { error = "not enough memory"; return false; }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "not enough memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = st.err.message[0] ? st.err.message : "encoding failed";
        return false;
    }
    png_set_write_fn(png, &out, WriteFn, FlushFn);
    // zlib level 4 keeps its match search short: on filtered photographs it
    // compresses as well as the default 6 in a quarter of the time (the
    // default can take half a second for a noisy 1024 x 768 picture), and
    // synthetic pictures come out at most a few per cent larger.
    png_set_compression_level(png, 4);
    png_set_IHDR(png, info, w, h, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The order matters: libpng needs the header for the palette, and tRNS refers to palette
    // entries. Empty vectors leave the chunk out.
    if (!st.palette.empty()) png_set_PLTE(png, info, st.palette.data(), static_cast<int>(st.palette.size()));
    if (!st.trans.empty()) png_set_tRNS(png, info, st.trans.data(), static_cast<int>(st.trans.size()), nullptr);
    // Converts dots per inch to dots per metre: 96 / 0.0254 = 3779.5 is written as 3780, which the
    // decoder turns back into 96.
    png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(xdpi / 0.0254)),
                 static_cast<png_uint_32>(std::lround(ydpi / 0.0254)), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Takes the whole picture at once, since an interlaced file goes over the rows several times.
    png_write_image(png, st.rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool Encode(const CxImage& img, std::vector<std::uint8_t>& out, std::string& error) {
    WriteState st;
    const std::uint32_t w = img.GetWidth(), h = img.GetHeight();
    const bool indexed = img.IsIndexed();
    const bool alphaPlane = img.AlphaIsValid();
    int colorType;
    int depth = 8;
    std::size_t channels;
    if (indexed && !alphaPlane) {
        // A grey file carries no palette, so a picture with a transparent index or palette alpha
        // has to be written as a palette file to keep them.
        const bool grey = img.IsGrayScale() && img.GetTransIndex() < 0 && !img.PaletteAlphaEnabled();
        colorType = grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
        depth = static_cast<int>(img.GetBpp());
        channels = 1;
        if (!grey) {
            // trans runs parallel to the palette. PNG treats missing entries as opaque, so
            // trailing 255s are cut: 0, 255, 128, 255, 255 leaves 0, 255, 128, and a fully opaque
            // palette leaves nothing.
            const std::uint32_t n = img.GetPaletteSize();
            for (std::uint32_t i = 0; i < n; ++i) {
                const RGBQUAD c = img.GetPaletteColor(static_cast<std::uint8_t>(i));
                st.palette.push_back(png_color{c.rgbRed, c.rgbGreen, c.rgbBlue});
                std::uint8_t t = img.PaletteAlphaEnabled() ? c.rgbReserved : 255;
                // The transparent index wins over whatever alpha the palette holds for that entry.
                if (static_cast<std::int32_t>(i) == img.GetTransIndex()) t = 0;
                st.trans.push_back(t);
            }
            while (!st.trans.empty() && st.trans.back() == 255) st.trans.pop_back();
        }
    } else {
        // Also taken by indexed pictures with an alpha plane, whose pixels are looked up as full
        // colours below.
        colorType = alphaPlane ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        channels = alphaPlane ? 4 : 3;
    }
    // Rounds up to whole bytes: 10 pixels at 1 bit take 2 bytes, 5 pixels at 4 bits take 3.
    const std::size_t rowBytes = (std::size_t{w} * channels * static_cast<std::size_t>(depth) + 7) / 8;
    // The zero fill is needed, because packed pixels are ORed into their bytes.
    st.buffer.assign(rowBytes * h, 0);
    st.rows.resize(h);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* d = st.buffer.data() + rowBytes * y;
        st.rows[y] = d;
        if (channels == 1) {
            const std::uint8_t* s = img.GetRow(y);
            // The leftmost pixel goes into the high bits. At 4 bits two pixels share a byte: x = 2
            // goes to byte 1 shifted by 4, x = 3 to the same byte shifted by 0.
            const int per = 8 / depth;
            for (std::uint32_t x = 0; x < w; ++x) {
                if (depth == 8) d[x] = s[x];
                else d[x / static_cast<std::uint32_t>(per)] |= static_cast<std::uint8_t>(s[x] << (8 - depth * (1 + static_cast<int>(x % static_cast<std::uint32_t>(per)))));
            }
        } else {
            for (std::uint32_t x = 0; x < w; ++x) {
                const RGBQUAD c = img.GetPixelColorTop(x, y, true);
                // Red goes first here, because WriteRows doesn't ask libpng to swap the order.
                d[x * channels] = c.rgbRed;
                d[x * channels + 1] = c.rgbGreen;
                d[x * channels + 2] = c.rgbBlue;
                if (channels == 4) d[x * 4 + 3] = c.rgbReserved;
            }
        }
    }
    // Bit 0 of the PNG option selects an interlaced file.
    return WriteRows(st, out, w, h, depth, colorType, (img.GetCodecOption(CX_FORMAT_PNG) & 1) != 0,
                     img.GetXDPI(), img.GetYDPI(), error);
}

}  // namespace

const Codec kPng{CX_FORMAT_PNG, "PNG", Sniff, Decode, Encode, nullptr};

}  // namespace imaging::codec
