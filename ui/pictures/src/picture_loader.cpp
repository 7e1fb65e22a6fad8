/*
 * Decodes pictures on a worker thread and hands over the result of the newest request. Request
 * stores a path with a new id and wakes the thread, which it starts on first use. The thread
 * copies both under the lock, decodes without it, and calls the sink if the id is still current.
 * Requests that arrive during a decode overwrite one another, so just the last is decoded next.
 */
#include "ui/picture_loader.h"

#include <atomic>
#include <exception>

#include "pictures/picture_loading.h"
#include "platform_imaging/cx_image.h"

namespace vt_ui {

DibLoadResult::DibLoadResult() = default;
DibLoadResult::~DibLoadResult() = default;
DibLoadResult::DibLoadResult(DibLoadResult&&) noexcept = default;
DibLoadResult& DibLoadResult::operator=(DibLoadResult&&) noexcept = default;

// The newest request, read by the thread under the state's lock.
struct PictureLoader::Pending {
    std::wstring path;
    // Atomic because CurrentId reads it without the lock. The first request gets id 2, as the
    // counter is raised before use.
    std::atomic<int> requestId{1};
};

PictureLoader::PictureLoader(Sink sink, Decoder decoder)
    : m_sink(std::move(sink)),
      m_decoder(decoder ? std::move(decoder)
                        : Decoder([](const std::wstring& path, CxImage& picture) { return LoadImageFile(path, &picture, true); })),
      m_pending(std::make_shared<Pending>()) {}

PictureLoader::~PictureLoader() { Stop(); }

int PictureLoader::CurrentId() const { return m_pending->requestId.load(); }

int PictureLoader::Request(const std::wstring& path) {
    if (!m_thread.Running()) {
        // The thread captures copies and shared ownership instead of this, so its loop does not
        // reach into the loader object.
        m_thread.Start([pending = m_pending, decoder = m_decoder, sink = m_sink](WorkerThread::State& state) {
            for (;;) {
                std::wstring path;
                int id = 0;
                {
                    std::unique_lock<std::mutex> hold(state.lock);
                    if (!state.Wait(hold)) return;
                    path = pending->path;
                    id = pending->requestId.load();
                }
                // An empty path decodes nothing, yet its new id makes a decode still under way
                // stale, so it works as a cancel.
                if (path.empty()) continue;
                auto result = std::make_shared<DibLoadResult>();
                result->requestId = id;
                result->picture = std::make_unique<CxImage>();
                bool ok = false;
                try {
                    ok = decoder(path, *result->picture) && result->picture->IsValid();
                } catch (...) {
                    ok = false;
                }
                if (ok) {
                    result->success = true;
                    result->xDpi = static_cast<std::uint16_t>(result->picture->GetXDPI());
                    result->yDpi = static_cast<std::uint16_t>(result->picture->GetYDPI());
                } else {
                    // A failed decode is still delivered, without a picture, so the receiver
                    // learns that the request ended.
                    result->picture.reset();
                }
                // Only the newest request is handed on; an older result is
                // freed here with its picture.
                state.Deliver([&] {
                    if (id == pending->requestId.load()) sink(std::move(result));
                });
            }
        });
    }
    WorkerThread::State* state = m_thread.state();
    int id;
    {
        const std::lock_guard<std::mutex> hold(state->lock);
        m_pending->path = path;
        // Path and id change under one lock, so the thread can't pair a new path with an old id.
        id = ++m_pending->requestId;
    }
    state->Wake();
    return id;
}

bool PictureLoader::Stop(int waitMs) { return m_thread.Stop(std::chrono::milliseconds(waitMs)); }

}  // namespace vt_ui
