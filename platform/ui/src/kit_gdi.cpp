/*
 * Drawing, text, colour, icon and metric helpers that give Win32-style GDI behaviour on top of
 * wxWidgets. Solid areas, bevels and gradient bands end in FillSolidRect, while DrawKitText
 * splits, wraps, shortens and places text by the sizes KitTextExtent reports. The flag behind
 * KitPlainTextBySystem is shared state that selects how text is measured, so switching it can move
 * line breaks and alignment. Icon functions convert pixels through Hls and rewrite the wxImage in
 * place. Font heights and fallback metrics are scaled by ScreenDpiY.
 */
#include "platform_ui/kit_gdi.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform_ui {
namespace {

// "&x" shows x (the mnemonic mark goes), "&&" shows one '&'.
std::wstring StripPrefix(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&') {
            if (i + 1 < text.size()) out.push_back(text[++i]);
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Empty text still gives one empty line and a trailing newline adds another, so the result has at
// least one entry.
std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines(1);
    for (wchar_t c : text) {
        if (c == L'\r') continue;
        if (c == L'\n') {
            lines.emplace_back();
            continue;
        }
        lines.back().push_back(c);
    }
    return lines;
}

// Greedy wrap at spaces: a word joins the current line while the joined text fits. A word wider
// than width is not broken but overflows its own line, and empty input returns one empty line so
// blank lines survive.
std::vector<std::wstring> WrapLine(wxDC& dc, const std::wstring& line, int width) {
    std::vector<std::wstring> out;
    std::wstring current;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t end = line.find(L' ', i);
        if (end == std::wstring::npos) end = line.size();
        const std::wstring word = line.substr(i, end - i);
        const std::wstring candidate = current.empty() ? word : current + L' ' + word;
        if (!current.empty() && KitTextExtent(dc, candidate).x > width) {
            out.push_back(current);
            current = word;
        } else {
            current = candidate;
        }
        i = end + 1;
    }
    out.push_back(current);
    return out;
}

// Drops characters from the end until the rest plus the dots fits. If not even the dots fit they
// are returned anyway, so the result can exceed width.
std::wstring Ellipsised(wxDC& dc, const std::wstring& line, int width) {
    if (KitTextExtent(dc, line).x <= width) return line;
    std::wstring cut = line;
    while (!cut.empty()) {
        cut.pop_back();
        if (KitTextExtent(dc, cut + L"...").x <= width) return cut + L"...";
    }
    return L"...";
}

double Hue2Rgb(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

double AdjustShare(double v, double f) {
    if (f < -1.0 || f > 1.0) return v;
    return f >= 0 ? v + (1.0 - v) * f : v + v * f;
}

template <typename F>
void ForEachPixel(wxImage& image, F&& f) {
    unsigned char* rgb = image.GetData();
    if (rgb == nullptr) return;
    const long n = static_cast<long>(image.GetWidth()) * image.GetHeight();
    for (long i = 0; i < n; ++i) {
        COLORREF c = Rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        c = f(c);
        rgb[3 * i] = static_cast<unsigned char>(RedOf(c));
        rgb[3 * i + 1] = static_cast<unsigned char>(GreenOf(c));
        rgb[3 * i + 2] = static_cast<unsigned char>(BlueOf(c));
    }
}

}  // namespace

wxColour ToWxColour(COLORREF c) { return wxColour(RedOf(c), GreenOf(c), BlueOf(c)); }

COLORREF FromWxColour(const wxColour& c) { return Rgb(c.Red(), c.Green(), c.Blue()); }

// Multiplies in 64 bits so the product cannot overflow, and rounds halves away from zero: 7 * 1 /
// 2 gives 4. A zero denominator yields -1.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const long long p = static_cast<long long>(number) * numerator;
    long long q = p / denominator;
    const long long r = p % denominator;
    // Division truncates towards zero, so q moves one step outwards when the remainder is at least
    // half the denominator. The sign comes from the operands because q may be 0, as for -1 / 2.
    if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(denominator)))
        q += ((p < 0) != (denominator < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

// The transparent pen keeps DrawRectangle from adding an outline. Pen and brush stay changed on
// dc, so code drawing lines afterwards must set its own.
void FillSolidRect(wxDC& dc, const wxRect& rect, COLORREF colour) {
    if (IsRectEmpty(rect)) return;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ToWxColour(colour)));
    dc.DrawRectangle(rect);
}

// The top and left edges stop one pixel short, which leaves the top right and bottom left corners
// to bottomRight.
void Draw3dRect(wxDC& dc, const wxRect& r, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(dc, wxRect(r.x, r.y, r.width - 1, 1), topLeft);
    FillSolidRect(dc, wxRect(r.x, r.y, 1, r.height - 1), topLeft);
    FillSolidRect(dc, wxRect(r.x + r.width - 1, r.y, 1, r.height), bottomRight);
    FillSolidRect(dc, wxRect(r.x, r.y + r.height - 1, r.width, 1), bottomRight);
}

// Paints flat bands along one axis. Band edges are computed from the full length, so rounding
// leaves no gaps: length 10 in 4 steps has edges at 0, 2, 5, 7 and 10.
void FillGradientSteps(wxDC& dc, const wxRect& rect, COLORREF from, COLORREF to, bool horizontal, int steps) {
    if (IsRectEmpty(rect)) return;
    steps = std::max(1, steps);
    const int length = horizontal ? rect.width : rect.height;
    for (int i = 0; i < steps; ++i) {
        const int a = static_cast<int>(static_cast<long long>(length) * i / steps);
        const int b = static_cast<int>(static_cast<long long>(length) * (i + 1) / steps);
        if (b <= a) continue;
        // Dividing by steps - 1 lets the last band reach the end colour exactly: 0 to 255 in 4
        // steps runs 0, 85, 170, 255.
        const int div = steps > 1 ? steps - 1 : 1;
        const auto mix = [&](int x, int y) { return x + (y - x) * i / div; };
        const COLORREF c = steps > 1 ? Rgb(mix(RedOf(from), RedOf(to)), mix(GreenOf(from), GreenOf(to)),
                                           mix(BlueOf(from), BlueOf(to)))
                                     : from;
        FillSolidRect(dc, horizontal ? wxRect(rect.x + a, rect.y, b - a, rect.height)
                                     : wxRect(rect.x, rect.y + a, rect.width, b - a),
                      c);
    }
}

bool RectVisible(const wxDC& dc, const wxRect& rect) {
    if (IsRectEmpty(rect)) return false;
    wxRect clip;
    dc.GetClippingBox(clip);
    // An empty clipping box is taken to mean that no clipping is set, so the whole surface counts.
    if (IsRectEmpty(clip)) clip = wxRect(wxPoint(0, 0), dc.GetSize());
    return clip.Intersects(rect);
}

bool& KitPlainTextBySystem() {
    static bool routed = false;
    return routed;
}

wxSize KitTextExtent(wxDC& dc, const std::wstring& line) {
    if (KitPlainTextBySystem()) {
        const wxSize s = dc.GetTextExtent(line);
        // The character height is the lower limit, so an empty string still takes up a full line.
        return wxSize(s.x, std::max(s.y, dc.GetCharHeight()));
    }
    // The kit's own engine: the graphics context's fractional measure,
    // rounded up to whole pixels.
    wxBitmap scratch(1, 1);
    // The one-pixel bitmap just gives the graphics context something to be created on; nothing is
    // drawn to it.
    wxMemoryDC mdc(scratch);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(mdc));
    if (!gc) return dc.GetTextExtent(line);
    gc->SetFont(dc.GetFont(), *wxBLACK);
    double w = 0, h = 0;
    gc->GetTextExtent(line, &w, &h);
    return wxSize(static_cast<int>(std::ceil(w)), std::max(static_cast<int>(std::ceil(h)), dc.GetCharHeight()));
}

// With DT_CALCRECT this stores the text's width and height in rect and draws nothing; otherwise
// rect is left alone. It returns the text height, except that rotated text returns its run length
// when measured and one line height when drawn. Angles other than 90 and 270 are drawn
// horizontally.
int DrawKitText(wxDC& dc, const std::wstring& textIn, wxRect& rect, unsigned flags, int angle) {
    const std::wstring text = (flags & DT_NOPREFIX) ? textIn : StripPrefix(textIn);
    const int lineHeight = dc.GetCharHeight();
    const bool rotated = angle == 90 || angle == 270;

    std::vector<std::wstring> lines;
    if ((flags & DT_SINGLELINE) || rotated) {
        std::wstring one;
        // Newlines become spaces and carriage returns vanish, so a CR LF pair leaves one space.
        // Rotated text also takes this path and is therefore never wrapped.
        for (wchar_t c : text)
            if (c != L'\r') one.push_back(c == L'\n' ? L' ' : c);
        lines.push_back(one);
    } else {
        for (const std::wstring& line : SplitLines(text)) {
            if (flags & DT_WORDBREAK) {
                // Wrapping uses the incoming rect.width, so a DT_CALCRECT caller has to set the
                // width before measuring.
                for (std::wstring& w : WrapLine(dc, line, rect.width)) lines.push_back(std::move(w));
            } else {
                lines.push_back(line);
            }
        }
    }

    int widest = 0;
    for (const std::wstring& line : lines) widest = std::max(widest, KitTextExtent(dc, line).x);
    const int height = lineHeight * static_cast<int>(lines.size());
    if (flags & DT_CALCRECT) {
        if (rotated) {
            rect.width = lineHeight;
            rect.height = widest;
            return widest;
        }
        rect.width = widest;
        rect.height = height;
        return height;
    }

    wxDCClipper clip(dc, rect);
    if (rotated) {
        std::wstring line = lines.front();
        if (flags & DT_END_ELLIPSIS) line = Ellipsised(dc, line, rect.height);
        const int run = KitTextExtent(dc, line).x;
        int cross = rect.x;
        if (flags & DT_VCENTER) cross = rect.x + (rect.width - lineHeight) / 2;
        else if (flags & DT_BOTTOM) cross = rect.x + rect.width - lineHeight;
        int along = 0;
        if (angle == 90) {
            // At 90 degrees text reads upwards, so it starts at its lower end. With height 100 and
            // run 40, centred text starts at rect.y + 70 and ends at rect.y + 30.
            along = rect.y + rect.height;
            if (flags & DT_CENTER) along = rect.y + (rect.height + run) / 2;
            else if (flags & DT_RIGHT) along = rect.y + run;
            dc.DrawRotatedText(line, cross, along, 90);
        } else {
            along = rect.y;
            if (flags & DT_CENTER) along = rect.y + (rect.height - run) / 2;
            else if (flags & DT_RIGHT) along = rect.y + rect.height - run;
            // At 270 degrees text reads downwards and its glyphs lie to the left of the anchor,
            // hence the added line height.
            dc.DrawRotatedText(line, cross + lineHeight, along, 270);
        }
        return lineHeight;
    }

    int y = rect.y;
    if (flags & DT_SINGLELINE) {
        if (flags & DT_VCENTER) y = rect.y + (rect.height - lineHeight) / 2;
        else if (flags & DT_BOTTOM) y = rect.y + rect.height - lineHeight;
    }
    for (std::wstring line : lines) {
        if (flags & DT_END_ELLIPSIS) line = Ellipsised(dc, line, rect.width);
        const int w = KitTextExtent(dc, line).x;
        int x = rect.x;
        if (flags & DT_CENTER) x = rect.x + (rect.width - w) / 2;
        else if (flags & DT_RIGHT) x = rect.x + rect.width - w;
        dc.DrawText(line, x, y);
        y += lineHeight;
    }
    return (flags & DT_SINGLELINE) ? lineHeight : height;
}

Hls RgbToHls(COLORREF c) {
    const double r = RedOf(c) / 255.0, g = GreenOf(c) / 255.0, b = BlueOf(c) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hls out;
    out.l = (mx + mn) / 2;
    // Grey has no hue and would divide by zero below, so it keeps the initial values of Hls.
    if (mx == mn) return out;
    const double d = mx - mn;
    out.s = out.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h = 0;
    // The added 6 keeps hues just below red from turning negative: 255, 0, 128 gives about 5.5, or
    // 330 degrees.
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    out.h = h * 60;
    return out;
}

COLORREF HlsToRgb(const Hls& x) {
    const auto to255 = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    if (x.s <= 0) return Rgb(to255(x.l), to255(x.l), to255(x.l));
    const double q = x.l < 0.5 ? x.l * (1 + x.s) : x.l + x.s - x.l * x.s;
    const double p = 2 * x.l - q;
    const double h = x.h / 360.0;
    return Rgb(to255(Hue2Rgb(p, q, h + 1.0 / 3)), to255(Hue2Rgb(p, q, h)), to255(Hue2Rgb(p, q, h - 1.0 / 3)));
}

COLORREF HlsAdjust(COLORREF c, double hue, double lightness, double saturation) {
    Hls x = RgbToHls(c);
    // fmod keeps the sign of its input, so 30 - 50 gives -20, which the next line turns into 340.
    x.h = std::fmod(x.h + hue, 360.0);
    if (x.h < 0) x.h += 360.0;
    x.l = AdjustShare(x.l, lightness);
    x.s = AdjustShare(x.s, saturation);
    return HlsToRgb(x);
}

// Each pixel keeps its brightness and takes hue and saturation from tint, whose own lightness is
// ignored. Black stays black and white stays white.
void IconMakeMonochromeTinted(wxImage& image, COLORREF tint) {
    const Hls t = RgbToHls(tint);
    ForEachPixel(image, [&](COLORREF c) {
        const double lum = (RedOf(c) * 299 + GreenOf(c) * 587 + BlueOf(c) * 114) / 1000.0 / 255.0;
        return HlsToRgb({t.h, lum, t.s});
    });
}

void IconAdjustHls(wxImage& image, double hue, double lightness, double saturation) {
    ForEachPixel(image, [&](COLORREF c) { return HlsAdjust(c, hue, lightness, saturation); });
}

// factor follows AdjustShare: -0.5 turns an opaque 255 into 128, and 0 changes nothing.
void IconAdjustAlpha(wxImage& image, double factor) {
    if (!image.IsOk()) return;
    if (!image.HasAlpha()) image.InitAlpha();
    unsigned char* alpha = image.GetAlpha();
    const long n = static_cast<long>(image.GetWidth()) * image.GetHeight();
    for (long i = 0; i < n; ++i)
        alpha[i] = static_cast<unsigned char>(std::lround(AdjustShare(alpha[i] / 255.0, factor) * 255));
}

int ScreenDpiY() {
    const wxSize ppi = wxGetDisplayPPI();
    return ppi.y > 0 ? ppi.y : 96;
}

// Asks the platform first, then falls back to a 96 DPI size scaled to the screen: at 144 DPI the
// caption's 23 becomes 35. Unknown indices give 0.
int GetSystemMetric(int index) {
    const auto scaled = [](int v) { return MulDiv(v, ScreenDpiY(), 96); };
    switch (index) {
        case SM_CXEDGE: {
            const int v = wxSystemSettings::GetMetric(wxSYS_EDGE_X);
            return v > 0 ? v : scaled(2);
        }
        case SM_CYEDGE: {
            const int v = wxSystemSettings::GetMetric(wxSYS_EDGE_Y);
            return v > 0 ? v : scaled(2);
        }
        case SM_CYCAPTION: {
            const int v = wxSystemSettings::GetMetric(wxSYS_CAPTION_Y);
            return v > 0 ? v : scaled(23);
        }
        case SM_CYSMCAPTION:
            return scaled(17);
        default:
            return 0;
    }
}

// The height is stored as negative pixels: 9 points at 96 DPI gives -12. An invalid font returns a
// default KitLogFont.
KitLogFont LogFontOf(const wxFont& font) {
    KitLogFont lf;
    if (!font.IsOk()) return lf;
    lf.face = font.GetFaceName().ToStdWstring();
    lf.height = -static_cast<int>(std::lround(font.GetFractionalPointSize() * ScreenDpiY() / 72.0));
    lf.weight = font.GetNumericWeight();
    return lf;
}

// Reverses LogFontOf, so 12 pixels at 96 DPI is 9 points again. The sign of the height is ignored,
// and a height of 0 means 9 points.
wxFont FontFromLogFont(const KitLogFont& lf) {
    const double pixels = std::abs(lf.height);
    const double points = pixels > 0 ? pixels * 72.0 / ScreenDpiY() : 9.0;
    wxFontInfo info(points);
    if (!lf.face.empty()) info.FaceName(lf.face);
    info.Weight(lf.weight);
    return wxFont(info);
}

bool GetNonClientMetrics(NonClientMetrics& out) {
    const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!gui.IsOk()) return false;
    const KitLogFont lf = LogFontOf(gui);
    out.captionFont = out.smallCaptionFont = out.menuFont = out.statusFont = out.messageFont = lf;
    return true;
}

void DrawCaptionFrameControl(wxDC& dc, const wxRect& r, unsigned state) {
    const auto sys = [](wxSystemColour c) { return FromWxColour(wxSystemSettings::GetColour(c)); };
    const bool pushed = (state & DFCS_PUSHED) != 0;
    FillSolidRect(dc, r, sys(wxSYS_COLOUR_BTNFACE));
    Draw3dRect(dc, r, pushed ? sys(wxSYS_COLOUR_3DDKSHADOW) : sys(wxSYS_COLOUR_3DLIGHT),
               pushed ? sys(wxSYS_COLOUR_BTNHIGHLIGHT) : sys(wxSYS_COLOUR_3DDKSHADOW));
    Draw3dRect(dc, Deflated(r, 1), pushed ? sys(wxSYS_COLOUR_BTNSHADOW) : sys(wxSYS_COLOUR_BTNHIGHLIGHT),
               pushed ? sys(wxSYS_COLOUR_BTNHIGHLIGHT) : sys(wxSYS_COLOUR_BTNSHADOW));

    // The glyph is about half the shorter side, 9 pixels in a 20 pixel button, and at least 3.
    const int g = std::max(3, std::min(r.width, r.height) / 2 - 1);
    const int x = r.x + (r.width - g) / 2 + (pushed ? 1 : 0);
    const int y = r.y + (r.height - g) / 2 + (pushed ? 1 : 0);
    const auto glyph = [&](int dx, COLORREF colour) {
        dc.SetPen(wxPen(ToWxColour(colour), 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        const int gx = x + dx, gy = y + dx;
        switch (state & 0xFF) {
            case DFCS_CAPTIONCLOSE:
                dc.DrawLine(gx, gy, gx + g, gy + g);
                // wxWidgets leaves out the end point of a line, so aiming at gx - 1 makes the
                // stroke finish on column gx.
                dc.DrawLine(gx + g - 1, gy, gx - 1, gy + g);
                break;
            case DFCS_CAPTIONMIN:
                dc.DrawLine(gx, gy + g - 1, gx + g, gy + g - 1);
                break;
            case DFCS_CAPTIONMAX:
                dc.DrawRectangle(gx, gy, g, g);
                break;
            case DFCS_CAPTIONRESTORE:
                dc.DrawRectangle(gx + 2, gy, g - 2, g - 2);
                dc.DrawRectangle(gx, gy + 2, g - 2, g - 2);
                break;
            default:
                dc.DrawText(L"?", gx, gy - 2);
                break;
        }
    };
    if (state & DFCS_INACTIVE) {
        // The light copy, one pixel down and right, goes first so that the grey glyph covers it
        // and looks engraved.
        glyph(1, sys(wxSYS_COLOUR_BTNHIGHLIGHT));
        glyph(0, sys(wxSYS_COLOUR_GRAYTEXT));
    } else {
        glyph(0, sys(wxSYS_COLOUR_BTNTEXT));
    }
}

}  // namespace platform_ui
