/*
 * Shows a message's HTML file in an embedded web view, which gets its content through a private
 * URL scheme instead of file addresses. ShowHtmlFile records the page's folder, number and address
 * under the native view and then starts the load. The view's requests come back to
 * OnPreviewRequest, which looks up that record, maps the address to a file inside the folder and
 * returns its bytes with a content policy. The navigation handler set by CreateSafeWebView checks
 * against the same record, so it must be stored before a load begins and erased when the view goes
 * blank or is destroyed.
 */
#include "ui/html_preview.h"
#include "ui/wide_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/webview.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "foundation/log.h"
#include "platform/strings.h"
#include "platform_ui/native_calls.h"

namespace vt_ui {
namespace {

using platform_ui::NativeCall;

constexpr const char* kScheme = "vtpreview";
constexpr const char* kPagePrefix = "vtpreview://message/";
constexpr std::int64_t kMaxServedBytes = 64ll * 1024 * 1024;

// WebKitGTK, libsoup and GLib calls, bound at run time from the libraries
// the web view has loaded (their C interface takes and returns plain
// pointers). All of them or none.
struct WebCalls {
    using SchemeCallback = void (*)(void* request, void* data);
    // These types are also the template arguments in Load, so nothing checks them against the
    // libraries' headers: they must match the C prototypes by hand.
    void* (*getContext)(void*) = nullptr;
    void (*registerScheme)(void*, const char*, SchemeCallback, void*, void (*)(void*)) = nullptr;
    const char* (*requestUri)(void*) = nullptr;
    void* (*requestView)(void*) = nullptr;
    void (*finishError)(void*, void*) = nullptr;
    void (*finishWithResponse)(void*, void*) = nullptr;
    void* (*responseNew)(void*, std::int64_t) = nullptr;
    void (*responseContentType)(void*, const char*) = nullptr;
    void (*responseHeaders)(void*, void*) = nullptr;
    void* (*headersNew)(int) = nullptr;
    void (*headersAppend)(void*, const char*, const char*) = nullptr;
    void* (*memoryStream)(const void*, long, void (*)(void*)) = nullptr;
    void* (*gMalloc)(unsigned long) = nullptr;
    void (*gFree)(void*) = nullptr;
    void (*unref)(void*) = nullptr;
    std::uint32_t (*quark)(const char*) = nullptr;
    void* (*errorNew)(std::uint32_t, int, const char*) = nullptr;
    void (*errorFree)(void*) = nullptr;

    bool Load() {
        getContext = NativeCall<decltype(getContext)>("webkit_web_view_get_context");
        registerScheme = NativeCall<decltype(registerScheme)>("webkit_web_context_register_uri_scheme");
        requestUri = NativeCall<decltype(requestUri)>("webkit_uri_scheme_request_get_uri");
        requestView = NativeCall<decltype(requestView)>("webkit_uri_scheme_request_get_web_view");
        finishError = NativeCall<decltype(finishError)>("webkit_uri_scheme_request_finish_error");
        finishWithResponse = NativeCall<decltype(finishWithResponse)>("webkit_uri_scheme_request_finish_with_response");
        responseNew = NativeCall<decltype(responseNew)>("webkit_uri_scheme_response_new");
        responseContentType = NativeCall<decltype(responseContentType)>("webkit_uri_scheme_response_set_content_type");
        responseHeaders = NativeCall<decltype(responseHeaders)>("webkit_uri_scheme_response_set_http_headers");
        headersNew = NativeCall<decltype(headersNew)>("soup_message_headers_new");
        headersAppend = NativeCall<decltype(headersAppend)>("soup_message_headers_append");
        memoryStream = NativeCall<decltype(memoryStream)>("g_memory_input_stream_new_from_data");
        gMalloc = NativeCall<decltype(gMalloc)>("g_malloc");
        gFree = NativeCall<decltype(gFree)>("g_free");
        unref = NativeCall<decltype(unref)>("g_object_unref");
        quark = NativeCall<decltype(quark)>("g_quark_from_static_string");
        errorNew = NativeCall<decltype(errorNew)>("g_error_new_literal");
        errorFree = NativeCall<decltype(errorFree)>("g_error_free");
        return getContext && registerScheme && requestUri && requestView && finishError && finishWithResponse &&
               responseNew && responseContentType && responseHeaders && headersNew && headersAppend && memoryStream &&
               gMalloc && gFree && unref && quark && errorNew && errorFree;
    }
};

// Looks the calls up once, on first use, and keeps the outcome for the life of the process, a
// failure included. The first call therefore has to come after a web view exists and has loaded
// its libraries.
const WebCalls* Web() {
    static const WebCalls calls = [] {
        WebCalls c;
        // Clearing a partly filled table makes getContext alone enough to tell all from none.
        if (!c.Load()) c = WebCalls{};
        return c;
    }();
    return calls.getContext != nullptr ? &calls : nullptr;
}

// What each preview serves (user-interface thread only): the shown page's
// folder, its number (a request for an earlier page is refused) and its
// address. Keyed by the native web view.
struct Served {
    std::string folder;  // resolved, without a trailing '/'
    unsigned number = 0;
    std::wstring url;
};
std::map<const void*, Served>& ServedByView() {
    static std::map<const void*, Served> served;
    return served;
}
std::set<void*>& RegisteredContexts() {
    static std::set<void*> contexts;
    return contexts;
}

// Gives the extension without its dot, as ContentType's table needs it: "img/A.PNG" gives "png". A
// dot before the last '/' belongs to a folder, so "a.b/c" gives an empty string.
std::string LowerExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return platform::AsciiLower(path.substr(dot + 1));
}

const char* ContentType(const std::string& path) {
    static const std::map<std::string, const char*> kTypes = {
        {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"}, {"css", "text/css"},
        {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"bmp", "image/bmp"}, {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"ico", "image/x-icon"},
    };
    const auto it = kTypes.find(LowerExtension(path));
    return it != kTypes.end() ? it->second : "application/octet-stream";
}

void Refuse(const WebCalls& web, void* request, const char* why) {
    // GLib keeps the pointer of a static quark string instead of copying it, so this has to stay a
    // literal.
    void* error = web.errorNew(web.quark("vtpreview-refused"), 1, why);
    web.finishError(request, error);
    web.errorFree(error);
}

// Reads a regular file whole (at most kMaxServedBytes) into GLib memory.
bool ReadServedFile(const WebCalls& web, const std::string& path, void*& data, std::int64_t& size) {
    // O_NONBLOCK keeps the open from waiting when the path names a pipe, and O_NOFOLLOW refuses a
    // link put in place of the file after its path was resolved.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Asked of the open descriptor, so type and size belong to the very file that is read below.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxServedBytes;
    size = ok ? static_cast<std::int64_t>(st.st_size) : 0;
    // g_malloc gives null for zero bytes, so an empty file gets one byte and success still means a
    // non-null pointer.
    data = ok ? web.gMalloc(static_cast<unsigned long>(size > 0 ? size : 1)) : nullptr;
    std::int64_t done = 0;
    while (ok && done < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(data) + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        // Zero here means that the file ended before the size fstat gave; the short content is
        // dropped rather than served.
        if (n <= 0) ok = false;
        done += n > 0 ? n : 0;
    }
    ::close(fd);
    // After a failure the buffer is freed here and data is null. After success the caller owns it
    // and has to release it with gFree.
    if (!ok && data != nullptr) {
        web.gFree(data);
        data = nullptr;
    }
    return ok;
}

// Every request of the preview scheme: a file of the shown page's folder,
// with the content policy as a response header; anything else refused.
void OnPreviewRequest(void* request, void*) {
    const WebCalls* web = Web();
    if (web == nullptr) return;
    const char* uriText = web->requestUri(request);
    const std::string uri = uriText != nullptr ? uriText : "";
    const auto served = ServedByView().find(web->requestView(request));
    const std::string prefix = kPagePrefix;
    if (served == ServedByView().end() || served->second.folder.empty() || uri.compare(0, prefix.size(), prefix) != 0)
        return Refuse(*web, request, "Not a file of the shown message.");
    // "<number>/<path>", the query left out.
    std::string rest = uri.substr(prefix.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.find('/');
    // Compared as text, so "03" does not pass for 3. Late requests of a page that has been
    // replaced end here.
    if (slash == std::string::npos || rest.substr(0, slash) != std::to_string(served->second.number))
        return Refuse(*web, request, "Not a file of the shown message.");
    const auto file = ResolvePreviewRequest(served->second.folder, rest.substr(slash + 1));
    void* data = nullptr;
    std::int64_t size = 0;
    if (!file || !ReadServedFile(*web, *file, data, size)) {
        QmLogReport::WriteLog(L"viewer.preview.refused", platform::Utf8ToWide(uri).c_str());
        return Refuse(*web, request, "Not a file of the shown message.");
    }
    // The stream takes the buffer and frees it with gFree when it is destroyed, so data must not
    // be freed here.
    void* stream = web->memoryStream(data, static_cast<long>(size), web->gFree);
    void* response = web->responseNew(stream, size);
    web->responseContentType(response, ContentType(*file));
    void* headers = web->headersNew(1);  // response headers
    web->headersAppend(headers, "Content-Security-Policy", PreviewContentPolicy());
    web->headersAppend(headers, "X-Content-Type-Options", "nosniff");
    web->responseHeaders(response, headers);  // the response takes them over
    web->finishWithResponse(request, response);
    web->unref(response);
    web->unref(stream);
}

void* NativeView(const wxWebView* view) { return view != nullptr ? view->GetNativeBackend() : nullptr; }

bool RegisterPreviewScheme(wxWebView* view) {
    const WebCalls* web = Web();
    void* native = NativeView(view);
    if (web == nullptr || native == nullptr) return false;
    void* context = web->getContext(native);
    if (context == nullptr) return false;
    // Views can share one context, and a scheme is to be registered once per context; insert
    // reports true just for a new one. No user data is passed, because OnPreviewRequest finds its
    // state through the view.
    if (RegisteredContexts().insert(context).second)
        web->registerScheme(context, kScheme, &OnPreviewRequest, nullptr, nullptr);
    return true;
}

// WebKitGTK's settings calls.
using GetSettingsFn = void* (*)(void* webView);
using SetBoolFn = void (*)(void* settings, int value);

void SwitchScriptsOff(wxWebView* view) {
    void* native = view->GetNativeBackend();
    auto getSettings = NativeCall<GetSettingsFn>("webkit_web_view_get_settings");
    auto setScripts = NativeCall<SetBoolFn>("webkit_settings_set_enable_javascript");
    if (native == nullptr || getSettings == nullptr || setScripts == nullptr) return;
    void* settings = getSettings(native);
    if (settings == nullptr) return;
    setScripts(settings, 0);
    // These setters differ between WebKitGTK releases, so each is looked up by name and one that
    // is absent is skipped.
    for (const char* name : {"webkit_settings_set_enable_plugins", "webkit_settings_set_enable_java",
                             "webkit_settings_set_javascript_can_open_windows_automatically",
                             "webkit_settings_set_enable_dns_prefetching"}) {
        if (auto fn = NativeCall<SetBoolFn>(name)) fn(settings, 0);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const char* PreviewContentPolicy() {
    // With no script-src given, scripts fall under default-src and are blocked. Images, fonts and
    // media load from the scheme or from data: addresses, so remote ones are not fetched.
    // form-action and base-uri do not fall back to default-src and have to be named.
    return "default-src 'none'; img-src vtpreview: data:; style-src 'unsafe-inline' vtpreview:; "
           "font-src vtpreview: data:; media-src vtpreview: data:; form-action 'none'; base-uri 'none'";
}

// Decodes first and checks afterwards, so an escaped "%2e%2e/x" is judged as "../x" and refused.
// The result is the resolved path of an existing regular file below the folder, or nothing.
std::optional<std::string> ResolvePreviewRequest(const std::string& folder, const std::string& encodedPath) {
    std::string decoded;
    for (std::size_t i = 0; i < encodedPath.size(); ++i) {
        // An incomplete or wrong escape is kept as it stands: "100%" stays "100%". Decoding
        // happens once, so "%252e" becomes "%2e" and not a dot.
        if (encodedPath[i] == '%' && i + 2 < encodedPath.size() && HexValue(encodedPath[i + 1]) >= 0 &&
            HexValue(encodedPath[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(encodedPath[i + 1]) * 16 + HexValue(encodedPath[i + 2]));
            i += 2;
        } else {
            decoded += encodedPath[i];
        }
    }
    // A NUL would cut the path short at c_str(), and the file found would not be the name checked.
    if (decoded.empty() || decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos)
        return std::nullopt;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = decoded.find('/', from);
        const std::string part = decoded.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        // An empty part comes from a leading, doubled or trailing '/', so absolute paths are
        // refused here as well.
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    char base[PATH_MAX];
    char full[PATH_MAX];
    if (::realpath(folder.c_str(), base) == nullptr) return std::nullopt;
    // The slash at the end makes the prefix test stop at a folder boundary: with root
    // "/tmp/page/", "/tmp/page2/x" does not match.
    const std::string root = std::string(base) + "/";
    // Links are followed and the result must still lie inside the folder.
    if (::realpath((root + decoded).c_str(), full) == nullptr) return std::nullopt;
    const std::string resolved = full;
    if (resolved.compare(0, root.size(), root) != 0) return std::nullopt;
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return resolved;
}

std::wstring PathToFileUrl(const std::wstring& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::wstring url = L"file://";
    // Works on UTF-8 bytes: 'é' is C3 A9 and becomes "%C3%A9". The unsigned type keeps bytes above
    // 127 positive for the shift and the table index.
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

// Besides blank pages, the shown page passes, alone or with a fragment: if "page.html" is shown,
// "page.html#top" passes while "page.html2" and "page.html?x" do not. With no page shown, just the
// blank ones pass.
bool IsAllowedPreviewUrl(const std::wstring& url, const std::wstring& shownUrl) {
    if (url == L"about:blank" || url.empty()) return true;
    if (shownUrl.empty()) return false;
    if (url == shownUrl) return true;
    return url.size() > shownUrl.size() && url.compare(0, shownUrl.size(), shownUrl) == 0 &&
           url[shownUrl.size()] == L'#';
}

std::wstring ShownPreviewUrl(const wxWebView* view) {
    const auto it = ServedByView().find(NativeView(view));
    return it != ServedByView().end() ? it->second.url : std::wstring();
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
    RegisterPreviewScheme(view);
    view->Bind(wxEVT_WEBVIEW_NAVIGATING, [view](wxWebViewEvent& event) {
        const std::wstring url = event.GetURL().ToStdWstring();
        if (!IsAllowedPreviewUrl(url, ShownPreviewUrl(view))) {
            QmLogReport::WriteLog(L"viewer.navigate", (L"blocked " + url).c_str());
            event.Veto();
        }
    });
    view->Bind(wxEVT_WEBVIEW_NEWWINDOW, [](wxWebViewEvent& event) { event.Veto(); });
    // Taken now, so that the destroy handler need not ask a view that is being torn down.
    void* native = NativeView(view);
    view->Bind(wxEVT_DESTROY, [view, native](wxWindowDestroyEvent& event) {
        // Destroy events of child windows can reach this handler too; just the view's own may drop
        // the record.
        if (event.GetEventObject() == view) ServedByView().erase(native);
        event.Skip();
    });
    return view;
}

// Returns true once the load has been started, not when the page is shown. A false result leaves
// the previous record and page as they were.
bool ShowHtmlFile(wxWebView* view, const std::wstring& path) {
    void* native = NativeView(view);
    if (native == nullptr || Web() == nullptr || !RegisterPreviewScheme(view)) return false;
    const std::string file = platform::WideToUtf8(path);
    const std::size_t slash = file.rfind('/');
    char folder[PATH_MAX];
    if (slash == std::string::npos || ::realpath(file.substr(0, slash).c_str(), folder) == nullptr) return false;
    // One counter for the process, so addresses differ between views and also when the same file
    // is shown again.
    static unsigned pages = 0;
    // The record has to be complete before LoadURL: the navigation handler and OnPreviewRequest
    // both read it.
    Served& served = ServedByView()[native];
    served.folder = folder;
    served.number = ++pages;
    // The page's own name, escaped as a path of the scheme.
    const std::wstring name = PathToFileUrl(platform::Utf8ToWide(file.substr(slash + 1))).substr(7);
    served.url = platform::Utf8ToWide(kPagePrefix) + std::to_wstring(served.number) + L"/" + name;
    view->LoadURL(wxString(served.url));
    return true;
}

void ShowBlankPreview(wxWebView* view) {
    if (view == nullptr) return;
    // Erased before the load, so late requests of the old page find no record and are refused;
    // about:blank needs none to be allowed.
    ServedByView().erase(NativeView(view));
    view->LoadURL("about:blank");
}

}  // namespace vt_ui
