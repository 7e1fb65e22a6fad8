#pragma once
// The window scroll events our scrolling windows handle themselves.

#include <wx/event.h>

#include <array>

namespace vt_ui::detail {

inline const std::array<wxEventTypeTag<wxScrollWinEvent>, 8>& ScrollWinEvents() {
    static const std::array<wxEventTypeTag<wxScrollWinEvent>, 8> kTypes{
        wxEVT_SCROLLWIN_TOP,      wxEVT_SCROLLWIN_BOTTOM,   wxEVT_SCROLLWIN_LINEUP,     wxEVT_SCROLLWIN_LINEDOWN,
        wxEVT_SCROLLWIN_PAGEUP,   wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE};
    return kTypes;
}

}  // namespace vt_ui::detail
