#include "archive_internal.h"
#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"

#include "platform/strings.h"

#include <iconv.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace tallowgate {

using detail::Api;
using detail::ItemRef;
using detail::LibError;

namespace {

// Numbers the preview folders for the whole process, so two archive
// objects never share (and delete) one folder.
std::atomic<std::uint32_t> g_previewCounter{0};

bool IsUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t size = s.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        std::size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        if (i + extra >= size && extra > 0) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string CharsetOfCodePage(std::uint32_t codePage) {
    switch (codePage) {
        case 0: return "CP1252";
        case 20127: return "US-ASCII";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 50220: case 50221: case 50222: return "ISO-2022-JP";
        case 51932: return "EUC-JP";
        case 51949: return "EUC-KR";
        case 52936: return "HZ-GB-2312";
        case 54936: return "GB18030";
        case 65000: return "UTF-7";
        case 10000: return "MACINTOSH";
        default: break;
    }
    if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

bool Convert(const std::string& body, const std::string& charset, std::string& out) {
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char* in = const_cast<char*>(body.data());
    std::size_t inLeft = body.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, sizeof buffer - oLeft);
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An unconvertible byte becomes U+FFFD and the rest goes on.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(cd);
    return true;
}

// After converting a whole document to UTF-8 its own charset declaration
// would mislead the browser: it is rewritten to utf-8.
std::string DeclareUtf8(std::string html) {
    const std::string lower = platform::AsciiLower(html);
    const std::size_t headEnd = lower.find("</head");
    std::size_t at = 0;
    std::size_t shift = 0;
    while ((at = lower.find("charset=", at)) != std::string::npos && (headEnd == std::string::npos || at < headEnd)) {
        std::size_t v = at + 8;
        while (v < lower.size() && (lower[v] == '"' || lower[v] == '\'' || lower[v] == ' ')) ++v;
        std::size_t e = v;
        while (e < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[e])) || lower[e] == '-' ||
                                    lower[e] == '_' || lower[e] == ':' || lower[e] == '.')) {
            ++e;
        }
        html.replace(v + shift, e - v, "utf-8");
        shift += 5 - (e - v);
        at = e;
    }
    return html;
}

}  // namespace

std::string BodyToUtf8(const std::string& body, std::uint32_t codePage) {
    if (body.empty() || IsUtf8(body)) return body;
    std::string out;
    if (codePage != 65001 && Convert(body, CharsetOfCodePage(codePage), out)) return out;
    if (Convert(body, "CP1252", out)) return out;
    return platform::WideToUtf8(platform::Utf8ToWide(body));
}

std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string InsertAfterBodyTag(const std::string& html, const std::string& insert) {
    const std::string lower = platform::AsciiLower(html);
    const std::size_t body = lower.find("<body");
    if (body != std::string::npos) {
        const std::size_t close = html.find('>', body);
        if (close != std::string::npos) return html.substr(0, close + 1) + insert + html.substr(close + 1);
    }
    return insert + html;
}

std::string BuildPreviewHeader(const PstMessageInfo& info) {
    std::string out = "<div style=\"font-family:Segoe UI,Arial,sans-serif;font-size:13px;margin-bottom:12px;\">";
    if (!info.senderName.empty() || !info.senderAddress.empty()) {
        out += "<div><b>From:</b> " + EscapeHtml(info.senderName);
        if (!info.senderAddress.empty()) out += " &lt;" + EscapeHtml(info.senderAddress) + "&gt;";
        out += "</div>";
    }
    const std::string date = FormatRfc5322Date(info.time);
    if (!date.empty()) out += "<div><b>Date:</b> " + EscapeHtml(date) + "</div>";
    if (!info.displayTo.empty()) out += "<div><b>To:</b> " + EscapeHtml(info.displayTo) + "</div>";
    if (!info.subject.empty()) out += "<div><b>Subject:</b> " + EscapeHtml(info.subject) + "</div>";
    out += "<hr/></div>";
    return out;
}

std::string BuildPreviewDocument(const PstMessageInfo& info, const std::string& body, bool bodyIsHtml) {
    if (bodyIsHtml && body.size() > 4) {
        const std::string head = platform::AsciiLower(body.substr(0, 64));
        if (head.find("<html") != std::string::npos || head.find("<!doctype") != std::string::npos) {
            return InsertAfterBodyTag(body, BuildPreviewHeader(info));
        }
    }
    std::string doc = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(info.subject) +
                      "</title></head><body>" + BuildPreviewHeader(info);
    // Only an HTML body is markup; plain text is always shown as text.
    if (bodyIsHtml && body.find('<') != std::string::npos && body.find('>') != std::string::npos) {
        doc += "<div>" + body + "</div>";
    } else {
        doc += "<pre style=\"white-space:pre-wrap;font-family:Segoe UI,Arial,sans-serif;\">" + EscapeHtml(body) +
               "</pre>";
    }
    doc += "</body></html>";
    return doc;
}

std::string BuildPreviewDocument(const PstMessageInfo& info, const std::string& body) {
    return BuildPreviewDocument(info, body, true);
}

bool PstArchive::WritePreviewHtml(const PstMessageInfo& info, std::wstring& htmlPath, std::wstring& folder,
                                  std::string& error) {
    error.clear();
    htmlPath.clear();
    folder.clear();
    if (!isOpen) {
        error = "Archive is not open.";
        return false;
    }
    if (faulted.load()) {
        error = detail::kFaultedText;
        return false;
    }
    ++busy;
    struct Done {
        std::atomic<std::int32_t>& b;
        ~Done() { --b; }
    } done{busy};
    std::string body;
    bool isHtml = true;
    std::uint32_t codePage = 0;
    {
        std::lock_guard lock(mutex);
        LibpffItem* folderItem = nullptr;
        if (!OpenFolderItem(info.folderIndex, folderItem)) {
            error = "Folder item unavailable.";
            return false;
        }
        ItemRef folderRef(folderItem);
        LibpffItem* item = nullptr;
        if (!GetChildItem(folderItem, info.sourceKind, info.ordinal, item)) {
            error = "Message not found in folder.";
            return false;
        }
        ItemRef itemRef(item);
        PstMessage bodies;
        bodies.folderIndex = info.folderIndex;
        try {
            ReadPreviewBodies(item, bodies.htmlBody, bodies.plainBody);
        } catch (const std::bad_alloc&) {
        }
        body = std::move(bodies.htmlBody);
        if (body.empty()) {
            body = std::move(bodies.plainBody);
            isHtml = false;
        }
        LibError e;
        std::uint32_t cp = 0;
        if (!faulted.load() && Api().item_get_entry_value_32bit(item, 0, 0x3FDE, &cp, 0, &e) == 1) codePage = cp;
    }
    if (body.empty()) {
        error = "Message has no HTML or plain text body.";
        return false;
    }
    const std::wstring work = GetWorkFolder();
    if (work.empty()) {
        error = "Failed to write preview HTML.";
        return false;
    }
    const std::uint32_t n = g_previewCounter.fetch_add(1);
    folder = work + L"pst_preview/" + std::to_wstring(n) + L"/";
    EnsureFolder(folder);
    htmlPath = folder + L"preview.html";
    const bool converted = !IsUtf8(body);
    body = BodyToUtf8(body, codePage);
    std::string doc = BuildPreviewDocument(info, body, isHtml);
    if (converted && isHtml) doc = DeclareUtf8(std::move(doc));
    if (!WriteFileBytes(htmlPath, doc)) {
        error = "Failed to write preview HTML.";
        return false;
    }
    return true;
}

bool PstArchive::WritePreviewHtmlAt(int index, std::wstring& htmlPath, std::wstring& folder, std::string& error) {
    if (!isOpen || index < 0 || index >= static_cast<int>(messages.size())) {
        error = "Invalid message index.";
        htmlPath.clear();
        folder.clear();
        return false;
    }
    const PstMessageInfo info = messages[static_cast<std::size_t>(index)];
    return WritePreviewHtml(info, htmlPath, folder, error);
}

}  // namespace tallowgate
