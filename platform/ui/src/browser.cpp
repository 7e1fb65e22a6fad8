#include "platform_ui/browser.h"

#include <wx/utils.h>

#include "platform/http_client.h"
#include "platform/strings.h"

namespace platform_ui {
namespace {
std::function<bool(const std::wstring&)>& Hook() {
    static std::function<bool(const std::wstring&)> hook;
    return hook;
}
}  // namespace

bool IsWebAddress(const std::wstring& url) { return platform::IsHttpAddress(platform::WideToUtf8(url)); }

void SetBrowserHook(std::function<bool(const std::wstring&)> hook) { Hook() = std::move(hook); }

bool OpenInBrowser(const std::wstring& url) {
    if (!IsWebAddress(url)) return false;
    if (Hook()) return Hook()(url);
    return wxLaunchDefaultBrowser(wxString(url));
}

}  // namespace platform_ui
