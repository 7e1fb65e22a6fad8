/*
 * Holds the arithmetic and the rules behind the option pages, without touching a window. The pages
 * pass in list indexes, numbers and rectangles, and put the returned values into their controls.
 * Nothing is remembered between calls except constant tables, so the same arguments give the same
 * answer. List indexes are the link to the pages: the order of the preset tables must match the
 * order in which the lists are filled.
 */
#include "ui/option_page_rules.h"

#include <algorithm>
#include <climits>

namespace vt_ui {
namespace {

struct FixedPreset {
    const wchar_t* text;
    unsigned width, height;
    int unit;
};

// List indexes 3 to 35.
const std::vector<FixedPreset>& FixedPresets() {
    // The row order is part of the contract: row 0 answers list index 3, because the prompt, the
    // screen size and the keep-size entry come before it. A row moved or added here shifts texts
    // and values together.
    static const std::vector<FixedPreset> presets = {
        {L"320 x 200", 320, 200, kUnitPixels},
        {L"640 x 480", 640, 480, kUnitPixels},
        {L"800 x 600", 800, 600, kUnitPixels},
        {L"1024 x 768", 1024, 768, kUnitPixels},
        {L"1200 x 900", 1200, 900, kUnitPixels},
        {L"1280 x 800", 1280, 800, kUnitPixels},
        {L"1600 x 1200", 1600, 1200, kUnitPixels},
        {L"1920 x 1200", 1920, 1200, kUnitPixels},
        {L"2048 x 1536", 2048, 1536, kUnitPixels},
        {L"iPod 220 x 176", 220, 176, kUnitPixels},
        {L"iPod Classic/Nano 320 x 240", 320, 240, kUnitPixels},
        {L"iPod Touch 480 x 320", 480, 320, kUnitPixels},
        {L"iPhone 480 x 320", 480, 320, kUnitPixels},
        {L"Sony PSP 480 x 272", 480, 272, kUnitPixels},
        {L"HD TV 1920 x 720", 1920, 720, kUnitPixels},
        {L"HD TV 1920 x 1080", 1920, 1080, kUnitPixels},
        {L"iPone 4/4S 960 x 640", 960, 640, kUnitPixels},
        {L"Email 1024 x 768", 1024, 768, kUnitPixels},
        {L"10%", 10, 10, kUnitPercent},
        {L"20%", 20, 20, kUnitPercent},
        {L"25%", 25, 25, kUnitPercent},
        {L"30%", 30, 30, kUnitPercent},
        {L"40%", 40, 40, kUnitPercent},
        {L"50%", 50, 50, kUnitPercent},
        {L"60%", 60, 60, kUnitPercent},
        {L"70%", 70, 70, kUnitPercent},
        {L"80%", 80, 80, kUnitPercent},
        {L"90%", 90, 90, kUnitPercent},
        {L"100%", 100, 100, kUnitPercent},
        {L"125%", 125, 125, kUnitPercent},
        {L"150%", 150, 150, kUnitPercent},
        {L"200%", 200, 200, kUnitPercent},
        {L"400%", 400, 400, kUnitPercent},
    };
    return presets;
}

// In step with TargetSizePresetTexts, entry by entry: "1 MB" is sixth there and 1024 is sixth
// here. Change both together.
constexpr unsigned kTargetSizesKB[] = {20, 50, 100, 200, 500, 1024, 2048, 5120};

}  // namespace

const std::vector<const wchar_t*>& FixedSizePresetTexts() {
    // Built from the same table that SizePreset reads, so a text cannot drift from its numbers.
    static const std::vector<const wchar_t*> texts = [] {
        std::vector<const wchar_t*> out;
        for (const FixedPreset& p : FixedPresets()) out.push_back(p.text);
        return out;
    }();
    return texts;
}

std::optional<SizePresetValues> SizePreset(int index, unsigned desktopWidth, unsigned desktopHeight) {
    if (index == 1) return SizePresetValues{desktopWidth, desktopHeight, kUnitPixels};
    if (index == 2) return SizePresetValues{100, 100, kUnitPercent};
    const int fixed = index - 3;
    // Index 4 becomes row 1, 640 x 480 pixels. The prompt (index 0), no selection (-1) and an
    // index past the end give no preset.
    if (fixed < 0 || fixed >= static_cast<int>(FixedPresets().size())) return std::nullopt;
    const FixedPreset& p = FixedPresets()[static_cast<std::size_t>(fixed)];
    return SizePresetValues{p.width, p.height, p.unit};
}

const std::vector<const wchar_t*>& TargetSizePresetTexts() {
    static const std::vector<const wchar_t*> texts = {L"20 KB",  L"50 KB", L"100 KB", L"200 KB",
                                                      L"500 KB", L"1 MB",  L"2 MB",   L"5 MB"};
    return texts;
}

std::optional<unsigned> TargetSizePreset(int index) {
    // Index 0 is the list's prompt and sets nothing; index 1 gives 20.
    if (index < 1 || index > static_cast<int>(std::size(kTargetSizesKB))) return std::nullopt;
    return kTargetSizesKB[index - 1];
}

int RotatedLeft(int rotation) {
    rotation -= 90;
    // Turning left from 0 gives -90, -180, then -270 which becomes 90, then 0 again. One full turn
    // is added at most, so the angle passed in should already be in this range.
    if (rotation <= -270) rotation += 360;
    return rotation;
}

int RotatedRight(int rotation) {
    rotation += 90;
    // The mirror of RotatedLeft: 0, 90, 180, then 270 which becomes -90. A half turn may thus be
    // 180 or -180, depending on the way it was reached.
    if (rotation >= 270) rotation -= 360;
    return rotation;
}

unsigned ConvertedSide(unsigned value, bool toPixels, int previewSide) {
    // A preview side of 0 or less counts as 1, which keeps the division below defined. With a side
    // of 800, 50 percent becomes 400 pixels and 400 pixels become 50 percent; fractions are cut
    // off, so 333 pixels give 41 percent.
    const double side = previewSide > 0 ? previewSide : 1;
    const double result = toPixels ? side * value / 100.0 : value * 100.0 / side;
    if (result <= 0) return 0;
    // Converting a double beyond the range of unsigned is undefined, so large results stop at
    // UINT_MAX.
    if (result >= static_cast<double>(UINT_MAX)) return UINT_MAX;
    return static_cast<unsigned>(result);
}

ShapeState ShapeRules(int widthUnit, int heightUnit, int keepAspect, int smartCrop, int doNotEnlarge) {
    ShapeState s;
    s.keepAspect = keepAspect;
    s.smartCrop = smartCrop;
    s.doNotEnlarge = doNotEnlarge;
    // Smart cropping needs exact sides: any unit but percent on both lists.
    s.smartCropEnabled = widthUnit != kUnitPercent && heightUnit != kUnitPercent;
    // This must come before the rules below, which go by the final smartCrop. With pixels by
    // percent a ticked smart crop is cleared first, so the canvas button and keep-aspect stay
    // available; with pixels on both sides it stays, and keep-aspect is cleared and locked.
    if (!s.smartCropEnabled) {
        s.smartCrop = 0;
        s.doNotEnlarge = 0;
    }
    s.doNotEnlargeEnabled = s.smartCropEnabled;
    s.canvasEnabled = s.smartCrop == 0;
    if (s.smartCrop != 0) s.keepAspect = 0;
    s.keepAspectEnabled = s.smartCrop == 0;
    s.heightPriorityEnabled = s.smartCrop == 0;
    return s;
}

std::vector<std::vector<Rect>> StackRows(const std::vector<std::vector<RowControl>>& rows, int top, int gap) {
    std::vector<std::vector<Rect>> out;
    int running = top;
    for (const auto& row : rows) {
        std::vector<Rect> placed;
        int minTop = INT_MAX;
        for (const RowControl& c : row)
            if (c.visible) minTop = std::min(minTop, c.rect.y);
        // A row with nothing visible takes no height and no gap, yet is still returned, so the
        // result has the same rows and columns as the input.
        if (minTop == INT_MAX) {
            for (const RowControl& c : row) placed.push_back(c.rect);
            out.push_back(std::move(placed));
            continue;
        }
        // One shift for the whole row keeps its controls' offsets. If the row should start at 94
        // and its visible tops are 126 and 122, the shift is -28 and they land at 98 and 94.
        const int shift = running - minTop;
        int maxBottom = INT_MIN;
        for (const RowControl& c : row) {
            Rect r = c.rect;
            if (c.visible) {
                r.y += shift;
                maxBottom = std::max(maxBottom, r.Bottom());
            }
            placed.push_back(r);
        }
        running = maxBottom + gap;
        out.push_back(std::move(placed));
    }
    return out;
}

int StackGap(const Rect& first, const std::optional<Rect>& second) {
    if (!second) return 6;
    const int gap = second->y - first.Bottom();
    // Rows that overlap or nearly touch give no usable distance, so the default of 6 is taken.
    return gap < 2 ? 6 : gap;
}

std::optional<OutputGroupLayout> LayoutOutputGroupRects(const Rect& group, const std::optional<Rect>& nameField,
                                                        int margin, int clientWidth, int clientHeight) {
    // The group's left offset serves as the right and bottom margin too. In a 560 x 260 client a
    // group at 7, 44 becomes 546 x 209.
    const int m = group.x > 0 ? group.x : 7;
    const int width = clientWidth - group.x - m;
    const int height = clientHeight - group.y - m;
    if (width < 80 || height < 90) return std::nullopt;
    OutputGroupLayout out;
    out.margin = margin;
    // A negative margin means not measured yet. The caller keeps the returned value and passes it
    // back, so later resizes don't measure a field that has already been changed.
    if (out.margin < 0 && nameField) out.margin = std::max(0, group.Right() - nameField->Right());
    out.group = Rect{group.x, group.y, width, height};
    if (out.margin >= 0 && nameField) {
        // With a margin of 18 and the field at x 145, a group 546 wide at x 7 gives 390. The width
        // is returned only when it differs from the present one.
        const int fieldWidth = std::max(40, width + group.x - out.margin - nameField->x);
        if (fieldWidth != nameField->w) out.nameFieldWidth = fieldWidth;
    }
    return out;
}

}  // namespace vt_ui
