/*
 * Creates a uniquely named folder under the given parent, or the private temp folder, and deletes
 * it with its contents on destruction; if creation fails, the path stays empty and nothing is
 * deleted.
 */
#include "platform/fresh_folder.h"

#include <stdlib.h>

#include <system_error>

#include "platform/paths.h"

namespace platform {

FreshFolder::FreshFolder(const std::string& prefix, const std::filesystem::path& parent) {
    const std::filesystem::path base = parent.empty() ? PrivateTempFolder() : parent;
    if (base.empty()) return;
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
}

FreshFolder::~FreshFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);  // never follows links inside
}

}  // namespace platform
