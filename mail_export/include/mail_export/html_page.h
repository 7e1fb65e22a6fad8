#pragma once
// A parsed message as an HTML page: header table, body (HTML, or plain text
// in a preformatted block), inline parts saved as assets with the body's
// "cid:" links (and the pictures it names by attachment file name) pointed
// at them, and the list of attachments.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform_mime/message.h"

namespace tallowgate {

struct HtmlRenderOptions {
    bool includeImages = true;  ///< save inline parts as assets; false: drop picture tags instead
    std::string assetPrefix;    ///< put before every asset file name
    bool keepCidLinks = false;  ///< with includeImages: write no assets, leave "cid:" links
};

struct RenderedHtmlPage {
    std::wstring indexPath;  ///< the written "index.html"
    std::wstring folder;     ///< the job folder holding it
};

/// The first plain and the first HTML body of a message.
struct TextBodies {
    std::string plain;
    std::string html;
};

/// Content id (without angle brackets) to "assets/<file>".
using ContentIdMap = std::map<std::string, std::string>;

struct InlinePart {
    std::string data;
    std::string name;
    std::string contentId;
    std::string mimeType;
};

/// Writes "index.html" and its assets into `jobFolder` and fills `page`;
/// false with the English text in `error`.
bool RenderEmlPage(const platform::mime::Message& message, const std::wstring& jobFolder, RenderedHtmlPage* page,
                   std::string* error, const HtmlRenderOptions* options);

/// The page's content without the page around it; asset bytes written are
/// added to `*assetBytes` when it is not null.
bool RenderEmlFragment(const platform::mime::Message& message, const std::wstring& jobFolder, std::string* html,
                       std::string* error, const HtmlRenderOptions* options, std::uint64_t* assetBytes);

/// The body HTML, with the inline assets written into `assetsFolder`.
bool RenderMessageBody(const platform::mime::Message& message, const std::wstring& assetsFolder,
                       const HtmlRenderOptions* options, std::string* body, std::string* error,
                       std::uint64_t* assetBytes);

/// Fills the empty members of `bodies` from the part tree, depth first,
/// passing over attached text parts. The texts are converted to UTF-8 from
/// their parts' charsets.
void FindTextBodies(const platform::mime::MimePart& part, TextBodies& bodies);

/// Pictures that an HTML body names by file name (src="icons.gif"), which
/// the mail carries as attachments of that name.
struct NamedPictures {
    std::vector<std::string> wanted;  ///< PictureNameKey of each name
    ContentIdMap links;               ///< key to "assets/<file>", for those found
};

/// Writes the inline image and application parts as "<prefix>asset_<n><ext>"
/// and maps their content ids; a failed write sets "Cannot write inline
/// asset." and the walk goes on. With `named`, image and application parts
/// whose names it wants are written too (attachments included), and the
/// first part of each name is linked.
void SaveInlineAssets(const platform::mime::MimePart& part, const std::wstring& assetsFolder, ContentIdMap& map,
                      int* counter, std::string* error, const std::string& assetPrefix, std::uint64_t* assetBytes,
                      NamedPictures* named = nullptr);

/// ".jpg", ".png", ".gif", ".webp", ".bmp" or ".bin" for a subtype.
std::string AssetExtension(const std::string& subtype);

/// Points "cid:<id>" links at their assets. An id must end where the link
/// does (quote, apostrophe, parenthesis, angle bracket, white space or the
/// end), so an id that is a prefix of another never takes its picture.
std::string RewriteContentIds(const std::string& html, const ContentIdMap& map);

/// Drops every tag whose name begins with "img" (any case).
std::string RemoveImgTags(const std::string& html);

/// Appends the From, Date, To, Cc and Subject table.
void RenderHeaderTable(std::ostringstream& out, const platform::mime::Message& message);

/// Appends the list of top-level attachments, when there are any.
void RenderAttachmentList(std::ostringstream& out, const platform::mime::Message& message);

/// "&", "<", ">" and '"' as entities; every other byte copied.
std::string EscapeHtmlText(const std::string& text);

/// The inline parts with a content id, for callers that embed them.
void CollectInlineParts(const platform::mime::MimePart& part, std::vector<InlinePart>* list);

namespace detail {
/// The page around a fragment: doctype, title, style sheet, body.
std::string WrapHtmlPage(const std::string& title, const std::string& fragment);
/// Writes the page as "index.html" in `jobFolder` and fills `page`.
bool WriteIndexHtml(const std::wstring& jobFolder, const std::string& pageText, RenderedHtmlPage* page,
                    std::string* error);
/// The preformatted block a plain body is shown in.
std::string PlainTextBlock(const std::string& escapedText);
/// A mail's HTML with its own <body> and </body> tags turned into a <div>,
/// so that its attributes stay with the mail and off the page's body.
std::string ContainMailBody(const std::string& html);
}  // namespace detail

}  // namespace tallowgate
