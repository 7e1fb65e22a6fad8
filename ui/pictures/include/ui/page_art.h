#pragma once
// The small pictures of the option pages and their tabs, drawn at run time:
// each icon or bitmap resource number gives a glyph of its own.

#include <wx/bitmap.h>

namespace vt_ui {

/// A square icon of `size` pixels for the icon or bitmap resource `resource`.
wxBitmap PageIcon(int resource, int size);

}  // namespace vt_ui
