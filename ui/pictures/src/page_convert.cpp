/*
 * Offers the export choices and keeps them in g_settings. The constructor creates the controls at
 * fixed places, hides those not in use, fills in texts and stored values, lays the group out and
 * then binds the handlers. From then on a bound control's change reads the whole page back, saves
 * the settings and tells the host. The layout works in two steps, the group box first and the rows
 * inside it second, with the arithmetic left to the option page rules.
 */
#include "ui/page_convert.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "pictures/converter_settings.h"
#include "ui/control_ids.h"
#include "ui/option_page_host.h"
#include "ui/option_page_rules.h"

using namespace vt_ui;

namespace {

// Serves check boxes and radio buttons alike; an id that is missing or belongs to another kind of
// control reads as unchecked.
bool Checked(const wxWindow* page, int id) {
    const wxWindow* w = ChildById(page, id);
    if (const auto* box = dynamic_cast<const wxCheckBox*>(w)) return box->GetValue();
    if (const auto* radio = dynamic_cast<const wxRadioButton*>(w)) return radio->GetValue();
    return false;
}

// The layout rules work on plain rectangles, so the toolkit's are translated here.
Rect RectOf(const wxWindow* w) {
    const wxRect r = w->GetRect();
    return {r.x, r.y, r.width, r.height};
}

}  // namespace

CPageConvert::CPageConvert(wxWindow* parent, OptionPageHost* host) : wxPanel(parent, wxID_ANY), m_host(host) {
    SetSize(560, 260);
    // The panel owns its child windows, so most are not kept in members but found again by id. The
    // places given here are also the measurements from which the layout later takes its margin and
    // row distance.
    new wxStaticText(this, kIdFormatLabel, "Output Format", wxPoint(10, 12), wxSize(120, 20));
    m_formatCombo = new wxChoice(this, kIdFormat, wxPoint(135, 6), wxSize(220, 30));
    // Rows of the template that take part in nothing here.
    new wxStaticText(this, kIdQualityLabel, "JPEG Quality", wxPoint(365, 12), wxSize(90, 20));
    new wxTextCtrl(this, kIdQualityEdit, "", wxPoint(460, 6), wxSize(40, 28), wxTE_READONLY);
    new wxSlider(this, kIdQualitySlider, 90, 1, 100, wxPoint(365, 36), wxSize(185, 24));
    new wxStaticText(this, kIdDpiLabel, "", wxPoint(365, 66), wxSize(90, 20));
    new wxTextCtrl(this, kIdDpiEdit, "", wxPoint(460, 60), wxSize(60, 28));
    new wxSpinButton(this, kIdDpiSpin, wxPoint(522, 60), wxSize(20, 28));

    new wxStaticBox(this, kIdExportGroup, "Export", wxPoint(7, 44), wxSize(546, 206));
    // wxRB_GROUP starts a group that the next radio button joins, so choosing one clears the
    // other.
    new wxRadioButton(this, kIdExportFolders, "Export checked folders", wxPoint(20, 66), wxSize(500, 22), wxRB_GROUP);
    new wxRadioButton(this, kIdExportMessages, "Export selected messages", wxPoint(20, 94), wxSize(500, 22));
    new wxStaticText(this, kIdMergeNameLabel, "", wxPoint(20, 126), wxSize(120, 20));
    new wxTextCtrl(this, kIdMergeName, "", wxPoint(145, 122), wxSize(390, 28));
    new wxCheckBox(this, kIdIncludeImages, "", wxPoint(20, 158), wxSize(500, 22));
    new wxCheckBox(this, kIdMergeSingle, "Merge all into one PDF", wxPoint(20, 186), wxSize(500, 22));
    new wxCheckBox(this, kIdPageBreak, "Start each email on a new page", wxPoint(20, 214), wxSize(500, 22));

    // Hidden before the first stacking, so that the name row takes no room among the export rows.
    for (int id : {kIdQualityLabel, kIdQualityEdit, kIdQualitySlider, kIdDpiLabel, kIdDpiEdit, kIdDpiSpin,
                   kIdMergeNameLabel, kIdMergeName})
        ChildById(this, id)->Hide();
    ApplyTexts();
    // The stored choices go into the controls before the handlers are bound, so filling the page
    // does not save it.
    static_cast<wxRadioButton*>(ChildById(this, kIdExportFolders))->SetValue(g_settings.pst_export_mode == 0);
    static_cast<wxRadioButton*>(ChildById(this, kIdExportMessages))->SetValue(g_settings.pst_export_mode == 1);
    static_cast<wxCheckBox*>(ChildById(this, kIdMergeSingle))->SetValue(g_settings.pst_merge_single != 0);
    static_cast<wxCheckBox*>(ChildById(this, kIdIncludeImages))->SetValue(g_settings.pst_include_images != 0);
    static_cast<wxCheckBox*>(ChildById(this, kIdPageBreak))->SetValue(g_settings.mail_page_break != 0);
    LayoutOutputGroup();
    StackOutputRows();

    // One handler serves them because ApplyToSettings reads the page as a whole and need not know
    // which control changed.
    auto apply = [this](wxCommandEvent&) { ApplyToSettings(); };
    m_formatCombo->Bind(wxEVT_CHOICE, apply);
    ChildById(this, kIdExportFolders)->Bind(wxEVT_RADIOBUTTON, apply);
    ChildById(this, kIdExportMessages)->Bind(wxEVT_RADIOBUTTON, apply);
    ChildById(this, kIdIncludeImages)->Bind(wxEVT_CHECKBOX, apply);
    ChildById(this, kIdMergeSingle)->Bind(wxEVT_CHECKBOX, apply);
    ChildById(this, kIdMergeName)->Bind(wxEVT_TEXT, apply);
    // Skip leaves the panel's own size handling in place. The group is sized before its rows are
    // stacked.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        LayoutOutputGroup();
        StackOutputRows();
    });
}

void CPageConvert::ApplyTexts() {
    // Some controls were created with an empty or an English text; the lines below replace these
    // by key, so the constructor has to call this as well.
    m_bindings.Apply();
    SetTextByKey(ChildById(this, kIdExportGroup), L"PST_EXPORT_MODE_GROUP");
    SetTextByKey(ChildById(this, kIdExportFolders), L"PST_EXPORT_FOLDERS");
    SetTextByKey(ChildById(this, kIdExportMessages), L"PST_EXPORT_MESSAGES");
    SetTextByKey(ChildById(this, kIdIncludeImages), L"EML_INCLUDE_IMAGES");
    SetTextByKey(ChildById(this, kIdMergeSingle), L"PST_MERGE_SINGLE");
}

void CPageConvert::ApplyToSettings() {
    const int format = m_formatCombo->GetSelection();
    // No selection reads as -1 and, like an index above 2, is stored as 0.
    g_settings.pst_format = format >= 0 && format <= 2 ? format : 0;
    // The messages button alone decides: if it is off, the mode is 0, checked folders.
    g_settings.pst_export_mode = Checked(this, kIdExportMessages) ? 1 : 0;
    g_settings.pst_merge_single = Checked(this, kIdMergeSingle) ? 1 : 0;
    g_settings.pst_include_images = Checked(this, kIdIncludeImages) ? 1 : 0;
    g_settings.mail_page_break = Checked(this, kIdPageBreak) ? 1 : 0;
    g_settings.Save();
    // Told last, so a host that looks at the settings finds the new values. The page also works
    // without a host.
    if (m_host != nullptr) m_host->ExportChoicesChanged();
}

void CPageConvert::LayoutOutputGroup() {
    wxWindow* group = ChildById(this, kIdExportGroup);
    if (group == nullptr) return;
    wxWindow* field = ChildById(this, kIdMergeName);
    const wxSize client = GetClientSize();
    std::optional<Rect> fieldRect;
    if (field != nullptr) fieldRect = RectOf(field);
    const auto layout = LayoutOutputGroupRects(RectOf(group), fieldRect, m_nameFieldMargin, client.x, client.y);
    // The page is too small for a sensible group; everything stays where it is until a later
    // resize.
    if (!layout) return;
    // Measured in the first successful layout and reused afterwards, so the field keeps its
    // distance to the group's right edge as the page grows.
    m_nameFieldMargin = layout->margin;
    group->SetSize(layout->group.x, layout->group.y, layout->group.w, layout->group.h);
    // -1 keeps the field's present height.
    if (field != nullptr && layout->nameFieldWidth) field->SetSize(*layout->nameFieldWidth, -1);
}

void CPageConvert::StackOutputRows() {
    const wxWindow* group = ChildById(this, kIdExportGroup);
    if (group == nullptr || !group->IsShown()) return;
    // From top to bottom as shown; the name label and its field share one row and move together.
    const std::vector<std::vector<int>> ids = {{kIdExportFolders}, {kIdExportMessages}, {kIdMergeNameLabel, kIdMergeName},
                                               {kIdIncludeImages}, {kIdMergeSingle},    {kIdPageBreak}};
    std::vector<std::vector<RowControl>> rows;
    // A control that is not found is left out, so a column number need not match the id list. Each
    // entry therefore carries its own id, which the last loop uses.
    for (const auto& row : ids) {
        std::vector<RowControl> controls;
        for (int id : row)
            if (const wxWindow* w = ChildById(this, id)) controls.push_back({id, w->IsShown(), RectOf(w)});
        rows.push_back(std::move(controls));
    }
    const wxWindow* first = ChildById(this, kIdExportFolders);
    if (first == nullptr) return;
    const wxWindow* second = ChildById(this, kIdExportMessages);
    std::optional<Rect> secondRect;
    if (second != nullptr) secondRect = RectOf(second);
    // Taken from the present places of the first two rows, at first y 66 and 94. Stacking keeps
    // that step of 28: with the name row hidden, the three boxes go to 122, 150 and 178, and a
    // further call changes nothing.
    const int gap = StackGap(RectOf(first), secondRect);
    const auto placed = StackRows(rows, RectOf(first).y, gap);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c].visible) {
                // StackRows returns the same rows and columns as it was given, so the indexes fit.
                // Hidden controls are not moved.
                const Rect& p = placed[r][c];
                ChildById(this, rows[r][c].id)->SetSize(p.x, p.y, p.w, p.h);
            }
}
