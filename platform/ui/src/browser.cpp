/*
 * Hands web addresses, mail addresses and existing files to the desktop's default handler once
 * each has passed its own check; a refused one returns false before anything is launched. A hook
 * set through SetBrowserHook takes the place of the launch but not of the checks, and its answer
 * becomes the result.
 */
#include "platform_ui/browser.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <filesystem>

#include "platform/http_client.h"
#include "platform/strings.h"

namespace platform_ui {
namespace {
std::function<bool(const std::wstring&)>& Hook() {
    static std::function<bool(const std::wstring&)> hook;
    return hook;
}

// The desktop's handler of the address (GIO's default application for its
// scheme, through the toolkit).
bool Launch(const std::wstring& target, const wxString& address) {
    if (Hook()) return Hook()(target);
    return wxLaunchDefaultBrowser(address);
}
}  // namespace

bool IsWebAddress(const std::wstring& url) { return platform::IsHttpAddress(platform::WideToUtf8(url)); }

void SetBrowserHook(std::function<bool(const std::wstring&)> hook) { Hook() = std::move(hook); }

bool OpenInBrowser(const std::wstring& url) {
    if (!IsWebAddress(url)) return false;
    return Launch(url, wxString(url));
}

bool OpenMailAddress(const std::wstring& address) {
    static constexpr std::wstring_view kScheme = L"mailto:";
    if (address.compare(0, kScheme.size(), kScheme) != 0) return false;
    // Only printable ASCII without spaces passes, so other characters have to come
    // percent-encoded: "a%20b" goes through, "a b" does not.
    for (wchar_t c : address)
        if (c <= 0x20 || c >= 0x7F) return false;
    return Launch(address, wxString(address));
}

bool OpenDocument(const std::wstring& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(platform::WideToUtf8(path)), ec))
        return false;
    return Launch(path, wxFileName::FileNameToURL(wxFileName(wxString(path))));
}

}  // namespace platform_ui
