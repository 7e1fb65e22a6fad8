/*
 * Writes one mail of the archive as an HTML page in a numbered folder, with the pictures it links
 * stored beside it. WritePreviewHtml drives the work: it reads the bodies while holding the
 * archive's mutex, then releases it, converts the text to UTF-8, relinks the pictures, puts a
 * block of sender, date and subject on top and saves the page. The charset declaration is
 * corrected last, on the finished page, because the body may bring its own. The text helpers keep
 * no state; the folder counter is shared by the whole process.
 */
#include "archive_guarded.h"
#include "archive_internal.h"
#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/page_style.h"
#include "mail_engine/picture_links.h"

#include "platform/strings.h"
#include "platform_mime/charset.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

namespace tallowgate {

using detail::Api;
using detail::ItemRef;
using detail::LibError;

namespace {

// Numbers the preview folders for the whole process, so two archive
// objects never share (and delete) one folder.
std::atomic<std::uint32_t> g_previewCounter{0};

bool IsUtf8(const std::string& s) { return platform::mime::IsStructurallyUtf8(s); }

}  // namespace

// Rewrites each charset value found before the closing head tag, or in the whole text if there is
// no such tag. Only the label changes here, so the text must already be UTF-8. The search runs on
// a lowercased copy of the same length, which keeps its offsets usable in html.
std::string DeclareUtf8(std::string html) {
    const std::string lower = platform::AsciiLower(html);
    const std::size_t headEnd = lower.find("</head");
    std::size_t at = 0;
    std::size_t shift = 0;
    bool declared = false;
    while ((at = lower.find("charset=", at)) != std::string::npos && (headEnd == std::string::npos || at < headEnd)) {
        std::size_t v = at + 8;
        while (v < lower.size() && (lower[v] == '"' || lower[v] == '\'' || lower[v] == ' ')) ++v;
        // An empty value, as in charset="", leaves e equal to v, and the replace below becomes a
        // plain insertion.
        std::size_t e = v;
        while (e < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[e])) || lower[e] == '-' ||
                                    lower[e] == '_' || lower[e] == ':' || lower[e] == '.')) {
            ++e;
        }
        html.replace(v + shift, e - v, "utf-8");
        // The copy is not edited, so later matches need the length difference added. Replacing
        // windows-1252 (12 characters) by utf-8 (5) adds 5 - 12 = -7; the unsigned shift wraps,
        // and adding it to v wraps back to the right position.
        shift += 5 - (e - v);
        at = e;
        declared = true;
    }
    if (!declared) {
        // No declaration at all: one goes first, where browsers look for it.
        const std::size_t head = lower.find("<head");
        // A head tag that is never closed counts as none, and the declaration then goes in front
        // of the whole text.
        const std::size_t close = head == std::string::npos ? std::string::npos : html.find('>', head);
        const std::string meta = "<meta charset=\"utf-8\">";
        if (close != std::string::npos) return html.insert(close + 1, meta);
        return meta + html;
    }
    return html;
}

namespace {

// Where a preview keeps the pictures of its mail, beside "preview.html"
// (the merged export gathers them under the same name).
constexpr char kPartsFolder[] = "parts/";

std::string TrimmedText(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, since substr throws when it starts at npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A picture file's extension from its name, else from its MIME type.
std::string PictureExtension(const XfaAttachment& a) {
    static constexpr const char* kKnown[] = {".gif", ".jpg", ".jpeg", ".png", ".bmp", ".webp", ".tif", ".tiff"};
    // Only a listed extension is taken from the name: photo.JPG gives .jpg, while scan.dat of type
    // image/png gives .png. If neither name nor type is known the result is .bin, so a mail cannot
    // choose another extension for the file.
    const std::size_t dot = a.fileName.rfind('.');
    if (dot != std::string::npos) {
        const std::string ext = platform::AsciiLower(std::string_view(a.fileName).substr(dot));
        for (const char* known : kKnown) {
            if (ext == known) return ext;
        }
    }
    const std::string type = platform::AsciiLower(a.mimeType);
    for (const char* known : kKnown) {
        // known + 1 skips the dot, so image/jpeg is matched by .jpeg.
        if (type == std::string("image/") + (known + 1)) return known;
    }
    return ".bin";
}

// The style rules travel with the header block, so that they stay with the
// page also where only its body is taken (the merged document).
std::string PageTop(const PstMessageInfo& info, const std::vector<std::string>& attachedMessages) {
    return std::string("<style>") + kWrapLongLinesCss + "</style>" + BuildPreviewHeader(info, attachedMessages);
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Writes the pictures that `html` links by content id or by file name into
// the preview folder and returns the html linking them there. The files are
// named after the preview's number too, so that the pictures of several
// previews can share one folder (the merged document's).
std::string WritePreviewPictures(PstArchive& archive, const PstMessageInfo& info, const std::string& html,
                                 const std::wstring& folder, std::uint32_t number) {
    const std::vector<std::string> ids = CidLinkIds(html);
    const std::vector<std::string> names = PictureFileNames(html);
    // A page that links no pictures is returned before any attachment is read.
    if (ids.empty() && names.empty()) return html;
    PictureLinkMap byId;
    PictureLinkMap byName;
    int count = 0;
    std::string error;
    archive.ReadAttachments(
        info,
        [&](const XfaAttachment& a) {
            std::string id = TrimmedText(a.contentId);
            // Content ids may come in angle brackets, while the ids from the page are compared
            // bare: <img1@mail> becomes img1@mail.
            if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
            // The first attachment stored under an id or name wins, and later duplicates are
            // skipped. One attachment may match both ways; it is then written once and entered in
            // both maps.
            const bool wantedById = !id.empty() && Contains(ids, id) && byId.count(id) == 0;
            const std::string key = PictureNameKey(a.fileName);
            const bool wantedByName = !key.empty() && Contains(names, key) && byName.count(key) == 0;
            if ((!wantedById && !wantedByName) || a.data.empty()) return;
            // The folder is made with the first wanted picture, so previews without pictures get
            // none.
            if (count == 0) EnsureFolder(folder + Utf8ToWide(kPartsFolder));
            // The second picture of preview 7 becomes parts/part_7_2.png. The same string is the
            // link in the page and the path below the preview folder, so the two must not drift
            // apart. The count also grows when the write fails, so no number is used twice.
            const std::string link = kPartsFolder + std::string("part_") + std::to_string(number) + "_" +
                                     std::to_string(++count) + PictureExtension(a);
            if (!WriteFileBytes(folder + Utf8ToWide(link), a.data)) return;
            if (wantedById) byId[id] = link;
            if (wantedByName) byName[key] = link;
        },
        error);
    // A picture that could not be read stays as the mail had it.
    return RewritePictureFileLinks(RewriteCidLinks(html, byId), byName);
}

}  // namespace

// Text that already passes as UTF-8 is returned untouched whatever codePage says, so a wrong label
// cannot cause a second conversion. Otherwise the named code page is tried first, then the
// fallbacks.
std::string BodyToUtf8(const std::string& body, std::uint32_t codePage) {
    if (body.empty() || IsUtf8(body)) return body;
    std::string out;
    // A body that claims UTF-8 (or names no usable code page) but is not
    // is read as Windows-1252.
    if (codePage != 65001 && platform::mime::ConvertCodePageToUtf8(static_cast<int>(codePage), body, out)) return out;
    if (platform::mime::ConvertCodePageToUtf8(1252, body, out)) return out;
    // If that conversion fails too, a round trip through wide text supplies the result, so the
    // caller gets a string in each case.
    return platform::WideToUtf8(platform::Utf8ToWide(body));
}

// Works in one pass, so the ampersand of an entity just written is not escaped again: a<b becomes
// a&lt;b. Apostrophes pass unchanged, so the result belongs in element text or double-quoted
// attributes.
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

// The tag is found in the lowercased copy but the cut is made in html, which keeps its original
// case. The search for '>' steps over attributes of the body tag. With no complete body tag, the
// insert goes in front of everything.
std::string InsertAfterBodyTag(const std::string& html, const std::string& insert) {
    const std::string lower = platform::AsciiLower(html);
    const std::size_t body = lower.find("<body");
    if (body != std::string::npos) {
        const std::size_t close = html.find('>', body);
        if (close != std::string::npos) return html.substr(0, close + 1) + insert + html.substr(close + 1);
    }
    return insert + html;
}

std::string BuildPreviewHeader(const PstMessageInfo& info) { return BuildPreviewHeader(info, {}); }

// The values come from the mail and are therefore escaped before they join the markup. A row whose
// value is empty is left out; the closing rule is written even if no row was.
std::string BuildPreviewHeader(const PstMessageInfo& info, const std::vector<std::string>& attachedMessages) {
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
    for (const std::string& name : attachedMessages) {
        out += "<div><b>Attached message:</b> " + EscapeHtml(name) + "</div>";
    }
    out += "<hr/></div>";
    return out;
}

std::string BuildPreviewDocument(const PstMessageInfo& info, const std::string& body, bool bodyIsHtml) {
    return BuildPreviewDocument(info, body, bodyIsHtml, {});
}

// A body that opens as a complete document keeps its own head and styles and just receives the
// header. Other bodies are wrapped in a new page, which declares UTF-8 itself.
std::string BuildPreviewDocument(const PstMessageInfo& info, const std::string& body, bool bodyIsHtml,
                                 const std::vector<std::string>& attachedMessages) {
    const std::string header = PageTop(info, attachedMessages);
    // The shortest marker looked for, "<html", has five characters, so a body of four or fewer
    // cannot match.
    if (bodyIsHtml && body.size() > 4) {
        const std::string head = platform::AsciiLower(body.substr(0, 64));
        if (head.find("<html") != std::string::npos || head.find("<!doctype") != std::string::npos) {
            return InsertAfterBodyTag(body, header);
        }
    }
    std::string doc = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(info.subject) +
                      "</title></head><body>" + header;
    // Only an HTML body is markup; plain text is always shown as text.
    if (bodyIsHtml && body.find('<') != std::string::npos && body.find('>') != std::string::npos) {
        doc += "<div>" + body + "</div>";
    } else {
        doc += "<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:Segoe UI,Arial,sans-serif;\">" +
               EscapeHtml(body) + "</pre>";
    }
    doc += "</body></html>";
    return doc;
}

// Without a flag the body is taken as HTML, and the test for angle brackets decides: "Hello" ends
// up in the pre block, "<b>Hi</b>" goes in as markup.
std::string BuildPreviewDocument(const PstMessageInfo& info, const std::string& body) {
    return BuildPreviewDocument(info, body, true);
}

// On success htmlPath and folder name the page and its folder. Failures up to the work folder
// check leave both empty; if only the final write fails, both stay set.
bool PstArchive::WritePreviewHtml(const PstMessageInfo& info, std::wstring& htmlPath, std::wstring& folder,
                                  std::string& error) {
    error.clear();
    htmlPath.clear();
    folder.clear();
    if (!CanReadEntries(false, error)) return false;
    detail::BusyScope busyScope(busy);
    std::string body;
    std::vector<std::string> attachedMessages;
    bool isHtml = true;
    std::uint32_t codePage = 0;
    std::string senderSmtp;
    {
        std::lock_guard lock(mutex);
        ItemRef itemRef;
        bool found = false;
        std::string plain;
        bool ok = true;
        try {
            // The flag is tested again before each further read, because a fault inside the
            // library can be noted without leaving this block. What was read before the fault
            // stays in use: with a body at hand the preview is still made, just without the later
            // details.
            ok = Guarded("message_body", [&] {
                found = OpenEntryItems(info, itemRef, error);
                if (!found) return;
                ReadPreviewBodies(itemRef.item, body, plain);
                if (!faulted.load()) ListAttachedMessages(itemRef.item, attachedMessages);
                LibError e;
                std::uint32_t cp = 0;
                if (!faulted.load() && Api().item_get_entry_value_32bit(itemRef.item, 0, 0x3FDE, &cp, 0, &e) == 1) {
                    codePage = cp;
                }
                if (!faulted.load()) senderSmtp = TrimmedText(GetMessageString(itemRef.item, 0x5D01));
            });
        } catch (const std::bad_alloc&) {
        }
        DropIfFaulted(itemRef);
        // If the item was not found without a fault, the text set by OpenEntryItems stays.
        if (!ok && !found) error = detail::kFaultedText;
        if (!found) return false;
        // The plain text is used only when there is no HTML body, and isHtml then makes sure it is
        // escaped.
        if (body.empty()) {
            body = std::move(plain);
            isHtml = false;
        }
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
    // Must be decided before the next line, after which the original encoding can no longer be
    // told.
    const bool converted = !IsUtf8(body);
    body = BodyToUtf8(body, codePage);
    // The page's links resolve beside it, where its pictures are.
    if (isHtml) body = WritePreviewPictures(*this, info, DropBaseElements(body), folder, n);
    // The sender's SMTP address is shown where the list entry holds an
    // Exchange one (or none).
    PstMessageInfo shown = info;
    if (senderSmtp.find('@') != std::string::npos) shown.senderAddress = senderSmtp;
    std::string doc = BuildPreviewDocument(shown, body, isHtml, attachedMessages);
    // A converted HTML body may still declare its former charset, and a browser would then misread
    // the new bytes. Plain text needs no correction, as it sits in the page built above.
    if (converted && isHtml) doc = DeclareUtf8(std::move(doc));
    if (!WriteFileBytes(htmlPath, doc)) {
        error = "Failed to write preview HTML.";
        return false;
    }
    return true;
}

// The valid range is 0 to messages.size() - 1. The outputs are cleared here for a bad index
// because WritePreviewHtml, which clears them otherwise, is not reached.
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
