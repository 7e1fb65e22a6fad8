/*
 * Lets the user edit the converter settings in a modal dialog. The constructor builds the
 * controls, then fills them from a copy of g_settings; nothing is written back until OK passes its
 * range checks. Control ids tie the steps together, as loading and saving find the radio buttons
 * and the check box by id, while positions in the choices match rows of the option tables. Access
 * to the fields of g_settings is guarded by SaveMutex(), and the language goes its own way through
 * ReadLanguageChoices and ApplyLanguageChoice.
 */
#include "ui/options_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <mutex>

#include "dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "ui/field_checks.h"
#include "ui/flat_drawing.h"
#include "ui/language_choice.h"
#include "ui/option_art.h"
#include "ui/option_tables.h"

namespace vt_ui {
namespace {

using namespace dialog_detail;

// One titled section: controls take box as their parent and are laid out in inner, while outer is
// what goes into the dialog's own layout.
struct Group {
    wxStaticBox* box;
    wxSizer* outer;
    wxSizer* inner;
};

// Reads a radio button or check box by id. An id that matches neither kind of control counts as
// not checked.
bool Checked(wxWindow* dialog, int id) {
    if (auto* radio = Find<wxRadioButton>(dialog, id)) return radio->GetValue();
    if (auto* box = Find<wxCheckBox>(dialog, id)) return box->GetValue();
    return false;
}

// Only ever switches on. For a radio button that is enough, since selecting one clears the others
// of its set; a check box that may have to be cleared needs SetValue, as LoadValues does for the
// optimise box.
void Check(wxWindow* dialog, int id) {
    if (auto* radio = Find<wxRadioButton>(dialog, id)) radio->SetValue(true);
    if (auto* box = Find<wxCheckBox>(dialog, id)) box->SetValue(true);
}

}  // namespace

COptionsDlg::COptionsDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
    SetIcon(DrawGlyphIcon(flat_glyph::kGear));
    CreateControls();
    // Must come after CreateControls, because it writes through the control pointers set there,
    // and before Fit, so that the size is worked out with the choices already filled.
    LoadValues();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    // The quality follows the slider only when a drag releases it; keys
    // move the slider alone.
    m_slider->Bind(wxEVT_SCROLL_THUMBRELEASE, [this](wxScrollEvent& e) {
        // Lets the slider's own handling of the event go on.
        e.Skip();
        OnQualityReleased();
    });
    Fit();
    CentreOnParent();
}

void COptionsDlg::CreateControls() {
    m_texts.BindLabel(this, L"IDC_OPTIONS");
    // Spacing and badge size are derived from dialog units, so they grow with the dialog's font
    // instead of being fixed pixel counts.
    const int gap = ConvertDialogToPixels(wxSize(4, 4)).x;
    const int badge = ConvertDialogToPixels(wxSize(0, 16)).y;

    auto label = [&](wxWindow* parent, int id, const wchar_t* key) { return BoundLabel(parent, id, key, m_texts); };
    // Builds a section with its badge on the left and a column for controls on the right. The
    // label is bound through m_texts and not set here, so the box starts with an empty title.
    auto group = [&](int id, const wchar_t* key, const wxString& badgeText, const wxColour& colour) {
        auto* box = new wxStaticBox(this, id, wxEmptyString);
        m_texts.BindLabel(box, key);
        auto* sizer = new wxStaticBoxSizer(box, wxHORIZONTAL);
        sizer->Add(new wxStaticBitmap(box, wxID_ANY, DrawBadgeIcon(badgeText, colour, badge)), 0,
                   wxALIGN_TOP | wxALL, gap);
        auto* inner = new wxBoxSizer(wxVERTICAL);
        sizer->Add(inner, 1, wxEXPAND | wxALL, gap);
        return Group{box, sizer, inner};
    };
    // The first button of a set gets wxRB_GROUP, which opens a new exclusive set; the buttons
    // created after it join that set. The order of creation therefore matters, and each set needs
    // exactly one first.
    auto radio = [&](wxWindow* parent, int id, const wchar_t* key, bool first) {
        auto* button = new wxRadioButton(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                         first ? wxRB_GROUP : 0);
        m_texts.BindLabel(button, key);
        return button;
    };

    // Language, interpolation and resolution.
    auto* fields = new wxFlexGridSizer(2, gap, gap * 2);
    fields->AddGrowableCol(1);
    m_language = new wxChoice(this, kIdOptLanguage);
    m_interpolation = new wxChoice(this, kIdOptInterpolation);
    m_xDpiEdit = new wxTextCtrl(this, kIdOptXDpi);
    m_yDpiEdit = new wxTextCtrl(this, kIdOptYDpi);
    fields->Add(label(this, kIdOptLanguageLabel, L"STATIC_LANGUAGE"), 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_language, 1, wxEXPAND);
    fields->Add(label(this, kIdOptInterpolationLabel, L"IDC_STATIC_INTERPOLATION"), 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_interpolation, 1, wxEXPAND);
    fields->Add(label(this, kIdOptXDpiLabel, L"IDC_STATIC_XDPI"), 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_xDpiEdit, 1, wxEXPAND);
    fields->Add(label(this, kIdOptYDpiLabel, L"IDC_STATIC_YDPI"), 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_yDpiEdit, 1, wxEXPAND);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, wxID_ANY, DrawBadgeIcon("Aa", wxColour(44, 107, 171), badge)), 0,
             wxALIGN_TOP | wxRIGHT, gap * 2);
    top->Add(fields, 1, wxEXPAND);

    // JPEG.
    const Group jpegGroup = group(kIdOptJpegGroup, L"IDC_STATIC_JPEG", "JPG", wxColour(201, 96, 40));
    auto* quality = new wxBoxSizer(wxHORIZONTAL);
    m_qualityEdit = new wxTextCtrl(jpegGroup.box, kIdOptQuality, wxEmptyString, wxDefaultPosition,
                                   wxSize(ConvertDialogToPixels(wxSize(24, 0)).x, -1));
    // The user cannot type here: the number changes through OnQualityReleased. It is still the
    // source OnOK reads the quality from.
    m_qualityEdit->Disable();
    m_slider = new wxSlider(jpegGroup.box, kIdOptQualitySlider, 1, 1, 100, wxDefaultPosition,
                            wxSize(ConvertDialogToPixels(wxSize(100, 0)).x, -1));
    quality->Add(label(jpegGroup.box, kIdOptQualityLabel, L"IDC_JPEG_QUALITY"), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    quality->Add(m_qualityEdit, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    quality->Add(m_slider, 1, wxALIGN_CENTRE_VERTICAL);
    jpegGroup.inner->Add(quality, 0, wxEXPAND | wxBOTTOM, gap);
    jpegGroup.inner->Add(radio(jpegGroup.box, kIdOptBaseline, L"IDC_RADIO_BASE", true), 0, wxBOTTOM, gap);
    jpegGroup.inner->Add(radio(jpegGroup.box, kIdOptProgressive, L"IDC_RADIO_PRO", false), 0, wxBOTTOM, gap);
    auto* optimize = new wxCheckBox(jpegGroup.box, kIdOptOptimize, wxEmptyString);
    m_texts.BindLabel(optimize, L"IDC_OPTIMIZE");
    jpegGroup.inner->Add(optimize);

    // TIFF.
    const Group tiffGroup = group(kIdOptTiffGroup, L"IDC_STATIC_TIFF", "TIF", wxColour(70, 140, 70));
    m_tiff = new wxChoice(tiffGroup.box, kIdOptTiff);
    // Items are appended in row order, so a selection index is also a row index; OnOK relies on
    // that.
    for (const TiffCompressionRow& row : TiffCompressionRows())
        m_tiff->Append(row.key != nullptr ? KeyText(row.key) : wxString(row.text));
    tiffGroup.inner->Add(m_tiff, 0, wxEXPAND);

    // GIF and PNG.
    const Group gifGroup = group(kIdOptGifGroup, L"IDC_STATIC_GIF", "GIF", wxColour(140, 80, 160));
    gifGroup.inner->Add(radio(gifGroup.box, kIdOptGifLzw, L"IDC_RADIO9", true), 0, wxBOTTOM, gap);
    gifGroup.inner->Add(radio(gifGroup.box, kIdOptGifNone, L"IDC_RADIO10", false), 0, wxBOTTOM, gap);
    gifGroup.inner->Add(radio(gifGroup.box, kIdOptGifRle, L"IDC_RADIO11", false));
    const Group pngGroup = group(kIdOptPngGroup, L"IDC_STATIC_PNG", "PNG", wxColour(40, 130, 170));
    pngGroup.inner->Add(radio(pngGroup.box, kIdOptPngPlain, L"IDC_RADIO12", true), 0, wxBOTTOM, gap);
    pngGroup.inner->Add(radio(pngGroup.box, kIdOptPngInterlaced, L"IDC_RADIO13", false));

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(jpegGroup.outer, 0, wxEXPAND | wxBOTTOM, gap * 2);
    left->Add(tiffGroup.outer, 0, wxEXPAND);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(gifGroup.outer, 0, wxEXPAND | wxBOTTOM, gap * 2);
    right->Add(pngGroup.outer, 0, wxEXPAND);
    auto* groups = new wxBoxSizer(wxHORIZONTAL);
    groups->Add(left, 1, wxEXPAND | wxRIGHT, gap * 2);
    groups->Add(right, 1, wxEXPAND);

    wxSizer* buttons = OkCancelRow(this, m_texts, gap * 2);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 0, wxEXPAND | wxALL, gap * 3);
    all->Add(groups, 0, wxEXPAND | wxLEFT | wxRIGHT, gap * 3);
    all->Add(buttons, 0, wxEXPAND | wxALL, gap * 3);
    SetSizer(all);
}

// Fills the controls from the settings. The numbers are kept in members as well, and a stored
// value that no option stands for falls back to the first radio button of its set.
void COptionsDlg::LoadValues() {
    CConverterSettings values;
    {
        // Copies the whole record under the lock and works on the copy, so the mutex is not held
        // while controls are being filled.
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        values = g_settings;
    }
    SelectItem(m_tiff, TiffCompressionRowOf(values.tifCompression));
    // 1 selects the second button and 2 the third; 0 and unexpected numbers select LZW. OnOK
    // writes the same three numbers back.
    Check(this, values.gifCompression == 1 ? kIdOptGifNone : values.gifCompression == 2 ? kIdOptGifRle : kIdOptGifLzw);
    Check(this, values.pngInterlace == 1 ? kIdOptPngInterlaced : kIdOptPngPlain);
    // Only bit 16 decides here and only bit 8 below. A stored 24 shows progressive with optimising
    // on, and a stored 1 shows baseline with it off.
    Check(this, (values.jpegOptions & 16) != 0 ? kIdOptProgressive : kIdOptBaseline);
    if (auto* optimize = Find<wxCheckBox>(this, kIdOptOptimize)) optimize->SetValue((values.jpegOptions & 8) != 0);

    m_quality = values.jpegQuality;
    m_xDpi = values.xDpi;
    m_yDpi = values.yDpi;
    m_slider->SetValue(m_quality);

    m_texts.BindCombo(m_interpolation, {InterpolationKeys().begin(), InterpolationKeys().end()});
    // The setting counts from 1 and the choice from 0, so a stored 3 selects item 2. OnOK adds the
    // 1 again.
    SelectItem(m_interpolation, values.interpolation - 1);

    const LanguageChoices languages = ReadLanguageChoices();
    for (const std::wstring& name : languages.names) m_language->Append(wxString(name));
    // Remembered so that OnOK can pass both the old and the new position to ApplyLanguageChoice.
    m_openLanguageIndex = languages.openIndex;
    SelectItem(m_language, m_openLanguageIndex);

    // ChangeValue sets the text without sending a text event, so filling the fields does not look
    // like typing.
    m_qualityEdit->ChangeValue(std::to_string(m_quality));
    m_xDpiEdit->ChangeValue(std::to_string(m_xDpi));
    m_yDpiEdit->ChangeValue(std::to_string(m_yDpi));
}

// Copies the slider position into the member and the field. The slider runs from 1 to 100, so the
// cast to eight bits loses nothing.
void COptionsDlg::OnQualityReleased() {
    m_quality = static_cast<std::uint8_t>(m_slider->GetValue());
    m_qualityEdit->ChangeValue(std::to_string(m_quality));
}

// Checks the number fields first and touches the settings only when they pass. A failed check
// returns early, which leaves the dialog open and g_settings unchanged.
void COptionsDlg::OnOK() {
    FieldReader fields(this);
    long long quality = 0, xDpi = 0, yDpi = 0;
    // The checks run in this order and stop at the first failure. The upper limits keep the later
    // casts exact: 255 fits the eight-bit quality and 5000 the sixteen-bit resolutions. Quality
    // comes from the field, so a slider moved by keys alone does not alter what is stored.
    if (!fields.Integer(kIdOptQuality, 1, 255, quality) || !fields.Integer(kIdOptXDpi, 1, 5000, xDpi) ||
        !fields.Integer(kIdOptYDpi, 1, 5000, yDpi))
        return;
    m_quality = static_cast<std::uint8_t>(quality);
    m_xDpi = static_cast<std::uint32_t>(xDpi);
    m_yDpi = static_cast<std::uint32_t>(yDpi);
    {
        // The fields are written under one lock, so another holder of the mutex sees the old set
        // or the new one and no mixture.
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        CConverterSettings& s = g_settings;
        const int tiff = m_tiff->GetSelection();
        // With no item selected the index is -1 and the stored compression is kept. That preserves
        // a value that has no row in the table.
        if (tiff >= 0 && tiff < static_cast<int>(TiffCompressionRows().size()))
            s.tifCompression = TiffCompressionRows()[static_cast<std::size_t>(tiff)].value;
        // If none of the three buttons reports being checked, the stored number stays as it was.
        if (Checked(this, kIdOptGifLzw)) s.gifCompression = 0;
        else if (Checked(this, kIdOptGifNone)) s.gifCompression = 1;
        else if (Checked(this, kIdOptGifRle)) s.gifCompression = 2;
        s.pngInterlace = Checked(this, kIdOptPngInterlaced) ? 1 : 0;
        // The value is built afresh from the two controls, so other bits that were in jpegOptions
        // are not carried over.
        s.jpegOptions = JpegOptionsFor(Checked(this, kIdOptProgressive), Checked(this, kIdOptOptimize));
        s.jpegQuality = m_quality;
        s.xDpi = static_cast<std::uint16_t>(m_xDpi);
        s.yDpi = static_cast<std::uint16_t>(m_yDpi);
        s.interpolation = m_interpolation->GetSelection() + 1;
    }
    // The selection may be -1, and GetString needs a valid index, so the name is left empty in
    // that case.
    m_newLanguageIndex = m_language->GetSelection();
    const wxString name = m_newLanguageIndex >= 0 ? m_language->GetString(m_newLanguageIndex) : wxString();
    ApplyLanguageChoice(m_newLanguageIndex, m_openLanguageIndex, name.ToStdWstring());
    // Comes after the lock's block has ended and after the language has been applied, and before
    // the dialog closes.
    g_settings.Save();
    EndModal(wxID_OK);
}

}  // namespace vt_ui
