#pragma once
// Shared by the batch tests: a prompter that answers from a script, batch
// settings, file times, and the EXIF-carrying JPEG source.

#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "pictures/picture_batch.h"
#include "platform_imaging/cx_image.h"

namespace batch_test {

/// Answers the prompts in order (skip once the script runs out) and keeps
/// the paths it was asked about.
class ScriptedPrompter : public IOverwritePrompter {
public:
    explicit ScriptedPrompter(std::vector<int> answers = {}) : m_answers(std::move(answers)) {}
    int AskOverwrite(const std::wstring& destination) override;
    std::vector<std::wstring> Asked() const;

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_answers;
    std::vector<std::wstring> m_asked;
};

std::wstring W(const std::filesystem::path& p);

/// The window's view of a batch into `folder` with the format box's `format`.
BatchContext Context(const std::filesystem::path& folder, const std::wstring& format);
inline const wchar_t* const kOverwriteOriginals = L"Overwrite original files";

/// Runs every source on a thread of its own at once; the thread results in order.
std::vector<unsigned> RunThreads(CPictureBatch& batch, const std::vector<std::filesystem::path>& sources);

/// Modification time in whole seconds; -1 when missing.
std::time_t MTime(const std::filesystem::path& file);
bool SetTimes(const std::filesystem::path& file, std::time_t when);

/// The EXIF block the JPEG source carries: camera make, the orientation
/// (1 unless given), 300 dpi.
std::vector<std::uint8_t> SourceExif(int orientation = 1);
/// JPEG bytes of `img` with that block as APP1, written to `file`.
bool WriteJpegWithExif(CxImage& img, const std::filesystem::path& file, int orientation = 1);

/// A solid picture.
CxImage Solid(std::uint32_t w, std::uint32_t h, RGBQUAD c, std::uint32_t type = CX_FORMAT_PNG);

}  // namespace batch_test
