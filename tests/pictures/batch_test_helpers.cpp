/*
 * Support for the picture batch tests: scripted answers to overwrite questions, batch contexts,
 * file times, and small images with or without an EXIF block. RunThreads lets one thread per
 * source work on a single shared batch. ScriptedPrompter guards its answers and its record with
 * one mutex, so several threads can ask it at once.
 */
#include "batch_test_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "exif_test_helpers.h"
#include "pictures/exif_blocks.h"
#include "platform/strings.h"

namespace batch_test {

// Notes the question first, then hands out the answers in order. Once they are used up it answers
// kSkip, so with one answer the second question is skipped.
int ScriptedPrompter::AskOverwrite(const std::wstring& destination) {
    std::lock_guard lock(m_mutex);
    m_asked.push_back(destination);
    if (m_answers.empty()) return kSkip;
    const int answer = m_answers.front();
    m_answers.erase(m_answers.begin());
    return answer;
}

// Returns a copy made under the lock, so it can be read while questions still arrive.
std::vector<std::wstring> ScriptedPrompter::Asked() const {
    std::lock_guard lock(m_mutex);
    return m_asked;
}

std::wstring W(const std::filesystem::path& p) { return platform::Utf8ToWide(p.string()); }

BatchContext Context(const std::filesystem::path& folder, const std::wstring& format) {
    BatchContext c;
    c.destination = W(folder);
    c.overwriteOriginals = kOverwriteOriginals;
    c.formatText = format;
    return c;
}

std::vector<unsigned> RunThreads(CPictureBatch& batch, const std::vector<std::filesystem::path>& sources) {
    // Has its full size before the first thread starts, so each thread writes its own element
    // without a lock and results[i] belongs to sources[i].
    std::vector<unsigned> results(sources.size(), 99);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sources.size(); ++i)
        threads.emplace_back([&, i] { results[i] = ProcessFileThreadProc(FileJob{W(sources[i]), &batch}); });
    for (std::thread& t : threads) t.join();
    return results;
}

// Whole seconds, or -1 when the file cannot be queried.
std::time_t MTime(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// Sets access and modification time with no fraction, so MTime gives back exactly this value.
bool SetTimes(const std::filesystem::path& file, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

std::vector<std::uint8_t> SourceExif(int orientation) {
    using namespace exif_test;
    // Each entry holds tag, type, count and value. The count of 10 is the nine letters of the name
    // plus the closing zero byte.
    return ExifBlock(false, {
                                {0x010F, 2, 10, Ascii("VellumCam")},
                                {0x0112, 3, 1, Short(static_cast<unsigned>(orientation), false)},
                                {0x011A, 5, 1, Rational(300, 1, false)},
                                {0x011B, 5, 1, Rational(300, 1, false)},
                                {0x0128, 3, 1, Short(2, false)},
                            });
}

// The block is inserted in memory before the file is opened, so a failed encode or insert leaves
// the file untouched.
bool WriteJpegWithExif(CxImage& img, const std::filesystem::path& file, int orientation) {
    std::vector<std::uint8_t> jpeg;
    if (!img.Encode(jpeg, CX_FORMAT_JPG) || !InsertJpegApp1(jpeg, SourceExif(orientation))) return false;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    return static_cast<bool>(out);
}

CxImage Solid(std::uint32_t w, std::uint32_t h, RGBQUAD c, std::uint32_t type) {
    CxImage img;
    if (img.Create(w, h, 24, type)) img.Clear(c);
    return img;
}

}  // namespace batch_test
