#pragma once
// Shared by the reduced-decode tests: a photo-like picture, one conversion
// on the full road and on the reduced road, and how far their outputs differ.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "pictures/converter_settings.h"
#include "platform_imaging/cx_image.h"

namespace converter_roads {

struct Outputs {
    CxImage full;
    CxImage reduced;
};

/// Converts `source` into `folder` as PNG with `options`, once on the full
/// road under a memory limit of `fullLimitMB` and once on the reduced road
/// under `reducedLimitMB` (too small for the full picture, so that the
/// reduced road has to be taken); `setUp` adjusts the settings of both. The
/// outputs are "<name> <tag>f.png" and "<name> <tag>r.png", read back. A
/// failure is reported to the test and leaves that output empty.
Outputs ConvertOnBothRoads(const std::filesystem::path& source, const std::filesystem::path& folder,
                           const std::wstring& options, const std::wstring& tag, std::uint32_t fullLimitMB,
                           std::uint32_t reducedLimitMB, const std::function<void(CConverterSettings&)>& setUp = {});

/// A photo-like picture: smooth shading with fine texture and hard edges.
CxImage Photo(unsigned w, unsigned h);

/// Mean absolute difference of the bytes of two pictures of one size (grey
/// outputs keep one byte a pixel, colour ones three).
double MeanDifference(const CxImage& a, const CxImage& b);

/// Both outputs are `width` x `height` and differ by less than `bound` on
/// average.
void ExpectBothRoads(const Outputs& out, unsigned width, unsigned height, double bound);

}  // namespace converter_roads
