#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/replace_file.h"

namespace imaging {

bool ReadWholeFile(const std::filesystem::path& p, std::vector<std::uint8_t>& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    try {
        out.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (size > 0) in.read(reinterpret_cast<char*>(out.data()), size);
    return static_cast<bool>(in) || in.eof();
}

// A failed save never leaves a damaged or half-written file: the shared
// replace-by-rename writer puts the bytes in place only when complete.
bool WriteFileAtomic(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes,
                     std::string& error) {
    errno = 0;
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (platform::WriteFileReplacing(target, data)) return true;
    error = "Save: cannot write " + target.string() + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
}

}  // namespace imaging
