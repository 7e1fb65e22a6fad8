/*
 * Pins how picture links in mail HTML are found and replaced: file names in picture attributes,
 * base elements and cid: references. The first test gives each snippet to both the lister and the
 * rewriter, so a value counts as a name for both or for neither. The inputs mix letter case,
 * quoting and broken tags, and text that is not a match must come back byte for byte.
 */
#include "mail_engine/picture_links.h"

#include <gtest/gtest.h>

using namespace tallowgate;

namespace {

// Which attribute values name a file by its bare name, and what a rewrite
// makes of each; values that name anything else stay as they are.
TEST(PictureLinks, FileNamesInPictureAttributes) {
    struct Case {
        const char* html;
        std::vector<std::string> names;
        const char* rewritten;  // with icons.gif and my pic.png linked
    };
    const Case cases[] = {
        {"<img src=\"icons.gif\">", {"icons.gif"}, "<img src=\"L1\">"},
        {"<IMG border=0\r\n SRC = 'Icons.GIF' width=3>", {"icons.gif"}, "<IMG border=0\r\n SRC = 'L1' width=3>"},
        {"<img src=icons.gif/>", {}, nullptr},  // the slash belongs to the unquoted value
        {"<img src=icons.gif>", {"icons.gif"}, "<img src=L1>"},
        {"<td background=\"my%20pic.png\">x</td>", {"my pic.png"}, "<td background=\"L2\">x</td>"},
        {"<img src=\" my pic.png \">", {"my pic.png"}, "<img src=\"L2\">"},
        {"<img src=\"a&amp;b.gif\">", {"a&b.gif"}, "<img src=\"a&amp;b.gif\">"},
        {"<img src=\"http://x.example/icons.gif\"><img src=\"cid:icons.gif\"><img src=\"/icons.gif\">"
         "<img src=\"dir/icons.gif\"><img src=\"dir\\icons.gif\"><img src=\"icons.gif?v=1\"><img src=\"#icons.gif\">",
         {}, nullptr},
        {"<img alt=\"icons.gif\" data-src=\"icons.gif\"><a href=\"icons.gif\">icons.gif</a>", {}, nullptr},
        {"<!-- <img src=\"icons.gif\"> --><img src=\"x.png\">", {"x.png"}, nullptr},
        {"<img src=\"icons.gif\"><img src='ICONS.gif'>", {"icons.gif"}, "<img src=\"L1\"><img src='L1'>"},
        {"<img src=\"icons.gif", {}, nullptr},
        {"< img src=\"icons.gif\"> 3<4 <5", {}, nullptr},
        {"<img src=>", {}, nullptr},
        {"", {}, nullptr},
    };
    // Keys are in lower case, the form PictureNameKey gives, so 'Icons.GIF' still finds L1. Names
    // without an entry, such as a&b.gif and x.png, are listed but keep their original text.
    const PictureLinkMap links = {{"icons.gif", "L1"}, {"my pic.png", "L2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(PictureFileNames(c.html), c.names);
        // A null rewritten means the output must equal the input.
        EXPECT_EQ(RewritePictureFileLinks(c.html, links), c.rewritten ? c.rewritten : c.html);
    }
    EXPECT_EQ(PictureNameKey("Icons.GIF"), "icons.gif");
}

TEST(PictureLinks, BaseElementsAreDropped) {
    // The '>' inside the quoted href must not end the tag early, and basefont stays because the
    // whole element name has to match.
    EXPECT_EQ(DropBaseElements("<HEAD><BASE \r\nhref=\"http://x/a>b.htm\"><BASE href='y'/><basefont size=2></HEAD>"),
              "<HEAD><basefont size=2></HEAD>");
    EXPECT_EQ(DropBaseElements("<p>base</p><base"), "<p>base</p><base");
    EXPECT_EQ(DropBaseElements("no tags"), "no tags");
}

TEST(PictureLinks, ContentIdLinks) {
    // a@12 begins with a@1, which shows that ids are matched whole. The repeated a@1 is listed
    // once, and the bare cid: at the end gives no id.
    const std::string html = "<img src=\"cid:a@1\"><img src=cid:a@12><div style=\"background:url(cid:b)\">"
                             "<img src='cid:a@1'>cid:";
    EXPECT_EQ(CidLinkIds(html), (std::vector<std::string>{"a@1", "a@12", "b"}));
    EXPECT_EQ(RewriteCidLinks(html, {{"a@1", "x.png"}, {"b", "y.gif"}}),
              "<img src=\"x.png\"><img src=cid:a@12><div style=\"background:url(y.gif)\"><img src='x.png'>cid:");
    EXPECT_EQ(RewriteCidLinks(html, {}), html);
}

}  // namespace
