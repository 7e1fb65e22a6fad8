// The viewer panel's language texts, the window controls it hides, its
// show and hide, and the folder ticks from the keyboard.

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>

#include "ui/control_ids.h"
#include "ui/thumbs_list.h"
#include "ui/ui_text.h"
#include "ui/viewer_panel.h"

using namespace vt_ui;

namespace {

// kIdAddFiles is left out on purpose: HideConverterControls keeps that button and gives it a new
// label, so adding its id here would hide the way to open a file.
constexpr int kConverterControls[] = {kIdAddFolder,        kIdRemoveSelected, kIdRemoveAll,      kIdViewThumbnails,
                                      kIdViewLargeIcons,   kIdViewSmallIcons, kIdViewList,       kIdViewDetails,
                                      kIdPicture,          kIdFolderStructure, kIdDestinationLabel, kIdDestination,
                                      kIdBrowse,           kIdOptions,        kIdStart};

// The position in this array is the column number in m_list, so the order must match the order in
// which the columns are inserted.
constexpr const wchar_t* kColumnKeys[] = {L"PST_COL_SUBJECT", L"PST_COL_FROM", L"PST_COL_TO", L"PST_COL_DATE",
                                          L"PST_COL_SIZE"};

}  // namespace

// Column headings and the open button are not bound here. ApplyColumnTexts and
// HideConverterControls look up their texts by key on each run.
void CViewerPanel::BindTexts() {
    m_bindings.BindLabel(m_filterLabel, L"PST_FILTER_LABEL");
    m_bindings.BindLabel(m_search, L"PST_FILTER_APPLY");
    m_bindings.BindLabel(m_dateLabel, L"PST_DATE_LABEL");
    m_bindings.BindLabel(m_toLabel, L"PST_DATE_TO");
    m_bindings.BindCombo(m_filterField, {L"PST_FILTER_SUBJECT", L"PST_FILTER_FROM", L"PST_FILTER_TO", L"PST_FILTER_BODY"});
    m_bindings.BindCombo(m_datePreset, {L"PST_DATE_PRESET_ALL", L"PST_DATE_PRESET_7D", L"PST_DATE_PRESET_30D",
                                        L"PST_DATE_PRESET_YEAR", L"PST_DATE_PRESET_CUSTOM"});
}

// Does nothing while the tree is missing or hidden, so the owner's controls are not touched when
// the panel is not on screen. Layout comes last because new texts can change the width of labels
// and buttons.
void CViewerPanel::ApplyTexts() {
    if (m_tree == nullptr || !m_tree->IsShown()) return;
    m_bindings.Apply();
    HideConverterControls();
    ApplyColumnTexts();
    Layout();
}

void CViewerPanel::HideConverterControls() {
    for (int id : kConverterControls)
        if (wxWindow* w = m_owner->Control(id)) w->Hide();
    // The cast gives null both for a missing control and for one that is not a button, and the
    // relabelling is then skipped.
    if (auto* open = dynamic_cast<wxButton*>(m_owner->Control(kIdAddFiles))) {
        open->SetDefault();
        open->SetLabel(wxString(KeyText(L"VTV_OPEN_FILE")));
    }
}

void CViewerPanel::ApplyColumnTexts() {
    if (m_list == nullptr) return;
    // The smaller count keeps both the list and the key array in range. A list with no columns yet
    // gives 0, and the loop does nothing.
    const int count = std::min(m_list->GetColumnCount(), static_cast<int>(std::size(kColumnKeys)));
    for (int i = 0; i < count; ++i) {
        wxListItem item;
        // With only the text mask set, SetColumn changes the heading and leaves the column's width
        // and alignment as they are.
        item.SetMask(wxLIST_MASK_TEXT);
        item.SetText(wxString(KeyText(kColumnKeys[i])));
        m_list->SetColumn(i, item);
    }
}

void CViewerPanel::ShowPanel(bool show) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_tree, m_splitter, m_filterLabel, m_filterField, m_filterText,
                                                        m_search, m_dateLabel, m_datePreset, m_dateFrom, m_toLabel,
                                                        m_dateTo})
        if (w != nullptr) w->Show(show);
    // Hiding ends here. The converter controls are not shown again by this method, so whoever
    // hides the panel must bring them back.
    if (!show) return;
    HideConverterControls();
    SetupMessageColumns();
    Layout();
    ApplyFolderCheckMode();
    m_controller->UpdateExportCount();
}

// Returns true only when a tick was changed. OnTreeKey relies on this to decide whether the key is
// used up.
bool CViewerPanel::ToggleCaretTick() {
    if (m_tree == nullptr || !ViewerController::IsFolderMode()) return false;
    wxTreeItemId item = m_tree->GetFocusedItem();
    if (!item.IsOk()) item = m_tree->GetSelection();
    if (!item.IsOk()) return false;
    const auto it = std::find(m_folderItems.begin(), m_folderItems.end(), item.GetID());
    if (it == m_folderItems.end()) return false;
    // The item's position in m_folderItems serves as the folder number for the tick calls: an item
    // found at position 3 ticks folder 3. The vector must therefore stay in folder order.
    const int folder = static_cast<int>(it - m_folderItems.begin());
    SetTick(folder, !FolderTicked(folder));
    return true;
}

void CViewerPanel::OnTreeKey(wxTreeEvent& event) {
    // The space bar ticks the caret folder, as a click on its box does.
    if (event.GetKeyCode() == WXK_SPACE && ToggleCaretTick()) return;
    // Skip hands the key on to the tree's own handling, so arrows and other keys still work, as
    // does a space that ticked nothing.
    event.Skip();
}
