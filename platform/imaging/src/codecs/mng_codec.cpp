// MNG and JNG through libmng: the frame setting picks how far the
// animation runs; the canvas is taken as 24-bit with alpha.

#include <cstdio>
// libmng.h pulls in jpeglib.h, which needs FILE declared first.
#include <libmng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/codec.h"

namespace imaging::codec {
namespace {

// Runs an MNG animation or a JNG picture through libmng up to the wanted frame and copies the
// canvas into a CxImage. Decode registers the callbacks, which share one State through libmng's
// user data: Read feeds it the bytes, Header checks the size and allocates the canvas, Line hands
// out canvas rows to draw on, and Timer counts the frames shown. Header can only answer yes or no,
// so it leaves its reason in State for Decode to turn into an error text.
const std::uint8_t kMng[] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const std::uint8_t kJng[] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool Sniff(const std::uint8_t* d, std::size_t n) { return n >= 8 && (std::memcmp(d, kMng, 8) == 0 || std::memcmp(d, kJng, 8) == 0); }

struct State {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    std::uint32_t w = 0, h = 0;
    const CxImage* img = nullptr;      // whose memory limit the canvas keeps
    std::vector<std::uint8_t> canvas;  // BGRA rows
    bool tooBig = false;
    bool overLimit = false;
    int frames = 0;
};

// libmng requires its memory to be zeroed, hence calloc.
mng_ptr MNG_DECL Alloc(mng_size_t n) { return std::calloc(1, n); }
void MNG_DECL Free(mng_ptr p, mng_size_t) { std::free(p); }
mng_bool MNG_DECL Open(mng_handle) { return MNG_TRUE; }
mng_bool MNG_DECL Close(mng_handle) { return MNG_TRUE; }

mng_bool MNG_DECL Read(mng_handle h, mng_ptr buf, mng_uint32 len, mng_uint32p got) {
    auto* st = static_cast<State*>(mng_get_userdata(h));
    // pos never passes size, so the difference can't wrap. At the end of the data k is 0 and the
    // call still succeeds; the short count is what tells libmng that nothing is left.
    const std::size_t k = std::min<std::size_t>(len, st->size - st->pos);
    std::memcpy(buf, st->data + st->pos, k);
    st->pos += k;
    *got = static_cast<mng_uint32>(k);
    return MNG_TRUE;
}

mng_bool MNG_DECL Header(mng_handle h, mng_uint32 w, mng_uint32 hh) {
    auto* st = static_cast<State*>(mng_get_userdata(h));
    // A frame of w x h pixels needs at least a few bytes of data per 4096 pixels.
    if (!SizeOk(w, hh) || std::uint64_t{w} * hh > (static_cast<std::uint64_t>(st->size) + 4096) * 4096) {
        st->tooBig = true;
        return MNG_FALSE;
    }
    // The canvas and then the picture with its alpha are held at once.
    if (!st->img->FitsMemoryLimit(w, hh, 4 + 3 + 1)) {
        // The 8 bytes per pixel are 4 for the BGRA canvas, 3 for the colours and 1 for the alpha
        // plane, so 1000 x 1000 pixels need 8,000,000 bytes.
        st->overLimit = true;
        return MNG_FALSE;
    }
    st->w = w;
    st->h = hh;
    st->canvas.assign(std::size_t{w} * hh * 4, 0);
    // The style must match the four-byte rows that Line hands out and Decode reads back.
    mng_set_canvasstyle(h, MNG_CANVAS_BGRA8);
    return MNG_TRUE;
}

mng_ptr MNG_DECL Line(mng_handle h, mng_uint32 y) {
    auto* st = static_cast<State*>(mng_get_userdata(h));
    return y < st->h ? st->canvas.data() + std::size_t{y} * st->w * 4 : nullptr;
}

// libmng has already drawn into the canvas by now, so there is nothing to repaint.
mng_bool MNG_DECL Refresh(mng_handle, mng_uint32, mng_uint32, mng_uint32, mng_uint32) { return MNG_TRUE; }
mng_uint32 MNG_DECL Ticks(mng_handle) { return 0; }
// libmng sets a timer each time a frame should stay on show, which makes the calls a frame count.
// The delay is ignored and Decode resumes at once.
mng_bool MNG_DECL Timer(mng_handle h, mng_uint32) {
    ++static_cast<State*>(mng_get_userdata(h))->frames;
    return MNG_TRUE;
}
// Nothing is recorded here, as Decode judges by the return codes and the flags in State.
mng_bool MNG_DECL Error(mng_handle, mng_int32, mng_int8, mng_chunkid, mng_uint32, mng_int32, mng_int32, mng_pchar) {
    return MNG_FALSE;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    if (!Sniff(data, size)) { error = "not an MNG file"; return false; }
    State st{data, size, 0};
    st.img = &img;
    mng_handle h = mng_initialize(&st, Alloc, Free, MNG_NULL);
    if (!h) { error = "not enough memory"; return false; }
    mng_setcb_openstream(h, Open);
    mng_setcb_closestream(h, Close);
    mng_setcb_readdata(h, Read);
    mng_setcb_processheader(h, Header);
    mng_setcb_getcanvasline(h, Line);
    mng_setcb_refresh(h, Refresh);
    mng_setcb_gettickcount(h, Ticks);
    mng_setcb_settimer(h, Timer);
    mng_setcb_errorproc(h, Error);
    mng_retcode rc = mng_readdisplay(h);
    // Frames count from 0. The first timer sets frames to 1, so want = 0 stops right after
    // mng_readdisplay, and want = 2 resumes until frames is 3. If the animation ends sooner, its
    // last canvas is used.
    const int want = img.GetFrame();
    // Bounds the number of resumes, since an animation may loop for ever.
    int guard = 0;
    while (rc == MNG_NEEDTIMERWAIT && st.frames <= want && guard++ < 100000) rc = mng_display_resume(h);
    // Must be read before mng_cleanup, which frees the handle.
    const int total = static_cast<int>(mng_get_totalframes(h));
    mng_cleanup(&h);
    // The flags come before rc, because a refusal in Header also makes rc an error and would be
    // reported as a truncated file.
    if (st.tooBig) { error = kBadSize; return false; }
    if (st.overLimit) { error = kCxMemoryLimitText; return false; }
    if ((rc != MNG_NOERROR && rc != MNG_NEEDTIMERWAIT) || st.w == 0) { error = kTruncated; return false; }
    if (!img.AllocPixels(st.w, st.h, 24)) { error = AllocError(img); return false; }
    img.AlphaCreate();
    const std::size_t n = std::size_t{st.w} * st.h;
    // One index runs over all pixels, which relies on both stores having no padding between rows.
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&img.PixelStore()[i * 3], &st.canvas[i * 4], 3);
        img.AlphaStore()[i] = st.canvas[i * 4 + 3];
    }
    img.AlphaStrip();
    img.SetType(CX_FORMAT_MNG);
    img.SetNumFrames(std::max(total, 1));
    return true;
}

}  // namespace

const Codec kMng{CX_FORMAT_MNG, "MNG", Sniff, Decode, nullptr, nullptr};

}  // namespace imaging::codec
