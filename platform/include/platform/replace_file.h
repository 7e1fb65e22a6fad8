#pragma once
// Putting whole files into place so that a reader never sees half of one:
// the bytes go to a fresh hidden file beside the target, which is renamed
// over the target only when complete.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

/// Writes `bytes` to `target`, replacing a regular file there. Refuses a
/// target that exists as anything but a regular file (folder, device,
/// socket). On failure nothing new is left beside the target and an
/// existing target is unchanged.
bool WriteFileReplacing(const std::filesystem::path& target, std::string_view bytes);

/// Streams a file into place: `fill` writes through the descriptor of a
/// fresh hidden file beside `target` (it may write anywhere in it and set
/// its size). When `fill` returns true the file is synced to disk and
/// renamed over `target`. On any failure the fresh file is removed, an
/// existing target is unchanged and `error` (when not null) says which
/// step failed and why; a failed `fill` leaves `error` to its own text.
bool WriteFileReplacingWith(const std::filesystem::path& target, const std::function<bool(int fd)>& fill,
                            std::string* error = nullptr);

/// Moves the regular file `from` onto `target` (replacing a regular file
/// there): a rename when both are on one file system, else a copy to a
/// fresh file beside the target that is then renamed. `from` is removed on
/// success. The same refusals as WriteFileReplacing.
bool MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& target);

/// Writes `bytes` to `target` only when nothing is there yet: the file is
/// created exclusively (an existing file, folder or link, dangling or not,
/// is never touched; errno is then EEXIST). A failed write removes the new
/// file again.
bool WriteNewFile(const std::filesystem::path& target, std::string_view bytes);

}  // namespace platform
