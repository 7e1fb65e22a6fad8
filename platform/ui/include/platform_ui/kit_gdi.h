#pragma once
// Drawing services of the UI kit stand-in on wxWidgets device contexts:
// COLORREF colours, MulDiv, solid, framed and stepped gradient fills, the
// kit's text drawing with the system's DT_* flags (rotated text included),
// the kit's HLS colour adjustment and its icon colour operations, the
// system metrics and non-client fonts the kit reads, and the classic frame
// controls. Everything here runs on the user-interface thread.

#include <wx/gdicmn.h>

#include <cstdint>
#include <string>

class wxColour;
class wxDC;
class wxFont;
class wxImage;
class wxWindow;

using COLORREF = std::uint32_t;  ///< 0x00BBGGRR

namespace platform_ui {

/// "No colour" (-1 as a COLORREF).
inline constexpr COLORREF kNoColor = 0xFFFFFFFFu;

constexpr COLORREF Rgb(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

wxColour ToWxColour(COLORREF c);
COLORREF FromWxColour(const wxColour& c);

/// number x numerator / denominator in 64 bits, rounded half away from
/// zero; -1 when the denominator is 0.
int MulDiv(int number, int numerator, int denominator);

/// Flags of the text drawing, with the system's values.
inline constexpr unsigned DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                          DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_CALCRECT = 0x400,
                          DT_NOPREFIX = 0x800, DT_END_ELLIPSIS = 0x8000, DT_RTLREADING = 0x20000;

void FillSolidRect(wxDC& dc, const wxRect& rect, COLORREF colour);

/// A one-pixel frame on the rectangle's edge: top and left in `topLeft`,
/// right and bottom in `bottomRight`.
void Draw3dRect(wxDC& dc, const wxRect& rect, COLORREF topLeft, COLORREF bottomRight);

/// The kit's gradient: `steps` bands from `from` (left or top) to `to`
/// (right or bottom); band i has from + (to - from) x i / (steps - 1).
void FillGradientSteps(wxDC& dc, const wxRect& rect, COLORREF from, COLORREF to, bool horizontal, int steps = 256);

/// The rectangle shrunk by `d` on every side.
inline wxRect Deflated(wxRect r, int d) { return r.Deflate(d); }

/// True when the rectangle is empty or inverted.
inline bool IsRectEmpty(const wxRect& r) { return r.width <= 0 || r.height <= 0; }

/// True when the rectangle is not empty and meets the drawing area of `dc`.
bool RectVisible(const wxDC& dc, const wxRect& rect);

/// The kit's switch that routes plain text to the system's text drawing;
/// off, the kit measures text with its own engine (the graphics context).
bool& KitPlainTextBySystem();

/// The kit's text drawing: `flags` as DT_* (lines split at '\n' unless
/// DT_SINGLELINE; DT_WORDBREAK wraps at the rectangle's width; '&' marks a
/// mnemonic unless DT_NOPREFIX; vertical alignment only with DT_SINGLELINE,
/// as the system does). With DT_CALCRECT nothing is drawn and `rect` gets
/// the text's width and height from its top-left corner. `angle` 90 runs
/// the text upwards, 270 downwards (single line, along the rectangle's
/// height). Returns the height of the text.
int DrawKitText(wxDC& dc, const std::wstring& text, wxRect& rect, unsigned flags, int angle = 0);

/// Width and height of one line of text in the DC's font, by the engine
/// that `KitPlainTextBySystem` selects.
wxSize KitTextExtent(wxDC& dc, const std::wstring& line);

/// Hue in degrees [0, 360), lightness and saturation in [0, 1].
struct Hls {
    double h = 0, l = 0, s = 0;
};
Hls RgbToHls(COLORREF c);
COLORREF HlsToRgb(const Hls& hls);

/// The kit's HLS adjustment: the hue moves by `hue` degrees; lightness and
/// saturation factors in [-1, 1] move their value towards 1 (positive) or
/// towards 0 (negative) by that share; a factor outside [-1, 1] leaves its
/// value as it is.
COLORREF HlsAdjust(COLORREF c, double hue, double lightness, double saturation);

/// The kit's icon operations on a picture with alpha: grey-scale tinted
/// with a colour (hue and saturation of `tint`, lightness of each pixel),
/// the HLS adjustment of every pixel, and the alpha adjustment (a factor in
/// [-1, 1] towards opaque or transparent).
void IconMakeMonochromeTinted(wxImage& image, COLORREF tint);
void IconAdjustHls(wxImage& image, double hue, double lightness, double saturation);
void IconAdjustAlpha(wxImage& image, double factor);

/// System metrics the kit reads, with the system's numbers.
inline constexpr int SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CYCAPTION = 4, SM_CYSMCAPTION = 51;

/// The metric for the screen; the system's classic value at 96 dpi scaled
/// to the screen when the toolkit gives none.
int GetSystemMetric(int index);

/// A logical font as the non-client metrics describe it.
struct KitLogFont {
    std::wstring face;
    int height = 0;  ///< negative: character height in pixels
    int weight = 400;
    int charset = 1;  ///< DEFAULT_CHARSET
    int quality = 0;  ///< DEFAULT_QUALITY
};

/// The system's non-client fonts.
struct NonClientMetrics {
    KitLogFont captionFont, smallCaptionFont, menuFont, statusFont, messageFont;
};

/// False when the toolkit gives no system font.
bool GetNonClientMetrics(NonClientMetrics& out);

/// The logical font of a toolkit font (height from its pixel size).
KitLogFont LogFontOf(const wxFont& font);

/// A toolkit font for a logical font.
wxFont FontFromLogFont(const KitLogFont& lf);

/// Vertical logical pixels per inch of the screen; 96 when none is known.
int ScreenDpiY();

/// Kinds and states of the classic caption buttons.
inline constexpr unsigned DFCS_CAPTIONCLOSE = 0x0, DFCS_CAPTIONMIN = 0x1, DFCS_CAPTIONMAX = 0x2,
                          DFCS_CAPTIONRESTORE = 0x3, DFCS_CAPTIONHELP = 0x4, DFCS_INACTIVE = 0x100,
                          DFCS_PUSHED = 0x200;

/// The system's classic caption button: a raised (or pushed) face with its
/// glyph, greyed when inactive.
void DrawCaptionFrameControl(wxDC& dc, const wxRect& rect, unsigned state);

}  // namespace platform_ui
