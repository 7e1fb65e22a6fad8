/*
 * Paints the kit's frames, bars, buttons and fields in a classic system look and holds the
 * settings that painting relies on. CExtPaintManager keeps a colour table plus a map from kit
 * identifiers to table entries; its painters read both through GetColor and draw with the kit_gdi
 * helpers. OnSysColorChange fills the colours and SyncSysFonts the fonts, so both belong before
 * the first painting. Environment overrides, resources, the set of framed windows and the registry
 * of manager classes are process-wide, each held in a function-local static.
 */
#include "platform_ui/paint_manager.h"

#include <wx/app.h>
#include <wx/dc.h>
#include <wx/gdicmn.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <algorithm>
#include <set>
#include <utility>

namespace platform_ui {
namespace {

// Where the kit's identifiers point before a theme sets them up.
constexpr std::pair<int, int> kClassicMapping[] = {
    {kit_color::kControlFrame, COLOR_BTNSHADOW},
    {kit_color::kLightFace, COLOR_3DLIGHT},          {kit_color::kGripperLight, COLOR_BTNHIGHLIGHT},
    {kit_color::kGripperDark, COLOR_BTNSHADOW},      {kit_color::kThinFrame, COLOR_BTNSHADOW},
    {kit_color::kSeparator, COLOR_BTNSHADOW},        {kit_color::kToolbarRight, COLOR_BTNFACE},
    {kit_color::kToolbarLeft, COLOR_BTNFACE},        {kit_color::kMenuBarTop, COLOR_BTNFACE},
    {kit_color::kMenuBarBottom, COLOR_BTNFACE},      {kit_color::kHoverFaceTop, COLOR_3DLIGHT},
    {kit_color::kHoverFaceBottom, COLOR_3DLIGHT},    {kit_color::kPressedFaceTop, COLOR_BTNFACE},
    {kit_color::kPressedFaceBottom, COLOR_BTNFACE},  {kit_color::kHoverBorder, COLOR_BTNSHADOW},
    {kit_color::kPressedBorder, COLOR_3DDKSHADOW},   {kit_color::kTickedBorder, COLOR_BTNSHADOW},
    {kit_color::kTickedFaceTop, COLOR_BTNHIGHLIGHT}, {kit_color::kTickedFaceBottom, COLOR_BTNHIGHLIGHT},
    {kit_color::kAccent, COLOR_HIGHLIGHT},           {kit_color::kMenuText, COLOR_WINDOWTEXT},
};

// The pointers serve as keys and are not dereferenced through the set.
std::set<const wxWindow*>& FramedWindows() {
    static std::set<const wxWindow*> windows;
    return windows;
}

// Built on first use, so a class can register during static initialisation of another source file
// without finding the map unconstructed.
std::map<std::string, KitRuntimeClass>& ClassRegistry() {
    static std::map<std::string, KitRuntimeClass> registry;
    return registry;
}

}  // namespace

// Returns the shared instance for reading and changing. In the functions below a negative field
// means no override, while 0 and above forces the value.
KitEnvironment& KitEnvironmentOverrides() {
    static KitEnvironment env;
    return env;
}

int KitScreenBitsPerPixel() {
    const int forced = KitEnvironmentOverrides().bitsPerPixel;
    return forced >= 0 ? forced : wxDisplayDepth();
}

bool KitThemedColorsOn() {
    const int forced = KitEnvironmentOverrides().themedColors;
    return forced < 0 ? true : forced != 0;
}

int KitSchemeKind() {
    const int forced = KitEnvironmentOverrides().schemeKind;
    if (forced >= 0) return forced;
    const wxSystemAppearance look = wxSystemSettings::GetAppearance();
    // Contrast is tested before darkness because a high contrast look can also be dark and would
    // otherwise be reported as kSchemeDark.
    if (look.GetName().Lower().Contains("contrast")) return kSchemeHighContrast;
    return look.IsDark() ? kSchemeDark : kSchemeLight;
}

// Without an override this follows the colour depth, so forcing bitsPerPixel to 8 or less also
// switches classic mode on.
bool KitClassicMode() {
    const int forced = KitEnvironmentOverrides().classicMode;
    return forced < 0 ? KitScreenBitsPerPixel() <= 8 : forced != 0;
}

bool KitGradientCaptions() {
    const int forced = KitEnvironmentOverrides().gradientCaptions;
    return forced < 0 ? true : forced != 0;
}

KitResources& GetKitResources() {
    static KitResources resources;
    return resources;
}

void SetKitFrameApplied(wxWindow* window, bool applied) {
    if (window == nullptr) return;
    if (!applied) {
        FramedWindows().erase(window);
        return;
    }
    // insert reports whether the window is new to the set, so a repeated call for a window still
    // in it binds no further handler.
    if (FramedWindows().insert(window).second)
        window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& e) {
            // Destroy events of child windows also travel up to this handler; without the test a
            // dying child would remove its parent's entry.
            if (e.GetWindow() == window) FramedWindows().erase(window);
            e.Skip();
        });
}

bool KitFrameApplied(const wxWindow* window) { return window != nullptr && FramedWindows().count(window) != 0; }

// The table has its full system part from the start, filled with zeros until OnSysColorChange
// loads the real colours.
CExtPaintManager::CExtPaintManager() : m_colors(kSysColorCount, 0) {}

CExtPaintManager::~CExtPaintManager() = default;

const char* CExtPaintManager::GetRuntimeClassName() const { return "CExtPaintManager"; }

// Indices from 1000 up are identifiers that m_colorMap translates into a table position; lower
// ones address the table directly. An unmapped identifier or a position outside the table gives
// the button face colour, so callers need no check of their own.
COLORREF CExtPaintManager::GetColor(int index, const void* /*src*/, long /*param*/) const {
    if (index >= 1000) {
        const auto it = m_colorMap.find(index);
        if (it == m_colorMap.end() || it->second < 0 || it->second >= ColorTableSize()) return m_colors[COLOR_BTNFACE];
        return m_colors[it->second];
    }
    if (index < 0 || index >= ColorTableSize()) return m_colors[COLOR_BTNFACE];
    return m_colors[index];
}

// The returned index can be passed to MapColor or GetColor. It holds until OnSysColorChange cuts
// the table back to the system colours.
int CExtPaintManager::InstallColor(COLORREF colour) {
    m_colors.push_back(colour);
    return ColorTableSize() - 1;
}

// Replaces any earlier mapping of id. The index is not checked here but when GetColor uses it.
void CExtPaintManager::MapColor(int id, int index) { m_colorMap[id] = index; }

void CExtPaintManager::SetColorEntry(int index, COLORREF colour) {
    if (index >= 0 && index < ColorTableSize()) m_colors[index] = colour;
}

// The order matters: the table and map are emptied, the system colours loaded, and the identifiers
// mapped last. Installed colours and custom mappings are lost and have to be set up again.
void CExtPaintManager::OnSysColorChange() {
    m_colors.assign(kSysColorCount, 0);
    m_colorMap.clear();
    for (int i = 0; i < kSysColorCount; ++i)
        m_colors[i] = FromWxColour(wxSystemSettings::GetColour(static_cast<wxSystemColour>(i)));
    InitTranslatedColors();
}

void CExtPaintManager::SyncSysFonts() {
    wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // Without a valid GUI font the previous fonts stay in use.
    if (!gui.IsOk()) return;
    m_FontNormal = gui;
    m_FontBold = gui.Bold();
    m_FontBarCaption = gui;
}

// The map stores positions, not colours, so a later SetColorEntry on a system slot also changes
// the identifiers that point to it.
void CExtPaintManager::InitTranslatedColors() {
    for (const auto& [id, index] : kClassicMapping) MapColor(id, index);
}

void CExtPaintManager::PaintControlFrame(wxDC& dc, const wxRect& rect, const void* /*src*/) {
    const COLORREF c = GetColor(kit_color::kThinFrame);
    Draw3dRect(dc, rect, c, c);
}

// An active or floating bar gets a filled caption with text, other bars a row of dots. With
// d.horizontal set, the caption text is turned by 270 degrees and the dots run down the height.
void CExtPaintManager::PaintGripper(wxDC& dc, const PAINTGRIPPERDATA& d) {
    if (d.active || d.floating) {
        FillSolidRect(dc, d.rcGripper, GetColor(d.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        if (d.caption.empty() || IsRectEmpty(d.rcText)) return;
        dc.SetFont(m_FontBarCaption);
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetTextForeground(ToWxColour(GetColor(d.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT)));
        wxRect text = d.rcText;
        DrawKitText(dc, d.caption, text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, d.horizontal ? 270 : 0);
        return;
    }
    // Dotted gripper: a column (or row) of small raised dots.
    const COLORREF light = GetColor(kit_color::kGripperLight), dark = GetColor(kit_color::kGripperDark);
    const wxRect& r = d.rcGripper;
    // Dots are 2 pixels wide and start every 4 pixels, 2 in from the end: a length of 20 puts them
    // at 2, 6, 10, 14 and 18.
    for (int i = 2; i + 2 <= (d.horizontal ? r.height : r.width); i += 4) {
        const wxRect dot = d.horizontal ? wxRect(r.x + r.width / 2 - 1, r.y + i, 2, 2)
                                        : wxRect(r.x + i, r.y + r.height / 2 - 1, 2, 2);
        // The light square is shifted by one pixel and drawn first, so the dark one covers all but
        // its lower right edge.
        FillSolidRect(dc, wxRect(dot.x + 1, dot.y + 1, 2, 2), light);
        FillSolidRect(dc, dot, dark);
    }
}

void CExtPaintManager::PaintControlBorders(wxDC& dc, const wxRect& rect, const void* /*src*/) {
    Draw3dRect(dc, rect, GetColor(COLOR_BTNHIGHLIGHT), GetColor(COLOR_BTNSHADOW));
}

bool CExtPaintManager::PaintProgress(wxDC& dc, const PAINTPROGRESSDATA& d) {
    if (IsRectEmpty(d.rc)) return false;
    FillSolidRect(dc, d.rc, GetColor(COLOR_WINDOW));
    Draw3dRect(dc, d.rc, GetColor(COLOR_BTNSHADOW), GetColor(COLOR_BTNHIGHLIGHT));
    // A range below 1 is raised to 1, which keeps the divisions below valid; the position is
    // clamped into it.
    const int range = std::max(1, d.range);
    wxRect fill = Deflated(d.rc, 1);
    if (d.horizontal) fill.width = MulDiv(fill.width, std::clamp(d.pos, 0, range), range);
    else {
        const int h = MulDiv(fill.height, std::clamp(d.pos, 0, range), range);
        // A vertical bar grows from the bottom. With an inner height of 50 and position 30 of 100,
        // h is 15 and the top moves down by 35.
        fill.y += fill.height - h;
        fill.height = h;
    }
    FillSolidRect(dc, fill, GetColor(COLOR_HIGHLIGHT));
    return true;
}

// Windows without the kit's frame, and a null window, get zero margins. For the others the top
// inset is the 4 pixel border plus the caption height.
void CExtPaintManager::NcFrame_GetMetrics(KitMargins& borders, KitMargins& insets, const wxWindow* window) const {
    borders = insets = KitMargins{};
    if (!KitFrameApplied(window)) return;
    borders = {4, 4, 4, 4};
    insets = borders;
    insets.top += GetCaptionHeight(true);
}

void CExtPaintManager::NcFrame_Paint(wxDC& dc, const PAINTNCFRAMEDATA& d) {
    FillSolidRect(dc, d.rcFrame, GetColor(COLOR_BTNFACE));
    // The strip is as tall as the top inset NcFrame_GetMetrics reports, caption height plus 4, so
    // the two have to change together.
    wxRect caption(d.rcFrame.x, d.rcFrame.y, d.rcFrame.width, GetCaptionHeight(d.active) + 4);
    FillSolidRect(dc, caption, GetColor(d.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    if (!d.caption.empty() && RectVisible(dc, d.rcText)) {
        dc.SetFont(m_FontNormal);
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetTextForeground(ToWxColour(GetColor(d.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT)));
        wxRect text = d.rcText;
        // DT_NOPREFIX keeps an '&' in a window title visible instead of treating it as a mnemonic
        // mark.
        DrawKitText(dc, d.caption, text, d.captionAlign | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
}

// Returns false because it paints nothing itself.
bool CExtPaintManager::PaintBackgroundHook(wxDC& /*dc*/, const wxRect& /*rect*/, const void* /*src*/) { return false; }

void CExtPaintManager::PaintToolbarExpandButton(wxDC& dc, const wxRect& r, bool horizontal, bool hovered,
                                                bool pressed) {
    if (IsRectEmpty(r)) return;
    if (hovered || pressed) {
        // Pressed wins over hovered when both are set.
        FillSolidRect(dc, r, GetColor(pressed ? kit_color::kPressedFaceTop : kit_color::kHoverFaceTop));
        const COLORREF frame = GetColor(pressed ? kit_color::kPressedBorder : kit_color::kHoverBorder);
        Draw3dRect(dc, r, frame, frame);
    }
    // Two small chevrons pointing along the bar.
    dc.SetPen(wxPen(ToWxColour(GetColor(COLOR_BTNTEXT)), 1));
    const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    for (int k = 0; k < 2; ++k) {
        if (horizontal) {
            const int x = cx - 3 + 4 * k;
            dc.DrawLine(x, cy - 3, x + 3, cy);
            // The end point of a line is not drawn, so the target lies one step past the last
            // wanted pixel, (x, cy + 3).
            dc.DrawLine(x + 3, cy, x - 1, cy + 4);
        } else {
            const int y = cy - 3 + 4 * k;
            dc.DrawLine(cx - 3, y, cx, y + 3);
            dc.DrawLine(cx, y + 3, cx + 4, y - 1);
        }
    }
}

// Layers go down in order: face, state frame, default accent, icon, text, focus outline. The state
// is picked by priority, pushed, then hovered, then ticked; a disabled button ignores the first
// two but still shows its tick. A flat button with no state and no forced face leaves the
// background as it is.
void CExtPaintManager::PaintPushButton(wxDC& dc, PAINTPUSHBUTTONDATA& d) {
    const wxRect& r = d.rcClient;
    if (IsRectEmpty(r)) return;
    // Face and frame identifiers of the button's state (none: no face).
    int faceTop = -1, faceBottom = -1, frame = -1;
    if (d.enabled && d.pushed) {
        faceTop = kit_color::kPressedFaceTop;
        faceBottom = kit_color::kPressedFaceBottom;
        frame = kit_color::kPressedBorder;
    } else if (d.enabled && d.hovered) {
        faceTop = kit_color::kHoverFaceTop;
        faceBottom = kit_color::kHoverFaceBottom;
        frame = kit_color::kHoverBorder;
    } else if (d.ticked) {
        faceTop = kit_color::kTickedFaceTop;
        faceBottom = kit_color::kTickedFaceBottom;
        frame = kit_color::kTickedBorder;
    }

    // A forced face replaces the face of the state but keeps its frame, so hovering and pressing
    // remain visible.
    if (d.clrForceFace != kNoColor) {
        FillSolidRect(dc, r, d.clrForceFace);
        if (frame >= 0) Draw3dRect(dc, r, GetColor(frame), GetColor(frame));
    } else if (faceTop >= 0) {
        if (IsHighColorDisplay()) FillGradientSteps(dc, r, GetColor(faceTop), GetColor(faceBottom), false);
        else FillSolidRect(dc, r, GetColor(faceTop));
        Draw3dRect(dc, r, GetColor(frame), GetColor(frame));
    } else if (!d.flat) {
        FillSolidRect(dc, r, GetColor(COLOR_BTNFACE));
        const COLORREF edge = GetColor(d.enabled ? kit_color::kControlFrame : COLOR_BTNSHADOW);
        Draw3dRect(dc, r, edge, edge);
    }
    // Drawn after the state frame on the same edge, so the accent replaces it.
    if (!d.flat && d.defaultButton && d.enabled) {
        const COLORREF accent = GetColor(kit_color::kAccent);
        Draw3dRect(dc, r, accent, accent);
    }

    wxRect content = Deflated(r, d.margin);
    wxRect text = content;
    if (d.icon != nullptr && d.icon->IsOk()) {
        const wxSize s(d.icon->GetWidth(), d.icon->GetHeight());
        const bool withText = !d.text.empty();
        // The icon starts centred. Beside text it moves to the left edge unless it is aligned to
        // the top or bottom, and an explicit left or right alignment then overrides the horizontal
        // position.
        int x = content.x + (content.width - s.x) / 2;
        int y = content.y + (content.height - s.y) / 2;
        if ((d.iconAlign & kAlignTop) != 0) y = content.y;
        else if ((d.iconAlign & kAlignBottom) != 0) y = content.y + content.height - s.y;
        if (withText && (d.iconAlign & kAlignTop) == 0 && (d.iconAlign & kAlignBottom) == 0) x = content.x;
        if ((d.iconAlign & 3) == kAlignLeft) x = content.x;
        else if ((d.iconAlign & 3) == kAlignRight) x = content.x + content.width - s.x;
        if (d.enabled && d.pushed) {
            x += GetPushedOffset().x;
            y += GetPushedOffset().y;
        }
        const wxBitmap shown = d.enabled ? *d.icon : d.icon->ConvertToDisabled();
        dc.DrawBitmap(shown, x, y, true);
        if (withText && (d.iconAlign & kAlignTop) != 0) {
            const int top = y + s.y + d.margin;
            // GetBottom is the last row inside, hence the + 1. Content at y 4 with height 40, a 16
            // pixel icon at its top and a margin of 4 give top 24 and 20 rows for the text.
            text.height = content.GetBottom() + 1 - top;
            text.y = top;
        } else if (withText) {
            const int left = x + s.x + d.margin;
            text.width = content.GetRight() + 1 - left;
            text.x = left;
        }
    }
    if (!d.text.empty()) PaintPushButtonText(dc, text, d);
    if (d.focused && !d.flat) {
        const wxRect f = Deflated(r, 3);
        dc.SetPen(wxPen(ToWxColour(GetColor(COLOR_BTNTEXT)), 1, wxPENSTYLE_DOT));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(f);
    }
}

// A colour set to kNoColor falls through to the next choice: a pushed button without clrPressed
// uses clrHover if hovered, then clrNormal, then the system text colour. An empty text area, such
// as one used up by the icon, draws nothing.
void CExtPaintManager::PaintPushButtonText(wxDC& dc, const wxRect& rcText, PAINTPUSHBUTTONDATA& d) {
    if (IsRectEmpty(d.rcClient) || d.text.empty() || IsRectEmpty(rcText)) return;
    COLORREF colour;
    if (d.enabled) {
        if (d.pushed && d.clrPressed != kNoColor) colour = d.clrPressed;
        else if (d.hovered && d.clrHover != kNoColor) colour = d.clrHover;
        else colour = d.clrNormal != kNoColor ? d.clrNormal : GetColor(COLOR_BTNTEXT);
    } else {
        colour = d.clrDisabled != kNoColor ? d.clrDisabled : GetColor(COLOR_GRAYTEXT);
    }
    // A font given by the caller wins; otherwise a default button is set in bold.
    dc.SetFont(d.font != nullptr ? *d.font : (d.defaultButton ? m_FontBold : m_FontNormal));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(ToWxColour(colour));
    unsigned flags = (d.multiline ? DT_WORDBREAK : DT_SINGLELINE) | DT_END_ELLIPSIS;
    if ((d.textAlign & 3) == kAlignCenter) flags |= DT_CENTER;
    else if ((d.textAlign & 3) == kAlignRight) flags |= DT_RIGHT;
    if ((d.textAlign & kAlignBottom) != 0) flags |= DT_BOTTOM;
    else if ((d.textAlign & kAlignTop) == 0) flags |= DT_VCENTER;
    wxRect r = rcText;
    if (d.enabled && d.pushed) r.Offset(GetPushedOffset());
    // Text that is not horizontal reads upwards. DrawKitText puts rotated text on one line, so
    // multiline has no wrapping effect there.
    DrawKitText(dc, d.text, r, flags, d.horizontal ? 0 : 90);
}

bool CExtPaintManager::IsHighColorDisplay() const { return KitScreenBitsPerPixel() > 8; }

bool CExtPaintManager::PaintToolbarBackground(wxDC& dc, const wxRect& rect, const wxWindow* /*bar*/) {
    FillSolidRect(dc, rect, GetColor(COLOR_BTNFACE));
    return true;
}

// clientMapping tells whether dc covers the client area or the whole window; the fill starts at 0,
// 0 in either case. A null window returns false with nothing painted.
bool CExtPaintManager::PaintDockerBkgnd(bool clientMapping, wxDC& dc, const wxWindow* window) {
    if (window == nullptr) return false;
    const wxSize size = clientMapping ? window->GetClientSize() : window->GetSize();
    FillSolidRect(dc, wxRect(wxPoint(0, 0), size), GetColor(COLOR_BTNFACE));
    return true;
}

bool CExtPaintManager::PaintBarBkgndRelativeToMain(wxDC& /*dc*/, const wxRect& /*rect*/, const wxWindow* /*window*/) {
    return false;
}

void CExtPaintManager::PaintToolbarTextField(wxDC& dc, const PAINTTOOLBARTEXTFIELDDATA& d) {
    const bool enabled = (d.flags & kFieldEnabled) != 0;
    // Filled first so that the frame, and the button of a drop-down field, end up on top.
    FillSolidRect(dc, d.rcOuter, GetColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    if (d.flags & kFieldDropDown) PaintComboFrame(dc, d.rcOuter, false);
    else PaintTextFieldFrame(dc, d.rcOuter);
    if (d.text.empty()) return;
    dc.SetFont(m_FontNormal);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(ToWxColour(GetColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT)));
    // DrawKitText takes its rectangle by non-const reference, so it gets a copy and d stays
    // unchanged.
    wxRect text = d.rcText;
    DrawKitText(dc, d.text, text, d.dtFlags);
}

int CExtPaintManager::GetCaptionHeight(bool /*active*/) const { return GetSystemMetric(SM_CYCAPTION); }

// 15 pixels at 96 DPI, scaled by the horizontal DPI kept in the shared g_PaintManager: 144 DPI
// gives 23.
int CExtPaintManager::GetDropDownButtonWidth() const { return MulDiv(15, g_PaintManager.m_dpiX, 96); }

void CExtPaintManager::PaintComboFrame(wxDC& dc, const wxRect& outer, bool hovered) {
    const COLORREF frame = GetColor(hovered ? kit_color::kHoverBorder : COLOR_BTNSHADOW);
    Draw3dRect(dc, outer, frame, frame);
    const int w = GetDropDownButtonWidth();
    // The button sits inside the frame on the right: for an outer width of 100 and w of 15 it
    // covers columns 84 to 98, and column 99 stays frame.
    const wxRect button(outer.x + outer.width - 1 - w, outer.y + 1, w, outer.height - 2);
    FillSolidRect(dc, button, GetColor(hovered ? kit_color::kHoverFaceTop : COLOR_BTNFACE));
    PaintDropDownGlyph(dc, button, GetColor(COLOR_BTNTEXT));
}

void CExtPaintManager::PaintTextFieldFrame(wxDC& dc, const wxRect& outer) {
    const COLORREF frame = GetColor(COLOR_BTNSHADOW);
    Draw3dRect(dc, outer, frame, frame);
}

void CExtPaintManager::PaintDropDownGlyph(wxDC& dc, const wxRect& r, COLORREF colour) {
    const int cx = r.x + r.width / 2, cy = r.y + r.height / 2 - 1;
    // Three rows of 5, 3 and 1 pixels form a triangle pointing down.
    for (int i = 0; i < 3; ++i) FillSolidRect(dc, wxRect(cx - 2 + i, cy + i, 5 - 2 * i, 1), colour);
}

const wxWindow* CExtPaintManager::MainWindowOf(const wxWindow* window) {
    if (window == nullptr) return nullptr;
    // wxGetTopLevelParent takes a non-const pointer, hence the cast. A window without a top-level
    // parent stands in for itself.
    const wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(window));
    return top != nullptr ? top : window;
}

// The first registration of a name wins; a repeated name or a null one returns false and changes
// nothing.
bool RegisterPaintManagerClass(const KitRuntimeClass& cls) {
    if (cls.className == nullptr) return false;
    return ClassRegistry().emplace(cls.className, cls).second;
}

// Returns null for an unknown name. Otherwise the pointer refers to the map's own entry, which
// stays in place when more classes are registered.
const KitRuntimeClass* FindPaintManagerClass(const std::string& name) {
    const auto it = ClassRegistry().find(name);
    return it == ClassRegistry().end() ? nullptr : &it->second;
}

}  // namespace platform_ui
