#pragma once
// Web pages, mail addresses and local documents open in the user's desktop
// programs behind one seam, so that tests can catch the launch. Only http
// and https addresses go to the browser, only encoded "mailto:" addresses to
// the mail program and only existing files to their application: a text
// from a language file or a server never starts a program of its choice.

#include <functional>
#include <string>

namespace platform_ui {

/// Opens `url` in the default browser. False (nothing opened) for an empty
/// or non-http(s) address, or when the browser cannot be started.
bool OpenInBrowser(const std::wstring& url);

/// True for an address that OpenInBrowser would hand to the browser.
bool IsWebAddress(const std::wstring& url);

/// Opens a "mailto:" address in the user's mail program. False (nothing
/// opened) for any other text, for one holding characters that are not
/// printable ASCII (the caller percent-encodes them), or when nothing could
/// be started.
bool OpenMailAddress(const std::wstring& address);

/// Opens an existing file with the desktop's application for its type.
/// False (nothing opened) when `path` is no regular file or nothing could
/// be started.
bool OpenDocument(const std::wstring& path);

/// Replaces the desktop launch with `hook` (tests); an empty hook restores
/// it. The hook sees what would be handed on: the web address, the mail
/// address or the document's path, each only after the checks above.
void SetBrowserHook(std::function<bool(const std::wstring& target)> hook);

}  // namespace platform_ui
