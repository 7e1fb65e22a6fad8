/*
 * Finds the current user's folders and the running executable from environment variables, the
 * password database and /proc, and creates folders closed to other users. A folder that cannot be
 * determined comes back as an empty path, which callers must test for. RuntimeFolder falls back to
 * PrivateTempFolder, which builds on TempFolder and hands out its path only when
 * EnsurePrivateFolder accepts it. The application name is separate process-wide state behind its
 * own mutex.
 */
#include "platform/paths.h"
#include "platform/gcc_warnings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

namespace platform {
namespace fs = std::filesystem;

namespace {

// Only an absolute value counts. Unset, empty and relative values give an empty path: TMPDIR=tmp
// is ignored, and TempFolder then uses /tmp.
fs::path EnvFolder(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v != '/') return {};
    return fs::path(v);
}

fs::path HomeFolder() {
    if (fs::path home = EnvFolder("HOME"); !home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return fs::path(pw->pw_dir);
    return {};
}

std::mutex g_nameMutex;
std::wstring g_applicationName;

}  // namespace

fs::path ExecutablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path ProgramFolder() {
    fs::path exe = ExecutablePath();
    return exe.empty() ? fs::path() : exe.parent_path();
}

fs::path TempFolder() {
    fs::path t = EnvFolder("TMPDIR");
    return t.empty() ? fs::path("/tmp") : t;
}

fs::path UserConfigFolder() {
    if (fs::path p = EnvFolder("XDG_CONFIG_HOME"); !p.empty()) return p;
    fs::path home = HomeFolder();
    return home.empty() ? fs::path() : home / ".config";
}

fs::path UserDataFolder() {
    if (fs::path p = EnvFolder("XDG_DATA_HOME"); !p.empty()) return p;
    fs::path home = HomeFolder();
    return home.empty() ? fs::path() : home / ".local" / "share";
}

bool EnsurePrivateFolder(const fs::path& folder, std::string& error) {
    if (folder.empty()) {
        error = "no folder given";
        return false;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and is turned
    // down by the lstat check below.
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        fs::create_directories(folder.parent_path(), ec);
        // EEXIST is no failure: another process may have made the folder since the check above,
        // and the tests below decide whether it is usable.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create folder '" + folder.string() + "': " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        error = "cannot read folder '" + folder.string() + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
        VT_STRING_WARNINGS_OFF
        error = "'" + folder.string() + "' is not a folder (or is a link)";
        VT_STRING_WARNINGS_ON
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = "folder '" + folder.string() + "' belongs to another user";
        return false;
    }
    // Only the group and other bits matter: 0755 & 077 leaves 055, so the mode is cut to 0700,
    // while 0700 is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        error = "cannot make folder '" + folder.string() + "' private: " + std::strerror(errno);
        return false;
    }
    return true;
}

fs::path PrivateTempFolder() {
    // The user id keeps users of a shared /tmp apart: id 1000 gets "vellumtide-1000".
    fs::path folder = TempFolder() / ("vellumtide-" + std::to_string(geteuid()));
    std::string error;
    return EnsurePrivateFolder(folder, error) ? folder : fs::path();
}

fs::path RuntimeFolder() {
    fs::path p = EnvFolder("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (!p.empty() && fs::is_directory(p, ec) && ::access(p.c_str(), W_OK) == 0) return p;
    return PrivateTempFolder();
}

void SetApplicationName(const std::wstring& name) {
    std::lock_guard lock(g_nameMutex);
    g_applicationName = name;
}

std::wstring GetApplicationName() {
    std::lock_guard lock(g_nameMutex);
    return g_applicationName;
}

}  // namespace platform
