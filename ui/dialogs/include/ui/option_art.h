#pragma once
// The pictures of the option dialogs, drawn at run time: the dialogs'
// icons, the badges beside the option groups and the alignment buttons.

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/string.h>

namespace vt_ui {

/// A rounded square in `colour` with a short white text, `size` pixels.
wxBitmap DrawBadgeIcon(const wxString& text, const wxColour& colour, int size);

/// A window icon: one of the flat controls' glyphs on white.
wxIcon DrawGlyphIcon(int glyph);

/// Three text lines flush left (0), centred (1) or flush right (2).
wxBitmap DrawAlignIcon(int align, int size);

}  // namespace vt_ui
