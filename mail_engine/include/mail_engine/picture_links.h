#pragma once
// Links from a mail's HTML body to pictures that travel with the mail: the
// "cid:" links, and picture attributes (src, background) that name a file
// by its bare name, which the mail carries as an attachment of that name.
// Both the preview pages and the rendered pages point them at files of
// their own.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tallowgate {

/// Link targets by key: content ids (compared byte for byte) or picture
/// file names (keyed by PictureNameKey).
using PictureLinkMap = std::map<std::string, std::string>;

/// The key of a picture file name: ASCII lower case, as mail programs
/// match them.
std::string PictureNameKey(std::string_view name);

/// The keys of the file names that src and background attributes name by
/// bare name (no scheme, no folder, no query), entity and percent escapes
/// undone; each once, in order of appearance.
std::vector<std::string> PictureFileNames(const std::string& html);

/// The content ids of the "cid:" links, each once, in order.
std::vector<std::string> CidLinkIds(const std::string& html);

/// Every src and background attribute that names a file of `links` by its
/// bare name now holds that file's link.
std::string RewritePictureFileLinks(const std::string& html, const PictureLinkMap& links);

/// Every "cid:<id>" whose id is in `links` replaced by that link. An id
/// ends at a quote, parenthesis, angle bracket or white space.
std::string RewriteCidLinks(const std::string& html, const PictureLinkMap& links);

/// The html without its <base> elements. A mail's base address (often a web
/// page of the program that wrote it) would send the page's relative links,
/// the pictures written beside it among them, elsewhere.
std::string DropBaseElements(const std::string& html);

}  // namespace tallowgate
