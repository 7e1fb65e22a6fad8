// The tool strip, the header bar and the status strip.

#include <wx/dcbuffer.h>

#include <algorithm>

#include "foundation/locale_manager.h"
#include "ui/flat_controls.h"
#include "ui/ui_text.h"

using namespace platform_ui;
using namespace flat_palette;

namespace {

// Looks the text up anew on each call, so callers that keep the key and resolve it while painting
// show the new language after a plain repaint.
std::wstring KeyText(const wchar_t* key) { return GetLocaleManager()->GetTextString(key); }

// Sends a button command of a child on to `bar`'s parent with the same id,
// and answers what the parent's handlers answer; without a parent the
// command takes the toolkit's usual way up.
void ForwardCommand(wxWindow* bar, wxCommandEvent& e) {
    // The event is answered here without Skip once a parent exists, because the copy sent to the
    // parent's handler already covers the upward route; skipping as well would let the parent see
    // the same click twice. Only the type, id, source object and integer are carried over, so a
    // handler that needs other event data will not find it.
    wxWindow* parent = bar->GetParent();
    if (parent == nullptr) {
        e.Skip();
        return;
    }
    wxCommandEvent forwarded(e.GetEventType(), e.GetId());
    forwarded.SetEventObject(e.GetEventObject());
    forwarded.SetInt(e.GetInt());
    parent->GetEventHandler()->ProcessEvent(forwarded);
}

}  // namespace

// --- CUiToolStrip -----------------------------------------------------------

std::vector<int> ToolStripPositions(const std::vector<ToolStripItem>& items, const std::vector<int>& buttonWidths,
                                    int clientLeft, int clientRight) {
    // Width an item occupies: a separator takes 9 pixels, a spring none, and a button its measured
    // width. A width list shorter than the item list counts the missing entries as 0 instead of
    // reading past the end.
    const auto width = [&](std::size_t i) {
        if (items[i].separator) return 9;
        if (items[i].spring) return 0;
        return i < buttonWidths.size() ? buttonWidths[i] : 0;
    };
    // First pass: sum the widths on each side of the spring, adding an 8-pixel gap after every
    // item. The right-hand sum must be known before placing begins, since the spring's position is
    // counted back from the right edge.
    int leftTotal = 0, rightTotal = 0;
    bool afterSpring = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].spring) {
            afterSpring = true;
            continue;
        }
        (afterSpring ? rightTotal : leftTotal) += width(i) + 8;
    }
    std::vector<int> x(items.size(), 0);
    int at = clientLeft + 12;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].spring) {
            // The spring jumps to where the right group must start, but never left of the end of
            // the left group. With a 60-pixel button, a separator, a spring and a 40-pixel button
            // in 0 to 300, the sums are 85 and 48, so x becomes max(240, 97) = 240 and the result
            // is 12, 80, 240, 240. At a right edge of 120 it is max(60, 97) = 97, and the right
            // group runs over the edge rather than over the left group.
            at = std::max(clientRight - rightTotal - 12, clientLeft + 12 + leftTotal);
            x[i] = at;
            continue;
        }
        x[i] = at;
        at += width(i) + 8;
    }
    return x;
}

bool CUiToolStrip::Create(wxWindow* parent, int id, const wxRect& rect) {
    if (!wxControl::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE)) return false;
    // The buffered paint context used in OnPaint requires this style; it also stops the toolkit
    // from erasing the background before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CUiToolStrip::OnPaint, this);
    Bind(wxEVT_BUTTON, &CUiToolStrip::OnCommand, this);
    return true;
}

// Adds the item to the end of the row but places nothing: the new button keeps its initial size
// until Layout runs. Its label is bound through the strip's m_texts.
CUiToolButton* CUiToolStrip::AddButton(int id, int glyph, const wchar_t* textKey, COLORREF glyphColor,
                                       const wchar_t* tooltipKey) {
    auto* button = new CUiToolButton;
    // A button whose window could not be made is no child: the strip keeps it.
    if (!button->Create(this, id, glyph, textKey, &m_texts, glyphColor, tooltipKey)) m_orphans.emplace_back(button);
    // The item is recorded even if the window failed, so the returned pointer stays usable and the
    // order holds. Later steps test GetHandle and treat such a button as having width 0, though
    // its 8-pixel gap remains.
    m_items.push_back({button, false, false});
    return button;
}

// A separator is no window, just an entry that OnPaint draws as a line.
void CUiToolStrip::AddSeparator() { m_items.push_back({nullptr, true, false}); }

void CUiToolStrip::AddSpring() { m_items.push_back({nullptr, false, true}); }

// Layout and OnPaint both take their positions from here, which keeps the painted separators
// aligned with the button windows. Widths are measured afresh, so a changed label counts at once.
std::vector<int> CUiToolStrip::CurrentPositions() {
    std::vector<int> widths(m_items.size(), 0);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        CUiToolButton* b = m_items[i].button;
        if (b != nullptr && b->GetHandle() != nullptr) widths[i] = b->MeasureWidth();
    }
    const wxRect client = GetClientRect();
    return ToolStripPositions(m_items, widths, client.x, client.x + client.width);
}

bool CUiToolStrip::Layout() {
    const int h = GetControlHeight();
    // Buttons are h + 6 high and centred: with a client height of 45 and h of 25, y is 7 and the
    // button ends at 38.
    const int y = (GetClientSize().y - h - 6) / 2;
    const std::vector<int> x = CurrentPositions();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        CUiToolButton* b = m_items[i].button;
        if (b == nullptr || b->GetHandle() == nullptr) continue;
        b->SetSize(x[i], y, b->MeasureWidth(), h + 6);
    }
    // Moving the buttons does not move the separators, which are part of the strip's own painting,
    // so the strip must be repainted too.
    Refresh();
    return true;
}

void CUiToolStrip::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect client = GetClientRect();
    FillSolidRect(dc, client, kWhite);
    const int h = GetControlHeight();
    const int y = (client.height - h - 6) / 2;
    const std::vector<int> x = CurrentPositions();
    // The 1-pixel line sits at offset 4, the middle of the separator's 9 pixels, and stops 3
    // pixels short of the buttons' top and bottom.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].separator) FillSolidRect(dc, wxRect(x[i] + 4, y + 3, 1, h + 6 - 6), kStripLine);
    FillSolidRect(dc, wxRect(client.x, client.y + client.height - 1, client.width, 1), kStripLine);
}

void CUiToolStrip::OnCommand(wxCommandEvent& e) { ForwardCommand(this, e); }

// --- CUiHeaderBar -----------------------------------------------------------

bool CUiHeaderBar::Create(wxWindow* parent, int id, int backButtonId, int settingsButtonId) {
    // Painted in one block from a memory bitmap, so the band never flickers.
    if (!wxControl::Create(parent, id, wxDefaultPosition, wxSize(10, 10), wxBORDER_NONE)) return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Both buttons bind their labels to m_texts, which ApplyTexts later uses. They are told they
    // sit on a dark band so that DrawItem continues the header's gradient instead of filling a
    // light face.
    m_backButton.Create(this, backButtonId, flat_glyph::kArrowBack, L"XMC_BACK_TO_START", &m_texts, kWhite);
    m_backButton.m_onDarkBand = true;
    m_settingsButton.Create(this, settingsButtonId, flat_glyph::kGear, L"XMC_SETTINGS_BTN", &m_texts, kWhite);
    m_settingsButton.m_onDarkBand = true;
    Bind(wxEVT_PAINT, &CUiHeaderBar::OnPaint, this);
    Bind(wxEVT_BUTTON, &CUiHeaderBar::OnCommand, this);
    // Skip lets other size handlers run. The full repaint is needed because the gradient spans the
    // whole height and the title's space depends on the width.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        Layout();
        Refresh();
    });
    return true;
}

void CUiHeaderBar::SetTitleKey(const wchar_t* key) {
    // Compares pointers, not characters: the same key held at another address merely costs a
    // repaint. The pointer itself is kept, so the key must outlive its use here, as a string
    // literal does.
    if (key == m_titleKey) return;
    m_titleKey = key;
    Refresh();
}

void CUiHeaderBar::ShowBackButton(bool show) {
    if (m_backButton.GetHandle() != nullptr) m_backButton.Show(show);
    // Runs after Show because Layout places the back button only while it is shown; the repaint
    // then moves the title to its new start.
    Layout();
    Refresh();
}

void CUiHeaderBar::ApplyTexts() {
    // Labels must be renewed before Layout, which measures them to size the buttons.
    m_texts.Apply();
    Layout();
    Refresh();
}

bool CUiHeaderBar::Layout() {
    const wxSize client = GetClientSize();
    // Leaves the buttons where they are while the bar is too narrow to hold them, as with a window
    // not yet sized.
    if (client.x < 10) return true;
    const int h = GetControlHeight();
    // The 7 is the 6 extra pixels of button height plus the 1-pixel line along the bottom. With a
    // height of 48 and h of 25, y is 8 and the button ends at 39.
    const int y = (client.y - h - 7) / 2;
    if (m_backButton.GetHandle() != nullptr && m_backButton.IsShown()) {
        m_backButton.SetSize(12, y, m_backButton.MeasureWidth(), h + 6);
        // A button paints the slice of gradient behind its own position, so it needs repainting
        // after a move even if its size stayed the same.
        m_backButton.Refresh();
    }
    if (m_settingsButton.GetHandle() != nullptr) {
        const int w = m_settingsButton.MeasureWidth();
        m_settingsButton.SetSize(client.x - w - 12, y, w, h + 6);
        m_settingsButton.Refresh();
    }
    return true;
}

void CUiHeaderBar::OnPaint(wxPaintEvent&) {
    wxBufferedPaintDC dc(this);
    const wxRect client = GetClientRect();
    FillGradientRect(dc, client, kAccent, kAccentDark);
    FillSolidRect(dc, wxRect(client.x, client.y + client.height - 1, client.width, 1), kBandBottomLine);
    if (m_titleKey == nullptr) return;
    // The title starts at the left margin, or 14 pixels after the back button when that is
    // visible. It reads the button's actual rectangle, so Layout must have run before the paint.
    int x = client.x + 12;
    if (m_backButton.GetHandle() != nullptr && m_backButton.IsShown()) {
        const wxRect back = m_backButton.GetRect();
        x = back.x + back.width + 14;
    }
    dc.SetFont(GetTitleFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(ToWxColour(kWhite));
    // Ends 12 pixels before the bar's right edge, with the bottom line left out of the height used
    // for centring.
    wxRect area(x, client.y, client.x + client.width - 12 - x, client.height - 1);
    DrawKitText(dc, KeyText(m_titleKey), area, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void CUiHeaderBar::OnCommand(wxCommandEvent& e) { ForwardCommand(this, e); }

// --- CUiStatusStrip ---------------------------------------------------------

bool CUiStatusStrip::Create(wxWindow* parent, int id, const wchar_t* labelKey) {
    // Stored before the window is made, and as a pointer: the key must stay valid as long as the
    // strip paints.
    m_labelKey = labelKey;
    if (!wxControl::Create(parent, id, wxDefaultPosition, wxSize(10, 10), wxBORDER_NONE)) return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CUiStatusStrip::OnPaint, this);
    return true;
}

void CUiStatusStrip::SetCount(int count) {
    // Unchanged values return early here and in the two setters below, so frequent updates do not
    // cause needless repaints.
    if (count == m_count) return;
    m_count = count;
    Refresh();
}

void CUiStatusStrip::SetDetail(const std::wstring& text) {
    if (text == m_detail) return;
    m_detail = text;
    Refresh();
}

void CUiStatusStrip::SetMessage(const std::wstring& text) {
    if (text == m_message) return;
    m_message = text;
    Refresh();
}

std::wstring CUiStatusStrip::CountText() const {
    // Falls back to the bare number when there is no key or its text is empty, so the count is
    // still shown.
    if (m_labelKey == nullptr) return std::to_wstring(m_count);
    const std::wstring label = KeyText(m_labelKey);
    return label.empty() ? std::to_wstring(m_count) : vt_ui::PutNumberInText(label, m_count);
}

void CUiStatusStrip::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect client = GetClientRect();
    const int right = client.x + client.width;
    FillSolidRect(dc, client, kStatusBack);
    FillSolidRect(dc, wxRect(client.x, client.y, client.width, 1), kStatusTopLine);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

    // Measures with whichever font is selected in dc at that moment, so each SetFont below has to
    // come before the widths it affects.
    const auto widthOf = [&dc](const std::wstring& text) {
        wxRect r;
        DrawKitText(dc, text, r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        return r.width;
    };
    const auto drawAt = [&](const std::wstring& text, int x, int width) {
        wxRect r(x, client.y, width, client.height);
        DrawKitText(dc, text, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    };

    dc.SetFont(GetBodyBoldFont());
    dc.SetTextForeground(ToWxColour(kStatusCountText));
    const std::wstring count = CountText();
    const int countWidth = widthOf(count);
    drawAt(count, client.x + 10, countWidth);
    int x = client.x + countWidth + 10;

    dc.SetFont(GetBodyFont());
    dc.SetTextForeground(ToWxColour(kStatusText));
    if (!m_detail.empty()) {
        const std::wstring detail = L"  \u00B7  " + m_detail;
        // A pending message keeps a third of the strip for itself. At a width of 600 with x at
        // 100, the detail may take up to 600 - 200 - 100 - 10 = 290 pixels; a wider one is left
        // out whole, not cut, and x stays put for the message.
        const int reserve = m_message.empty() ? 0 : client.width / 3;
        const int w = widthOf(detail);
        if (right - reserve - x - 10 >= w) {
            drawAt(detail, x, w);
            x += w;
        }
    }
    const int line = GetLineHeight();
    // The message is drawn only if its text gets at least 25 pixels after the glyph and margins;
    // beyond that, a long message is shortened with an ellipsis.
    if (!m_message.empty() && line + 28 < right - x - 22) {
        DrawFlatGlyph(dc, flat_glyph::kInfo, wxPoint(x + 12, client.y + (client.height - line + 2) / 2), line - 2,
                      kStatusGlyph);
        dc.SetTextForeground(ToWxColour(kStatusText));
        wxRect r(x + 12 + line + 4, client.y, right - 10 - (x + 12 + line + 4), client.height);
        DrawKitText(dc, m_message, r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
}
