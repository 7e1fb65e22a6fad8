#pragma once
// The message preview's browser on the toolkit's web view: scripts off, no
// remote loads, and no navigation away from the message.

#include <string>

class wxWebView;
class wxWindow;
class wxWebViewEvent;

namespace vt_ui {

/// Creates the web view with scripts switched off; null with `error` set
/// when the control cannot be created.
wxWebView* CreateSafeWebView(wxWindow* parent, int id, std::wstring& error);

/// Shows the HTML file at `path`: its text is loaded with a content policy
/// that allows only the page's own local files and inline styles.
bool ShowHtmlFile(wxWebView* view, const std::wstring& path);

/// The content policy put at the top of every shown page.
const char* PreviewContentPolicy();

/// The page with the content policy as the first element of its head (or
/// in front of it all when the page has no head).
std::string PageWithContentPolicy(const std::string& html);

/// True for the addresses the preview may show: "about:blank", the page
/// shown by `ShowHtmlFile`, and anchors within it.
bool IsAllowedPreviewUrl(const std::wstring& url, const std::wstring& shownFileUrl);

/// "file://" and the path with its characters escaped where a URL needs it.
std::wstring PathToFileUrl(const std::wstring& path);

}  // namespace vt_ui
