// JPEG-2000 through openjpeg: JP2 files and bare codestreams, grey, RGB(A)
// and YCC components, any precision (scaled to 8 bits).

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/codec.h"

namespace imaging::codec {
namespace {

const std::uint8_t kJp2Magic[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

bool IsJp2(const std::uint8_t* d, std::size_t n) { return n >= 12 && std::memcmp(d, kJp2Magic, 12) == 0; }
bool IsCodestream(const std::uint8_t* d, std::size_t n) { return n >= 4 && d[0] == 0xFF && d[1] == 0x4F && d[2] == 0xFF && d[3] == 0x51; }
bool Sniff(const std::uint8_t* d, std::size_t n) { return IsJp2(d, n) || IsCodestream(d, n); }

// Cursor over the caller's bytes, shared by the three stream callbacks below. Each of them keeps
// pos at or below size.
struct MemIn {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// openjpeg expects -1, cast to its unsigned size type, at the end of the data. A short count is
// returned while some bytes are left.
OPJ_SIZE_T ReadFn(void* buf, OPJ_SIZE_T n, void* user) {
    auto* in = static_cast<MemIn*>(user);
    if (in->pos >= in->size) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t k = std::min<std::size_t>(n, in->size - in->pos);
    std::memcpy(buf, in->data + in->pos, k);
    in->pos += k;
    return k;
}

// A skip past the end stops at size, and the next ReadFn then reports the end. A skip to before
// the start is refused.
OPJ_OFF_T SkipFn(OPJ_OFF_T n, void* user) {
    auto* in = static_cast<MemIn*>(user);
    const std::int64_t p = static_cast<std::int64_t>(in->pos) + n;
    if (p < 0) return -1;
    in->pos = static_cast<std::size_t>(std::min<std::int64_t>(p, static_cast<std::int64_t>(in->size)));
    return n;
}

// The end position itself is valid; anything beyond it is refused and leaves pos unchanged.
OPJ_BOOL SeekFn(OPJ_OFF_T n, void* user) {
    auto* in = static_cast<MemIn*>(user);
    if (n < 0 || static_cast<std::uint64_t>(n) > in->size) return OPJ_FALSE;
    in->pos = static_cast<std::size_t>(n);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// Keeps the first message only, since later ones tend to be consequences of it.
void OnError(const char* msg, void* user) {
    auto* text = static_cast<std::string*>(user);
    if (text->empty()) {
        *text = msg;
        while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    }
}

// Reads one component at a picture position and scales it to 8 bits. Subsampled components are
// mapped by dividing by dx and dy, clamped to the last sample. Signed values are shifted up by
// half the range first. At 12 bits 2048 gives (2048 * 255 + 2047) / 4095 = 128. DecodeAt must have
// checked that prec is 1 to 31, for the shifts and the division.
std::uint8_t Sample(const opj_image_comp_t& c, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t cx = std::min(x / std::max(c.dx, 1u), c.w ? c.w - 1 : 0);
    const std::uint32_t cy = std::min(y / std::max(c.dy, 1u), c.h ? c.h - 1 : 0);
    std::int64_t v = c.data[static_cast<std::size_t>(cy) * c.w + cx];
    if (c.sgnd) v += std::int64_t{1} << (c.prec - 1);
    const std::int64_t maxv = (std::int64_t{1} << c.prec) - 1;
    v = std::clamp<std::int64_t>(v, 0, maxv);
    return static_cast<std::uint8_t>(c.prec == 8 ? v : (v * 255 + maxv / 2) / maxv);
}

/// A side reduced by 2^r as the decoder reduces it (edges rounded up).
std::uint64_t ReducedEdge(std::uint64_t edge, unsigned r) { return (edge + (std::uint64_t{1} << r) - 1) >> r; }

/// The resolution levels every component of the codestream's main header
/// holds below the full one.
unsigned ReducibleLevels(opj_codec_t* codec, unsigned comps) {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (!info) return 0;
    unsigned levels = 31;
    for (unsigned c = 0; c < comps && c < info->nbcomps; ++c) {
        // The number of resolutions includes the full one, so 6 resolutions allow 5 reductions.
        // Without component information the count is taken as 1, which allows none. The smallest
        // value over the components wins.
        const OPJ_UINT32 n = info->m_default_tile_info.tccp_info ? info->m_default_tile_info.tccp_info[c].numresolutions : 1;
        levels = std::min(levels, n > 0 ? static_cast<unsigned>(n - 1) : 0u);
    }
    opj_destroy_cstr_info(&info);
    return levels;
}

/// Decodes at the full size or, with `allowReduced` and a scale chooser,
/// at the resolution level the chooser's reduction (2, 4 or 8) names.
bool DecodeAt(const std::uint8_t* data, std::size_t size, CxImage& img, bool allowReduced, std::string& error) {
    MemIn in{data, size, 0};
    opj_codec_t* codec = opj_create_decompress(IsJp2(data, size) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_create(65536, OPJ_TRUE);
    opj_image_t* image = nullptr;
    // Holds references, so it also releases the image that opj_read_header creates later. The null
    // tests cover a failure at any stage.
    struct Cleanup {
        opj_codec_t*& c; opj_stream_t*& s; opj_image_t*& i;
        ~Cleanup() { if (i) opj_image_destroy(i); if (s) opj_stream_destroy(s); if (c) opj_destroy_codec(c); }
    } cleanup{codec, stream, image};
    if (!codec || !stream) { error = "not enough memory"; return false; }
    std::string message;
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, OnError, &message);
    opj_stream_set_user_data(stream, &in, nullptr);
    opj_stream_set_user_data_length(stream, size);
    opj_stream_set_read_function(stream, ReadFn);
    opj_stream_set_skip_function(stream, SkipFn);
    opj_stream_set_seek_function(stream, SeekFn);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec, &params) || !opj_read_header(stream, codec, &image) || !image) {
        error = message.empty() ? kTruncated : message;
        return false;
    }
    const std::uint64_t fullW = image->x1 - image->x0, fullH = image->y1 - image->y0;
    // Besides the general size limit, the area is weighed against the file size: a 1000-byte file
    // may declare at most 5096 * 8192 = 41,746,432 pixels. This is done on the full size, before
    // decoding allocates samples.
    if (!SizeOk(fullW, fullH) || image->numcomps == 0 || fullW * fullH > (static_cast<std::uint64_t>(size) + 4096) * 8192) {
        error = kBadSize;
        return false;
    }
    // A reduced decode leaves out the finest resolution levels.
    unsigned reduce = 0;
    if (allowReduced && img.GetDecodeScaleChooser()) {
        const unsigned scale = img.GetDecodeScaleChooser()(static_cast<std::uint32_t>(fullW), static_cast<std::uint32_t>(fullH), 0);
        reduce = scale == 8 ? 3 : scale == 4 ? 2 : scale == 2 ? 1 : 0;
        // Limits the request to what the stream holds: a scale of 8 asks for 3 levels, but with
        // only 2 available the result is a quarter of each side. The factor must be set after the
        // header is read and before opj_decode.
        reduce = std::min(reduce, ReducibleLevels(codec, image->numcomps));
        if (reduce > 0 && !opj_set_decoded_resolution_factor(codec, reduce)) reduce = 0;
    }
    // Both edges are rounded up separately before subtracting, as the decoder does. From 0 to 1001
    // with reduce = 2 gives 251 columns.
    const std::uint64_t w = ReducedEdge(image->x1, reduce) - ReducedEdge(image->x0, reduce);
    const std::uint64_t h = ReducedEdge(image->y1, reduce) - ReducedEdge(image->y0, reduce);
    // The decoder keeps every sample of every component in 4 bytes, and the
    // picture (with its alpha) is made while they are still held.
    if (w == 0 || h == 0) { error = kBadSize; return false; }
    // Three components need 12 bytes per pixel for the samples plus 4 for the picture, 16 in
    // total. The reduced size is used, so a picture too large in full may still fit.
    if (!img.FitsMemoryLimit(w, h, 4ull * image->numcomps + 4)) { error = kCxMemoryLimitText; return false; }
    if (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream)) {
        error = message.empty() ? kTruncated : message;
        return false;
    }
    // Sample relies on these checks: it reads data without a test and shifts by prec.
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
        if (!image->comps[i].data || image->comps[i].prec == 0 || image->comps[i].prec > 31) { error = kTruncated; return false; }
    const bool grey = image->numcomps < 3;
    const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
    if (!img.AllocPixels(uw, uh, grey ? 8 : 24)) { error = AllocError(img); return false; }
    // Two components are grey and alpha; with four or more, the fourth is alpha. Any beyond that
    // are ignored.
    const bool alpha = image->numcomps == 2 || image->numcomps >= 4;
    if (alpha) img.AlphaCreate();
    const bool ycc = image->color_space == OPJ_CLRSPC_SYCC;
    for (std::uint32_t y = 0; y < uh; ++y) {
        std::uint8_t* d = img.GetRow(y);
        std::uint8_t* a = img.AlphaGetRow(y);
        for (std::uint32_t x = 0; x < uw; ++x) {
            if (grey) {
                d[x] = Sample(image->comps[0], x, y);
            } else {
                double r = Sample(image->comps[0], x, y), g = Sample(image->comps[1], x, y), b = Sample(image->comps[2], x, y);
                if (ycc) {
                    // Sample returns the colour differences with 128 as zero, so that is taken off
                    // before the conversion. The results can leave 0 to 255 and are clamped when
                    // stored, in B, G, R order.
                    const double Y = r, cb = g - 128, cr = b - 128;
                    r = Y + 1.402 * cr;
                    g = Y - 0.344136 * cb - 0.714136 * cr;
                    b = Y + 1.772 * cb;
                }
                auto clamp8 = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
                d[x * 3] = clamp8(b);
                d[x * 3 + 1] = clamp8(g);
                d[x * 3 + 2] = clamp8(r);
            }
            if (a) a[x] = Sample(image->comps[image->numcomps == 2 ? 1 : 3], x, y);
        }
    }
    if (alpha) img.AlphaStrip();
    // Reports the reduction actually used (1, 2, 4 or 8), which may be less than the chooser asked
    // for.
    img.SetDecodeScale(static_cast<std::uint8_t>(1u << reduce));
    return true;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    if (!Sniff(data, size)) { error = "not a JPEG-2000 file"; return false; }
    if (DecodeAt(data, size, img, true, error)) return true;
    // A tile that holds fewer levels than the main header fails a reduced
    // decode: the full size is read instead.
    if (img.GetDecodeScaleChooser() == nullptr || error == kCxMemoryLimitText) return false;
    // The retry starts again from the first byte with a new codec and stream, so only the old
    // error text has to be removed.
    error.clear();
    return DecodeAt(data, size, img, false, error);
}

bool DecodeJp2(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra& extra, std::string& error) {
    if (!Decode(data, size, img, extra, error)) return false;
    img.SetType(CX_FORMAT_JP2);
    return true;
}

bool DecodeJpc(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra& extra, std::string& error) {
    if (!Decode(data, size, img, extra, error)) return false;
    img.SetType(CX_FORMAT_JPC);
    return true;
}

}  // namespace

// Both entries share Sniff and Decode, so each accepts boxed files as well as bare codestreams.
// They differ in id and in the type set on the picture.
const Codec kJp2{CX_FORMAT_JP2, "JPEG-2000", Sniff, DecodeJp2, nullptr, nullptr};
const Codec kJpc{CX_FORMAT_JPC, "JPEG-2000", Sniff, DecodeJpc, nullptr, nullptr};

}  // namespace imaging::codec
