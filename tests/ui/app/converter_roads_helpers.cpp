/*
 * Paints a synthetic picture, converts one file twice through the command-line path, and compares
 * the two PNG results. ConvertOnBothRoads hands back both pictures in one Outputs, which
 * ExpectBothRoads checks for size and, through MeanDifference, for content. Failures are recorded
 * without stopping the test, so an empty picture can reach the comparison, which then scores it
 * 255, the largest difference two bytes can have.
 */
#include "converter_roads_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/strings.h"
#include "ui/command_line_conversion.h"
#include "ui/command_line_options.h"

namespace converter_roads {

CxImage Photo(unsigned w, unsigned h) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24, CX_FORMAT_JPG));
    for (unsigned y = 0; y < h; ++y) {
        std::uint8_t* row = img.GetRow(y);
        for (unsigned x = 0; x < w; ++x) {
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            const double texture = 18 * std::sin(x * 0.9) * std::cos(y * 0.7);
            // Since 0.04 is 0.2 squared, the disc has a radius of 0.2 in fractions of width and
            // height, and is an ellipse unless the picture is square.
            const bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.04;
            row[x * 3] = static_cast<std::uint8_t>(std::clamp(60 + 150 * fy + texture, 0.0, 255.0));
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(disc ? 230.0 : 90 + 100 * fx + texture, 0.0, 255.0));
            row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(200 - 120 * fx * fy - texture, 0.0, 255.0));
        }
    }
    return img;
}

Outputs ConvertOnBothRoads(const std::filesystem::path& source, const std::filesystem::path& folder,
                           const std::wstring& options, const std::wstring& tag, std::uint32_t fullLimitMB,
                           std::uint32_t reducedLimitMB, const std::function<void(CConverterSettings&)>& setUp) {
    Outputs out;
    for (const bool reduced : {false, true}) {
        CConverterSettings settings;
        if (setUp) setUp(settings);
        // Set after setUp, so the callback cannot override the limit of this pass.
        settings.maxPictureMemoryMB = reduced ? reducedLimitMB : fullLimitMB;
        const std::wstring suffix = tag + (reduced ? L"r" : L"f");
        CCommandLineOptions parsed;
        parsed.Parse(L"-in \"" + source.wstring() + L"\" -out \"" + folder.wstring() + L"\" -outformat png " + options +
                     L" -suffix " + suffix);
        std::wstring error;
        if (!ConvertCommandLinePicture(parsed, settings, error, reduced)) {
            ADD_FAILURE() << (reduced ? "reduced road: " : "full road: ") << platform::WideToUtf8(error);
            // The other road still runs, so one call can report both failures.
            continue;
        }
        CxImage& picture = reduced ? out.reduced : out.full;
        const std::filesystem::path written =
            folder / (source.stem().string() + " " + platform::WideToUtf8(suffix) + ".png");
        EXPECT_TRUE(picture.Load(written, CX_FORMAT_PNG)) << written;
    }
    return out;
}

double MeanDifference(const CxImage& a, const CxImage& b) {
    // Only the overlap is compared, which keeps the reads inside both pictures but hides a
    // difference in size; ExpectBothRoads therefore checks the sizes itself.
    const unsigned rowBytes = std::min(a.GetRowBytes(), b.GetRowBytes());
    const unsigned height = std::min(a.GetHeight(), b.GetHeight());
    if (rowBytes == 0 || height == 0) return 255;
    double sum = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < rowBytes; ++x) sum += std::abs(a.GetRow(y)[x] - b.GetRow(y)[x]);
    // The cast makes the product a double, so a large picture cannot overflow unsigned arithmetic.
    return sum / (static_cast<double>(rowBytes) * height);
}

void ExpectBothRoads(const Outputs& out, unsigned width, unsigned height, double bound) {
    for (const CxImage* picture : {&out.full, &out.reduced}) {
        EXPECT_EQ(picture->GetWidth(), width);
        EXPECT_EQ(picture->GetHeight(), height);
    }
    EXPECT_LT(MeanDifference(out.full, out.reduced), bound);
}

}  // namespace converter_roads
