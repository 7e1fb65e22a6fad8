#pragma once
// Helpers shared by the tests: private temporary folders and scoped
// environment variables.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vt_test {

/// A fresh folder below the system temporary folder, removed with its
/// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

/// Sets (or, with nullopt, unsets) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

/// Whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

/// Writes bytes to a file, replacing it.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

/// What a shell command writes to its standard output (run by /bin/sh).
std::string CommandOutput(const std::string& command);

/// The user id that stands for another user ("nobody").
inline constexpr unsigned kOtherUid = 65534;

/// True when this process may act for other users (it runs as root), so a
/// test can simulate a second user: files owned by kOtherUid, or a child
/// process that runs as kOtherUid.
bool CanSimulateOtherUser();

/// Runs `body` in a child process as kOtherUid (group kOtherUid, no
/// supplementary groups) and gives its result (0 to 255), or -1 when the
/// child could not switch or did not end normally. Root only.
int RunAsOtherUser(const std::function<int()>& body);

/// The shared fixtures folder (real archives and samples).
std::filesystem::path FixturesDir();

}  // namespace vt_test
