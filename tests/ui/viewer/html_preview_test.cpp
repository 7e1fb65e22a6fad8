#include "ui/html_preview.h"

#include <gtest/gtest.h>

namespace {

using namespace vt_ui;

TEST(HtmlPreview, NavigationStaysOnTheShownMessage) {
    const std::wstring shown = L"file:///tmp/p/1/preview.html";
    struct Case {
        const wchar_t* url;
        bool allowed;
    };
    const Case cases[] = {
        {L"about:blank", true},
        {L"file:///tmp/p/1/preview.html", true},
        {L"file:///tmp/p/1/preview.html#part2", true},
        {L"file:///tmp/p/1/preview.htmlx", false},
        {L"https://tracker.example/pixel", false},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAllowedPreviewUrl(c.url, shown), c.allowed);
    EXPECT_FALSE(IsAllowedPreviewUrl(L"file:///tmp/p/1/preview.html", L""));
}

TEST(HtmlPreview, PolicyGoesIntoTheHead) {
    const std::string policy = PreviewContentPolicy();
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(policy.find("http:"), std::string::npos);  // no remote source is allowed
    EXPECT_EQ(policy.find("https:"), std::string::npos);
    EXPECT_EQ(PageWithContentPolicy("<!DOCTYPE html><html><HEAD lang=en><title>t</title></head></html>"),
              "<!DOCTYPE html><html><HEAD lang=en>" + policy + "<title>t</title></head></html>");
    EXPECT_EQ(PageWithContentPolicy("<p>fragment</p>"), policy + "<p>fragment</p>");
    EXPECT_EQ(PageWithContentPolicy("<header>x</header><head>"), "<header>x</header><head>" + policy);
}

TEST(HtmlPreview, FileUrls) {
    EXPECT_EQ(PathToFileUrl(L"/tmp/a b/\u00e9.html"), L"file:///tmp/a%20b/%C3%A9.html");
    EXPECT_EQ(PathToFileUrl(L"/x/#?.html"), L"file:///x/%23%3F.html");
}

}  // namespace
