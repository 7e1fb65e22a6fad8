// JPEG through libjpeg-turbo: scaled decoding (1/2, 1/4, 1/8), grey, CMYK
// and YCCK, JFIF density, EXIF orientation; writes quality, progressive,
// optimised or baseline files with the picture's density.

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "codecs/byte_io.h"
#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Decodes JPEG data held in memory into a CxImage and encodes a CxImage back, with libjpeg doing
// the compression. Decode and Encode each own a zeroed state struct and pass it to DecodeInto or
// EncodeInto, which set a jump point before the first libjpeg call that can fail. OnExit, like the
// decoder's own refusals, leaves a message in ErrorMgr and jumps back there, so the libjpeg object
// is destroyed in one place and the message becomes the error text. OnMessage only notes that the
// input ran out, which the row loop then checks.
bool Sniff(const std::uint8_t* d, std::size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

// The callbacks get only cinfo->err and cast it back to ErrorMgr, so pub must stay the first
// member.
struct ErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool sawEof;
};

// libjpeg expects error_exit not to return, hence the jump to the setjmp of DecodeInto or
// EncodeInto. The text is formatted first, while cinfo still holds the error code and its
// parameters.
void OnExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings come with level -1. When the data runs out, libjpeg's memory source only warns and
// supplies an end marker, so decoding would carry on with made-up rows; the flag lets DecodeInto
// refuse the file. Other messages are dropped.
void OnMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->sawEof = true;
}

/// EXIF orientation from an APP1 payload ("Exif\0\0" + TIFF); 0 when none.
int OrientationFromExif(const std::uint8_t* p, std::size_t n) {
    // Six bytes of prefix and eight of TIFF header make 14, so the byte order mark and the
    // directory offset are present from here on.
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 0;
    const std::uint8_t* t = p + 6;
    const std::size_t tn = n - 6;
    const bool le = t[0] == 'I' && t[1] == 'I';
    if (!le && !(t[0] == 'M' && t[1] == 'M')) return 0;
    // Offsets count from the TIFF header, not from the payload. A read that would pass the end
    // gives 0, which matches no tag looked for below.
    auto u16 = [&](std::size_t o) -> unsigned { return o + 2 > tn ? 0 : le ? t[o] | (t[o + 1] << 8) : (t[o] << 8) | t[o + 1]; };
    auto u32 = [&](std::size_t o) -> std::uint32_t {
        return o + 4 > tn ? 0 : le ? (std::uint32_t{t[o]} | (std::uint32_t{t[o + 1]} << 8) | (std::uint32_t{t[o + 2]} << 16) | (std::uint32_t{t[o + 3]} << 24))
                              : ((std::uint32_t{t[o]} << 24) | (std::uint32_t{t[o + 1]} << 16) | (std::uint32_t{t[o + 2]} << 8) | std::uint32_t{t[o + 3]});
    };
    const std::uint32_t ifd = u32(4);
    if (ifd < 8 || ifd + 2 > tn) return 0;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        // Entries of 12 bytes follow a two-byte count: with the directory at 8, entry 1 starts at
        // 8 + 2 + 12 = 22.
        const std::size_t e = ifd + 2 + std::size_t{i} * 12;
        if (e + 12 > tn) return 0;
        if (u16(e) == 0x0112 && u16(e + 2) == 3) {
            // Type 3 is a 16-bit value, which sits in the first two bytes of the entry's value
            // field in either byte order.
            const unsigned v = u16(e + 8);
            return v >= 1 && v <= 8 ? static_cast<int>(v) : 0;
        }
    }
    return 0;
}

struct ReadState {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
};

bool DecodeInto(ReadState& st, const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra& extra,
                std::string& error) {
    jpeg_decompress_struct& cinfo = st.cinfo;
    // jpeg_std_error fills every handler with its default, so the two replacements must be set
    // after it.
    cinfo.err = jpeg_std_error(&st.err.pub);
    st.err.pub.error_exit = OnExit;
    st.err.pub.emit_message = OnMessage;
    st.err.sawEof = false;
    st.err.message[0] = 0;
    // An error in any libjpeg call below lands here a second time. No local of this function needs
    // a destructor, so the jump skips none.
    if (setjmp(st.err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = st.err.message[0] ? st.err.message : "damaged file";
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // cinfo.mem is created by jpeg_create_decompress, so the 1 GiB cap on libjpeg's working memory
    // can't be set earlier.
    cinfo.mem->max_memory_to_use = 1024L * 1024L * 1024L;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Markers are kept only if asked for before jpeg_read_header; without this the EXIF loop below
    // would find no APP1 in the list.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFF);
    jpeg_read_header(&cinfo, TRUE);
    // Every 8x8 block costs at least one bit of entropy-coded data.
    if (!SizeOk(cinfo.image_width, cinfo.image_height) ||
        std::uint64_t{cinfo.image_width} * cinfo.image_height > (static_cast<std::uint64_t>(size) + 1024) * 512) {
        // By this bound a 1000-byte file may claim at most 2024 * 512 = 1,036,288 pixels.
        std::snprintf(st.err.message, sizeof st.err.message, "%s", kBadSize);
        std::longjmp(st.err.jump, 1);
    }
    // APP1 also carries data other than EXIF, for which OrientationFromExif gives 0, so the search
    // goes on until one marker yields an orientation.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && !extra.exifOrientation)
            extra.exifOrientation = OrientationFromExif(m->data, m->data_length);
    // A chooser picks the reduction from the full size and the orientation.
    const unsigned scale = img.GetDecodeScaleChooser()
                               ? img.GetDecodeScaleChooser()(cinfo.image_width, cinfo.image_height, extra.exifOrientation)
                               : img.GetJpegScale();
    cinfo.scale_num = 1;
    // Any other value, 0 or 3 for instance, means full size. At 4, a picture of 4000 x 3000 comes
    // out as 1000 x 750.
    cinfo.scale_denom = (scale == 2 || scale == 4 || scale == 8) ? scale : 1;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // libjpeg doesn't turn CMYK into RGB, so YCCK is taken only as far as CMYK and the row loop
    // does the rest. JCS_EXT_BGR gives the byte order of the picture's rows, which lets them be
    // decoded in place.
    cinfo.out_color_space = cmyk ? JCS_CMYK : (grey ? JCS_GRAYSCALE : JCS_EXT_BGR);
    // Works out the scaled size without starting the decoder, so the memory check can come first.
    jpeg_calc_output_dimensions(&cinfo);
    const std::uint32_t w = cinfo.output_width, h = cinfo.output_height;
    // The limit is checked before the decoder allocates its own buffers.
    if (!img.FitsMemoryLimit(w, h, grey ? 1 : 3)) {
        std::snprintf(st.err.message, sizeof st.err.message, "%s", kCxMemoryLimitText);
        std::longjmp(st.err.jump, 1);
    }
    jpeg_start_decompress(&cinfo);
    img.SetDecodeScale(static_cast<std::uint8_t>(cinfo.scale_denom));
    if (!img.AllocPixels(w, h, grey ? 8 : 24)) {
        std::snprintf(st.err.message, sizeof st.err.message, "%s", AllocError(img));
        std::longjmp(st.err.jump, 1);
    }
    img.SetType(CX_FORMAT_JPG);
    // Unit 1 is dots per inch and 2 is dots per centimetre: 118 per centimetre gives 118 * 2.54 +
    // 0.5 = 300.22, stored as 300. With any other unit the numbers are only an aspect ratio, and
    // the picture's resolution is left alone.
    if (cinfo.density_unit == 1 || cinfo.density_unit == 2) {
        const double f = cinfo.density_unit == 2 ? 2.54 : 1.0;
        img.SetXDPI(static_cast<std::int32_t>(cinfo.X_density * f + 0.5));
        img.SetYDPI(static_cast<std::int32_t>(cinfo.Y_density * f + 0.5));
    }
    // With the APP14 marker present the inks are taken as stored inverted, 255 meaning no ink;
    // other files are flipped to that form. Each colour is then ink * k / 255: c = 255, m = 128,
    // ye = 0 and k = 255 give red 255, green 128 and blue 0.
    const bool inverted = cinfo.saw_Adobe_marker;
    std::uint8_t* cmykRow = nullptr;
    // The row comes from libjpeg's own pool, so jpeg_destroy_decompress frees it on the error path
    // too.
    if (cmyk)
        cmykRow = static_cast<std::uint8_t*>((*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, w * 4, 1)[0]);
    while (cinfo.output_scanline < h) {
        const std::uint32_t y = cinfo.output_scanline;
        JSAMPROW row = cmyk ? cmykRow : img.GetRow(y);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        if (st.err.sawEof) break;
        if (cmyk) {
            std::uint8_t* d = img.GetRow(y);
            for (std::uint32_t x = 0; x < w; ++x) {
                unsigned c = cmykRow[x * 4], m = cmykRow[x * 4 + 1], ye = cmykRow[x * 4 + 2], k = cmykRow[x * 4 + 3];
                if (!inverted) { c = 255 - c; m = 255 - m; ye = 255 - ye; k = 255 - k; }
                d[x * 3] = static_cast<std::uint8_t>(ye * k / 255);
                d[x * 3 + 1] = static_cast<std::uint8_t>(m * k / 255);
                d[x * 3 + 2] = static_cast<std::uint8_t>(c * k / 255);
            }
        }
    }
    // sawEof needs its own test, because the data can run out in the last rows after
    // output_scanline has already reached h.
    if (st.err.sawEof || cinfo.output_scanline < h) {
        std::snprintf(st.err.message, sizeof st.err.message, "%s", kTruncated);
        std::longjmp(st.err.jump, 1);
    }
    // This reads on to the end marker; a warning raised here is no longer looked at, as all rows
    // are complete.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra& extra, std::string& error) {
    if (!Sniff(data, size)) {
        error = "not a JPEG file";
        return false;
    }
    ReadState st;
    std::memset(&st, 0, sizeof st);
    const bool ok = DecodeInto(st, data, size, img, extra, error);
    // DecodeInto can fail after it has allocated the picture, so a half-filled one is dropped
    // here.
    if (!ok) img.Destroy();
    return ok;
}

// libjpeg allocates buffer, and size holds the final length only once jpeg_finish_compress has
// run.
struct WriteState {
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    unsigned char* buffer;
    unsigned long size;
};

bool EncodeInto(WriteState& st, const CxImage& img, bool grey, std::string& error) {
    jpeg_compress_struct& cinfo = st.cinfo;
    cinfo.err = jpeg_std_error(&st.err.pub);
    st.err.pub.error_exit = OnExit;
    if (setjmp(st.err.jump)) {
        jpeg_destroy_compress(&cinfo);
        error = st.err.message[0] ? st.err.message : "encoding failed";
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &st.buffer, &st.size);
    cinfo.image_width = img.GetWidth();
    cinfo.image_height = img.GetHeight();
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // The defaults depend on in_color_space, so that is set before; they also overwrite the coding
    // settings, so quality, optimisation and progression come after.
    jpeg_set_defaults(&cinfo);
    const std::uint32_t opt = img.GetCodecOption(CX_FORMAT_JPG);
    // The last argument limits quantisation values to 255, as baseline files require; it matters
    // at low qualities.
    jpeg_set_quality(&cinfo, img.GetJpegQuality(), (opt & JPEG_ENC_BASELINE) ? TRUE : FALSE);
    if (opt & JPEG_ENC_OPTIMIZE) cinfo.optimize_coding = TRUE;
    if (opt & JPEG_ENC_PROGRESSIVE) jpeg_simple_progression(&cinfo);
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(std::min(img.GetXDPI(), 65535));
    cinfo.Y_density = static_cast<UINT16>(std::min(img.GetYDPI(), 65535));
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast is needed because libjpeg takes non-const rows, though the compressor only
        // reads them.
        JSAMPROW row = const_cast<JSAMPROW>(img.GetRow(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool Encode(const CxImage& src, std::vector<std::uint8_t>& out, std::string& error) {
    const bool grey = src.IsGrayScale() && src.GetBpp() == 8;
    const CxImage* img = &src;
    CxImage converted;
    // Palette pictures other than 8-bit grey become 24-bit in a copy, leaving src untouched. JPEG
    // holds no transparency, so the transparent index and palette alpha are switched off before
    // widening and the alpha plane is deleted after it.
    if (src.IsIndexed() && !grey) {
        converted.Copy(src, true, false, false, false);
        converted.SetTransIndex(-1);
        converted.EnablePaletteAlpha(false);
        converted.IncreaseBpp(24);
        converted.AlphaDelete();
        img = &converted;
    }
    WriteState st;
    // A null buffer makes jpeg_mem_dest allocate one, and an empty message lets EncodeInto fall
    // back to its general text.
    std::memset(&st, 0, sizeof st);
    const bool ok = EncodeInto(st, *img, grey, error);
    if (ok) out.assign(st.buffer, st.buffer + st.size);
    std::free(st.buffer);
    return ok;
}

}  // namespace

const Codec kJpeg{CX_FORMAT_JPG, "JPEG", Sniff, Decode, Encode, nullptr};

}  // namespace imaging::codec
