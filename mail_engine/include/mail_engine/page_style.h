#pragma once
// Style rules that every mail page carries (the preview and batch pages,
// and the rendered pages of single saves), so that no text runs off the
// page: long words break at the edge, preformatted lines wrap, and table
// cells may break a word rather than grow past the page.

namespace tallowgate {

inline constexpr char kWrapLongLinesCss[] =
    "body{word-wrap:break-word;}"
    "pre{white-space:pre-wrap;word-wrap:break-word;}"
    "td,th{word-break:break-word;}";

}  // namespace tallowgate
