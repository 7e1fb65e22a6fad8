#pragma once
// Web pages open in the user's browser behind one seam, so that tests can
// catch the launch. Only http and https addresses are opened: an address
// from a language file or a server never starts a program or opens a file.

#include <functional>
#include <string>

namespace platform_ui {

/// Opens `url` in the default browser. False (nothing opened) for an empty
/// or non-http(s) address, or when the browser cannot be started.
bool OpenInBrowser(const std::wstring& url);

/// True for an address that OpenInBrowser would hand to the browser.
bool IsWebAddress(const std::wstring& url);

/// Replaces the browser with `hook` (tests); an empty hook restores it.
/// The hook sees only addresses that pass IsWebAddress.
void SetBrowserHook(std::function<bool(const std::wstring& url)> hook);

}  // namespace platform_ui
