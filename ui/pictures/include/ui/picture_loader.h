#pragma once
// The picture control's loader: pictures decoded on a thread of their own,
// the newest request winning. Requests made while a decode runs collapse
// into one (the newest path); a result is handed on only while its request
// is still the newest, and a result that nobody takes frees itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/worker_thread.h"

class CxImage;

namespace vt_ui {

/// What the loader hands on for one request: the decoded picture (owned)
/// and its resolutions.
struct DibLoadResult {
    int requestId = 0;
    std::unique_ptr<CxImage> picture;
    bool success = false;
    std::uint16_t xDpi = 0;
    std::uint16_t yDpi = 0;
    /// xDpi | yDpi << 16.
    std::uint32_t Resolutions() const { return static_cast<std::uint32_t>(xDpi) | static_cast<std::uint32_t>(yDpi) << 16; }

    DibLoadResult();
    ~DibLoadResult();
    DibLoadResult(DibLoadResult&&) noexcept;
    DibLoadResult& operator=(DibLoadResult&&) noexcept;
};

class PictureLoader {
public:
    /// Decodes `path` into `picture`; true on success. Runs on the loader thread.
    using Decoder = std::function<bool(const std::wstring& path, CxImage& picture)>;
    /// Receives a result that is still the newest request (loader thread).
    using Sink = std::function<void(std::shared_ptr<DibLoadResult> result)>;

    /// `decoder` empty: LoadImageFile in thumbnail mode.
    explicit PictureLoader(Sink sink, Decoder decoder = {});
    ~PictureLoader();

    /// Asks for `path`, starting the thread when none runs; the request's id.
    int Request(const std::wstring& path);
    /// The newest request's id (1 before the first request).
    int CurrentId() const;
    /// Ends the thread; waits at most `waitMs` (see WorkerThread::Stop).
    /// Nothing reaches the sink afterwards, until a new request.
    bool Stop(int waitMs = 5000);
    bool Running() const { return m_thread.Running(); }

private:
    struct Pending;
    Sink m_sink;
    Decoder m_decoder;
    std::shared_ptr<Pending> m_pending;
    WorkerThread m_thread;
};

}  // namespace vt_ui
