/*
 * Runs the text download against a real loopback server and checks what comes back as text and how
 * many requests it took. Every failure looks the same to the caller, an empty string, so the
 * server's request count is what tells a retried failure from a followed redirect or a cancelled
 * download. The tests that need other time limits change them through the shared service limits
 * after the environment has set its own, and the cancel switch is also shared state that has to be
 * put back.
 */
#include "services/http_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "loopback_http.h"
#include "maker_test_env.h"
#include "platform/http_client.h"
#include "platform/strings.h"

namespace {

using vt_test::HttpReply;
using vt_test::LoopbackHttpServer;

std::wstring Get(const LoopbackHttpServer& server, const std::string& path = "/page") {
    return services::HttpGetText(platform::Utf8ToWide(server.Base() + path));
}

HttpReply Body(std::string body) {
    HttpReply r;
    r.body = std::move(body);
    return r;
}

TEST(HttpGetText, LinesKeepTheirFeedAndGetOneMore) {
    vt_test::MakerTestEnvironment env;
    struct Case {
        const char* body;
        const wchar_t* text;
    };
    // Each line end, \r\n or \n, becomes two feeds, and white space around the whole text is
    // dropped. So "a\n\nb\n" gives a, two feeds for its own line, two for the blank line, then b
    // without its last feed.
    const Case cases[] = {
        {"line1\r\nline2", L"line1\n\nline2"},
        {"  4.01.2345 build 17\n", L"4.01.2345 build 17"},
        {"a\n\nb\n", L"a\n\n\n\nb"},
        {"\xc3\xa9t\xc3\xa9", L"\u00e9t\u00e9"},
        {"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        LoopbackHttpServer server([&](const vt_test::HttpRequest&) { return Body(c.body); });
        EXPECT_EQ(Get(server), c.text);
    }
    // A line far longer than any read buffer arrives whole.
    const std::string longLine(10000, 'x');
    LoopbackHttpServer server([&](const vt_test::HttpRequest&) { return Body(longLine + "\r\nend"); });
    EXPECT_EQ(Get(server), std::wstring(10000, L'x') + L"\n\nend");
}

TEST(HttpGetText, FailuresGiveEmptyTextAfterThreeTries) {
    vt_test::MakerTestEnvironment env;
    services::ServiceLimits limits = services::GetServiceLimits();
    // 700 ms is far below the 4000 ms of the slow and stalled replies, so each try runs into the
    // limit. Three tries take about 2.1 seconds of waiting, well inside the 8 seconds checked
    // below.
    limits.totalTimeoutMs = 700;
    services::SetServiceLimits(limits);
    struct Case {
        const char* name;
        HttpReply reply;
        std::size_t requests;  // recorded requests of the three tries
    };
    HttpReply error;
    error.status = 500;
    // The body would pass for a good answer, so only the status can cause the refusal.
    error.body = "4.0";
    HttpReply notFound;
    notFound.status = 404;
    notFound.body = "<html>not found</html>";
    HttpReply slow;
    slow.delayMs = 4000;
    slow.body = "4.0";
    HttpReply stalled;
    stalled.body = "4.0 and then a long wait";
    // The three bytes sent before the pause spell "4.0", which shows that a partly received body
    // is thrown away and not returned as a short text.
    stalled.stallAfterBytes = 3;
    stalled.stallMs = 4000;
    // 200 * 1024 is 204,800 bytes of plain digits with a good status, refused for its length
    // alone.
    HttpReply huge = Body(std::string(200 * 1024, '4'));
    HttpReply garbage;
    garbage.raw = std::string("\x16\x03\x01") + "garbage that is not HTTP\r\n\r\n4.0";
    HttpReply dropped;
    dropped.drop = true;
    const Case cases[] = {
        {"server error", error, 3}, {"not found", notFound, 3}, {"slow", slow, 3},
        {"stalls", stalled, 3},     {"huge", huge, 3},          {"garbage", garbage, 3},
        {"dropped", dropped, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&](const vt_test::HttpRequest&) { return c.reply; });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Get(server), L"");
        EXPECT_EQ(server.CountRequests("/page"), c.requests);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    }
    // Nothing listens: three refused connections.
    EXPECT_EQ(services::HttpGetText(L"http://127.0.0.1:" + std::to_wstring(vt_test::UnusedLoopbackPort()) +
                                    L"/page"),
              L"");
    for (const wchar_t* bad : {L"", L"ftp://127.0.0.1/x", L"file:///etc/passwd", L"127.0.0.1/x"})
        EXPECT_EQ(services::HttpGetText(bad), L"") << platform::WideToUtf8(bad);
}

TEST(HttpGetText, RedirectsOnlyToHttpsOnTheSameHost) {
    vt_test::MakerTestEnvironment env;
    // The port is known only once the server runs, so the handler reads this variable by
    // reference. It has to be set before the first request goes out.
    int port = 0;
    LoopbackHttpServer server([&](const vt_test::HttpRequest& request) {
        HttpReply r;
        // The target of the redirects answers with real text, so a followed redirect to it would
        // show up as a non-empty result.
        if (request.target == "/final") return Body("4.0");
        r.status = 302;
        const std::string base = "127.0.0.1:" + std::to_string(port);
        if (request.target == "/loop") r.headers = {"Location: /loop"};
        if (request.target == "/plain") r.headers = {"Location: http://" + base + "/final"};
        if (request.target == "/other-host")
            r.headers = {"Location: http://localhost:" + std::to_string(port) + "/final"};
        if (request.target == "/other-https")
            r.headers = {"Location: https://localhost:" + std::to_string(port) + "/final"};
        return r;
    });
    port = std::stoi(server.Base().substr(server.Base().rfind(':') + 1));
    for (const char* path : {"/loop", "/plain", "/other-host", "/other-https"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Get(server, path), L"");
    }
    // No redirect was followed: each try asked its first address only.
    EXPECT_EQ(server.CountRequests("/final"), 0u);
    // One request for each of the three tries; following the loop even once would raise the count.
    EXPECT_EQ(server.CountRequests("/loop"), 3u);

    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // The rule looks at scheme and host only. Upper case and another port still count as the same
    // host, a longer name that merely begins with it does not, and the host is read after any
    // "user@" part.
    const Case rules[] = {
        {"http://a.example/x", "https://a.example/y", true},
        {"https://a.example/x", "https://A.EXAMPLE:8443/y", true},
        {"https://a.example/x", "http://a.example/y", false},
        {"https://a.example/x", "https://b.example/y", false},
        {"https://a.example/x", "https://a.example.evil/y", false},
        {"https://a.example/x", "ftp://a.example/y", false},
        {"https://a.example/x", "https://user@b.example/y", false},
    };
    for (const Case& c : rules) EXPECT_EQ(platform::RedirectAllowed(c.from, c.to), c.allowed) << c.to;
}

TEST(HttpGetText, CancellingEndsARequestInProgress) {
    vt_test::MakerTestEnvironment env;
    services::ServiceLimits limits = services::GetServiceLimits();
    // Both limits lie above the 15 second stall, so neither can end the request before the
    // cancellation at 300 ms does. The 5 second bound below then proves that the cancellation
    // reached a transfer already waiting for data.
    limits.totalTimeoutMs = 20000;
    limits.stallSeconds = 20;
    services::SetServiceLimits(limits);
    HttpReply stalled;
    stalled.body = "4.0 after a long wait";
    stalled.stallAfterBytes = 1;
    stalled.stallMs = 15000;
    LoopbackHttpServer server([&](const vt_test::HttpRequest&) { return stalled; });
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        services::CancelServiceRequests(true);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(server), L"");
    canceller.join();
    // Switched back only after the join, so that the thread cannot set it again afterwards and
    // stop the requests of later tests.
    services::CancelServiceRequests(false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(server.CountRequests("/page"), 1u);  // no further try once cancelled
}

}  // namespace
