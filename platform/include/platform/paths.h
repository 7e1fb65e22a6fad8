#pragma once
// Where the program and its per-user files live on Linux.

#include <filesystem>
#include <string>

namespace platform {

/// Full path of the running executable (from /proc/self/exe); empty on failure.
std::filesystem::path ExecutablePath();

/// Folder of the running executable: language files, help and helper programs.
std::filesystem::path ProgramFolder();

/// $TMPDIR when set and absolute, else /tmp.
std::filesystem::path TempFolder();

/// $XDG_CONFIG_HOME, else ~/.config. Empty when neither can be found.
std::filesystem::path UserConfigFolder();

/// $XDG_DATA_HOME, else ~/.local/share. Empty when neither can be found.
std::filesystem::path UserDataFolder();

/// $XDG_RUNTIME_DIR when usable, else the private temporary folder.
std::filesystem::path RuntimeFolder();

/// Creates `folder` (and missing parents) with mode 0700 when missing and
/// checks that it is a real folder (not a link) owned by this user.
/// Returns false with a reason in `error` otherwise.
bool EnsurePrivateFolder(const std::filesystem::path& folder, std::string& error);

/// The per-user private folder below the temporary folder
/// ("<tmp>/vellumtide-<uid>"), created 0700 on first use. Empty when it
/// cannot be made safely.
std::filesystem::path PrivateTempFolder();

/// Name of the application object, used where the program names its own
/// per-user folders; empty until the application sets it.
void SetApplicationName(const std::wstring& name);
std::wstring GetApplicationName();

}  // namespace platform
