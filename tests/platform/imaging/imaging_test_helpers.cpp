/*
 * Builds the pictures, files and damage that the imaging tests feed to the codecs, and measures
 * how far two pictures differ. Synthetic pictures follow simple formulas, so that a wrong pixel
 * can be traced, and Seeds runs them through the encoders or adds small files assembled byte by
 * byte. Mutate takes such seeds and breaks them, drawing its choices from the caller's generator
 * so that a run can be repeated. WriteDng makes a raw file through libtiff, and Run starts outside
 * programs. No state is shared between calls.
 */
#include "imaging_test_helpers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// posix_spawn takes the environment explicitly, and POSIX leaves declaring this variable to the
// program.
extern char** environ;

namespace imaging_test {

// The casts keep the low eight bits, so values wrap: at x = 40 red is 280 - 256 = 24. RGBQUAD
// lists blue first, so pixel (2, 3) has blue 5, green 33 and red 14.
CxImage Gradient(std::uint32_t w, std::uint32_t h) {
    CxImage img;
    img.Create(w, h, 24, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            img.SetPixelColorTop(x, y,
                                 RGBQUAD{static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(y * 11),
                                         static_cast<std::uint8_t>(x * 7), 0});
    return img;
}

// Expects at most 8 bits per pixel, because indices are passed as single bytes. At 4 bits there
// are 16 colours, and pixel (15, 1) gets index 17 mod 16 = 1.
CxImage Indexed(std::uint32_t w, std::uint32_t h, std::uint32_t bpp) {
    CxImage img;
    img.Create(w, h, bpp, 0);
    const std::uint32_t n = 1u << bpp;
    std::vector<RGBQUAD> pal(n);
    // 37 is odd, so i * 37 mod 256 differs for every index up to 255. No two entries share a
    // colour, and a wrong index always shows as a wrong pixel.
    for (std::uint32_t i = 0; i < n; ++i)
        pal[i] = RGBQUAD{static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i * 13),
                         static_cast<std::uint8_t>(i * 91 + 5), 0};
    img.SetPalette(pal.data(), n);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) img.SetIndex(x, y, static_cast<std::uint8_t>((x + 2 * y) % n));
    return img;
}

int MaxDiff(const CxImage& a, const CxImage& b, bool withAlpha) {
    // Eight-bit channels differ by 255 at most, so 256 cannot be a real result and fails any
    // sensible limit. Invalid pictures are treated like a size mismatch.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || !a.IsValid() || !b.IsValid()) return 256;
    int m = 0;
    for (std::uint32_t y = 0; y < a.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < a.GetWidth(); ++x) {
            // The channels are promoted to int before subtracting, so a negative difference does
            // not wrap and std::abs sees the true distance.
            const RGBQUAD p = a.GetPixelColorTop(x, y, true), q = b.GetPixelColorTop(x, y, true);
            m = std::max({m, std::abs(p.rgbRed - q.rgbRed), std::abs(p.rgbGreen - q.rgbGreen),
                          std::abs(p.rgbBlue - q.rgbBlue)});
            if (withAlpha) m = std::max(m, std::abs(p.rgbReserved - q.rgbReserved));
        }
    return m;
}

double MeanDiff(const CxImage& a, const CxImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || !a.IsValid() || !b.IsValid()) return 256;
    double sum = 0;
    for (std::uint32_t y = 0; y < a.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < a.GetWidth(); ++x) {
            const RGBQUAD p = a.GetPixelColorTop(x, y, false), q = b.GetPixelColorTop(x, y, false);
            sum += std::abs(p.rgbRed - q.rgbRed) + std::abs(p.rgbGreen - q.rgbGreen) + std::abs(p.rgbBlue - q.rgbBlue);
        }
    // Divides by the number of channel values. In a 2x1 picture with a single channel off by 6 the
    // result is 6 / (3 x 2) = 1. Starting with 3.0 makes the whole product floating point, so
    // width times height cannot overflow.
    return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encoded(const CxImage& img, std::uint32_t type, std::uint32_t option = 0) {
    // Setting the option changes the image, so it happens on a copy and the caller's picture keeps
    // its settings. The option is filed under the format id and must be set before encoding.
    CxImage copy(img);
    copy.SetCodecOption(option, type);
    Bytes b;
    copy.Encode(b, type);
    return b;
}

Bytes Ras(std::uint32_t w, std::uint32_t h) {
    // The 32-byte header consists of eight big-endian words; those not set here stay zero.
    Bytes b(32, 0);
    Put32be(b, 0, 0x59A66A95);
    Put32be(b, 4, w);
    Put32be(b, 8, h);
    Put32be(b, 12, 24);
    Put32be(b, 20, 1);
    // Rows are padded to an even number of bytes: width 5 needs 15 and takes 16, width 10 needs 30
    // and takes 30. Ras(10, 4) is therefore 32 + 30 x 4 = 152 bytes.
    b.resize(32 + static_cast<std::size_t>(((w * 3 + 1) / 2) * 2) * h, 0x55);
    return b;
}

// One 4x4 24-bit icon entry with its AND mask.
Bytes Ico() {
    Bytes bmp = Encoded(Gradient(4, 4), CX_FORMAT_BMP);
    // An icon stores the bitmap without the 14-byte BMP file header, so the copy starts at the
    // info header.
    Bytes dib(bmp.begin() + 14, bmp.end());
    // The height field counts the colour rows and the mask rows together, 4 + 4 = 8. It lies at
    // offset 8 of the info header, little-endian, and its upper half is already zero.
    Put16le(dib, 8, 8);  // height doubled
    // The mask has one bit per pixel with rows padded to 4 bytes, so four rows take 16 bytes. Zero
    // bits leave the pixels opaque.
    dib.resize(dib.size() + 4 * 4, 0);
    // Six bytes of directory header, then the first eight of the 16-byte entry; the data size and
    // data offset that complete the entry follow.
    Bytes b = {0, 0, 1, 0, 1, 0, 4, 4, 0, 0, 1, 0, 24, 0};
    const auto size = static_cast<std::uint32_t>(dib.size());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    // The bitmap begins right after header and entry, 6 + 16 = 22.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(22u >> (8 * i)));
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Overwrites bytes that must already exist: the buffer is not grown, so at + 1 has to be below its
// size. Bits of v above the low 16 are dropped.
void Put16le(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void Put16be(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

void Put32be(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // The high half goes first, so 0x01020304 is stored as 1, 2, 3, 4. Four bytes from at must
    // exist.
    Put16be(b, at, v >> 16);
    Put16be(b, at + 2, v & 0xFFFF);
}

std::vector<Seed> Seeds() {
    CxImage alpha = Gradient(24, 16);
    alpha.AlphaCreate();
    // One pixel gets a different alpha value, so the channel is not uniform.
    alpha.AlphaSet(3, 3, 7);
    // The hand-written entries are just long enough for their sizes: the WBMP has 8 x 2 pixels at
    // one bit each, two bytes of data, and the PGX declares 8-bit samples, 4 x 2, followed by
    // eight characters.
    return {
        {"bmp", CX_FORMAT_BMP, Encoded(Gradient(40, 30), CX_FORMAT_BMP)},
        {"bmp8", CX_FORMAT_BMP, Encoded(Indexed(40, 30, 8), CX_FORMAT_BMP)},
        {"bmp32", CX_FORMAT_BMP, Encoded(alpha, CX_FORMAT_BMP)},
        {"gif", CX_FORMAT_GIF, Encoded(Indexed(40, 30, 8), CX_FORMAT_GIF)},
        {"jpeg", CX_FORMAT_JPG, Encoded(Gradient(40, 30), CX_FORMAT_JPG)},
        {"jpegp", CX_FORMAT_JPG, Encoded(Gradient(40, 30), CX_FORMAT_JPG, JPEG_ENC_PROGRESSIVE)},
        {"png", CX_FORMAT_PNG, Encoded(Gradient(40, 30), CX_FORMAT_PNG)},
        {"png8", CX_FORMAT_PNG, Encoded(Indexed(40, 30, 4), CX_FORMAT_PNG, 1)},
        {"tiff", CX_FORMAT_TIF, Encoded(Gradient(40, 30), CX_FORMAT_TIF)},
        {"tiff1", CX_FORMAT_TIF, Encoded(Indexed(40, 30, 1), CX_FORMAT_TIF, 32773)},
        {"tga", CX_FORMAT_TGA, Encoded(Gradient(40, 30), CX_FORMAT_TGA)},
        {"pcx", CX_FORMAT_PCX, Encoded(Gradient(40, 30), CX_FORMAT_PCX)},
        {"pcx4", CX_FORMAT_PCX, Encoded(Indexed(40, 30, 4), CX_FORMAT_PCX)},
        {"pnm", CX_FORMAT_PNM, Encoded(Gradient(40, 30), CX_FORMAT_PNM)},
        {"wbmp", CX_FORMAT_WBMP, Bytes{0, 0, 8, 2, 0xF0, 0x0F}},
        {"ras", CX_FORMAT_RAS, Ras(10, 4)},
        {"pgx", CX_FORMAT_PGX, Text("PG ML + 8 4 2\n12345678")},
        {"ico", CX_FORMAT_ICO, Ico()},
    };
}

bool Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the call. The cast only satisfies
    // the C signature. argv must not be empty, since its first element names the program.
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptors 1 and 2 go to /dev/null so that the program's output does not mix with the test
    // log.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number directly. After a failure there is no child to wait
    // for.
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    // A program ended by a signal has no exit status, so it counts as a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// Inverse of the BT.709 transfer curve that camera RAW development applies.
std::uint16_t Linear(std::uint8_t s) {
    // Values up to 20 fall on the straight part of the curve: 20 / 255 / 4.5 x 65535 rounds to
    // 1142. From 21 on the power branch applies, which takes 255 to exactly 65535.
    const double v = s / 255.0;
    const double l = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
    return static_cast<std::uint16_t>(std::lround(l * 65535));
}

}  // namespace

void WriteDng(const std::filesystem::path& path, const CxImage& scene, const CxImage* preview) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // When the file cannot be created nothing is reported; the caller notices when loading it.
    if (!t) return;
    const std::uint32_t w = scene.GetWidth(), h = scene.GetHeight();
    static const std::uint8_t ver[4] = {1, 4, 0, 0}, back[4] = {1, 1, 0, 0};
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_MAKE, "Vellumtide");
    TIFFSetField(t, TIFFTAG_MODEL, "Test");
    std::uint16_t dim[2] = {2, 2};
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    // Colour codes 0, 1 and 2 stand for red, green and blue, so the 2x2 tile reads red, green,
    // green, blue. The site calculation in the pixel loop must agree with this order.
    std::uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(t, TIFFTAG_DNGVERSION, ver);
    TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, back);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Vellumtide Test");
    // XYZ (D65) to linear sRGB: the sensor sees sRGB primaries.
    float matrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
    TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    // Equal neutral values declare the light as already balanced, so no channel is scaled against
    // another.
    float neutral[3] = {1, 1, 1};
    TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    // Matches the largest value Linear returns, so a scene value of 255 is full white.
    std::uint32_t white = 65535;
    TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<std::uint16_t> row(w);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const RGBQUAD c = scene.GetPixelColorTop(x, y, false);
            // Numbers the place within the tile: (0, 0) gives 0, red; (1, 0) gives 1 and (0, 1)
            // gives 2, both green; (1, 1) gives 3, blue. Only that channel of the scene pixel is
            // kept.
            const int site = static_cast<int>((y % 2) * 2 + x % 2);  // R G / G B
            row[x] = Linear(site == 0 ? c.rgbRed : site == 3 ? c.rgbBlue : c.rgbGreen);
        }
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    if (preview) {
        // Finishes the mosaic's directory and begins a new one. Tags do not carry over, so the
        // preview sets its own before its first scanline.
        TIFFWriteDirectory(t);
        const std::uint32_t pw = preview->GetWidth(), ph = preview->GetHeight();
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, pw);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, ph);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ph);
        std::vector<std::uint8_t> rgb(std::size_t{pw} * 3);
        for (std::uint32_t y = 0; y < ph; ++y) {
            for (std::uint32_t x = 0; x < pw; ++x) {
                const RGBQUAD c = preview->GetPixelColorTop(x, y, false);
                rgb[x * 3] = c.rgbRed;
                rgb[x * 3 + 1] = c.rgbGreen;
                rgb[x * 3 + 2] = c.rgbBlue;
            }
            TIFFWriteScanline(t, rgb.data(), y, 0);
        }
    }
    // Closing also writes the directory still pending, which is the preview's or, without one, the
    // mosaic's.
    TIFFClose(t);
}

std::vector<std::uint8_t> Mutate(const std::vector<std::uint8_t>& seed, const std::vector<Seed>& all,
                                 std::mt19937_64& rng) {
    std::vector<std::uint8_t> b = seed;
    // Gives 1 to 8 edits. They are applied in turn, so a later one may hit bytes an earlier one
    // inserted.
    const int edits = 1 + static_cast<int>(rng() % 8);
    // A truncation at position 0 empties the buffer. The loop then stops, since the next position
    // is taken modulo the size.
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const std::size_t at = rng() % b.size();
        switch (rng() % 7) {
            case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 1: b[at] = static_cast<std::uint8_t>(rng()); break;
            case 2: b.resize(at); break;
            case 3:
                for (std::size_t i = at; i < b.size() && i < at + 4; ++i) b[i] = 0xFF;
                break;
            case 4:
                for (std::size_t i = at; i < b.size() && i < at + 2; ++i) b[i] = 0;
                break;
            case 5: {
                // The list of seeds must not be empty, because the choice is a remainder by its
                // size.
                const std::vector<std::uint8_t>& other = all[rng() % all.size()].bytes;
                if (!other.empty()) {
                    const std::size_t from = rng() % other.size();
                    // Takes 1 to 64 bytes but not past the end of the donor: with 100 bytes, a
                    // start of 90 and a draw of 32, only 10 are copied.
                    const std::size_t n = std::min<std::size_t>(rng() % 64 + 1, other.size() - from);
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.begin() + static_cast<std::ptrdiff_t>(from + n));
                }
                break;
            }
            default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
        }
    }
    return b;
}

}  // namespace imaging_test
