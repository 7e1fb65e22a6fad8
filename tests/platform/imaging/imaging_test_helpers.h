#pragma once
// Pictures built for the imaging tests.

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform_imaging/cx_image.h"

namespace imaging_test {

/// A colour given as red, green, blue (and alpha).
inline RGBQUAD Bgr(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 0) { return RGBQUAD{b, g, r, a}; }
/// The colour at (x, y from the top) as 0xRRGGBB.
inline std::uint32_t RgbAt(const CxImage& img, unsigned x, unsigned yTop) {
    const RGBQUAD c = img.GetPixelColorTop(x, yTop, false);
    return static_cast<std::uint32_t>(c.rgbRed) << 16 | static_cast<std::uint32_t>(c.rgbGreen) << 8 | c.rgbBlue;
}

/// A 24-bit picture whose pixel (x, y from the top) is (x*7, y*11, x+y) in
/// red, green, blue (mod 256).
CxImage Gradient(std::uint32_t w, std::uint32_t h);
/// An indexed picture with a colour palette, pixel index = (x + 2y) mod 2^bpp.
CxImage Indexed(std::uint32_t w, std::uint32_t h, std::uint32_t bpp);
/// Largest channel difference over all pixels (alpha included when both
/// have it); 256 when the sizes differ.
int MaxDiff(const CxImage& a, const CxImage& b, bool withAlpha = true);
/// Mean absolute channel difference (colour only); 256 when the sizes differ.
double MeanDiff(const CxImage& a, const CxImage& b);
/// A valid file of one format, for damage and fuzz tests.
struct Seed {
    std::string name;
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
};
/// One or more seeds for every reader: our encoders' output and small
/// hand-built files for the formats we only read.
std::vector<Seed> Seeds();
void Put16le(std::vector<std::uint8_t>& b, std::size_t at, unsigned v);
void Put16be(std::vector<std::uint8_t>& b, std::size_t at, unsigned v);
void Put32be(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v);
/// Writes a small uncompressed DNG: a 16-bit RGGB mosaic of `scene` (its
/// sRGB values made linear, the camera's colours declared as linear sRGB,
/// so a developed picture comes back close to `scene`), and, when given,
/// an 8-bit RGB `preview` as a second, reduced-resolution picture.
void WriteDng(const std::filesystem::path& path, const CxImage& scene, const CxImage* preview = nullptr);
/// A damaged copy of `seed`: one to eight bit flips, random bytes,
/// truncations, 0xFF or zero runs, splices from `others` and insertions.
std::vector<std::uint8_t> Mutate(const std::vector<std::uint8_t>& seed, const std::vector<Seed>& others,
                                 std::mt19937_64& rng);
/// Runs a program by its argument vector (no shell); true when it exits 0.
bool Run(const std::vector<std::string>& argv);

}  // namespace imaging_test
