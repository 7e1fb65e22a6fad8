// Camera RAW through LibRaw: unpack, develop with the default parameters and
// hand the developed picture to the PNM reader through a temporary file.

#include <libraw/libraw.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "codecs/codec.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform_imaging/raw_pnm.h"

namespace {

// Develops camera RAW data with LibRaw and turns the result into a picture by way of a PNM file.
// Decode opens and unpacks the source, develops it in memory, writes it with
// WriteProcessedImageAsPnm to a temporary file, and loads that file back as PNM. The two public
// writers validate the image, open the target and leave the formatting to WritePnm.
void WritePnm(libraw_processed_image_t* image, std::FILE* f) {
    if (!image || image->type != LIBRAW_IMAGE_BITMAP) return;
    if (image->colors != 1 && image->colors != 3) {
        std::printf("Only monochrome and 3-color images supported for PPM output\n");
        return;
    }
    // Tested after the colour count, so callers can pass a null file just to have the message
    // printed.
    if (!f) return;
    // One colour gives 1 / 2 + 5 = P5 and three give 3 / 2 + 5 = P6. The maximum is 255 for 8 bits
    // and 65535 for 16.
    std::fprintf(f, "P%d\n%d %d\n%d\n", image->colors / 2 + 5, image->width, image->height, (1 << image->bits) - 1);
    if (image->bits == 16) {
        auto* s = image->data;
        // PNM wants the high byte first. The swap changes the caller's image in place, so writing
        // the same 16-bit image a second time would swap it back.
        for (unsigned i = 0; i + 1 < image->data_size; i += 2) std::swap(s[i], s[i + 1]);
    }
    std::fwrite(image->data, 1, image->data_size, f);
}

}  // namespace

void WriteProcessedImageAsPnm(libraw_processed_image_t* image, const wchar_t* path) {
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || !path) return;
    if (image->colors != 1 && image->colors != 3) {
        WritePnm(image, nullptr);
        return;
    }
    std::FILE* f = std::fopen(platform::WideToUtf8(path).c_str(), "wb");
    if (!f) return;
    WritePnm(image, f);
    std::fclose(f);
}

void WriteProcessedImageFile(libraw_processed_image_t* image, const char* baseName) {
    if (!image || !baseName) return;
    char name[1024];
    // Gives baseName.pgm for one colour and baseName.ppm otherwise; longer names are cut to fit
    // the buffer.
    std::snprintf(name, sizeof name, "%s.p%cm", baseName, image->colors == 1 ? 'g' : 'p');
    if (image->type != LIBRAW_IMAGE_BITMAP || (image->colors != 1 && image->colors != 3)) {
        WritePnm(image, nullptr);
        return;
    }
    std::FILE* f = std::fopen(name, "wb");
    if (!f) return;
    WritePnm(image, f);
    std::fclose(f);
}

namespace imaging::codec {
namespace {

constexpr INT64 kMaxBuffered = 262144000;

bool Decode(const std::uint8_t* data, std::size_t size, CxImage& img, DecodeExtra&, std::string& error) {
    // The processor is large; it lives on the heap for the length of the call.
    auto raw = std::make_unique<LibRaw>(0);
    int rc;
    // With a file name set, LibRaw reads from disk and the data passed in is not used.
    if (!img.szFileName.empty()) {
        rc = raw->open_file(img.szFileName.c_str(), kMaxBuffered);
    } else {
        rc = raw->open_buffer(const_cast<std::uint8_t*>(data), size);
    }
    if (rc != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS) {
        raw->recycle();
        error = "not a camera RAW file";
        return false;
    }
    int err = 0;
    libraw_processed_image_t* mem = nullptr;
    if (raw->dcraw_process() == LIBRAW_SUCCESS) mem = raw->dcraw_make_mem_image(&err);
    if (mem && mem->type == LIBRAW_IMAGE_BITMAP && mem->colors == 3) {
        std::string tmpl = (platform::TempFolder() / "IMGppXXXXXX").string();
        // mkstemp overwrites the X characters in place, so it needs a writable, terminated copy.
        // It also creates the file, which reserves the name; the descriptor is closed because the
        // writer reopens by path.
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            ::close(fd);
            const std::filesystem::path tmp(name.data());
            WriteProcessedImageAsPnm(mem, platform::Utf8ToWide(tmp.string()).c_str());
            img.Load(tmp, CX_FORMAT_PNM);
            // The error_code overload does not throw, so a failed removal cannot spoil the decode.
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
        }
    }
    // The memory image is a separate allocation from LibRaw and has to be released with its own
    // function.
    if (mem) LibRaw::dcraw_clear_mem(mem);
    raw->recycle();
    // Unpacked: success, also when no picture came of it (callers test IsValid).
    if (img.IsValid()) img.SetType(CX_FORMAT_RAW);
    return true;
}

}  // namespace

const Codec kRaw{CX_FORMAT_RAW, "RAW", nullptr, Decode, nullptr, nullptr};

}  // namespace imaging::codec
