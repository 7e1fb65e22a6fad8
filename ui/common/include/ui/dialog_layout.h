#pragma once
// The main window's placement rules, without the toolkit: every control of
// the window keeps the place its template gives it relative to the client
// area's edges, and is moved by one fixed rule when the window resizes.

#include <map>
#include <vector>

namespace vt_ui {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    bool operator==(const Rect&) const = default;
};

enum class HRule { LeftWidth, RightWidth, Stretch };
enum class VRule { BottomHeight, TopHeight, Stretch };

struct PlacementRule {
    int id;
    HRule h;
    VRule v;
};

/// One control's record, measured once at the first layout.
struct Placement {
    Rect rect;
    int rightDistance = 0;
    int bottomDistance = 0;
};

/// The rules of the main window's controls, in layout order.
const std::vector<PlacementRule>& MainDialogRules();

/// The template's client size and every control's rectangle in it.
struct DialogTemplate {
    int clientWidth;
    int clientHeight;
    std::map<int, Rect> rects;
};
const DialogTemplate& MainDialogTemplate();

/// The smallest size of the whole window, frame included.
inline constexpr int kMinWindowWidth = 1200;
inline constexpr int kMinWindowHeight = 520;

/// -1: edge - offset; -2: *base + offset.
void ComputeAnchor(bool vertical, int* result, const int* base, int anchor, int offset, int edge);

class DialogLayout {
public:
    /// Records each control's place (`rects` in client coordinates).
    void Measure(const std::map<int, Rect>& rects, int clientWidth, int clientHeight);

    bool Measured() const { return !m_records.empty(); }

    /// Each measured control's rectangle for a client area of that size.
    std::map<int, Rect> Arrange(int clientWidth, int clientHeight) const;

private:
    std::map<int, Placement> m_records;
};

/// The edge being dragged while the window is resized.
enum class SizingEdge { Left, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };

/// Keeps a proposed window rectangle at the smallest size by moving the
/// dragged edge (the opposite edge stays).
Rect ApplySizingLimits(SizingEdge edge, Rect proposed);

/// The edge that was dragged from `before` to `after`: the left side when
/// the left edge moved, the top when the top edge moved, else the right
/// and bottom ones.
SizingEdge DraggedEdge(const Rect& before, const Rect& after);

}  // namespace vt_ui
