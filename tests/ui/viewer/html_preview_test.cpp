/*
 * Checks the limits around an HTML message preview: the addresses it may go to, the sources its
 * content policy names and the files a request may read, and also how paths become file URLs. The
 * tests call the functions directly, without a window. Requests are resolved against a real folder
 * on disk, because links and pipes matter there.
 */
#include "ui/html_preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.h"

namespace {

using namespace vt_ui;
namespace fs = std::filesystem;

TEST(HtmlPreview, NavigationStaysOnTheShownMessage) {
    const std::wstring shown = L"vtpreview://message/7/preview.html";
    struct Case {
        const wchar_t* url;
        bool allowed;
    };
    // A fragment keeps the view on the same page and passes. The longer name preview.htmlx is
    // refused, so matching the start of the address is not enough.
    const Case cases[] = {
        {L"about:blank", true},
        {L"vtpreview://message/7/preview.html", true},
        {L"vtpreview://message/7/preview.html#part2", true},
        {L"vtpreview://message/7/preview.htmlx", false},
        {L"vtpreview://message/6/preview.html", false},
        {L"https://tracker.example/pixel", false},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAllowedPreviewUrl(c.url, shown), c.allowed);
    EXPECT_FALSE(IsAllowedPreviewUrl(L"vtpreview://message/7/preview.html", L""));
}

TEST(HtmlPreview, PolicyAllowsOnlyThePreviewSchemeAndInlineData) {
    const std::string policy = PreviewContentPolicy();
    // The policy has to begin by denying all sources, so that later directives open single kinds.
    EXPECT_EQ(policy.rfind("default-src 'none'", 0), 0u);
    // These are searched as substrings, so a "*" may not stand even inside a host pattern.
    for (const char* never : {"http:", "https:", "file:", "*", "'self'", "script-src"})
        EXPECT_EQ(policy.find(never), std::string::npos) << never;
    EXPECT_NE(policy.find("img-src vtpreview: data:;"), std::string::npos);
}

// What a preview request may read: a regular file inside the message's
// own folder, whatever the escapes, the dots and the links say.
TEST(HtmlPreview, RequestsStayInTheMessagesFolder) {
    vt_test::TempDir dir;
    const fs::path message = dir / "message";
    fs::create_directories(message / "sub");
    fs::create_directories(dir / "outside");
    vt_test::WriteFile(message / "preview.html", "<p>hi</p>");
    vt_test::WriteFile(message / "own.png", "png");
    vt_test::WriteFile(message / "sub/pic.png", "png");
    vt_test::WriteFile(dir / "outside/secret.png", "secret");
    fs::create_symlink(dir / "outside/secret.png", message / "link.png");
    fs::create_directory_symlink(dir / "outside", message / "dirlink");
    fs::create_symlink(message / "own.png", message / "alias.png");
    // A pipe lies inside the folder but is no regular file; opening one to read can block until a
    // writer comes.
    ASSERT_EQ(::mkfifo((message / "fifo.png").c_str(), 0600), 0);
    const std::string folder = message.string();
    // The temporary folder may itself be reached through a link, so results are compared with the
    // canonical path.
    const std::string real = fs::canonical(message).string();
    struct Case {
        const char* request;
        const char* file;  // null: refused
    };
    // Escapes count as the characters they stand for: %6F is "o", so "%6Fwn.png" finds own.png,
    // and "..%2Foutside" is refused like "../outside". "./own.png" and "sub//pic.png" are refused
    // although they would lead to existing files.
    const Case cases[] = {
        {"own.png", "own.png"},
        {"sub/pic.png", "sub/pic.png"},
        {"%6Fwn.png", "own.png"},
        {"alias.png", "own.png"},  // a link that stays inside
        {"../outside/secret.png", nullptr},
        {"..%2Foutside%2Fsecret.png", nullptr},
        {"%2e%2e/outside/secret.png", nullptr},
        {"sub/../../outside/secret.png", nullptr},
        {"link.png", nullptr},
        {"dirlink/secret.png", nullptr},
        {"sub", nullptr},
        {"fifo.png", nullptr},
        {"missing.png", nullptr},
        {"own.png%00.html", nullptr},
        {"./own.png", nullptr},
        {"sub//pic.png", nullptr},
        {"", nullptr},
        {"%2Fetc%2Fpasswd", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const auto got = ResolvePreviewRequest(folder, c.request);
        // The message is evaluated only on failure, when there is a value to print.
        if (c.file == nullptr)
            EXPECT_FALSE(got.has_value()) << *got;
        else
            EXPECT_EQ(got.value_or("refused"), real + "/" + c.file);
    }
}

TEST(HtmlPreview, FileUrls) {
    // The accented letter is written as its two UTF-8 bytes, C3 A9, each escaped; the slashes
    // stay.
    EXPECT_EQ(PathToFileUrl(L"/tmp/a b/\u00e9.html"), L"file:///tmp/a%20b/%C3%A9.html");
    // Left as they are, "#" would start a fragment and "?" a query, cutting the path short.
    EXPECT_EQ(PathToFileUrl(L"/x/#?.html"), L"file:///x/%23%3F.html");
}

}  // namespace
