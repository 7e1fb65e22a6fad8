#pragma once
// Paths between wide text and the file system: file names are UTF-8 bytes
// on this system, whatever the C++ locale says.

#include <filesystem>
#include <string>

#include "platform/strings.h"

namespace vt_ui {

inline std::filesystem::path WidePath(const std::wstring& path) {
    return std::filesystem::path(platform::WideToUtf8(path));
}

inline std::wstring PathWide(const std::filesystem::path& path) { return platform::Utf8ToWide(path.string()); }

}  // namespace vt_ui
