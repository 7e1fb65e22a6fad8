#include "ui/html_preview.h"
#include "ui/wide_path.h"

#include <dlfcn.h>

#include <wx/webview.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/strings.h"

namespace vt_ui {
namespace {

// WebKitGTK's settings calls, bound at run time from the library the web
// view has loaded (its C interface takes and returns plain pointers).
using GetSettingsFn = void* (*)(void* webView);
using SetBoolFn = void (*)(void* settings, int value);

void SwitchScriptsOff(wxWebView* view) {
    void* native = view->GetNativeBackend();
    auto getSettings = reinterpret_cast<GetSettingsFn>(::dlsym(RTLD_DEFAULT, "webkit_web_view_get_settings"));
    auto setScripts = reinterpret_cast<SetBoolFn>(::dlsym(RTLD_DEFAULT, "webkit_settings_set_enable_javascript"));
    if (native == nullptr || getSettings == nullptr || setScripts == nullptr) return;
    void* settings = getSettings(native);
    if (settings == nullptr) return;
    setScripts(settings, 0);
    for (const char* name : {"webkit_settings_set_enable_plugins", "webkit_settings_set_enable_java",
                             "webkit_settings_set_javascript_can_open_windows_automatically"}) {
        if (auto fn = reinterpret_cast<SetBoolFn>(::dlsym(RTLD_DEFAULT, name))) fn(settings, 0);
    }
}

}  // namespace

const char* PreviewContentPolicy() {
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src file: data:; "
           "style-src 'unsafe-inline' file:; font-src file: data:; media-src file: data:\">";
}

std::string PageWithContentPolicy(const std::string& html) {
    std::string lower = html.substr(0, std::min<std::size_t>(html.size(), 65536));
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::size_t head = lower.find("<head");
    while (head != std::string::npos && head + 5 < lower.size() && lower[head + 5] != '>' && lower[head + 5] != ' ' &&
           lower[head + 5] != '\t' && lower[head + 5] != '\n' && lower[head + 5] != '\r')
        head = lower.find("<head", head + 5);  // not "<header"
    const std::size_t close = head == std::string::npos ? std::string::npos : lower.find('>', head);
    if (close == std::string::npos) return std::string(PreviewContentPolicy()) + html;
    return html.substr(0, close + 1) + PreviewContentPolicy() + html.substr(close + 1);
}

std::wstring PathToFileUrl(const std::wstring& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::wstring url = L"file://";
    for (unsigned char c : platform::WideToUtf8(path)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<wchar_t>(c);
        } else {
            url += L'%';
            url += static_cast<wchar_t>(kHex[c >> 4]);
            url += static_cast<wchar_t>(kHex[c & 15]);
        }
    }
    return url;
}

bool IsAllowedPreviewUrl(const std::wstring& url, const std::wstring& shownFileUrl) {
    if (url == L"about:blank" || url.empty()) return true;
    if (shownFileUrl.empty()) return false;
    if (url == shownFileUrl) return true;
    return url.size() > shownFileUrl.size() && url.compare(0, shownFileUrl.size(), shownFileUrl) == 0 &&
           url[shownFileUrl.size()] == L'#';
}

wxWebView* CreateSafeWebView(wxWindow* parent, int id, std::wstring& error) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
        error = L"WebBrowser control could not be created.";
        return nullptr;
    }
    wxWebView* view = wxWebView::New(parent, id, "about:blank");
    if (view == nullptr) {
        error = L"WebBrowser control could not be created.";
        return nullptr;
    }
    SwitchScriptsOff(view);
    view->EnableContextMenu(false);
    return view;
}

bool ShowHtmlFile(wxWebView* view, const std::wstring& path) {
    std::ifstream in(WidePath(path), std::ios::binary);
    if (view == nullptr || !in) return false;
    std::ostringstream body;
    body << in.rdbuf();
    const std::string html = PageWithContentPolicy(body.str());
    view->SetPage(wxString::FromUTF8(html.data(), html.size()), wxString(PathToFileUrl(path)));
    return true;
}

}  // namespace vt_ui
