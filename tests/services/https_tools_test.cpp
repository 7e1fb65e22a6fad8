// Certificate checks are on: an https server whose certificate nobody
// vouches for (made here with the openssl tool) gets no request through.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "loopback_http.h"
#include "maker_test_env.h"
#include "platform/http_client.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "services/http_text.h"

namespace {

std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }

// True once something listens on 127.0.0.1:`port` (read from /proc/net/tcp).
bool Listening(int port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is a listening socket; connections on the same local port carry other states
        // and do not count.
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

TEST(HttpsTools, AnUntrustedCertificateIsRefused) {
    vt_test::MakerTestEnvironment env;
    const std::string key = (env.dir / "key.pem").string(), cert = (env.dir / "cert.pem").string();
    platform::ProcessRunResult made;
    std::string error;
    ASSERT_TRUE(platform::RunProcess(
        {{L"openssl", L"req", L"-x509", L"-newkey", L"rsa:2048", L"-nodes", L"-keyout", W(key), L"-out",
          W(cert), L"-days", L"1", L"-subj", L"/CN=127.0.0.1", L"-addext", L"subjectAltName=IP:127.0.0.1"},
         L"",
         60000,
         true,
         {}},
        made, error))
        << error;
    ASSERT_EQ(made.exitCode, 0u) << made.output;

    // One direct request and the three tries of a text download.
    const int port = vt_test::UnusedLoopbackPort();
    // Written by the server thread through a reference, so it may be read only after the join.
    platform::ProcessRunResult served;
    std::thread server([&] {
        std::string e;
        platform::RunProcess({{L"openssl", L"s_server", L"-accept", W("127.0.0.1:" + std::to_string(port)),
                               L"-cert", W(cert), L"-key", W(key), L"-www", L"-naccept", L"4", L"-quiet"},
                              L"",
                              20000,
                              true,
                              {}},
                             served, e);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waiting by reading the socket table opens no connection. A trial connection would use up one
    // of the four that the server accepts, and the server would end before the last try of the
    // download.
    while (!Listening(port) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Listening(port));

    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/ver.html";
    platform::HttpRequest request;
    request.url = url;
    const platform::HttpResult result = platform::HttpFetch(request);
    EXPECT_EQ(result.error, platform::HttpError::Network);
    EXPECT_EQ(result.networkCode, 60);  // the peer's certificate failed verification
    EXPECT_TRUE(result.body.empty());
    EXPECT_EQ(services::HttpGetText(W(url)), L"");
    // Returns once the server process has ended, which takes exactly 1 + 3 connections. A change
    // in the number of tries has to change -naccept as well.
    server.join();
    EXPECT_FALSE(served.timedOut);  // four connections came, so the server ended
}

}  // namespace
