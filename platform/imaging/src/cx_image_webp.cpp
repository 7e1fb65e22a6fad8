// WebP through libwebp, outside the id-based loader.

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>

#include "codecs/codec.h"
#include "file_io.h"
#include "platform_imaging/cx_image.h"

namespace imaging::codec {
namespace {

// The four bytes between the two tags hold the RIFF size and are not compared. The length test
// comes first so that short input is not read past its end.
bool Sniff(const std::uint8_t* d, std::size_t n) {
    return n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0;
}

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    WebPBitstreamFeatures f;
    if (!Sniff(data, size) || WebPGetFeatures(data, size, &f) != VP8_STATUS_OK) {
        error = "not a WebP file";
        return false;
    }
    // The header alone gives the size, so oversized pictures are refused before libwebp allocates
    // and decodes the pixels.
    if (!SizeOk(static_cast<std::uint64_t>(f.width), static_cast<std::uint64_t>(f.height))) {
        error = kBadSize;
        return false;
    }
    int w = 0, h = 0;
    std::uint8_t* bgra = WebPDecodeBGRA(data, size, &w, &h);
    if (!bgra) {
        error = kTruncated;
        return false;
    }
    const bool ok = img.CreateFromArray(bgra, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 32,
                                        static_cast<std::uint32_t>(w) * 4, true);
    // The buffer belongs to libwebp and needs its own release function. Freeing it before ok is
    // tested covers both outcomes.
    WebPFree(bgra);
    if (!ok) {
        error = kBadSize;
        return false;
    }
    // The decoder fills in an alpha byte even for opaque files, so the plane made from it carries
    // no information then.
    if (!f.has_alpha) img.AlphaDelete();
    img.AlphaStrip();
    return true;
}

bool Encode(const CxImage& src, std::vector<std::uint8_t>& out, std::string& error) {
    // Works on a copy, because widening an indexed picture to 24 bits would otherwise alter the
    // caller's.
    CxImage img(src);
    if (img.IsIndexed()) img.IncreaseBpp(24);
    const int w = static_cast<int>(img.GetWidth()), h = static_cast<int>(img.GetHeight());
    WebPConfig config;
    if (!WebPConfigInit(&config)) { error = "encoding failed"; return false; }
    // Bit 0 of the WebP codec option selects lossless; SaveWebp sets it for the length of its
    // call.
    config.lossless = (img.GetCodecOption(CX_FORMAT_WEBP) & 1) ? 1 : 0;
    config.exact = config.lossless;  // keep the colour under transparent pixels
    // In lossless mode libwebp reads quality as compression effort, so the JPEG quality setting
    // applies to lossy output alone.
    config.quality = config.lossless ? 75.0f : static_cast<float>(img.GetJpegQuality());
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) { error = "encoding failed"; return false; }
    // Keeps the imported pixels as ARGB; converting them to YUV here would already lose colour
    // detail that lossless output must keep.
    pic.use_argb = 1;
    pic.width = w;
    pic.height = h;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        std::memcpy(&bgra[i * 4], &img.PixelStore()[i * 3], 3);
        // The import expects four bytes per pixel, so pictures without alpha get an opaque 255.
        bgra[i * 4 + 3] = img.AlphaIsValid() ? img.AlphaStore()[i] : 255;
    }
    // Encoding is skipped when the import fails. The output has to be copied out before the writer
    // is cleared below, which frees its memory.
    bool ok = WebPPictureImportBGRA(&pic, bgra.data(), w * 4) && WebPEncode(&config, &pic);
    if (ok) out.assign(writer.mem, writer.mem + writer.size);
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&writer);
    if (!ok) error = "encoding failed";
    return ok;
}

}  // namespace

const Codec kWebp{CX_FORMAT_WEBP, "WebP", Sniff, Decode, Encode, nullptr};

}  // namespace imaging::codec

bool CxImage::LoadWebp(const std::filesystem::path& fileName) {
    szFileName = fileName;
    std::vector<std::uint8_t> data;
    if (!imaging::ReadWholeFile(fileName, data)) {
        m_lastError = "Load: cannot open " + fileName.string();
        return false;
    }
    // Decoding goes into a separate picture, so a damaged file leaves the current pixels in place.
    // The file name was already changed above.
    CxImage img;
    imaging::codec::DecodeExtra extra;
    std::string error;
    if (!imaging::codec::kWebp.decode(data.data(), data.size(), img, extra, error)) {
        m_lastError = "WebP: " + error;
        return false;
    }
    img.SetType(CX_FORMAT_WEBP);
    // Name and orientation are set aside and put back after Transfer, so they keep this object's
    // values rather than those of the temporary picture.
    const std::filesystem::path name = szFileName;
    const int orientation = nExifOrientation;
    Transfer(img);
    szFileName = name;
    nExifOrientation = orientation;
    return true;
}

bool CxImage::SaveWebp(const std::filesystem::path& fileName, bool lossless) {
    if (!IsValid()) {
        m_lastError = "Encode: no picture";
        return false;
    }
    // The lossless flag reaches the encoder through the codec option. The caller's value is
    // restored straight after encoding, before the result is tested, so a failed encode leaves it
    // unchanged too.
    const std::uint32_t keep = GetCodecOption(CX_FORMAT_WEBP);
    SetCodecOption(lossless ? 1 : 0, CX_FORMAT_WEBP);
    std::vector<std::uint8_t> out;
    std::string error;
    const bool ok = imaging::codec::kWebp.encode(*this, out, error);
    SetCodecOption(keep, CX_FORMAT_WEBP);
    if (!ok) {
        m_lastError = "WebP: " + error;
        return false;
    }
    if (!imaging::WriteFileAtomic(fileName, out, error)) {
        m_lastError = error;
        return false;
    }
    return true;
}
