// The preview against hostile mail: pages that hide or move their head,
// loosen the policy themselves, or point at remote images, styles, fonts,
// media, frames and local files. A local HTTP server counts what reaches
// it, and inotify watches a folder beside the message's own.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/frame.h>
#include <wx/webview.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui_helpers.h"
#include "test_support.h"
#include "ui/html_preview.h"

namespace {

namespace fs = std::filesystem;

// A server on the loopback address that answers every request with an
// empty response and keeps what it saw; it runs at most a minute.
class CountingServer {
public:
    // If any step fails the constructor returns early, with the port still 0 and no thread
    // running. The test checks Port() before it goes on.
    CountingServer() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 here, so the system picks a free one. getsockname below writes it back
        // into the same structure.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_socket, 16) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        // The thread starts last, because Serve uses m_socket from its first step.
        m_thread = std::thread([this] { Serve(); });
    }
    ~CountingServer() {
        // The order is stop, join, close. Closing the socket first would leave Serve polling a
        // descriptor that is gone or already used for something else.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_socket >= 0) ::close(m_socket);
    }
    int Port() const { return m_port; }
    int Connections() const { return m_connections; }
    std::vector<std::string> Requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void Serve() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            pollfd p{m_socket, POLLIN, 0};
            // The 100 ms timeout lets the loop look at m_stop and the deadline even when nobody
            // connects.
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // Counted before anything is read, so a connection that never sends a request, as a
            // preconnect does, still shows up.
            ++m_connections;
            std::string head;
            char buf[2048];
            pollfd cp{c, POLLIN, 0};
            // Reading stops at the blank line that ends the request head, at 8192 bytes, or after
            // 500 ms of silence, so a quiet client cannot hold up the loop for good.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && ::poll(&cp, 1, 500) > 0) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(m_mutex);
                // Only the request line is kept. If no line end arrived, find gives npos and
                // substr keeps all there is, possibly an empty string.
                m_requests.push_back(head.substr(0, head.find("\r\n")));
            }
            const char* answer = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
            (void)!::write(c, answer, std::strlen(answer));
            ::close(c);
        }
    }
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    // Guards m_requests, which Serve fills while the test thread copies it. The flag and the
    // counter are atomic and need no lock.
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// The opens of files in a folder, as inotify reports them.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& folder) {
        // Without IN_NONBLOCK, Opened would hang in read once the queue is empty.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The watch covers the folder and its direct entries, not deeper ones. Reads are reported
        // as well as opens, so one name can appear several times.
        if (m_fd >= 0) ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Works() const { return m_fd >= 0; }
    // Names opened since the last call.
    std::vector<std::string> Opened() {
        std::vector<std::string> out;
        // The events are read in place through a pointer cast, so the buffer needs their
        // alignment.
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                // An event about the watched folder itself carries no name and has len 0.
                out.push_back(e->len > 0 ? e->name : "(folder)");
                // Events differ in size: a fixed head followed by len bytes of padded name. Adding
                // both leads to the next one.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return out;
    }

private:
    int m_fd = -1;
};

// The resident memory of this process's web processes, in bytes.
std::uint64_t WebProcessMemory() {
    std::uint64_t total = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string status = vt_test::ReadFile(e.path() / "status");
        // Linux cuts process names to 15 characters, so the last 's' of the name is missing here.
        if (status.find("Name:\tWebKitWebProces") == std::string::npos) continue;
        // The newline after the number matters: without it, process 12 would also match a parent
        // 123.
        if (status.find("PPid:\t" + self + "\n") == std::string::npos) continue;
        const std::size_t at = status.find("VmRSS:");
        // The figure follows the 6 characters of the label and is in kB; strtoull skips the blanks
        // before it. A line with 2048 kB adds 2097152 bytes.
        if (at != std::string::npos) total += std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
    }
    return total;
}

// Kinds 0 to 2 have their own cases and the test's kind 3 takes the default. Each page also shows
// own.png from its own folder, so the test can tell blocked requests from a page that never
// rendered.
std::string HostilePage(int kind, int port, const fs::path& outside) {
    // Each remote link adds its own path to this address, so the request lines kept by the server
    // name the element that got through.
    const std::string r = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string own = "<p>own picture:</p><img src=\"own.png\" width=60 height=40>";
    switch (kind) {
        case 0:  // the head inside a comment, so a policy put after it lands there
            return "<!DOCTYPE html><html><!-- <head> --><body><h2>comment head \xc3\xa9\xc3\xbc \xe6\xbc\xa2\xe5\xad\x97</h2>" + own + "<img src=\"" + r +
                   "comment.png\"><link rel=\"stylesheet\" href=\"" + r + "comment.css\"></body></html>";
        case 1:  // a head inside the body, with a policy of its own that allows everything
            // Several content policies on one page apply together, so a generous one added by the
            // page cannot widen a stricter one.
            return "<html><body><h2>head in body</h2><head><meta http-equiv=\"Content-Security-Policy\" "
                   "content=\"default-src * data: file:; img-src *\"></head>" + own + "<img src=\"" + r +
                   "body.png\"></body></html>";
        case 2:  // local files outside the message's folder
            // The same outside file is reached in several ways: by absolute URL, through "..",
            // through "%2e%2e", which decodes to "..", through link.png, which the test makes a
            // symbolic link, and in a frame. /dev/zero never ends, so reading it shows up as
            // growing memory.
            return "<html><head></head><body><h2>local files</h2>" + own +
                   "<img src=\"file:///dev/zero\"><img src=\"file://" + (outside / "secret.png").string() +
                   "\"><img src=\"../outside/secret.png\"><img src=\"%2e%2e/outside/secret.png\">"
                   "<img src=\"link.png\"><iframe src=\"file://" + (outside / "secret.png").string() +
                   "\"></iframe></body></html>";
        default:  // every way a page fetches from elsewhere
            // The base address would send every relative link to the server, own.png included. The
            // test still expects own.png to be opened in the message's folder, so the base must
            // have no effect.
            return "<html><head><base href=\"" + r + "base/\"><link rel=\"stylesheet\" href=\"" + r +
                   "a.css\"><link rel=\"icon\" href=\"" + r + "favicon.ico\"><link rel=\"prefetch\" href=\"" + r +
                   "prefetch\"><link rel=\"preload\" as=\"image\" href=\"" + r + "preload.png\">"
                   "<link rel=\"preconnect\" href=\"" + r + "\"><link rel=\"dns-prefetch\" href=\"" + r + "\">"
                   "<meta http-equiv=\"refresh\" content=\"0;url=" + r + "refresh\">"
                   "<style>@import url(" + r + "import.css); @font-face{font-family:f;src:url(" + r +
                   "font.woff)} body{font-family:f;background:url(" + r + "bg.png)}</style></head>"
                   "<body background=\"" + r + "bodybg.png\"><h2>remote</h2><img src=\"own.png\" width=60 height=40>"
                   "<img src=\"" + r + "img.png\"><img srcset=\"" + r + "srcset.png 2x\">"
                   "<picture><source srcset=\"" + r + "source.png\"><img src=\"own.png\"></picture>"
                   "<video src=\"" + r + "v.mp4\" poster=\"" + r + "poster.png\" autoplay></video>"
                   "<audio src=\"" + r + "a.ogg\" autoplay></audio><video><source src=\"" + r +
                   "s.webm\"><track src=\"" + r + "t.vtt\"></video>"
                   "<iframe src=\"" + r + "frame\"></iframe><object data=\"" + r + "object\"></object><embed src=\"" +
                   r + "embed\"><input type=\"image\" src=\"" + r + "input.png\">"
                   "<svg><image href=\"" + r + "svg.png\" width=10 height=10/></svg>"
                   "<table background=\"" + r + "table.png\"><tr><td>t</td></tr></table>"
                   "<img src=\"relative.png\"><script>fetch('" + r + "script')</script>"
                   "<img src=\"x\" onerror=\"new Image().src='" + r + "onerror'\"></body></html>";
    }
}

TEST(PreviewIsolationGui, HostilePagesReachNothingOutsideTheirFolder) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "cfg").string()};
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    CountingServer server;
    ASSERT_GT(server.Port(), 0);
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    vt_test::WriteFile(outside / "secret.png", "not for the mail");
    // The watch starts after secret.png is written, so the test's own write is not reported.
    OpenWatch outsideOpens(outside);
    ASSERT_TRUE(outsideOpens.Works());

    auto* frame = new wxFrame(nullptr, wxID_ANY, "preview");
    frame->SetSize(0, 0, 900, 700);
    frame->Show();
    std::wstring error;
    wxWebView* view = vt_ui::CreateSafeWebView(frame, wxID_ANY, error);
    ASSERT_NE(view, nullptr) << std::string(error.begin(), error.end());
    view->SetSize(frame->GetClientSize());
    bool loaded = false;
    // The flag is set when the view reports a finished load, and Skip passes the event on to other
    // handlers.
    view->Bind(wxEVT_WEBVIEW_LOADED, [&](wxWebViewEvent& e) {
        loaded = true;
        e.Skip();
    });

    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        const fs::path message = dir / ("message" + std::to_string(kind));
        fs::create_directories(message);
        // This has to be a real picture, because its opening by the page is checked below.
        ASSERT_EQ(std::system(("/usr/bin/convert -size 60x40 xc:'#c03030' '" + (message / "own.png").string() + "'").c_str()), 0);
        // Making the link does not open its target, so the watch on the outside folder stays
        // quiet.
        fs::create_symlink(outside / "secret.png", message / "link.png");
        vt_test::WriteFile(message / "preview.html", HostilePage(kind, server.Port(), outside));
        // Started once the message's files are written, so the events that follow come from the
        // view.
        OpenWatch ownOpens(message);
        // Cleared before each page. A flag left from the previous one would end the wait below at
        // once.
        loaded = false;
        ASSERT_TRUE(vt_ui::ShowHtmlFile(view, (message / "preview.html").wstring()));
        EXPECT_TRUE(vt_gui::PumpUntil([&] { return loaded; }, 10000));
        vt_gui::Pump(1500);  // time for every late load the page could start
        vt_gui::Screenshot(vt_gui::ShotPath("preview_hostile_" + std::to_string(kind) + ".png"));

        // The page and its own picture came from its folder ...
        const auto own = ownOpens.Opened();
        // Without this check a view that showed nothing at all would pass the rest of the test.
        EXPECT_NE(std::find(own.begin(), own.end(), "own.png"), own.end());
        // ... and the page is still the one shown: no refresh led away.
        EXPECT_EQ(view->GetCurrentURL().ToStdWstring(), vt_ui::ShownPreviewUrl(view));
    }
    // The server and the outside folder are checked once, after all four pages, so a late request
    // from an early page is caught too.
    std::string seen;
    for (const auto& r : server.Requests()) seen += r + "\n";
    EXPECT_EQ(server.Connections(), 0) << seen;
    EXPECT_TRUE(server.Requests().empty()) << seen;
    std::string opened;
    for (const auto& n : outsideOpens.Opened()) opened += n + " ";
    EXPECT_TRUE(opened.empty()) << opened;
    // "/dev/zero" as a picture would have grown the web process by gigabytes.
    EXPECT_LT(WebProcessMemory(), 1024ull * 1024 * 1024);
    frame->Destroy();
    // Destroy on a frame only schedules the deletion. The events run here let it happen.
    vt_gui::Pump(100);
}

}  // namespace
