/*
 * Turns a parsed message into HTML made of a header table, the body and a list of attachments,
 * with pictures saved as files in an "assets" folder. RenderEmlPage wraps the fragment from
 * RenderEmlFragment into a full page and writes it as index.html. The folders must exist before
 * RenderMessageBody runs, since it writes pictures into them. It looks for the text bodies first,
 * because the HTML tells which attached pictures are wanted by file name, and then points the
 * links at the saved files. CollectInlineParts gathers inline parts in memory instead.
 */
#include "mail_export/html_page.h"

#include <algorithm>
#include <filesystem>

#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/page_style.h"
#include "mail_engine/picture_links.h"
#include "mail_export/charset_decoding.h"
#include "mail_export/eml_reader.h"
#include "platform/strings.h"

namespace tallowgate {
namespace {

namespace fs = std::filesystem;
using platform::mime::Disposition;
using platform::mime::MediaType;
using platform::mime::MimePart;

fs::path ToPath(const std::wstring& wide) { return fs::path(platform::WideToUtf8(wide)); }

// Content-ID headers put the id in angle brackets, while cid: links name it without them. Each
// bracket is removed on its own, so an id with only one is handled too.
std::string StripAngles(std::string id) {
    if (!id.empty() && id.front() == '<') id.erase(0, 1);
    if (!id.empty() && id.back() == '>') id.pop_back();
    return id;
}

}  // namespace

std::string EscapeHtmlText(const std::string& text) { return EscapeHtml(text); }

// Compares with lower-case names exactly; a subtype outside the list, such as "svg+xml", gets
// ".bin".
std::string AssetExtension(const std::string& subtype) {
    if (subtype == "jpeg" || subtype == "jpg") return ".jpg";
    if (subtype == "png") return ".png";
    if (subtype == "gif") return ".gif";
    if (subtype == "webp") return ".webp";
    if (subtype == "bmp") return ".bmp";
    return ".bin";
}

// Walks the part tree depth first and keeps the first HTML and the first plain text it meets, so
// the order of the parts decides which body is shown.
void FindTextBodies(const MimePart& part, TextBodies& bodies) {
    const auto& ct = part.GetContentType();
    if (ct.type == MediaType::Multipart) {
        for (const auto& child : part.Parts()) FindTextBodies(child, bodies);
        return;
    }
    // An attached text file or page is listed as an attachment; shown as the
    // body it would hide the mail's own text.
    if (ct.type != MediaType::Text || part.GetDisposition() == Disposition::Attachment) return;
    // The page is UTF-8: bodies in other charsets are converted.
    if (ct.subtype == "html" && bodies.html.empty()) bodies.html = CharsetToUtf8(part.Content(), ct.charset);
    else if (ct.subtype == "plain" && bodies.plain.empty()) bodies.plain = CharsetToUtf8(part.Content(), ct.charset);
}

// Saves the pictures a body may show and records the link for each one. The counter runs through
// the whole recursion, so names do not repeat within a message, and the prefix keeps messages
// apart that share a folder: with prefix "m2_" the first PNG becomes "m2_asset_1.png". The map
// goes from bare content id to link, named->links from name key to link.
void SaveInlineAssets(const MimePart& part, const std::wstring& assetsFolder, ContentIdMap& map, int* counter,
                      std::string* error, const std::string& assetPrefix, std::uint64_t* assetBytes,
                      NamedPictures* named) {
    const auto& ct = part.GetContentType();
    if (ct.type == MediaType::Multipart) {
        for (const auto& child : part.Parts())
            SaveInlineAssets(child, assetsFolder, map, counter, error, assetPrefix, assetBytes, named);
        return;
    }
    // Application parts are let through as well, since a picture may be sent as
    // application/octet-stream; its file then ends in ".bin".
    if (ct.type != MediaType::Image && ct.type != MediaType::Application) return;
    const std::string key = PictureNameKey(part.Name());
    // The first saved part with a wanted name gets the link; later parts of the same name no
    // longer count as wanted.
    const bool wantedByName = named != nullptr && !key.empty() && named->links.count(key) == 0 &&
                              std::find(named->wanted.begin(), named->wanted.end(), key) != named->wanted.end();
    // A part marked as an attachment is still saved if it has a Content-ID or the page asks for it
    // by name, since the body may show it.
    if (part.GetDisposition() == Disposition::Attachment && part.ContentId().empty() && !wantedByName) return;
    if (part.Content().empty()) return;
    const int n = ++*counter;
    const std::string name = assetPrefix + "asset_" + std::to_string(n) + AssetExtension(ct.subtype);
    // A failed write ends only this part, and the walk goes on with its siblings. The caller
    // learns of the failure from the error text alone, so that text must start out empty.
    if (!WriteFileBytes(platform::Utf8ToWide((ToPath(assetsFolder) / name).string()), part.Content())) {
        if (error) *error = "Cannot write inline asset.";
        return;
    }
    // Added to the caller's total, and only once the file is written.
    if (assetBytes) *assetBytes += part.Content().size();
    // The link starts with "assets/" whatever assetsFolder is called, so the page must lie beside
    // a folder of that name. If two parts share an id, the later one wins.
    if (!part.ContentId().empty()) map[StripAngles(part.ContentId())] = "assets/" + name;
    if (wantedByName) named->links[key] = "assets/" + name;
}

std::string RewriteContentIds(const std::string& html, const ContentIdMap& map) { return RewriteCidLinks(html, map); }

// Drops everything from an opening img tag through the next closing bracket and copies the rest
// unchanged.
std::string RemoveImgTags(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
        // Setting bit 0x20 turns ASCII capitals into small letters, so IMG and img both match.
        if (html[i] == '<' && i + 3 < html.size() && (html[i + 1] | 0x20) == 'i' && (html[i + 2] | 0x20) == 'm' &&
            (html[i + 3] | 0x20) == 'g') {
            const std::size_t close = html.find('>', i);
            // A tag that is never closed swallows the rest of the text.
            if (close == std::string::npos) break;
            // The loop's own increment then steps past the closing bracket.
            i = close;
            continue;
        }
        out.push_back(html[i]);
    }
    return out;
}

// Names, subject and date are plain text from the mail and must be escaped before they enter the
// markup. The Date and Cc rows appear only when they have something to show; the others are
// written even when empty.
void RenderHeaderTable(std::ostringstream& out, const platform::mime::Message& message) {
    out << "<table class=\"hdr\">";
    out << "<tr><td class=\"lbl\">From</td><td>" << EscapeHtmlText(FormatMailboxList(message.From())) << "</td></tr>";
    const std::string date = FormatMessageDate(message);
    if (!date.empty()) out << "<tr><td class=\"lbl\">Date</td><td>" << EscapeHtmlText(date) << "</td></tr>";
    out << "<tr><td class=\"lbl\">To</td><td>" << EscapeHtmlText(FormatMailboxList(message.To())) << "</td></tr>";
    if (!message.Cc().Empty())
        out << "<tr><td class=\"lbl\">Cc</td><td>" << EscapeHtmlText(FormatMailboxList(message.Cc())) << "</td></tr>";
    out << "<tr><td class=\"lbl\">Subject</td><td>" << EscapeHtmlText(GetDecodedSubject(message)) << "</td></tr>";
    out << "</table>";
}

// Goes through the message's direct parts without descending into nested multiparts. The heading
// is written with the first attachment found, so a mail without one gets no empty list.
void RenderAttachmentList(std::ostringstream& out, const platform::mime::Message& message) {
    bool any = false;
    for (const auto& part : message.Parts()) {
        if (part.GetDisposition() != Disposition::Attachment) continue;
        if (!any) out << "<div class=\"att\"><strong>Attachments:</strong><ul>";
        any = true;
        out << "<li>" << (part.Name().empty() ? std::string("(attachment)") : EscapeHtmlText(part.Name())) << "</li>";
    }
    if (any) out << "</ul></div>";
}

// Prefers the HTML body, then plain text, then a fixed notice. Null options mean the defaults.
// body is assigned only on success, though assetBytes may have grown before a failure.
bool RenderMessageBody(const platform::mime::Message& message, const std::wstring& assetsFolder,
                       const HtmlRenderOptions* options, std::string* body, std::string* error,
                       std::uint64_t* assetBytes) {
    const HtmlRenderOptions defaults;
    const HtmlRenderOptions& o = options ? *options : defaults;
    TextBodies bodies;
    FindTextBodies(message, bodies);
    ContentIdMap map;
    NamedPictures named;
    // Files are written only when links will be pointed at them; with keepCidLinks or without
    // images the assets folder gets nothing.
    if (o.includeImages && !o.keepCidLinks) {
        int counter = 0;
        std::string assetError;
        // Must run before the pictures are saved: SaveInlineAssets uses this list to pick
        // attachments without a Content-ID.
        if (!bodies.html.empty()) named.wanted = PictureFileNames(bodies.html);
        SaveInlineAssets(message, assetsFolder, map, &counter, &assetError, o.assetPrefix, assetBytes, &named);
        // One picture that cannot be written fails the whole rendering.
        if (!assetError.empty()) {
            if (error) *error = assetError;
            return false;
        }
    }
    if (!bodies.html.empty()) {
        // A base element in the mail would change what relative links like "assets/asset_1.png"
        // resolve to, so it is taken out.
        const std::string html = DropBaseElements(detail::ContainMailBody(bodies.html));
        if (o.includeImages && !o.keepCidLinks) *body = RewritePictureFileLinks(RewriteContentIds(html, map), named.links);
        else if (o.includeImages) *body = html;
        else *body = RemoveImgTags(html);
    } else if (!bodies.plain.empty()) {
        *body = detail::PlainTextBlock(EscapeHtmlText(bodies.plain));
    } else {
        *body = "<p><em>(No displayable body)</em></p>";
    }
    return true;
}

// Adds to assetBytes rather than setting it, so a caller can total several messages. The bytes are
// counted locally first, and a failed body adds nothing. html is assigned only at the end.
bool RenderEmlFragment(const platform::mime::Message& message, const std::wstring& jobFolder, std::string* html,
                       std::string* error, const HtmlRenderOptions* options, std::uint64_t* assetBytes) {
    const fs::path job = ToPath(jobFolder);
    if (!EnsureFolder(jobFolder) || !EnsureFolder(platform::Utf8ToWide((job / "assets").string()))) {
        if (error) *error = "Cannot create temp work directory.";
        return false;
    }
    std::string body;
    std::uint64_t bytes = 0;
    if (!RenderMessageBody(message, platform::Utf8ToWide((job / "assets").string()), options, &body, error, &bytes))
        return false;
    if (assetBytes) *assetBytes += bytes;
    std::ostringstream out;
    RenderHeaderTable(out, message);
    out << "<div class=\"body\">" << body << "</div>";
    RenderAttachmentList(out, message);
    *html = out.str();
    return true;
}

bool RenderEmlPage(const platform::mime::Message& message, const std::wstring& jobFolder, RenderedHtmlPage* page,
                   std::string* error, const HtmlRenderOptions* options) {
    std::string fragment;
    if (!RenderEmlFragment(message, jobFolder, &fragment, error, options, nullptr)) return false;
    // The subject is passed unescaped because WrapHtmlPage escapes the title itself.
    return detail::WriteIndexHtml(jobFolder, detail::WrapHtmlPage(GetDecodedSubject(message), fragment), page, error);
}

// Appends to list in tree order. Stricter than SaveInlineAssets: a part needs a Content-ID and
// content, and one marked as an attachment is left out even if it has an id.
void CollectInlineParts(const MimePart& part, std::vector<InlinePart>* list) {
    const auto& ct = part.GetContentType();
    if (ct.type == MediaType::Multipart) {
        for (const auto& child : part.Parts()) CollectInlineParts(child, list);
        return;
    }
    if (ct.type != MediaType::Image && ct.type != MediaType::Application) return;
    if (part.GetDisposition() == Disposition::Attachment) return;
    const std::string id = StripAngles(part.ContentId());
    if (id.empty() || part.Content().empty()) return;
    InlinePart p{part.Content(), part.Name(), id, ct.typeName + "/" + ct.subtype};
    if (p.name.empty()) {
        // Characters other than ASCII letters, digits, '-' and '_' become '_', so the id cannot
        // bring a path separator into the name. A PNG with id "p1.a" is named "inline_p1_a.png".
        std::string safe = id;
        for (char& c : safe)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
                c = '_';
        p.name = "inline_" + safe + AssetExtension(ct.subtype);
    }
    list->push_back(std::move(p));
}

namespace detail {

// The title is escaped here, but the fragment goes in as it is and must already be HTML.
std::string WrapHtmlPage(const std::string& title, const std::string& fragment) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + EscapeHtmlText(title) +
           "</title>"
           "<style>body{font-family:\"Segoe UI\",\"Segoe UI Emoji\",Arial,sans-serif;margin:16px;color:#222;}"
           ".hdr{border-collapse:collapse;margin-bottom:16px;width:100%;}"
           ".hdr td{padding:4px 8px;vertical-align:top;}"
           ".hdr .lbl{font-weight:600;width:72px;color:#555;}"
           ".att{margin-top:24px;font-size:90%;color:#555;}" +
           std::string(kWrapLongLinesCss) + "</style></head><body>" + fragment + "</body></html>";
}

// page may be null; it is filled only after the file is written, so it names an index that was
// stored.
bool WriteIndexHtml(const std::wstring& jobFolder, const std::string& pageText, RenderedHtmlPage* page,
                    std::string* error) {
    const fs::path index = ToPath(jobFolder) / "index.html";
    if (!WriteFileBytes(platform::Utf8ToWide(index.string()), pageText)) {
        if (error) *error = "Cannot write index.html.";
        return false;
    }
    if (page) {
        page->indexPath = platform::Utf8ToWide(index.string());
        page->folder = jobFolder;
    }
    return true;
}

// A mail's own <body> tag inside the page's body would lend its attributes
// to the page's body (HTML merges them), so a mail styled with
// "font-size:0" would hide the header table. It becomes a <div> holding the
// same attributes, which keeps the mail's styling to the mail.
std::string ContainMailBody(const std::string& html) {
    // The lower-cased copy is only for searching; the output is cut from the original at the same
    // offsets, which works because ASCII lower-casing keeps every byte in place.
    const std::string lower = ToLowerAscii(html);
    std::string out;
    out.reserve(html.size());
    std::size_t pos = 0;
    for (std::size_t at = lower.find("body", 0); at != std::string::npos; at = lower.find("body", at + 4)) {
        const bool open = at >= 1 && lower[at - 1] == '<';
        const bool close = at >= 2 && lower[at - 1] == '/' && lower[at - 2] == '<';
        // Text that ends right after the word is treated as if the tag closed there. Checking the
        // next character keeps longer names that begin with "body" from matching, as the check
        // before the word does for "tbody".
        const char next = at + 4 < lower.size() ? lower[at + 4] : '>';
        const bool tagEnd = next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/';
        if ((!open && !close) || !tagEnd) continue;
        // Only the four letters are replaced; the bracket, a slash and the attributes are copied
        // over with the surrounding text.
        out.append(html, pos, at - pos);
        out += "div";
        pos = at + 4;
    }
    out.append(html, pos, std::string::npos);
    return out;
}

// Keeps the mail's line breaks and runs of spaces but lets long lines wrap. The caller must have
// escaped the text.
std::string PlainTextBlock(const std::string& escapedText) {
    return "<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:Segoe UI, sans-serif;\">" + escapedText +
           "</pre>";
}

}  // namespace detail

}  // namespace tallowgate
