/*
 * Decodes thumbnails one after another on a worker thread. Queue adds a job and starts the thread
 * when needed; the thread takes jobs from the front, skips those of an old generation, decodes
 * without the lock and passes the result to the sink. The queue is bounded, and pushed-out jobs go
 * back to the caller. Queue may replace m_shared without a lock, so the public methods should be
 * called from one thread.
 */
#include "ui/thumb_worker.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "pictures/format_ids.h"
#include "pictures/picture_loading.h"
#include "pictures/psd_reader.h"
#include "platform_imaging/cx_image.h"

namespace vt_ui {

ThumbResult::ThumbResult() = default;
ThumbResult::~ThumbResult() = default;
ThumbResult::ThumbResult(ThumbResult&&) noexcept = default;
ThumbResult& ThumbResult::operator=(ThumbResult&&) noexcept = default;

std::wstring ThumbCaption(unsigned width, unsigned height, unsigned bpp) {
    return std::to_wstring(width) + L" x " + std::to_wstring(height) + L"  " + std::to_wstring(bpp) + L" Bit";
}

namespace {

// A converter's PNG output, loaded and removed.
void LoadConverterPng(const std::filesystem::path& png, CxImage& picture) {
    // An empty path means the converter named no file, and the picture stays as it was.
    if (png.empty()) return;
    picture.Load(png, CX_FORMAT_PNG);
    std::error_code ec;
    // The error_code form keeps a failed delete from throwing and losing the loaded picture.
    std::filesystem::remove(png, ec);
}

}  // namespace

bool DecodeThumbnailPicture(const std::wstring& path, CxImage& picture) {
    const ImageFormatId id = GetImageFormatId(std::wstring_view(path));
    switch (id) {
        case IMAGE_FORMAT_UNKNOWN: return false;
        case IMAGE_FORMAT_JPG:
            // The scale has to be set before Load, which does the decoding.
            picture.SetJpegScale(8);
            picture.Load(path.c_str(), CX_FORMAT_JPG);
            break;
        case IMAGE_FORMAT_ICO: LoadIconImage(path, &picture); break;
        case IMAGE_FORMAT_RAW: LoadRawEmbeddedPreview(path.c_str(), &picture); break;
        case IMAGE_FORMAT_HEIC: heif2image(path.c_str(), &picture, true, nullptr); break;
        case IMAGE_FORMAT_WEBP: {
            std::filesystem::path png;
            ConvertWebpToPng(path.c_str(), &png, true);
            LoadConverterPng(png, picture);
            break;
        }
        case IMAGE_FORMAT_PSD: LoadPsdImage(path, &picture); break;
        case IMAGE_FORMAT_AVIF: {
            std::filesystem::path png;
            ConvertAvifToPng(path.c_str(), &png);
            LoadConverterPng(png, picture);
            break;
        }
        default: picture.Load(path.c_str(), id); break;
    }
    // The loaders' return values are ignored above; this test on the picture decides for all
    // formats.
    return picture.IsValid() && picture.GetWidth() != 0;
}

ThumbResult DecodeThumbnail(const ThumbJob& job) {
    ThumbResult result;
    // Path, row and generation are filled in before decoding, so even a failed result can be
    // matched to its job. Failure shows as a missing picture.
    result.path = job.path;
    result.row = job.row;
    result.generation = job.generation;
    auto picture = std::make_unique<CxImage>();
    bool ok = false;
    try {
        ok = DecodeThumbnailPicture(job.path, *picture);
    } catch (...) {
        ok = false;
    }
    if (ok) {
        // The caption must be made before Thumbnail shrinks the picture, or it would give the
        // thumbnail's size.
        result.caption = ThumbCaption(picture->GetWidth(), picture->GetHeight(), picture->GetBpp());
        picture->Thumbnail(kThumbWidth, kThumbHeight, RGBQUAD{255, 255, 255, 0});
        if (picture->IsValid()) result.picture = std::move(picture);
    }
    return result;
}

struct ThumbnailWorker::Shared {
    std::deque<ThumbJob> jobs;  // under the thread state's lock
    // Atomic because SetGeneration writes it without the lock while the thread reads it.
    std::atomic<int> generation{1};
};

ThumbnailWorker::ThumbnailWorker(Sink sink, Decoder decoder)
    : m_sink(std::move(sink)),
      m_decoder(decoder ? std::move(decoder) : Decoder(DecodeThumbnail)),
      m_shared(std::make_shared<Shared>()) {}

ThumbnailWorker::~ThumbnailWorker() { Stop(); }

std::vector<ThumbJob> ThumbnailWorker::Queue(ThumbJob job) {
    if (!m_thread.Running()) {
        // Each start has jobs of its own: an abandoned thread never sees
        // the new ones.
        auto fresh = std::make_shared<Shared>();
        // The generation carries over, or jobs numbered by the caller would look stale after a
        // restart.
        fresh->generation = m_shared->generation.load();
        m_shared = fresh;
        m_thread.Start([shared = m_shared, decoder = m_decoder, sink = m_sink](WorkerThread::State& state) {
            for (;;) {
                ThumbJob next;
                {
                    std::unique_lock<std::mutex> hold(state.lock);
                    // A wake may find the queue empty, for example after ClearJobs, so the wait is
                    // repeated.
                    while (shared->jobs.empty())
                        if (!state.Wait(hold)) return;
                    // With jobs waiting, the loop above is passed without a call to Wait, so the
                    // stop request needs its own test.
                    if (state.Stopping()) return;
                    next = std::move(shared->jobs.front());
                    shared->jobs.pop_front();
                }
                // A stale read of the generation costs one decode at most.
                if (next.generation != shared->generation.load()) continue;
                std::shared_ptr<ThumbResult> result;
                try {
                    result = std::make_shared<ThumbResult>(decoder(next));
                } catch (...) {
                    // A decoder that throws loses that one job, and the thread goes on to the
                    // next.
                    continue;
                }
                state.Deliver([&] { sink(std::move(result)); });
            }
        });
    }
    std::vector<ThumbJob> dropped;
    WorkerThread::State* state = m_thread.state();
    {
        const std::lock_guard<std::mutex> hold(state->lock);
        m_shared->jobs.push_back(std::move(job));
        // The oldest jobs go first, so the latest requests survive. The caller gets them back and
        // can queue them again later.
        while (m_shared->jobs.size() > kMaxPending) {
            dropped.push_back(std::move(m_shared->jobs.front()));
            m_shared->jobs.pop_front();
        }
    }
    state->Wake();
    return dropped;
}

void ThumbnailWorker::ClearJobs() {
    // No state means no thread has a queue to clear.
    if (WorkerThread::State* state = m_thread.state()) {
        const std::lock_guard<std::mutex> hold(state->lock);
        m_shared->jobs.clear();
    }
}

// Queued jobs are left in place; the thread discards those with another number as it reaches them.
void ThumbnailWorker::SetGeneration(int generation) { m_shared->generation = generation; }

std::size_t ThumbnailWorker::Pending() const {
    WorkerThread::State* state = m_thread.state();
    if (state == nullptr) return 0;
    const std::lock_guard<std::mutex> hold(state->lock);
    return m_shared->jobs.size();
}

bool ThumbnailWorker::Stop(int waitMs) {
    // Emptying the queue first leaves the thread at most the job it has already taken.
    ClearJobs();
    return m_thread.Stop(std::chrono::milliseconds(waitMs));
}

}  // namespace vt_ui
