#pragma once
// The option pages' rules without the toolkit: the size presets, the
// rotation steps, the unit conversion of the resize page and the shape
// options' enable rules, and the stacking of the convert page's rows.

#include <optional>
#include <vector>

#include "ui/dialog_layout.h"

namespace vt_ui {

/// Units of the resize page's unit lists: index 0 percent, 1 pixels, 2 KB
/// (target file size).
inline constexpr int kUnitPercent = 0;
inline constexpr int kUnitPixels = 1;
inline constexpr int kUnitKB = 2;

/// What a size preset sets: both sides and the unit of both lists.
struct SizePresetValues {
    unsigned width = 0;
    unsigned height = 0;
    int unit = kUnitPixels;
    bool operator==(const SizePresetValues&) const = default;
};

/// The fixed item texts of the size presets, from list index 3 on (the
/// first three are the prompt, the screen size and "keep original size").
const std::vector<const wchar_t*>& FixedSizePresetTexts();

/// The values of size preset `index` (1 to 35); nothing for the prompt and
/// for indexes out of range. Index 1 is the desktop's size.
std::optional<SizePresetValues> SizePreset(int index, unsigned desktopWidth, unsigned desktopHeight);

/// The item texts of the target-size presets, from list index 1 on.
const std::vector<const wchar_t*>& TargetSizePresetTexts();

/// The target size in KB of target-size preset `index` (1 to 8).
std::optional<unsigned> TargetSizePreset(int index);

/// The rotate page's steps: -90 / +90 degrees, kept within -180..180.
int RotatedLeft(int rotation);
int RotatedRight(int rotation);

/// A side's value carried between percent and pixels of a preview side
/// (never 0): double arithmetic, truncated.
unsigned ConvertedSide(unsigned value, bool toPixels, int previewSide);

/// The resize page's shape options after a change of units or of smart
/// cropping: which boxes may be used, and the values they keep.
struct ShapeState {
    int keepAspect = 1;
    int smartCrop = 0;
    int doNotEnlarge = 0;
    bool smartCropEnabled = true;
    bool doNotEnlargeEnabled = true;
    bool canvasEnabled = true;
    bool keepAspectEnabled = true;
    bool heightPriorityEnabled = true;
    bool operator==(const ShapeState&) const = default;
};
ShapeState ShapeRules(int widthUnit, int heightUnit, int keepAspect, int smartCrop, int doNotEnlarge);

/// One control of a row of the convert page's output group.
struct RowControl {
    int id = 0;
    bool visible = true;
    Rect rect;
};

/// Moves the visible controls of each row so that the rows lie one under
/// the other from `top` with `gap` between them; a row with nothing visible
/// takes no space. Returns every control's new rectangle (hidden ones as
/// they were).
std::vector<std::vector<Rect>> StackRows(const std::vector<std::vector<RowControl>>& rows, int top, int gap);

/// The gap of the stacked rows: from the bottom of the first radio button
/// to the top of the second, or 6 when the second is missing or that
/// distance is below 2.
int StackGap(const Rect& first, const std::optional<Rect>& second);

/// The output group's new place in a page of `clientWidth` x
/// `clientHeight`; nothing when it would be narrower than 80 or lower than
/// 90. The name field's margin is measured on the first call (`margin` -1)
/// and the field is stretched with the group.
struct OutputGroupLayout {
    Rect group;
    int margin = -1;
    std::optional<int> nameFieldWidth;  // set when it changes
};
std::optional<OutputGroupLayout> LayoutOutputGroupRects(const Rect& group, const std::optional<Rect>& nameField,
                                                        int margin, int clientWidth, int clientHeight);

}  // namespace vt_ui
