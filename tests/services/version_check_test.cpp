/*
 * Runs the update thread against a local test site and checks what comes out of it: messages to
 * the main window, the saved check time and the requests the site counts. A test using LoopFixture
 * first sets the page text and settings, then calls Start, and from then on it polls, because the
 * thread works at the same time as the test. Days pass when the test stores a new value in `now`,
 * which the thread reads as its clock. The global g_settings and the single main window sender are
 * shared by the test and the thread, so the thread has to stop before what it uses goes away.
 */
#include "services/version_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "maker_test_env.h"
#include "pictures/converter_settings.h"
#include "platform/strings.h"
#include "services/http_text.h"

namespace {

using namespace std::chrono_literals;

// Seconds since 1970, exactly 20454 days of 86400 s. Against a lastUpdate of 0 the first check is
// long due.
constexpr std::int64_t kToday = 1767225600;  // 2026-01-01

struct Message {
    unsigned message;
    std::intptr_t wParam;
    // A copy of the text; a message sent without text and one with empty text look the same here.
    std::wstring text;
};

// The main window as the thread sees it: records what it is sent.
class FakeWindow {
public:
    FakeWindow() {
        // The lambda keeps a bare `this`, so the sender has to be replaced or cleared before the
        // window dies. Messages can arrive from the update thread, hence the lock.
        services::SetMainWindowSender([this](unsigned m, std::intptr_t w, std::shared_ptr<std::wstring> t) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back({m, w, t ? *t : std::wstring()});
            return true;
        });
    }
    std::vector<Message> Messages() const {
        std::lock_guard lock(m_mutex);
        // Returns a copy, so a test can walk the list while the thread goes on adding to it.
        return m_messages;
    }
    std::size_t Count(unsigned message) const {
        std::size_t n = 0;
        for (const Message& m : Messages()) n += m.message == message;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};

// A thread with 20 ms pauses and a clock the test moves.
struct LoopFixture {
    vt_test::MakerTestEnvironment env;
    vt_test::MakerSite site;
    FakeWindow window;
    // Atomic because the test moves it while the update thread reads it.
    std::atomic<std::int64_t> now{kToday};

    LoopFixture() {
        env.UseSite(site);
        // The clock reads `now` through `this`, so the thread must not outlive the fixture.
        services::SetUpdateLoopTiming({20ms, [this] { return now.load(); }});
    }
    // The thread stops before the fake window and the site go.
    ~LoopFixture() {
        // Stopping comes first: a running thread could still read `now` or send into the window.
        // The members are destroyed after this body.
        services::StopUpdateThread();
        services::SetMainWindowSender({});
    }
    // A failed ASSERT leaves just this function, not the test that called it.
    void Start() { ASSERT_NE(services::StartUpdateThread(), 0u); }
    // Waits until the site has seen `n` version requests (or 10 s pass).
    bool WaitForVersionRequests(std::size_t n) {
        // Real time, not the fixture's clock, which stands still until a test moves it.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (site.VersionRequests() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        // Asks once more after the loop, so a request arriving at the last moment counts. The site
        // may have seen a request whose answer the thread has not handled yet; tests of the
        // outcome therefore wait for LastUpdate or a message as well.
        return site.VersionRequests() >= n;
    }
    bool WaitUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        return done();
    }
    std::int64_t LastUpdate() {
        // The update thread writes lastUpdate, so it is read under the settings' own mutex.
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        return g_settings.lastUpdate;
    }
};

TEST(VersionNumber, ReadLikeTheStandardConversion) {
    struct Case {
        const wchar_t* text;
        double value;
    };
    const Case cases[] = {
        {L"3.2", 3.2}, {L"3.10", 3.1}, {L"4.0", 4.0}, {L"4.01.2345", 4.01}, {L"  5x", 5.0},
        {L"abc", 0.0}, {L"", 0.0},     {L"-1", -1.0}, {L"1e1", 10.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(services::ParseVersionNumber(c.text), c.value) << platform::WideToUtf8(c.text);
}

TEST(VersionCheck, PageTextIsTrimmedAndCutToNineCharacters) {
    vt_test::MakerTestEnvironment env;
    vt_test::MakerSite site;
    env.UseSite(site);
    // Blanks go before the cut: trimming first leaves the nine characters 4.01.2345, while cutting
    // first would leave 4.01.23.
    site.SetVersionText("  4.01.2345 build 17\r\n");
    wchar_t version[services::kVersionBufferSize] = {};
    services::GetLatestVersion(version);
    EXPECT_STREQ(version, L"4.01.2345");
    services::GetLatestVersion(nullptr);  // nothing to fill: nothing happens
}

TEST(VersionCheck, NewerVersionIsAnnouncedOnceADay) {
    struct Case {
        const char* page;
        bool announced;
        // The expected wParam: 1 when the whole number grows, as from 3.2 to 4.0, and 0 for 3.5.
        // It is not looked at in rows without a message.
        std::intptr_t major;
        const wchar_t* text;
    };
    // The rows fit a running version of 3.2. 3.10 reads as 3.1 and "not a number" as 0, so neither
    // is newer, yet both count as a finished check and move lastUpdate.
    const Case cases[] = {
        {"4.0", true, 1, L"4.0"},
        {"3.5", true, 0, L"3.5"},
        {"  4.01.2345 build 17\n", true, 1, L"4.01.2345"},
        {"3.2", false, 0, L""},
        {"3.10", false, 0, L""},
        {"2.9", false, 0, L""},
        {"not a number", false, 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        LoopFixture f;
        f.site.SetVersionText(c.page);
        f.Start();
        ASSERT_TRUE(f.WaitUntil([&] { return f.LastUpdate() == kToday; }));
        // Many passes later on the same day: no second check, no second message.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(f.site.VersionRequests(), 1u);
        EXPECT_EQ(f.window.Count(services::WM_NEW_VERSION_FOUND), c.announced ? 1u : 0u);
        EXPECT_EQ(f.env.StoredLastUpdate(), kToday);  // saved, so a restart waits too
        if (c.announced) {
            const auto messages = f.window.Messages();
            EXPECT_EQ(messages.back().wParam, c.major);
            EXPECT_EQ(messages.back().text, c.text);
        }
        // A day later the page is asked again.
        f.now = kToday + services::kUpdateCheckInterval;
        ASSERT_TRUE(f.WaitForVersionRequests(2));
        ASSERT_TRUE(f.WaitUntil([&] { return f.LastUpdate() == kToday + services::kUpdateCheckInterval; }));
        // The message follows the saved check time.
        if (c.announced) {
            EXPECT_TRUE(f.WaitUntil([&] { return f.window.Count(services::WM_NEW_VERSION_FOUND) == 2; }));
        }
        // Time for about two more passes, so that a surplus message would show in the count.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(f.window.Count(services::WM_NEW_VERSION_FOUND), c.announced ? 2u : 0u);
        EXPECT_TRUE(services::UpdateThreadRunning());
    }
}

TEST(VersionCheck, BadServersChangeNothingAndTheThreadGoesOn) {
    vt_test::HttpReply down;
    down.drop = true;
    vt_test::HttpReply slow;
    slow.delayMs = 3000;
    slow.body = "4.0";
    vt_test::HttpReply garbage;
    garbage.raw = "\x01\x02 this is no HTTP answer 9.9\r\n\r\n";
    vt_test::HttpReply huge;
    huge.body = std::string(1 << 20, '9');
    vt_test::HttpReply loop;
    loop.status = 302;
    loop.headers = {"Location: /ver.html"};
    vt_test::HttpReply error;
    error.status = 503;
    // A number above 3.2, as in the garbage and huge replies: accepting the body despite the
    // status would show up as a message.
    error.body = "9.9";
    const std::pair<const char*, vt_test::HttpReply> cases[] = {
        {"dropped", down}, {"slow", slow},          {"garbage", garbage},
        {"huge", huge},    {"redirect loop", loop}, {"error", error},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        LoopFixture f;
        services::ServiceLimits limits = services::GetServiceLimits();
        // Has to stay below the slow reply's 3000 ms, or that reply would arrive as a good answer.
        // Six tries of 400 ms take 2.4 s, well within the 10 s wait.
        limits.totalTimeoutMs = 400;
        services::SetServiceLimits(limits);
        f.site.SetVersion(reply);
        f.Start();
        // Two whole attempts of three tries each.
        ASSERT_TRUE(f.WaitForVersionRequests(6));
        // A failed check does not use up the day: lastUpdate stays 0, so the next pass tries
        // again.
        EXPECT_EQ(f.LastUpdate(), 0);
        EXPECT_TRUE(f.window.Messages().empty());
        EXPECT_TRUE(services::UpdateThreadRunning());
        // The server mends: the next attempt finds the version.
        f.site.SetVersionText("4.0");
        ASSERT_TRUE(f.WaitUntil([&] { return f.window.Count(services::WM_NEW_VERSION_FOUND) == 1; }));
        // Needs no wait of its own, since the time is saved before the message is sent.
        EXPECT_EQ(f.LastUpdate(), kToday);
    }
    // Nothing listens at all.
    LoopFixture f;
    f.env.SetTexts({{L"APP_UPDATE_URL",
                     L"http://127.0.0.1:" + std::to_wstring(vt_test::UnusedLoopbackPort()) + L"/ver.html"}});
    f.Start();
    // No site counts requests here, so the test can just let several passes go by.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(f.LastUpdate(), 0);
    EXPECT_TRUE(f.window.Messages().empty());
    EXPECT_TRUE(services::UpdateThreadRunning());
}

TEST(VersionCheck, SwitchedOffChecksEndTheThread) {
    struct Case {
        std::uint8_t onceMajor;
        std::size_t announced;
    };
    // Switched off: the check still runs (the thread notices only after it),
    // and with both values set a newer version is kept quiet.
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.onceMajor);
        LoopFixture f;
        // Written before Start, so the thread sees the values from its first pass and no lock is
        // needed.
        g_settings.disableUpdates = 1;
        g_settings.onceMajorUpdate = c.onceMajor;
        f.site.SetVersionText("5.0");
        f.Start();
        // The thread ends by itself here, without StopUpdateThread; the values read below are
        // final.
        ASSERT_TRUE(f.WaitUntil([] { return !services::UpdateThreadRunning(); }));
        EXPECT_EQ(f.LastUpdate(), kToday);
        EXPECT_EQ(f.window.Count(services::WM_NEW_VERSION_FOUND), c.announced);
    }
}

TEST(VersionCheck, NoCheckBeforeADayHasPassed) {
    LoopFixture f;
    // The difference is now -1000 s, which has to count as "not yet due".
    g_settings.lastUpdate = kToday + 1000;  // the clock was set back
    f.site.SetVersionText("4.0");
    f.Start();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(f.site.VersionRequests(), 0u);
    // One second short of the interval after lastUpdate: still no request. The next step adds that
    // second and the check runs.
    f.now = kToday + 1000 + services::kUpdateCheckInterval - 1;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(f.site.VersionRequests(), 0u);
    f.now = kToday + 1000 + services::kUpdateCheckInterval;
    EXPECT_TRUE(f.WaitForVersionRequests(1));
}

TEST(VersionCheck, OfferQuestionIsAskedOnceAtTheStart) {
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        LoopFixture f;
        // 7 is the first field of the offer text below, so this blocks that very offer.
        if (blocked) g_settings.blockedPromos[0] = 7;
        f.site.SetOfferText("7|Text|Go|" + f.site.Base() + "/pic.png|https://example.invalid/page");
        f.site.SetVersionText("3.2");
        f.Start();
        ASSERT_TRUE(f.WaitForVersionRequests(1));
        // Makes another check due. Its request shows that a later pass has run, so a repeated
        // offer message would be counted below.
        f.now = kToday + 5 * services::kUpdateCheckInterval;
        ASSERT_TRUE(f.WaitForVersionRequests(2));
        EXPECT_EQ(f.window.Count(services::WM_PROMO_AVAILABLE), blocked ? 0u : 1u);
        EXPECT_GE(f.site.OfferRequests(), 1u);
        EXPECT_EQ(f.site.PictureRequests(), 0u);  // the question downloads no picture
    }
}

TEST(VersionCheck, StoppingEndsAPauseAndARequestAtOnce) {
    LoopFixture f;
    // Replaces the 20 ms pause with the normal one, and must come before Start.
    services::SetUpdateLoopTiming(
        {std::chrono::milliseconds(services::kUpdatePause), [&f] { return f.now.load(); }});
    f.site.SetVersionText("3.2");
    f.Start();
    ASSERT_TRUE(f.WaitForVersionRequests(1));
    auto start = std::chrono::steady_clock::now();
    services::StopUpdateThread();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(services::UpdateThreadRunning());

    vt_test::HttpReply stalled;
    stalled.body = "4.0 eventually";
    // One byte of the body arrives and the rest waits 20 s, which leaves the thread in the middle
    // of a download.
    stalled.stallAfterBytes = 1;
    stalled.stallMs = 20000;
    f.site.SetVersion(stalled);
    services::ServiceLimits limits = services::GetServiceLimits();
    // Both limits are longer than the 20 s stall, so no timeout can end the request; a stop within
    // 2 s has to come from StopUpdateThread.
    limits.totalTimeoutMs = 30000;
    limits.stallSeconds = 30;
    services::SetServiceLimits(limits);
    // The first run may have saved kToday; 0 makes the check due again. The thread is stopped, so
    // no lock is needed.
    g_settings.lastUpdate = 0;
    f.Start();
    // The site counts on from the first run, so the second request is this one.
    ASSERT_TRUE(f.WaitForVersionRequests(2));
    start = std::chrono::steady_clock::now();
    services::StopUpdateThread();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(f.LastUpdate(), 0);
}

TEST(VersionCheck, NoMainWindowNoMessage) {
    LoopFixture f;
    services::SetMainWindowSender({});
    f.site.SetVersionText("4.0");
    f.Start();
    // The check time is saved even when nobody can receive the message.
    ASSERT_TRUE(f.WaitUntil([&] { return f.LastUpdate() == kToday; }));
    EXPECT_FALSE(services::SendToMainWindow(services::WM_PROMO_AVAILABLE, 0, nullptr));
}

// The thread's first pass can find an offer before the main window exists:
// the window made afterwards hears of it, once.
TEST(VersionCheck, AnOfferFoundBeforeTheWindowReachesTheWindowOnce) {
    LoopFixture f;
    services::SetMainWindowSender({});
    f.site.SetOfferText("7|Text|Go|" + f.site.Base() + "/pic.png|https://example.invalid/page");
    f.site.SetVersionText("3.2");
    f.Start();
    ASSERT_TRUE(f.WaitForVersionRequests(1));  // the offer question came first
    FakeWindow late;
    // Counted without waiting: the kept offer is delivered while the window registers its sender.
    EXPECT_EQ(late.Count(services::WM_PROMO_AVAILABLE), 1u);
    FakeWindow next;
    EXPECT_EQ(next.Count(services::WM_PROMO_AVAILABLE), 0u);
    // `next` and `late` are destroyed before the fixture stops the thread, so the sender must be
    // cleared here, not in the fixture's destructor.
    services::SetMainWindowSender({});
}

}  // namespace
