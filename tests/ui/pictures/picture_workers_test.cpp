// The background workers of the picture windows without a window: the
// picture control's loader (newest request wins), the list's thumbnail
// worker (generations, a bounded queue, stop), the thumbnail decode itself
// and the thumbnail buttons' cell load.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <thread>

#include "imaging_test_helpers.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"
#include "ui/picture_loader.h"
#include "ui/thumb_worker.h"
#include "ui/thumbnail_buttons.h"
#include "ui/worker_thread.h"

namespace {

using namespace vt_ui;
using namespace std::chrono_literals;

// A decoder that records what it is asked and holds each decode until the
// test opens the gate.
class Gate {
public:
    // The entry is recorded and announced before the wait, so a test can see that a decode has
    // begun while it is still held. Waiting releases the lock, which lets Open and WaitEntered in.
    void Enter(const std::wstring& what) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_entered.push_back(what);
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_open; });
    }
    // The gate never closes again: decodes that start later pass straight through.
    void Open() {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // The five-second limit turns a decode that never starts into a failed assertion instead of a
    // hanging test. More than n entries also count.
    bool WaitEntered(std::size_t n) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, 5s, [&] { return m_entered.size() >= n; });
    }
    std::vector<std::wstring> Entered() {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_entered;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    std::vector<std::wstring> m_entered;
};

// What a sink received, safe to read from the test thread.
template <typename T>
class Inbox {
public:
    // Runs on the worker's thread, since it is called from the sink, while the test thread reads;
    // hence the lock around every access.
    void Put(std::shared_ptr<T> item) {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_items.push_back(std::move(item));
        m_changed.notify_all();
    }
    bool WaitFor(std::size_t n, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, timeout, [&] { return m_items.size() >= n; });
    }
    // Returns a copy of the list, so the test can walk it while further results arrive. The items
    // themselves are shared.
    std::vector<std::shared_ptr<T>> Items() {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_items;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<T>> m_items;
};

// Polls for conditions that signal nothing, such as the number of live threads. The condition is
// tested before the deadline, so one that already holds returns true at once.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The gate is held by reference and must outlive every thread that may still be decoding. The path
// "bad" fails only after passing the gate, and the two resolutions differ so that swapped axes
// would show.
PictureLoader::Decoder GatedPicture(Gate& gate) {
    return [&gate](const std::wstring& path, CxImage& picture) {
        gate.Enter(path);
        if (path == L"bad") return false;
        picture.Create(8, 4, 24, 0);
        picture.SetXDPI(300);
        picture.SetYDPI(150);
        return true;
    };
}

TEST(PictureLoader, RequestsMadeDuringADecodeCollapseAndOnlyTheNewestIsHandedOn) {
    // Taken before the loader exists, so the comparison at the end does not depend on threads that
    // others left running.
    const int threadsBefore = WorkerThread::LiveThreads();
    Gate gate;
    Inbox<DibLoadResult> inbox;
    {
        PictureLoader loader([&](std::shared_ptr<DibLoadResult> r) { inbox.Put(std::move(r)); }, GatedPicture(gate));
        EXPECT_EQ(loader.CurrentId(), 1);
        const int first = loader.Request(L"a");
        // "a" must already be decoding before the next requests; otherwise it could be replaced
        // while waiting and never reach the decoder.
        ASSERT_TRUE(gate.WaitEntered(1));
        loader.Request(L"b");
        const int last = loader.Request(L"c");
        // Every request takes an id, even "b", which is replaced before it is decoded.
        EXPECT_EQ(last, first + 2);
        gate.Open();
        ASSERT_TRUE(inbox.WaitFor(1));
        ASSERT_TRUE(gate.WaitEntered(2));
        // Gives a wrongly delivered extra result time to arrive before the items are counted.
        std::this_thread::sleep_for(50ms);
        // "a" was running and is dropped; "b" was never decoded; "c" is shown.
        EXPECT_EQ(gate.Entered(), (std::vector<std::wstring>{L"a", L"c"}));
        const auto items = inbox.Items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->requestId, last);
        EXPECT_TRUE(items[0]->success);
        ASSERT_TRUE(items[0]->picture);
        EXPECT_EQ(items[0]->picture->GetWidth(), 8u);
        // The horizontal value is in the low 16 bits and the vertical one above it: 150 * 65536 +
        // 300 = 9830700.
        EXPECT_EQ(items[0]->Resolutions(), 300u | 150u << 16);
    }
    // The inner block has ended, so the loader is destroyed and its thread must be gone.
    EXPECT_EQ(WorkerThread::LiveThreads(), threadsBefore);
}

TEST(PictureLoader, AFailedDecodeIsReportedWithoutAPicture) {
    Gate gate;
    gate.Open();
    Inbox<DibLoadResult> inbox;
    PictureLoader loader([&](std::shared_ptr<DibLoadResult> r) { inbox.Put(std::move(r)); }, GatedPicture(gate));
    loader.Request(L"bad");
    // A failure is still handed on, so the receiver learns that the request is finished.
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_FALSE(inbox.Items()[0]->success);
    EXPECT_FALSE(inbox.Items()[0]->picture);
    EXPECT_EQ(inbox.Items()[0]->Resolutions(), 0u);
}

TEST(PictureLoader, AStopDuringADecodeHandsNothingOnAndASlowDecodeIsLeftToEndAlone) {
    const int threadsBefore = WorkerThread::LiveThreads();
    Gate gate;
    Inbox<DibLoadResult> inbox;
    PictureLoader loader([&](std::shared_ptr<DibLoadResult> r) { inbox.Put(std::move(r)); }, GatedPicture(gate));
    loader.Request(L"a");
    ASSERT_TRUE(gate.WaitEntered(1));
    // The decode does not end within the wait: the thread is left alone.
    EXPECT_FALSE(loader.Stop(50));
    // The loader counts as stopped although its old thread is still held at the gate.
    EXPECT_FALSE(loader.Running());
    gate.Open();
    // Waits until the abandoned thread has ended. Only then does an empty inbox prove that its
    // late result was discarded and is not merely on its way.
    EXPECT_TRUE(WaitUntil([&] { return WorkerThread::LiveThreads() == threadsBefore; }));
    EXPECT_TRUE(inbox.Items().empty());
    // A new request starts a new thread, which hands its result on.
    const int id = loader.Request(L"b");
    // The gate is still open from before, so "b" is decoded without being held.
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_EQ(inbox.Items()[0]->requestId, id);
    EXPECT_TRUE(loader.Stop());
    EXPECT_EQ(WorkerThread::LiveThreads(), threadsBefore);
}

// Makes no picture; path, row and generation are copied from the job so that a test can tell which
// job a result belongs to.
ThumbnailWorker::Decoder GatedThumb(Gate& gate) {
    return [&gate](const ThumbJob& job) {
        gate.Enter(job.path);
        ThumbResult r;
        r.path = job.path;
        r.row = job.row;
        r.generation = job.generation;
        return r;
    };
}

TEST(ThumbnailWorker, JobsOfAnOlderGenerationAreDroppedUndecoded) {
    Gate gate;
    Inbox<ThumbResult> inbox;
    ThumbnailWorker worker([&](std::shared_ptr<ThumbResult> r) { inbox.Put(std::move(r)); }, GatedThumb(gate));
    worker.SetGeneration(1);
    worker.Queue({L"a", 0, 1});
    ASSERT_TRUE(gate.WaitEntered(1));
    // "b" and "c" queue up behind the held "a" with generation 1, so the switch to 2 makes them
    // stale before the worker reaches them.
    worker.Queue({L"b", 1, 1});
    worker.Queue({L"c", 2, 1});
    worker.SetGeneration(2);
    worker.Queue({L"d", 0, 2});
    gate.Open();
    // Two results are due, "a" and "d": unlike the picture loader, this worker also delivers a
    // decode that was overtaken while it ran.
    ASSERT_TRUE(inbox.WaitFor(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.Entered(), (std::vector<std::wstring>{L"a", L"d"}));
    // The result of the job that was running carries its generation: the
    // list drops it.
    const auto items = inbox.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->generation, 1);
    EXPECT_EQ(items[1]->generation, 2);
}

TEST(ThumbnailWorker, AFullQueueLosesItsOldestJobsAndAStopDropsTheRest) {
    const int threadsBefore = WorkerThread::LiveThreads();
    Gate gate;
    Inbox<ThumbResult> inbox;
    ThumbnailWorker worker([&](std::shared_ptr<ThumbResult> r) { inbox.Put(std::move(r)); }, GatedThumb(gate));
    worker.Queue({L"running", 0, 1});
    // The first job must have left the queue before it is filled; otherwise it would take up a
    // place and be the first one lost.
    ASSERT_TRUE(gate.WaitEntered(1));
    std::vector<ThumbJob> dropped;
    // Three jobs more than fit are queued, so rows 1, 2 and 3 are pushed out. Queue returns what
    // it dropped, which lets the caller know which rows will get no result.
    for (long row = 1; row <= static_cast<long>(ThumbnailWorker::kMaxPending) + 3; ++row)
        for (ThumbJob& j : worker.Queue({L"p" + std::to_wstring(row), row, 1})) dropped.push_back(std::move(j));
    ASSERT_EQ(dropped.size(), 3u);
    EXPECT_EQ(dropped[0].row, 1);
    EXPECT_EQ(dropped[2].row, 3);
    EXPECT_EQ(worker.Pending(), ThumbnailWorker::kMaxPending);

    // The stop waits for the running decode, which is held at the gate, so another thread has to
    // open it meanwhile.
    std::thread opener([&] {
        std::this_thread::sleep_for(100ms);
        gate.Open();
    });
    EXPECT_TRUE(worker.Stop());
    opener.join();
    EXPECT_EQ(gate.Entered().size(), 1u);
    // Even the job that was running when the stop came hands nothing on.
    EXPECT_TRUE(inbox.Items().empty());
    EXPECT_EQ(WorkerThread::LiveThreads(), threadsBefore);
}

class ThumbnailDecode : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT only works in functions that return void; a failed save is
    // reported and the path is still returned.
    std::wstring Write(const CxImage& picture, const char* name, std::uint32_t type) {
        const auto path = dir / name;
        EXPECT_TRUE(const_cast<CxImage&>(picture).Save(path, type));
        return path.wstring();
    }
    vt_test::TempDir dir;
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpEnv{"TMPDIR", tmp.path().string()};
};

TEST_F(ThumbnailDecode, AJpegIsReadAtAnEighthAndFittedOnWhite) {
    CxImage picture;
    picture.Create(640, 480, 24, 0);
    // RGBQUAD is ordered blue, green, red, so this colour is red 200, green 90 and blue 40, as
    // checked at the end.
    picture.Clear(RGBQUAD{40, 90, 200, 0});
    const ThumbResult r = DecodeThumbnail({Write(picture, "a.jpg", CX_FORMAT_JPG), 7, 3});
    EXPECT_EQ(r.row, 7);
    EXPECT_EQ(r.generation, 3);
    // The caption gives the size as decoded: 640 / 8 = 80 and 480 / 8 = 60.
    EXPECT_EQ(r.caption, L"80 x 60  24 Bit");
    ASSERT_TRUE(r.picture);
    ASSERT_EQ(r.picture->GetWidth(), 120u);
    ASSERT_EQ(r.picture->GetHeight(), 95u);
    // 80 x 60 is never enlarged: it sits in the middle, white around it.
    EXPECT_EQ(imaging_test::RgbAt(*r.picture, 5, 5), 0xFFFFFFu);
    // With 80 x 60 centred in 120 x 95, the margins are 20 pixels at the sides and about 17 above
    // and below, so both corner points fall outside the picture.
    EXPECT_EQ(imaging_test::RgbAt(*r.picture, 115, 90), 0xFFFFFFu);
    const RGBQUAD mid = r.picture->GetPixelColorTop(60, 47, false);
    // The tolerance of 3 allows for JPEG losses.
    EXPECT_NEAR(mid.rgbRed, 200, 3);
    EXPECT_NEAR(mid.rgbGreen, 90, 3);
    EXPECT_NEAR(mid.rgbBlue, 40, 3);
}

TEST_F(ThumbnailDecode, ARawFileWithoutPreviewGivesNoThumbnailAndOneWithOneGivesIt) {
    const CxImage scene = imaging_test::Gradient(96, 64);
    CxImage preview = imaging_test::Gradient(48, 32);
    imaging_test::WriteDng(dir / "plain.dng", scene, nullptr);
    imaging_test::WriteDng(dir / "preview.dng", scene, &preview);
    const ThumbResult plain = DecodeThumbnail({(dir / "plain.dng").wstring(), 0, 1});
    EXPECT_FALSE(plain.picture);
    EXPECT_TRUE(plain.caption.empty());
    const ThumbResult withPreview = DecodeThumbnail({(dir / "preview.dng").wstring(), 0, 1});
    ASSERT_TRUE(withPreview.picture);
    // The size is that of the embedded preview, not of the 96 x 64 scene.
    EXPECT_EQ(withPreview.caption, L"48 x 32  24 Bit");
}

TEST_F(ThumbnailDecode, UnknownMissingAndDamagedFilesGiveNone) {
    std::ofstream(dir / "junk.png") << "not a picture";
    // Three different causes give the same empty result: an unknown extension, a missing file and
    // content that does not decode.
    for (const std::wstring& path : {(dir / "a.xyz").wstring(), (dir / "missing.png").wstring(), (dir / "junk.png").wstring()}) {
        const ThumbResult r = DecodeThumbnail({path, 0, 1});
        EXPECT_FALSE(r.picture);
        EXPECT_TRUE(r.caption.empty());
    }
}

TEST_F(ThumbnailDecode, ACellPictureIsResampledToItsFittedBox) {
    const CellThumbnail wide = LoadCellThumbnail(Write(imaging_test::Gradient(200, 100), "w.png", CX_FORMAT_PNG), {90, 60});
    ASSERT_TRUE(wide.loaded);
    // The width limits: 90 * 100 / 200 = 45, so the box gives up 15 of its 60 rows.
    EXPECT_EQ(wide.box, (ThumbBox{90, 45}));
    EXPECT_EQ(wide.image.GetWidth(), 90u);
    EXPECT_EQ(wide.image.GetHeight(), 45u);
    // The width reported is that of the file, while the image itself already has the size of the
    // box.
    EXPECT_EQ(wide.width, 200u);
    EXPECT_EQ(wide.bpp, 24u);
    // A small picture is enlarged to the box.
    const CellThumbnail small = LoadCellThumbnail(Write(imaging_test::Gradient(30, 20), "s.bmp", CX_FORMAT_BMP), {90, 60});
    ASSERT_TRUE(small.loaded);
    // 30 x 20 has the same 3:2 proportions as the box, so it fills 90 x 60 completely.
    EXPECT_EQ(small.image.GetWidth(), 90u);
    EXPECT_EQ(small.image.GetHeight(), 60u);
    // The kit alone reads the cells: a missing file stays unloaded.
    EXPECT_FALSE(LoadCellThumbnail((dir / "none.png").wstring(), {90, 60}).loaded);
    EXPECT_FALSE(LoadCellThumbnail((dir / "a.txt").wstring(), {90, 60}).loaded);
}

}  // namespace
