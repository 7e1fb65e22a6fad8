#pragma once
// Shared by the picture window tests: a scene to encode, a folder holding a
// picture of every format the program reads, and the toolkit's images as
// pictures of the imaging kit.

#include <filesystem>
#include <string>
#include <vector>

#include "picture_test_helpers.h"
#include "platform_imaging/cx_image.h"

class wxImage;

namespace ui_picture_test {

/// A smooth 24-bit scene with a red and a light block, w x h.
using picture_test::Scene;

/// One picture file of the format folder.
struct FormatFile {
    std::string format;        ///< what it is ("JPEG", "HEIC"...)
    std::filesystem::path path;
    bool grey = false;         ///< the format keeps only grey (or black and white)
    bool coarse = false;       ///< lossy or reduced enough to compare loosely
};

/// Writes the scene (w x h) in every format the program reads, with our
/// encoders, ImageMagick, heif-enc, avifenc, cwebp and a DNG of our own;
/// a format whose tool is missing is left out.
std::vector<FormatFile> WriteEveryFormat(const std::filesystem::path& folder, std::uint32_t w, std::uint32_t h);

/// A toolkit image as a 24-bit picture.
CxImage FromWx(const wxImage& image);

/// The scene fitted into 120 x 95 on white, as a thumbnail shows it.
CxImage ExpectedThumbnail(const CxImage& scene);

/// `folder`/<stem><n><extension>.
std::filesystem::path Numbered(const std::filesystem::path& folder, const std::string& stem, int n,
                               const std::string& extension);

/// An output folder of the tests (made when missing), for screenshots.
std::filesystem::path OutputFolder();

}  // namespace ui_picture_test
