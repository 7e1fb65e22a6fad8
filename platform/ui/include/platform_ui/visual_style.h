#pragma once
// The visual-style service of the platform stand-in: a few theme classes
// ("WINDOW", "PROGRESS") opened for a window, their parts drawn on a DC and
// their integer properties, with the numbers the system gives them. On the
// toolkit the parts are drawn in the spirit of the desktop's widgets (a
// sunken trough for the progress track); the frame of a top-level window
// stays the window manager's.

#include <wx/gdicmn.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxDC;
class wxWindow;

namespace platform_ui {

/// Parts of the "PROGRESS" class.
inline constexpr int PP_BAR = 1, PP_BARVERT = 2, PP_CHUNK = 3, PP_CHUNKVERT = 4;
/// Integer properties of a progress chunk part.
inline constexpr int TMT_PROGRESSCHUNKSIZE = 2411, TMT_PROGRESSSPACESIZE = 2412;

/// True when visual styles are active for the program.
bool IsAppThemed();

class VisualStyle {
public:
    /// Opens the class for `window` (null: the desktop); null when visual
    /// styles are off or the class is not one of the service's.
    static std::unique_ptr<VisualStyle> Open(const wxWindow* window, const std::wstring& className);

    /// Draws a part; false when the class has no such part.
    bool DrawBackground(wxDC& dc, int part, int state, const wxRect& rect) const;

    /// An integer property of a part; nothing when the part does not report it.
    std::optional<int> GetInt(int part, int state, int property) const;

    const std::wstring& ClassName() const { return m_class; }

private:
    explicit VisualStyle(std::wstring className) : m_class(std::move(className)) {}
    std::wstring m_class;
};

/// What tests change of the service: visual styles off, classes that do
/// not open, progress chunks without size and spacing, a track that fails
/// to draw. Negative `active` means "as the desktop says".
struct VisualStyleOverrides {
    int active = -1;
    std::vector<std::wstring> refusedClasses;
    bool noChunkMetrics = false;
    bool trackFails = false;
};
VisualStyleOverrides& VisualStyleOverridesForTesting();

}  // namespace platform_ui
