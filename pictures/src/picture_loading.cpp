// LoadImageFile and the in-process readers: camera RAW through LibRaw and
// icons through the imaging kit's icon codec.

#include "pictures/picture_loading.h"

#include <libraw/libraw.h>

#include <fstream>
#include <memory>
#include <vector>

#include "converter_files.h"
#include "pictures/format_ids.h"
#include "pictures/psd_reader.h"
#include "pictures/raw_log.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"

namespace {

using pictures::detail::RemoveQuietly;
using pictures::detail::WidePath;

// LibRaw's buffering threshold for open_file (files up to it are read whole).
constexpr INT64 kRawFileLimit = 262144000;

// Only regular files are opened: a FIFO or a device would block or never end.
bool IsRegularFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

bool PictureSizeOk(std::uint64_t w, std::uint64_t h) { return w > 0 && h > 0 && w * h <= kCxMaxPixels; }

// Rows of 8-bit RGB samples (top row first) into a 24-bit picture.
bool FromRgb8(CxImage* image, const std::uint8_t* rgb, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bgr(rgb, rgb + std::size_t{w} * h * 3);
    for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    image->Destroy();
    return image->CreateFromArray(bgr.data(), w, h, 24, w * 3, true);
}

// The embedded preview, when it is a JPEG or an 8-bit three-colour bitmap.
bool LoadRawPreview(LibRaw& raw, CxImage* image) {
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) return false;
    int err = 0;
    libraw_processed_image_t* thumb = raw.dcraw_make_mem_thumb(&err);
    if (!thumb) return false;
    if (thumb->type == LIBRAW_IMAGE_JPEG) {
        image->Destroy();
        image->Decode(thumb->data, thumb->data_size, CX_FORMAT_JPG);
    } else if (thumb->type == LIBRAW_IMAGE_BITMAP && thumb->colors == 3 && thumb->bits == 8 &&
               PictureSizeOk(thumb->width, thumb->height) &&
               thumb->data_size >= std::uint64_t{thumb->width} * thumb->height * 3) {
        FromRgb8(image, thumb->data, thumb->width, thumb->height);
    }
    LibRaw::dcraw_clear_mem(thumb);
    return image->IsValid();
}

bool LoadRawDeveloped(LibRaw& raw, const wchar_t* path, CxImage* image) {
    raw.imgdata.params.output_bps = 8;
    raw.imgdata.params.use_camera_wb = 1;
    const int rc = raw.unpack();
    if (rc != LIBRAW_SUCCESS) {
        WriteRawLog("raw full '%S': unpack failed rc=%d", path, rc);
        return false;
    }
    int err = 0;
    libraw_processed_image_t* mem = raw.dcraw_process() == LIBRAW_SUCCESS ? raw.dcraw_make_mem_image(&err) : nullptr;
    const bool usable = mem && mem->type == LIBRAW_IMAGE_BITMAP && mem->colors == 3 && mem->width && mem->height;
    if (!usable) {
        WriteRawLog("raw full '%S': make_mem_image fail im=%p type=%d colors=%d", path, static_cast<void*>(mem),
                    mem ? static_cast<int>(mem->type) : -1, mem ? static_cast<int>(mem->colors) : -1);
        if (mem) LibRaw::dcraw_clear_mem(mem);
        return false;
    }
    const std::uint32_t w = mem->width, h = mem->height;
    const std::uint64_t samples = std::uint64_t{w} * h * 3;
    bool ok = false;
    if (mem->bits == 8 && mem->data_size >= samples) {
        ok = FromRgb8(image, mem->data, w, h);
    } else if (mem->bits == 16 && mem->data_size >= samples * 2) {
        // Samples are in host order: keep the high byte of each.
        std::vector<std::uint8_t> rgb(samples);
        const auto* s = reinterpret_cast<const std::uint16_t*>(mem->data);
        for (std::size_t i = 0; i < samples; ++i) rgb[i] = static_cast<std::uint8_t>(s[i] >> 8);
        ok = FromRgb8(image, rgb.data(), w, h);
    }
    WriteRawLog("raw full '%S': type=%d colors=%d bits=%d %dx%d size=%u ok=%d valid=%d", path,
                static_cast<int>(mem->type), static_cast<int>(mem->colors), static_cast<int>(mem->bits),
                static_cast<int>(w), static_cast<int>(h), mem->data_size, ok ? 1 : 0, image->IsValid() ? 1 : 0);
    LibRaw::dcraw_clear_mem(mem);
    return ok && image->IsValid();
}

}  // namespace

bool IsBlackColor(COLORREF colour) { return (colour & 0x00FFFFFFu) == 0; }

namespace {

// Opens a RAW file for reading; null (logged) when it is no regular file,
// LibRaw cannot open it or its declared size is beyond any reader's limit.
std::unique_ptr<LibRaw> OpenRaw(const wchar_t* path, bool thumbnail) {
    if (!IsRegularFile(WidePath(path))) {
        WriteRawLog("raw2image '%S' thumb=%d: not a regular file", path, thumbnail ? 1 : 0);
        return nullptr;
    }
    // The processor is large (about 740 KB): on the heap, not the stack.
    auto raw = std::make_unique<LibRaw>(0);
    const int rc = raw->open_file(WidePath(path).c_str(), kRawFileLimit);
    if (rc != LIBRAW_SUCCESS) {
        WriteRawLog("raw2image '%S' thumb=%d: open_file failed rc=%d", path, thumbnail ? 1 : 0, rc);
        raw->recycle();
        return nullptr;
    }
    // A declared sensor size beyond what any reader may allocate is refused
    // before anything is unpacked.
    const auto& sizes = raw->imgdata.sizes;
    if (!PictureSizeOk(sizes.raw_width, sizes.raw_height) || !PictureSizeOk(sizes.width, sizes.height)) {
        WriteRawLog("raw2image '%S': declared size %ux%u refused", path, static_cast<unsigned>(sizes.raw_width),
                    static_cast<unsigned>(sizes.raw_height));
        raw->recycle();
        return nullptr;
    }
    return raw;
}

}  // namespace

bool raw2image(const wchar_t* path, CxImage* image, bool thumbnail) {
    if (!image || !path) return false;
    const std::unique_ptr<LibRaw> raw = OpenRaw(path, thumbnail);
    if (!raw) return false;
    bool ok = thumbnail && LoadRawPreview(*raw, image);
    if (!ok) ok = LoadRawDeveloped(*raw, path, image);
    raw->recycle();
    return ok;
}

bool LoadRawEmbeddedPreview(const wchar_t* path, CxImage* image) {
    if (!image || !path) return false;
    const std::unique_ptr<LibRaw> raw = OpenRaw(path, true);
    if (!raw) return false;
    const bool ok = LoadRawPreview(*raw, image);
    raw->recycle();
    return ok;
}

bool LoadIconImage(const std::wstring& path, CxImage* image) {
    if (!image) return false;
    image->Destroy();
    const std::filesystem::path file = WidePath(path.c_str());
    if (!IsRegularFile(file)) return false;
    std::ifstream in(file, std::ios::binary);
    std::uint8_t head[6] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    const unsigned count = head[4] | (head[5] << 8);
    // The entry that fits 512 x 512 best: the largest, then the deepest.
    int best = -1;
    std::uint64_t bestArea = 0;
    unsigned bestBits = 0;
    for (unsigned i = 0; i < count; ++i) {
        std::uint8_t e[16];
        if (!in.read(reinterpret_cast<char*>(e), sizeof e)) break;
        const std::uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        const unsigned bits = e[6] | (e[7] << 8);
        if (best < 0 || w * h > bestArea || (w * h == bestArea && bits > bestBits)) {
            best = static_cast<int>(i);
            bestArea = w * h;
            bestBits = bits;
        }
    }
    if (best < 0) return false;
    image->SetFrame(best);
    image->Load(file, CX_FORMAT_ICO);
    image->SetFrame(0);
    return image->IsValid();
}

bool LoadImageFile(const std::wstring& path, CxImage* image, bool thumbnail) {
    if (!image || path.empty()) return false;
    const ImageFormatId id = GetImageFormatId(std::wstring_view(path));
    switch (id) {
        case IMAGE_FORMAT_UNKNOWN: return false;
        case IMAGE_FORMAT_HEIC: heif2image(path.c_str(), image, thumbnail, nullptr); break;
        case IMAGE_FORMAT_AVIF: LoadAvifImage(path.c_str(), image, thumbnail); break;
        case IMAGE_FORMAT_ICO: LoadIconImage(path, image); break;
        case IMAGE_FORMAT_PSD: LoadPsdImage(path, image); break;
        case IMAGE_FORMAT_RAW: raw2image(path.c_str(), image, thumbnail); break;
        case IMAGE_FORMAT_WEBP: {
            std::filesystem::path png;
            ConvertWebpToPng(path.c_str(), &png, thumbnail);
            if (!png.empty()) {
                image->Load(png, CX_FORMAT_PNG);
                RemoveQuietly(png);
            }
            break;
        }
        default: image->Load(path.c_str(), id); break;
    }
    return image->IsValid() && image->GetWidth() != 0;
}
