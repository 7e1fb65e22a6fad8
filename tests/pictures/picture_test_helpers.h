#pragma once
// Shared by the picture tests: a scene to encode, outside tools run by
// argument vector, and file listings of the private work folder.

#include <filesystem>
#include <string>
#include <vector>

#include "platform_imaging/cx_image.h"

namespace picture_test {

/// ImageMagick's convert by its full path (an earlier one on PATH may be another program).
inline const char* const kConvert = "/usr/bin/convert";

/// A smooth 24-bit scene with coloured blocks, w x h.
CxImage Scene(std::uint32_t w, std::uint32_t h);
/// Runs a program (argument vector, no shell) in `folder`; true when it exits 0.
bool Tool(const std::vector<std::string>& argv, const std::filesystem::path& folder = {});
/// Its standard output too (at most 1 MiB).
bool ToolOutput(const std::vector<std::string>& argv, std::string& out);
/// True when the program is installed (an absolute path that is executable).
bool HaveTool(const std::string& path);
/// `image` resampled to w x h (bilinear).
CxImage Resized(const CxImage& image, std::uint32_t w, std::uint32_t h);
/// Names of the files in a folder (empty when it does not exist).
std::vector<std::string> FilesIn(const std::filesystem::path& folder);

}  // namespace picture_test
