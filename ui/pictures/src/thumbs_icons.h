#pragma once
// The list control's file icons, shared by its views and its file helpers.

#include <wx/bitmap.h>
#include <wx/string.h>

namespace vt_ui::thumbs_detail {

/// The icon of files with `extension` (the general file icon when the
/// desktop knows none, or for an empty extension) at `size`, over white:
/// the lists hold 24-bit images.
wxBitmap FileTypeIcon(const wxString& extension, int size);

}  // namespace vt_ui::thumbs_detail
