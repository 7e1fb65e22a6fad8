/*
 * Builds and runs one page of the watermark editor, either for a text mark or for a logo, over a
 * layer record that the caller passes in. The constructor creates the controls, then copies the
 * layer's values into them. From then on each handler writes its change straight into the layer
 * and redraws the preview, so there is no separate apply step. The page also keeps working copies
 * of the text, logo path, offsets and opacity, because a field may for a moment hold something the
 * layer should not get. The ready flag, set at the end of the start-up, holds back offset events
 * and layout passes until the page is filled. Free helpers convert between the layer's font record
 * and a toolkit font.
 */
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>

#include "dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "pictures/format_ids.h"
#include "platform_ui/choosers.h"
#include "platform_ui/kit_gdi.h"
#include "platform_ui/prompter.h"
#include "ui/color_swatch.h"
#include "ui/effects_preview.h"
#include "ui/field_checks.h"
#include "ui/option_art.h"
#include "ui/option_tables.h"
#include "ui/ui_text.h"
#include "ui/url_static.h"
#include "ui/watermark_dialog.h"

namespace vt_ui {

using namespace dialog_detail;

namespace {

constexpr std::size_t kMaxLayerText = 999;   // the layer's text field, less its zero
constexpr std::size_t kMaxEditText = 1000;   // what the text field takes
constexpr std::size_t kMaxLogoPath = 261;    // the layer's path field, less its zero
// Limits the spin buttons only, to -500..500. Validate checks a typed offset against the whole int
// range instead.
constexpr int kOffsetRange = 500;

const wxSize kPreviewSize(360, 270);
const wxSize kLogoPreviewSize(120, 90);

// Offsets are typed as digits only; the spin buttons give negative ones.
void DigitsOnly(wxTextCtrl* edit) {
    edit->Bind(wxEVT_CHAR, [](wxKeyEvent& event) {
        const int key = event.GetUnicodeKey();
        // Returning without Skip drops the key. Control codes below 32 such as Backspace, keys
        // without a character (WXK_NONE) and Ctrl or Alt combinations pass, so editing and
        // shortcuts still work.
        if (key != WXK_NONE && key >= 32 && (key < '0' || key > '9') && !event.HasModifiers()) return;
        event.Skip();
    });
}

}  // namespace

// Gives the toolkit font for the layer's font record, or wxNullFont when the record names no face.
// The stored point size wins; the pixel height is used only when that size is zero or less.
wxFont LayerFont(const WatermarkLayer& layer) {
    const std::wstring face = FieldText(layer.font.lfFaceName);
    if (face.empty()) return wxNullFont;
    int points = layer.pointSize;
    if (points <= 0 && layer.font.lfHeight != 0) {
        // The sign of the height is dropped, as either sign may be stored. At 96 DPI a height of
        // -16 gives 16 * 72 / 96 = 12 points.
        const int pixels = layer.font.lfHeight < 0 ? -layer.font.lfHeight : layer.font.lfHeight;
        points = platform_ui::MulDiv(pixels, 72, platform_ui::ScreenDpiY());
    }
    // With neither a point size nor a height to go by, the font gets 10 points.
    wxFontInfo info(points > 0 ? points : 10);
    info.FaceName(wxString(face));
    info.Italic(layer.font.lfItalic != 0).Underlined(layer.font.lfUnderline != 0).Strikethrough(
        layer.font.lfStrikeOut != 0);
    wxFont font(info);
    // A weight of 0 leaves the toolkit's default weight in place.
    if (layer.font.lfWeight > 0) font.SetNumericWeight(layer.font.lfWeight);
    return font;
}

// The reverse of LayerFont. The record is built anew and replaces the old one whole, so nothing of
// the former font stays behind; the text colour lies outside it and is set by OnFont. A font that
// is not valid leaves the layer as it was.
void SetLayerFont(WatermarkLayer& layer, const wxFont& font) {
    if (!font.IsOk()) return;
    const int points = font.GetPointSize();
    FontSpec spec;
    // Stored as a negative pixel height, which in a font record means the height of the characters
    // without the line's extra space. 12 points at 96 DPI give -(12 * 96 / 72) = -16.
    spec.lfHeight = -platform_ui::MulDiv(points, platform_ui::ScreenDpiY(), 72);
    spec.lfWeight = font.GetNumericWeight();
    spec.lfItalic = font.GetStyle() != wxFONTSTYLE_NORMAL ? 1 : 0;
    spec.lfUnderline = font.GetUnderlined() ? 1 : 0;
    spec.lfStrikeOut = font.GetStrikethrough() ? 1 : 0;
    CopyToField(spec.lfFaceName, font.GetFaceName().ToStdWstring());
    layer.font = spec;
    layer.pointSize = points;
}

// Joins face and stored point size, for example "Arial, 12".
std::wstring LayerFontLabel(const WatermarkLayer& layer) {
    return FieldText(layer.font.lfFaceName) + L", " + std::to_wstring(layer.pointSize);
}

// The layer pointer is kept and used by nearly every handler, so it must not be null and must
// outlive the page. The controls have to exist before InitValues fills them.
CWatermarkPage::CWatermarkPage(wxWindow* book, bool isTextPage, WatermarkLayer* layer,
                               const std::wstring& currentPicture)
    : wxPanel(book, wxID_ANY), m_isTextPage(isTextPage), m_layer(layer) {
    CreateControls();
    InitValues(currentPicture);
}

// Both kinds of page create the full set of controls and then hide what they do not use. Handlers
// such as OnClear rely on this: they touch the text field and the logo preview without asking
// which kind of page it is.
void CWatermarkPage::CreateControls() {
    // Taken from dialog units, so the spacing grows with the dialog's font.
    const int gap = ConvertDialogToPixels(wxSize(4, 4)).x;
    auto label = [&](wxWindow* parent, int id, const wchar_t* key) { return BoundLabel(parent, id, key, m_texts); };

    // The text group: the text, its alignment and font, the box behind it.
    auto* textBox = new wxStaticBox(this, kIdWmTextGroup, wxEmptyString);
    m_texts.BindLabel(textBox, L"IDC_STATIC_WTEXT");
    auto* textGroup = new wxStaticBoxSizer(textBox, wxVERTICAL);
    m_textEdit = new wxTextCtrl(textBox, kIdWmText, wxEmptyString, wxDefaultPosition,
                                wxSize(ConvertDialogToPixels(wxSize(150, 0)).x, ConvertDialogToPixels(wxSize(0, 40)).y),
                                wxTE_MULTILINE);
    textGroup->Add(m_textEdit, 1, wxEXPAND | wxALL, gap);
    auto* fontRow = new wxBoxSizer(wxHORIZONTAL);
    // The order left, centre, right gives the indexes 0, 1, 2, which are also the values kept in
    // the layer's align field and passed to OnAlign.
    const int alignIds[3] = {kIdWmAlignLeft, kIdWmAlignCentre, kIdWmAlignRight};
    for (int a = 0; a < 3; ++a) {
        m_alignButtons[a] = new wxBitmapButton(textBox, alignIds[a], DrawAlignIcon(a, 16));
        fontRow->Add(m_alignButtons[a], 0, wxRIGHT, gap / 2);
    }
    auto* fontButton = new wxButton(textBox, kIdWmFont, wxEmptyString);
    m_texts.BindLabel(fontButton, L"IDC_BUTTON_FONT");
    m_fontLabel = label(textBox, kIdWmFontLabel, nullptr);
    fontRow->Add(fontButton, 0, wxLEFT, gap);
    fontRow->Add(m_fontLabel, 1, wxALIGN_CENTRE_VERTICAL | wxLEFT, gap);
    textGroup->Add(fontRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    m_backgroundBox = new wxCheckBox(textBox, kIdWmBackground, wxEmptyString);
    m_texts.BindLabel(m_backgroundBox, L"IDC_CHECK_BGCOLOR");
    textGroup->Add(m_backgroundBox, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

    // The logo: its file and its own picture, without effects.
    auto* imageButton = new wxButton(this, kIdWmImage, wxEmptyString);
    m_texts.BindLabel(imageButton, L"LOGO_IMAGE");
    m_logoPreview = new CEffectsPreview(this, kIdWmLogoPreview, kLogoPreviewSize);
    m_logoPreview->m_applyEffects = false;
    auto* logoRow = new wxBoxSizer(wxHORIZONTAL);
    logoRow->Add(imageButton, 0, wxALIGN_TOP | wxRIGHT, gap * 2);
    logoRow->Add(m_logoPreview, 0);

    m_swatch = new CColorSwatch(this, kIdWmSwatch);

    // Transparency.
    auto* opacityRow = new wxBoxSizer(wxHORIZONTAL);
    // The range 0 to 100 is the same one that Validate accepts for the opacity field.
    m_slider = new wxSlider(this, kIdWmSlider, 0, 0, 100);
    // Read-only: the number is only ever set from the slider's value or from the layer.
    m_opacityEdit = new wxTextCtrl(this, kIdWmOpacity, wxEmptyString, wxDefaultPosition,
                                   wxSize(ConvertDialogToPixels(wxSize(22, 0)).x, -1), wxTE_READONLY);
    opacityRow->Add(label(this, kIdWmTransparencyLabel, L"IDC_STATIC_TRANSPARENCY"), 0,
                    wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    opacityRow->Add(m_slider, 1, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    opacityRow->Add(m_opacityEdit, 0, wxALIGN_CENTRE_VERTICAL);

    // Position and offsets.
    auto* positionBox = new wxStaticBox(this, kIdWmPositionGroup, wxEmptyString);
    m_texts.BindLabel(positionBox, L"IDC_STATIC_POS");
    auto* positionGroup = new wxStaticBoxSizer(positionBox, wxVERTICAL);
    m_positionCombo = new wxChoice(positionBox, kIdWmPosition);
    positionGroup->Add(m_positionCombo, 0, wxEXPAND | wxALL, gap);
    const int offsetWidth = ConvertDialogToPixels(wxSize(30, 0)).x;
    m_xEdit = new wxTextCtrl(positionBox, kIdWmX, wxEmptyString, wxDefaultPosition, wxSize(offsetWidth, -1));
    m_xSpin = new wxSpinButton(positionBox, kIdWmXSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    m_yEdit = new wxTextCtrl(positionBox, kIdWmY, wxEmptyString, wxDefaultPosition, wxSize(offsetWidth, -1));
    m_ySpin = new wxSpinButton(positionBox, kIdWmYSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    DigitsOnly(m_xEdit);
    DigitsOnly(m_yEdit);
    auto* offsets = new wxBoxSizer(wxHORIZONTAL);
    offsets->Add(label(positionBox, kIdWmXLabel, L"IDC_STATIC_XY"), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    offsets->Add(m_xEdit, 0, wxALIGN_CENTRE_VERTICAL);
    offsets->Add(m_xSpin, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap * 3);
    offsets->Add(label(positionBox, kIdWmYLabel, L"IDC_STATIC_XY2"), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    offsets->Add(m_yEdit, 0, wxALIGN_CENTRE_VERTICAL);
    offsets->Add(m_ySpin, 0, wxALIGN_CENTRE_VERTICAL);
    positionGroup->Add(offsets, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

    m_clear = new wxButton(this, kIdWmClear, wxEmptyString);
    m_texts.BindLabel(m_clear, m_isTextPage ? L"CLEAR_TEXT_WATERMARK" : L"CLEAR_LOGO_IMAGE");
    m_preview = new CEffectsPreview(this, kIdWmPreview, kPreviewSize);
    m_link = new CUrlStatic(this, kIdWmLink);

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(textGroup, 0, wxEXPAND | wxBOTTOM, gap);
    left->Add(logoRow, 0, wxBOTTOM, gap);
    left->Add(m_swatch, 0, wxBOTTOM, gap);
    left->Add(opacityRow, 0, wxEXPAND | wxBOTTOM, gap);
    left->Add(positionGroup, 0, wxEXPAND | wxBOTTOM, gap);
    left->Add(m_clear, 0);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(left, 0, wxEXPAND | wxRIGHT, gap * 2);
    columns->Add(m_preview, 0, wxALIGN_TOP);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(columns, 1, wxEXPAND | wxALL, gap * 2);
    all->Add(m_link, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap * 2);
    SetSizer(all);

    // What each kind of page shows.
    for (wxWindow* w : std::initializer_list<wxWindow*>{textBox, m_textEdit, m_alignButtons[0], m_alignButtons[1],
                                                        m_alignButtons[2], fontButton, m_fontLabel, m_backgroundBox})
        w->Show(m_isTextPage);
    // Hidden sizer items take no room, so the logo page closes up where the text group would
    // stand.
    textGroup->ShowItems(m_isTextPage);
    imageButton->Show(!m_isTextPage);
    m_logoPreview->Show(!m_isTextPage);

    m_textEdit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnTextChanged(); });
    // Button events travel up from a control to its parents, so the page can catch them by id,
    // also those of buttons that sit inside the text box.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAlign(0); }, kIdWmAlignLeft);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAlign(1); }, kIdWmAlignCentre);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAlign(2); }, kIdWmAlignRight);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFont(); }, kIdWmFont);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSwatch(); }, kIdWmSwatch);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnWatermarkImage(); }, kIdWmImage);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClear(); }, kIdWmClear);
    m_backgroundBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnBackground(); });
    // Acts when the thumb is let go, so a drag costs one redraw of the preview and not one for
    // each step.
    m_slider->Bind(wxEVT_SCROLL_THUMBRELEASE, [this](wxScrollEvent& e) {
        e.Skip();
        OnOpacityReleased();
    });
    m_positionCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnPosition(); });
    m_xEdit->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        e.Skip();
        OnOffsetChanged();
    });
    m_yEdit->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        e.Skip();
        OnOffsetChanged();
    });
}

// Fills the page from the layer. The fields are set with ChangeValue, which sends no text event,
// so showing the stored values does not run the change handlers and write them back.
void CWatermarkPage::InitValues(const std::wstring& currentPicture) {
    // The list must be filled before an item can be selected. The layer keeps the list index
    // itself, so the order of the position keys gives stored layers their meaning.
    m_texts.BindCombo(m_positionCombo, {WatermarkPositionKeys().begin(), WatermarkPositionKeys().end()});
    SelectItem(m_positionCombo, m_layer->position);
    m_offsetX = m_layer->offsetX;
    m_offsetY = m_layer->offsetY;
    m_text = ToFieldLines(FieldText(m_layer->text));
    m_imagePathText = FieldText(m_layer->imagePath);
    m_xEdit->ChangeValue(std::to_string(m_offsetX));
    m_yEdit->ChangeValue(std::to_string(m_offsetY));
    AttachSpinBuddy(m_xSpin, m_xEdit, -kOffsetRange, kOffsetRange);
    AttachSpinBuddy(m_ySpin, m_yEdit, -kOffsetRange, kOffsetRange);
    // Passing false keeps a stored path even when its picture cannot be loaded now, and shows no
    // message while the page opens.
    ApplyLogoPath(false);

    m_fontLabel->SetLabel(wxString(LayerFontLabel(*m_layer)));
    m_background = m_layer->opaque != 0 ? 1 : 0;
    ShowSwatch();
    m_opacityValue = m_layer->opacity;
    m_slider->SetValue(static_cast<int>(m_opacityValue));
    m_opacityEdit->ChangeValue(std::to_string(m_opacityValue));
    // ApplyLogoPath has just set this button from the logo path alone. Here it is set again by the
    // kind of page, since on a text page it must follow the text.
    m_clear->Enable(m_isTextPage ? !m_text.empty() : !m_imagePathText.empty());

    if (!currentPicture.empty() && GetImageFormatId(std::wstring_view(currentPicture)) != 0) m_preview->LoadImage(currentPicture);
    RefreshPreview();

    m_textEdit->ChangeValue(wxString(m_text));
    // Any align value other than 1 or 2 counts as left. wxTE_LEFT is zero, so the other two style
    // bits have to be cleared first, or an older alignment would remain.
    const long alignStyle = m_layer->align == 1 ? wxTE_CENTRE : m_layer->align == 2 ? wxTE_RIGHT : wxTE_LEFT;
    m_textEdit->SetWindowStyleFlag((m_textEdit->GetWindowStyleFlag() & ~(wxTE_CENTRE | wxTE_RIGHT)) | alignStyle);
    m_backgroundBox->SetValue(m_layer->opaque != 0);
    m_link->SetUrl(GetLocaleManager()->GetTextString(L"WATERM_URL"));
    m_link->SetLabel(KeyText(L"NEED_MORE"));
    // Must stay last: from here on offset edits reach the layer and changes of the swatch or font
    // label lay the page out again.
    m_ready = true;
}

void CWatermarkPage::RefreshPreview() { m_preview->RedrawPicture(); }

// Shows the swatch by m_background, not by the check box or the layer, so callers set that member
// first. The layout is redone because showing or hiding the swatch moves the controls below it.
void CWatermarkPage::ShowSwatch() {
    m_swatch->Show(m_background != 0);
    m_swatch->SetBitmap(CreateColorSwatchBitmap(kSwatchSize, kSwatchSize, m_layer->backColor));
    if (m_ready) Layout();
}

// Takes m_imagePathText over into the layer when it has a known picture format and fits the path
// field. `chosen` is true for a file the user has just picked: then the picture must also load,
// and a refusal is explained in a message.
void CWatermarkPage::ApplyLogoPath(bool chosen) {
    const bool picture = GetImageFormatId(std::wstring_view(m_imagePathText)) != IMAGE_FORMAT_UNKNOWN;
    const bool fits = m_imagePathText.size() <= kMaxLogoPath;
    // A chosen file is taken only when it is a picture the program reads:
    // a logo that cannot be drawn would be left out of every output unseen.
    if (picture && fits && (m_logoPreview->LoadImage(m_imagePathText) || !chosen)) {
        m_clear->Enable();
        CopyToField(m_layer->imagePath, m_imagePathText);
        RefreshPreview();
        return;
    }
    m_clear->Disable();
    if (chosen && !m_imagePathText.empty()) {
        const std::wstring why =
            !fits ? UiText(L"LOGO_PATH_TOO_LONG", L"The path of the chosen file is too long for a logo.")
                  : UiText(L"LOGO_NOT_PICTURE", L"The chosen file is not a picture that can be used as a logo.");
        platform_ui::ShowMessageBox(this, why + L"\n\n" + m_imagePathText, UiText(L"APP_NAME", L"Vellumtide"),
                                    platform_ui::BoxKind::Warning);
    }
}

void CWatermarkPage::OnTextChanged() {
    // The working copy keeps the field's own line ends; they are converted only on the way to the
    // layer.
    m_text = m_textEdit->GetValue().ToStdWstring();
    if (m_text.size() > kMaxEditText) {
        // The field holds 1000 characters (the toolkit has no limit for a
        // multi-line field): what goes beyond is not taken.
        const long at = m_textEdit->GetInsertionPoint();
        m_text.resize(kMaxEditText);
        // ChangeValue sends no event, so this handler does not call itself. It also moves the
        // caret, which is why the position was read before and is put back after, at 1000 at the
        // most.
        m_textEdit->ChangeValue(wxString(m_text));
        m_textEdit->SetInsertionPoint(std::min<long>(at, static_cast<long>(kMaxEditText)));
    }
    // The cut comes after the line ends are converted, so the limit counts the characters as the
    // layer stores them. A single line of 1000 characters is stored as its first 999.
    CopyToField(m_layer->text, FromFieldLines(m_text).substr(0, kMaxLayerText));
    RefreshPreview();
    m_clear->Enable(!m_text.empty());
}

// Sets the alignment in the layer and shows it in the text field too, with the same mapping as in
// InitValues.
void CWatermarkPage::OnAlign(int align) {
    m_layer->align = align;
    RefreshPreview();
    const long alignStyle = align == 1 ? wxTE_CENTRE : align == 2 ? wxTE_RIGHT : wxTE_LEFT;
    m_textEdit->SetWindowStyleFlag((m_textEdit->GetWindowStyleFlag() & ~(wxTE_CENTRE | wxTE_RIGHT)) | alignStyle);
    m_textEdit->Refresh();
}

void CWatermarkPage::OnFont() {
    const wxFont initial = LayerFont(*m_layer);
    const auto chosen = platform_ui::AskFont(this, initial, platform_ui::ToWxColour(m_layer->textColor));
    // A cancelled dialog leaves font, colour and label untouched.
    if (!chosen || !chosen->font.IsOk()) return;
    SetLayerFont(*m_layer, chosen->font);
    if (chosen->colour.IsOk()) m_layer->textColor = platform_ui::FromWxColour(chosen->colour);
    m_fontLabel->SetLabel(wxString(LayerFontLabel(*m_layer)));
    // The new label may be longer or shorter than the old one, so its row is laid out again.
    if (m_ready) Layout();
    RefreshPreview();
}

void CWatermarkPage::OnBackground() {
    // Set before ShowSwatch, which reads it.
    m_background = m_backgroundBox->GetValue() ? 1 : 0;
    ShowSwatch();
    m_layer->opaque = m_background == 1 ? 1 : 0;
    RefreshPreview();
}

void CWatermarkPage::OnSwatch() {
    if (const auto chosen = platform_ui::AskColour(this, platform_ui::ToWxColour(m_layer->backColor))) {
        m_layer->backColor = platform_ui::FromWxColour(*chosen);
        ShowSwatch();
    }
    RefreshPreview();
}

void CWatermarkPage::OnOpacityReleased() {
    m_opacityValue = static_cast<unsigned>(m_slider->GetValue());
    // The slider ends at 100, so the value fits the layer's single byte.
    m_layer->opacity = static_cast<std::uint8_t>(m_opacityValue);
    m_opacityEdit->ChangeValue(std::to_string(m_opacityValue));
    RefreshPreview();
}

void CWatermarkPage::OnPosition() {
    m_layer->position = m_positionCombo->GetSelection();
    RefreshPreview();
}

// Each axis is read on its own, so an empty X field does not hold up a new Y. The range test comes
// before the cast because the parser's number can be wider than an int. If X goes from "12" to
// empty, m_offsetX stays 12.
void CWatermarkPage::ReadOffsets() {
    // While typing a field may be empty or hold a lone sign: it keeps the
    // last whole number until it holds one again.
    if (const auto x = ParseIntegerText(m_xEdit->GetValue().ToStdWstring()); x && *x >= INT_MIN && *x <= INT_MAX)
        m_offsetX = static_cast<int>(*x);
    if (const auto y = ParseIntegerText(m_yEdit->GetValue().ToStdWstring()); y && *y >= INT_MIN && *y <= INT_MAX)
        m_offsetY = static_cast<int>(*y);
}

void CWatermarkPage::OnOffsetChanged() {
    // Text events that come while InitValues is still filling the page must not write to the
    // layer.
    if (!m_ready) return;
    ReadOffsets();
    m_layer->offsetX = m_offsetX;
    m_layer->offsetY = m_offsetY;
    RefreshPreview();
}

void CWatermarkPage::OnWatermarkImage() {
    const auto path = platform_ui::AskOpenPath(this, UiText(L"LOGO_IMAGE", L"Logo image"),
                                               GetLocaleManager()->GetTextString(L"FILE_TEMPLATE"));
    if (!path) return;
    // ApplyLogoPath takes the path from this member, so it is set first.
    m_imagePathText = *path;
    ApplyLogoPath(true);
}

// Empties both the text and the logo, whichever kind of page this is. SetValue is used here,
// unlike elsewhere, because it does send the text event, and OnTextChanged then brings m_text and
// the layer in step.
void CWatermarkPage::OnClear() {
    m_textEdit->SetValue(wxEmptyString);  // its change handler empties the text
    m_layer->text[0] = 0;
    m_layer->imagePath[0] = 0;
    m_imagePathText.clear();
    ApplyLogoPath(false);
    // The logo field shows no logo that the layer no longer has.
    m_logoPreview->ClearPicture();
    // Comes after the calls above because OnTextChanged and ApplyLogoPath set this button as well.
    m_clear->Disable();
    RefreshPreview();
}

// Reads the fields in turn and stops at the first that is refused. The members change only when
// all four were accepted, so a refusal leaves them as they were. The layer is not written here;
// the handlers have done that during editing.
bool CWatermarkPage::Validate() {
    FieldReader fields(this);
    long long opacity = 0, x = 0, y = 0;
    std::wstring text;
    if (!fields.Integer(kIdWmOpacity, 0, 100, opacity) || !fields.Text(kIdWmText, kMaxEditText, text) ||
        !fields.Integer(kIdWmX, INT_MIN, INT_MAX, x) || !fields.Integer(kIdWmY, INT_MIN, INT_MAX, y))
        return false;
    m_opacityValue = static_cast<unsigned>(opacity);
    m_text = text;
    m_offsetX = static_cast<int>(x);
    m_offsetY = static_cast<int>(y);
    return true;
}

}  // namespace vt_ui
