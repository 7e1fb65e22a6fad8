#pragma once
// The message preview's browser on the toolkit's web view: scripts off, no
// navigation away from the message, and pages served through a scheme of
// the program's own ("vtpreview:") whose responses carry the content
// policy as a header, where the mail cannot move or loosen it. The scheme
// serves only files of the shown message's own folder.

#include <optional>
#include <string>

class wxWebView;
class wxWindow;

namespace vt_ui {

/// Creates the web view with scripts switched off, the preview scheme
/// registered and navigation away from the shown page vetoed; null with
/// `error` set when the control cannot be created.
wxWebView* CreateSafeWebView(wxWindow* parent, int id, std::wstring& error);

/// Shows the HTML file at `path` through the preview scheme: the file and
/// what it refers to in its own folder, nothing from anywhere else. False
/// when the scheme is not available (nothing is shown then).
bool ShowHtmlFile(wxWebView* view, const std::wstring& path);

/// Shows "about:blank" and stops serving the shown folder.
void ShowBlankPreview(wxWebView* view);

/// The address of the page the view shows; empty for none.
std::wstring ShownPreviewUrl(const wxWebView* view);

/// The content policy of every preview response: pictures, styles, fonts
/// and media only from the preview scheme or inline data, nothing else.
const char* PreviewContentPolicy();

/// The file a preview request names: `encodedPath` (percent-escaped, the
/// part after the page's number) inside `folder`, with its links resolved;
/// nothing when it leaves the folder, has empty, "." or ".." parts, or does
/// not name an existing regular file.
std::optional<std::string> ResolvePreviewRequest(const std::string& folder, const std::string& encodedPath);

/// True for the addresses the preview may show: "about:blank", the shown
/// page, and anchors within it.
bool IsAllowedPreviewUrl(const std::wstring& url, const std::wstring& shownUrl);

/// "file://" and the path with its characters escaped where a URL needs it.
std::wstring PathToFileUrl(const std::wstring& path);

}  // namespace vt_ui
