#include "imaging_test_helpers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace imaging_test {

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

CxImage Indexed(std::uint32_t w, std::uint32_t h, std::uint32_t bpp) {
    CxImage img;
    img.Create(w, h, bpp, 0);
    const std::uint32_t n = 1u << bpp;
    std::vector<RGBQUAD> pal(n);
    for (std::uint32_t i = 0; i < n; ++i)
        pal[i] = RGBQUAD{static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i * 13),
                         static_cast<std::uint8_t>(i * 91 + 5), 0};
    img.SetPalette(pal.data(), n);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) img.SetIndex(x, y, static_cast<std::uint8_t>((x + 2 * y) % n));
    return img;
}

int MaxDiff(const CxImage& a, const CxImage& b, bool withAlpha) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || !a.IsValid() || !b.IsValid()) return 256;
    int m = 0;
    for (std::uint32_t y = 0; y < a.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < a.GetWidth(); ++x) {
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
    return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

bool Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace imaging_test
