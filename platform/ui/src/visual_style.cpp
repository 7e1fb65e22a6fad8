#include "platform_ui/visual_style.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include <algorithm>

#include "platform_ui/kit_gdi.h"

namespace platform_ui {

VisualStyleOverrides& VisualStyleOverridesForTesting() {
    static VisualStyleOverrides overrides;
    return overrides;
}

bool IsAppThemed() {
    const int forced = VisualStyleOverridesForTesting().active;
    // The toolkit always draws its widgets through the desktop's theme.
    return forced < 0 ? true : forced != 0;
}

std::unique_ptr<VisualStyle> VisualStyle::Open(const wxWindow* /*window*/, const std::wstring& className) {
    if (!IsAppThemed()) return nullptr;
    const auto& refused = VisualStyleOverridesForTesting().refusedClasses;
    if (std::find(refused.begin(), refused.end(), className) != refused.end()) return nullptr;
    if (className != L"WINDOW" && className != L"PROGRESS") return nullptr;
    return std::unique_ptr<VisualStyle>(new VisualStyle(className));
}

bool VisualStyle::DrawBackground(wxDC& dc, int part, int /*state*/, const wxRect& rect) const {
    if (m_class != L"PROGRESS" || (part != PP_BAR && part != PP_BARVERT)) return false;
    if (VisualStyleOverridesForTesting().trackFails) return false;
    // The trough of the desktop's progress bar: a pale field in a frame.
    const COLORREF frame = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    const COLORREF field = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    FillSolidRect(dc, rect, field);
    Draw3dRect(dc, rect, frame, frame);
    return true;
}

std::optional<int> VisualStyle::GetInt(int part, int /*state*/, int property) const {
    if (m_class != L"PROGRESS" || (part != PP_CHUNK && part != PP_CHUNKVERT)) return std::nullopt;
    if (VisualStyleOverridesForTesting().noChunkMetrics) return std::nullopt;
    // The desktop's bars fill continuously: one-pixel chunks, no spacing.
    if (property == TMT_PROGRESSCHUNKSIZE) return 1;
    if (property == TMT_PROGRESSSPACESIZE) return 0;
    return std::nullopt;
}

}  // namespace platform_ui
