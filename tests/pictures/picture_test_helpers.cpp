/*
 * Draws a synthetic scene, has external programs encode it, and offers the resampling and folder
 * listing needed to check the results. Tool is a thin layer over ToolOutput, which spawns the
 * program without a shell, drains its output through a pipe and waits for it to exit. Failures
 * come back as false or an empty list, so callers must check them.
 */
#include "picture_test_helpers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

extern char** environ;

namespace picture_test {

CxImage Scene(std::uint32_t w, std::uint32_t h) {
    CxImage img;
    img.Create(w, h, 24, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The fields run blue, green, red. Blue grows downwards while green grows and red
            // falls to the right: at 240 x 160, pixel (120, 80) starts as blue 115, green 120, red
            // 140.
            RGBQUAD c{static_cast<std::uint8_t>(40 + 150 * y / h), static_cast<std::uint8_t>(60 + 120 * x / w),
                      static_cast<std::uint8_t>(200 - 120 * x / w), 0};
            if (x > w / 8 && x < w / 3 && y > h / 6 && y < h / 2) c = RGBQUAD{30, 40, 220, 0};   // red block
            if (x > w / 2 && x < 7 * w / 8 && y > h / 2 && y < 5 * h / 6) c = RGBQUAD{230, 230, 240, 0};  // light block
            img.SetPixelColorTop(x, y, c);
        }
    return img;
}

bool Tool(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
    std::string out;
    std::vector<std::string> args = argv;
    // env -C changes the folder in the child only, so the test process keeps its own working
    // directory.
    if (!folder.empty()) args.insert(args.begin(), {"/usr/bin/env", "-C", folder.string()});
    return ToolOutput(args, out);
}

bool ToolOutput(const std::vector<std::string>& argv, std::string& out) {
    out.clear();
    if (argv.empty()) return false;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the program; the dup2 copy on descriptor 1 does
    // not inherit the flag and stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> ptrs;
    for (const std::string& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
    ptrs.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    char buf[4096];
    ssize_t n;
    // End of file arrives only once no write end is open, hence the parent's close above. Reading
    // continues past the size limit so that the child never blocks on a full pipe.
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        if (out.size() < (1u << 20)) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program killed by a signal counts as failed, like a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveTool(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

CxImage Resized(const CxImage& image, std::uint32_t w, std::uint32_t h) {
    CxImage copy(image);
    copy.Resample2(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), INTERP_BILINEAR);
    return copy;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code overload, a folder that cannot be opened gives an end iterator instead
    // of throwing.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace picture_test
