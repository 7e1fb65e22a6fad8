#pragma once
// The thumbnail worker of the list control: a queue of jobs (path, row and
// the list's generation), one thread that decodes each job's picture in
// the reduced way each format allows and fits it into 120 x 95 on white,
// and results handed to the list. Jobs of an older generation are dropped
// undecoded; results carry their generation so that the list can drop
// those that arrive after its contents changed.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/worker_thread.h"

class CxImage;

namespace vt_ui {

/// The size of a thumbnail in the list.
inline constexpr int kThumbWidth = 120;
inline constexpr int kThumbHeight = 95;

struct ThumbJob {
    std::wstring path;
    long row = 0;
    int generation = 0;
};

struct ThumbResult {
    std::wstring path;
    long row = 0;
    int generation = 0;
    /// The thumbnail, 120 x 95; null when the file gave no picture.
    std::unique_ptr<CxImage> picture;
    /// "%d x %d  %d Bit" of the decoded picture; empty without one.
    std::wstring caption;

    ThumbResult();
    ~ThumbResult();
    ThumbResult(ThumbResult&&) noexcept;
    ThumbResult& operator=(ThumbResult&&) noexcept;
};

/// The caption of a decoded picture: width, " x ", height, two blanks,
/// the bits per pixel and " Bit".
std::wstring ThumbCaption(unsigned width, unsigned height, unsigned bpp);

/// The picture a thumbnail is made from, by the path's format id: a JPEG
/// at one eighth of its size, the embedded preview of a camera RAW file,
/// HEIC, WebP and AVIF through their converters in thumbnail mode, and the
/// other readers as they are. False when nothing valid came back.
bool DecodeThumbnailPicture(const std::wstring& path, CxImage& picture);

/// One job: the picture decoded, its caption taken, then fitted into
/// 120 x 95 on white.
ThumbResult DecodeThumbnail(const ThumbJob& job);

class ThumbnailWorker {
public:
    /// Receives each result (worker thread).
    using Sink = std::function<void(std::shared_ptr<ThumbResult> result)>;
    using Decoder = std::function<ThumbResult(const ThumbJob& job)>;

    /// Jobs waiting at most: a longer queue loses its oldest jobs (rows
    /// that scrolled out of view long ago; the list asks again).
    static constexpr std::size_t kMaxPending = 256;

    /// `decoder` empty: DecodeThumbnail.
    explicit ThumbnailWorker(Sink sink, Decoder decoder = {});
    ~ThumbnailWorker();

    /// Appends a job, starting the thread when none runs. The jobs that
    /// made room for it, if any.
    std::vector<ThumbJob> Queue(ThumbJob job);
    /// Drops every waiting job.
    void ClearJobs();
    /// The list's current generation: waiting jobs of another are dropped.
    void SetGeneration(int generation);
    std::size_t Pending() const;
    /// Ends the thread; waits at most `waitMs`. Waiting jobs are dropped
    /// and nothing reaches the sink afterwards, until a new job.
    bool Stop(int waitMs = 5000);
    bool Running() const { return m_thread.Running(); }

private:
    struct Shared;
    Sink m_sink;
    Decoder m_decoder;
    std::shared_ptr<Shared> m_shared;
    WorkerThread m_thread;
};

}  // namespace vt_ui
