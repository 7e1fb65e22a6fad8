#pragma once
// A folder made fresh for one job (mkdtemp, mode 0700) and removed with
// its contents when the job's owner goes.

#include <filesystem>
#include <string>

namespace platform {

class FreshFolder {
public:
    /// Makes "<parent>/<prefix>XXXXXX"; with an empty `parent`, below
    /// PrivateTempFolder(). path() is empty when it could not be made.
    explicit FreshFolder(const std::string& prefix, const std::filesystem::path& parent = {});
    ~FreshFolder();
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace platform
