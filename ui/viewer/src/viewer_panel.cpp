/*
 * Builds the viewer's wxWidgets controls and forms the view that ViewerController works through.
 * User events go to the controller, which calls back to fill the tree, append rows, show previews
 * or set the count. m_folderItems and m_ticks run parallel to the archive's folder indices, and
 * list rows carry message indices, so both sides speak of the same numbers. The constructor makes
 * only the controller; Create has to run before the other methods can use the controls. A timer
 * reports the scroll position so that further messages are loaded in time.
 */
#include "ui/viewer_panel.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <ctime>

#include "pictures/converter_settings.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "ui/control_ids.h"
#include "ui/thumbs_list.h"
#include "ui/viewer_text.h"
#include "ui/ui_text.h"

using namespace vt_ui;

namespace {

constexpr int kPagingTimerId = 32513;

wxRect ToWx(const Rect& r) { return wxRect(r.x, r.y, r.w, r.h); }

// m_folderItems keeps tree items as plain pointers from GetID; this turns one back into an item
// id.
wxTreeItemId ItemOf(void* p) { return wxTreeItemId(p); }

// Six folder glyphs (plain, inbox, sent, deleted, drafts, junk), drawn at
// run time at 24 x 20.
std::unique_ptr<wxImageList> MakeFolderImages() {
    // The position in this table is the image number, which FillFolderTree takes from
    // FolderIconIndex.
    static const wxColour colours[6] = {wxColour(230, 190, 90), wxColour(70, 130, 200), wxColour(80, 160, 90),
                                        wxColour(150, 150, 150), wxColour(200, 150, 60), wxColour(200, 70, 60)};
    auto list = std::make_unique<wxImageList>(24, 20, true, 6);
    for (const wxColour& c : colours) {
        wxBitmap bmp(24, 20, 32);
        {
            // The inner block ends the drawing context, which releases the bitmap before it is
            // added to the list.
            wxMemoryDC dc(bmp);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            dc.SetPen(wxPen(c.ChangeLightness(70)));
            dc.SetBrush(wxBrush(c));
            dc.DrawRectangle(2, 3, 9, 4);
            dc.DrawRectangle(2, 5, 20, 13);
        }
        // White is the mask colour, so the background around the folder shape becomes transparent.
        list->Add(bmp, *wxWHITE);
    }
    return list;
}

// Image 0 is the empty box and image 1 the ticked one; SetTick and ApplyFolderCheckMode pass these
// numbers as item states.
std::unique_ptr<wxImageList> MakeCheckImages(wxWindow* window) {
    auto list = std::make_unique<wxImageList>(16, 16, true, 2);
    for (int checked = 0; checked < 2; ++checked) {
        wxBitmap bmp(16, 16, 32);
        {
            wxMemoryDC dc(bmp);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(1, 1, 14, 14), checked ? static_cast<int>(wxCONTROL_CHECKED) : 0);
        }
        list->Add(bmp);
    }
    return list;
}

// An empty picker gives no date, which leaves that end of the range open. wxDateTime counts months
// from 0, so March arrives as 2 and becomes 3.
std::optional<CalendarDate> PickerDate(const wxDatePickerCtrl* picker) {
    const wxDateTime d = picker->GetValue();
    if (!d.IsValid()) return std::nullopt;
    return CalendarDate{d.GetYear(), static_cast<int>(d.GetMonth()) + 1, d.GetDay()};
}

// The reverse of PickerDate. A missing date empties the picker, which works because both pickers
// are created with wxDP_ALLOWNONE.
void SetPicker(wxDatePickerCtrl* picker, const std::optional<CalendarDate>& date) {
    if (!date) {
        picker->SetValue(wxDefaultDateTime);
        return;
    }
    picker->SetValue(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(date->day),
                                static_cast<wxDateTime::Month>(date->month - 1), date->year));
}

}  // namespace

CViewerPanel::CViewerPanel(ViewerHost* owner, wxWindow* parent, CThumbsListCtrl* list,
                           std::unique_ptr<ViewerArchive> archive)
    : m_owner(owner), m_parent(parent), m_list(list) {
    // The posting function runs on the worker threads and captures the owner rather than the
    // panel. The controller only stores the view reference at this point, so it does not matter
    // that no control exists yet.
    m_controller = std::make_unique<ViewerController>(
        std::move(archive),
        [owner](PostedResult r) { owner->PostViewerResult(std::move(r)); }, *this);
}

// The timer's handler uses the controller, so the timer is stopped first. The controller is
// destroyed while the panel is still whole, because its shutdown can call ShowBusy on the view.
CViewerPanel::~CViewerPanel() {
    if (m_timer) m_timer->Stop();
    m_controller.reset();  // joins the workers and closes the archive
}

// Ids not listed here give a null pointer, as do the listed ones before Create has run.
wxWindow* CViewerPanel::ControlById(int id) const {
    switch (id) {
        case kIdFolderTree: return m_tree;
        case kIdSplitter: return m_splitter;
        case kIdFilterLabel: return m_filterLabel;
        case kIdFilterField: return m_filterField;
        case kIdFilterText: return m_filterText;
        case kIdSearch: return m_search;
        case kIdDatePreset: return m_datePreset;
        case kIdDateFrom: return m_dateFrom;
        case kIdDateTo: return m_dateTo;
        default: return nullptr;
    }
}

// Builds the controls once, connects their events and does the first layout. The owner's list is
// reused: it gets new columns and a text callback.
void CViewerPanel::Create() {
    HideConverterControls();
    // Noted before Layout moves the list; later layouts put the tree and the list at this same
    // height.
    m_rememberedListTop = m_list->GetRect().y;
    SetupMessageColumns();
    m_treeWidth = kInitialTreeWidth;
    m_tree = new wxTreeCtrl(m_parent, kIdFolderTree, wxPoint(5, m_rememberedListTop), wxSize(600, 100),
                            wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxBORDER_SUNKEN);
    // wxTreeCtrl does not take ownership through SetImageList or SetStateImageList, so the panel's
    // members keep both lists alive for the tree.
    m_folderImages = MakeFolderImages();
    m_tree->SetImageList(m_folderImages.get());
    m_checkImages = MakeCheckImages(m_tree);
    m_tree->SetStateImageList(m_checkImages.get());
    // The root is hidden by the tree's style and serves as the parent of the top-level folders in
    // FillFolderTree.
    m_tree->AddRoot("");
    m_splitter = new wxPanel(m_parent, kIdSplitter, wxDefaultPosition, wxSize(7, 100), wxBORDER_THEME);
    m_splitter->SetCursor(wxCursor(wxCURSOR_SIZEWE));

    m_filterLabel = new wxStaticText(m_parent, kIdFilterLabel, wxString(UiText(L"PST_FILTER_LABEL", L"Search in:")));
    // The position of an entry is the field number that CurrentFilter hands on: 0 subject, 1 from,
    // 2 to, 3 body.
    m_filterField = new wxChoice(m_parent, kIdFilterField);
    for (auto [key, text] : {std::pair{L"PST_FILTER_SUBJECT", L"Subject"}, {L"PST_FILTER_FROM", L"From"},
                             {L"PST_FILTER_TO", L"To"}, {L"PST_FILTER_BODY", L"Body"}})
        m_filterField->Append(wxString(UiText(key, text)));
    m_filterField->SetSelection(0);
    m_filterText = new wxTextCtrl(m_parent, kIdFilterText, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    m_search = new wxButton(m_parent, kIdSearch, wxString(UiText(L"PST_FILTER_APPLY", L"Search")));
    m_dateLabel = new wxStaticText(m_parent, wxID_ANY, wxString(UiText(L"PST_DATE_LABEL", L"Date:")));
    // DatePresetRange receives the position of the chosen entry, and OnDateRangeEdited relies on
    // Custom being number 4, so the order must not change.
    m_datePreset = new wxChoice(m_parent, kIdDatePreset);
    for (auto [key, text] : {std::pair{L"PST_DATE_PRESET_ALL", L"All time"}, {L"PST_DATE_PRESET_7D", L"Last 7 days"},
                             {L"PST_DATE_PRESET_30D", L"Last 30 days"}, {L"PST_DATE_PRESET_YEAR", L"This year"},
                             {L"PST_DATE_PRESET_CUSTOM", L"Custom"}})
        m_datePreset->Append(wxString(UiText(key, text)));
    m_datePreset->SetSelection(0);
    m_dateFrom = new wxDatePickerCtrl(m_parent, kIdDateFrom, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                      wxDP_DROPDOWN | wxDP_SHOWCENTURY | wxDP_ALLOWNONE);
    m_toLabel = new wxStaticText(m_parent, wxID_ANY, wxString(UiText(L"PST_DATE_TO", L"-")), wxDefaultPosition,
                                 wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    m_dateTo = new wxDatePickerCtrl(m_parent, kIdDateTo, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                    wxDP_DROPDOWN | wxDP_SHOWCENTURY | wxDP_ALLOWNONE);
    m_dateFrom->SetValue(wxDefaultDateTime);
    m_dateTo->SetValue(wxDefaultDateTime);

    m_tree->Bind(wxEVT_TREE_SEL_CHANGED, &CViewerPanel::OnTreeSelChanged, this);
    m_tree->Bind(wxEVT_LEFT_DOWN, &CViewerPanel::OnTreeClick, this);
    m_tree->Bind(wxEVT_TREE_KEY_DOWN, &CViewerPanel::OnTreeKey, this);
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CViewerPanel::OnListSelection, this);
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &CViewerPanel::OnListSelection, this);
    // After Ctrl+A the event is not skipped, so the list does not handle the key a second time;
    // other keys go on to it.
    m_list->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
        // Ctrl+A selects every row.
        if (e.GetKeyCode() == 'A' && wxGetKeyState(WXK_CONTROL)) {
            m_list->SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            m_controller->UpdateExportCount();
            return;
        }
        e.Skip();
    });
    m_search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApplyFilter(); });
    m_filterText->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnApplyFilter(); });
    m_datePreset->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnDatePresetChanged(); });
    m_dateFrom->Bind(wxEVT_DATE_CHANGED, [this](wxDateEvent&) { OnDateRangeEdited(); });
    m_dateTo->Bind(wxEVT_DATE_CHANGED, [this](wxDateEvent&) { OnDateRangeEdited(); });
    m_splitter->Bind(wxEVT_LEFT_DOWN, &CViewerPanel::OnSplitterMouse, this);
    m_splitter->Bind(wxEVT_LEFT_UP, &CViewerPanel::OnSplitterMouse, this);
    m_splitter->Bind(wxEVT_MOTION, &CViewerPanel::OnSplitterMouse, this);
    // The capture is already gone when this arrives, so just the flag is cleared; ReleaseMouse
    // must not be called here.
    m_splitter->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });

    // The list asks for its cell texts through this callback, so a row needs to hold no more than
    // its message index.
    m_list->SetTextProvider([this](long index, long column) { return MessageCellText(index, column); });
    // A wxTimer made without an owner sends its events to itself, hence the Bind on the timer. It
    // starts ticking when the controller calls StartPagingTimer.
    m_timer = std::make_unique<wxTimer>();
    m_timer->Bind(wxEVT_TIMER, &CViewerPanel::OnTimer, this);

    BindTexts();
    // Layout measures the label texts, so it comes after they have been set.
    Layout();
    ApplyFolderCheckMode();
    m_controller->UpdateExportCount();
}

void CViewerPanel::SetupMessageColumns() {
    m_list->ClearAll();
    m_list->DeleteAllColumns();
    struct Column {
        const wchar_t* key;
        const wchar_t* text;
        int width;
        wxListColumnFormat format;
    };
    // The order matches the five texts that MessageRowTexts fills in. The widths hold only until
    // ResizeMessageColumns, called below, sets its own.
    const Column columns[] = {
        {L"PST_COL_SUBJECT", L"Subject", 600, wxLIST_FORMAT_LEFT}, {L"PST_COL_FROM", L"From", 255, wxLIST_FORMAT_LEFT},
        {L"PST_COL_TO", L"To", 255, wxLIST_FORMAT_LEFT},           {L"PST_COL_DATE", L"Date", 120, wxLIST_FORMAT_LEFT},
        {L"PST_COL_SIZE", L"Size", 165, wxLIST_FORMAT_RIGHT},
    };
    int i = 0;
    for (const Column& c : columns) m_list->InsertColumn(i++, wxString(UiText(c.key, c.text)), c.format, c.width);
    ResizeMessageColumns();
}

void CViewerPanel::ResizeMessageColumns() {
    if (m_list->GetColumnCount() < 5) return;
    // The subject column takes what is left: 893 is the sum of the other four, 885, plus 8. A
    // client width of 1600 gives 707; one of 1400 would give 507 and is raised to 600, so the
    // columns then exceed the list.
    m_list->SetColumnWidth(0, std::max(600, m_list->GetClientSize().x - 893));
    m_list->SetColumnWidth(1, 300);
    m_list->SetColumnWidth(2, 300);
    m_list->SetColumnWidth(3, 120);
    m_list->SetColumnWidth(4, 165);
}

// A message index the archive does not know, or a column outside 0 to 4, gives an empty cell.
std::wstring CViewerPanel::MessageCellText(long messageIndex, long column) const {
    const ViewerMessage* m = m_controller->Archive().Message(static_cast<int>(messageIndex));
    if (m == nullptr || column < 0 || column >= 5) return {};
    std::wstring texts[5];
    MessageRowTexts(*m, texts);
    return texts[column];
}

// Measures the controls, lets ComputeViewerLayout do the arithmetic and applies the rectangles.
// Before Create has made the tree it does nothing. The splitter drag calls it for each change of
// width.
void CViewerPanel::Layout() {
    if (m_tree == nullptr) return;
    ViewerLayoutInput in;
    in.clientWidth = m_parent->GetClientSize().x;
    const wxRect list = m_list->GetRect();
    in.list = {list.x, list.y, list.width, list.height};
    in.rememberedListTop = m_rememberedListTop;
    if (wxWindow* open = m_owner->Control(kIdAddFiles)) {
        const wxRect r = open->GetRect();
        in.openButton = Rect{r.x, r.y, r.width, r.height};
    }
    in.treeWidth = m_treeWidth;
    in.filterTextVisible = m_filterText->IsShown();
    in.pickersExist = m_dateFrom != nullptr && m_dateTo != nullptr;
    in.dateLabelTextWidth = m_dateLabel->GetTextExtent(m_dateLabel->GetLabel()).x;
    in.toLabelTextWidth = m_toLabel->GetTextExtent(m_toLabel->GetLabel()).x;
    const wxSize best = m_dateFrom->GetBestSize();
    // A sample date with two digits in both day and month, written in the user's date format,
    // tells how much room the text needs.
    const int dateText = m_dateFrom->GetTextExtent(wxDateTime(30, wxDateTime::Dec, 2026).FormatDate()).x;
    in.pickerWidth = PickerWidth(best.x, dateText, wxSystemSettings::GetMetric(wxSYS_EDGE_X),
                                 16, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X));
    m_layout = ComputeViewerLayout(in);

    m_tree->SetSize(ToWx(m_layout.tree));
    m_splitter->SetSize(ToWx(m_layout.splitter));
    m_list->SetSize(ToWx(m_layout.list));
    ResizeMessageColumns();
    const FilterBarLayout& bar = m_layout.bar;
    // Drop-down lists take their own height; they sit in the row's centre.
    auto place = [](wxWindow* w, const Rect& r) {
        // The drop-downs come with a height of 220, which is cut to the row's 32 here. A control
        // whose own height is 26 keeps it and moves down by 3; a label of 17 moves down by 7.
        const int h = std::min(r.h, 32);
        const int own = w->GetBestSize().y;
        const bool label = dynamic_cast<wxStaticText*>(w) != nullptr;
        const int height = label ? std::min(h, own) : std::min(h, std::max(own, 24));
        w->SetSize(r.x, r.y + (32 - height) / 2, r.w, height);
    };
    place(m_filterLabel, bar.label);
    place(m_filterField, bar.field);
    place(m_filterText, bar.text);
    place(m_search, bar.search);
    // When the bar is too narrow for the dates, these five are hidden together and keep their old
    // positions. Show is called only on a real change.
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_dateLabel, m_datePreset, m_dateFrom, m_toLabel, m_dateTo})
        if (w->IsShown() != bar.dateShown) w->Show(bar.dateShown);
    if (bar.dateShown) {
        place(m_dateLabel, bar.dateLabel);
        place(m_datePreset, bar.preset);
        place(m_dateFrom, bar.from);
        place(m_toLabel, bar.toLabel);
        place(m_dateTo, bar.to);
    }
    if (wxWindow* count = m_owner->Control(kIdExportCount)) count->SetSize(ToWx(m_layout.exportCount));
    m_parent->Refresh();
}

// ---- Folder tree --------------------------------------------------------

std::wstring CViewerPanel::FolderItemText(int folder) const {
    const ViewerFolder f = m_controller->Archive().Folder(folder);
    return FolderLabel(f.name, f.messageCount);
}

// Rebuilds the tree and both parallel arrays from the archive. With a closed archive the count is
// 0 and everything ends up empty, which is how CloseArchive clears the tree.
void CViewerPanel::FillFolderTree() {
    m_tree->DeleteChildren(m_tree->GetRootItem());
    m_folderItems.clear();
    m_ticks.clear();
    const ViewerArchive& a = m_controller->Archive();
    const int count = a.IsOpen() ? a.FolderCount() : 0;
    m_folderItems.assign(static_cast<std::size_t>(count), nullptr);
    m_ticks.assign(static_cast<std::size_t>(count), false);
    for (int i = 0; i < count; ++i) {
        const ViewerFolder f = a.Folder(i);
        wxTreeItemId parent = m_tree->GetRootItem();
        // A parent is found only if it has a lower index and so already has an item. If folder 4
        // named folder 7 as its parent, it would be placed at the top level instead.
        if (f.parent >= 0 && f.parent < count && m_folderItems[static_cast<std::size_t>(f.parent)] != nullptr)
            parent = ItemOf(m_folderItems[static_cast<std::size_t>(f.parent)]);
        const int icon = FolderIconIndex(f.name);
        const wxTreeItemId item = m_tree->AppendItem(parent, wxString(FolderLabel(f.name, f.messageCount)), icon, icon);
        m_folderItems[static_cast<std::size_t>(i)] = item.GetID();
        m_ticks[static_cast<std::size_t>(i)] = f.selected;
    }
    // The items get their check boxes here, once the arrays are complete.
    ApplyFolderCheckMode();
    if (count > 0) m_tree->ExpandAll();
}

// Changes the texts in place, so ticks, selection and opened branches survive the repeated calls
// made while folders are being counted.
void CViewerPanel::RefreshFolderLabels() {
    for (std::size_t i = 0; i < m_folderItems.size(); ++i)
        if (m_folderItems[i] != nullptr)
            m_tree->SetItemText(ItemOf(m_folderItems[i]), wxString(FolderItemText(static_cast<int>(i))));
}

// Takes the ticks from the archive's folder records and shows them as check boxes in folder mode.
// In row mode the boxes are removed, while m_ticks stays filled.
void CViewerPanel::ApplyFolderCheckMode() {
    const bool folderMode = ViewerController::IsFolderMode();
    const ViewerArchive& a = m_controller->Archive();
    for (std::size_t i = 0; i < m_folderItems.size(); ++i) {
        if (m_folderItems[i] == nullptr) continue;
        m_ticks[i] = a.Folder(static_cast<int>(i)).selected;
        m_tree->SetItemState(ItemOf(m_folderItems[i]), folderMode ? (m_ticks[i] ? 1 : 0) : wxTREE_ITEMSTATE_NONE);
    }
}

// Keeps the stored tick and the drawn box in step, then has the export total worked out again. It
// does not look at the mode; OnTreeClick does that before calling.
void CViewerPanel::SetTick(int folder, bool ticked) {
    if (folder < 0 || static_cast<std::size_t>(folder) >= m_ticks.size()) return;
    m_ticks[static_cast<std::size_t>(folder)] = ticked;
    m_tree->SetItemState(ItemOf(m_folderItems[static_cast<std::size_t>(folder)]), ticked ? 1 : 0);
    m_controller->UpdateExportCount();
}

// An index outside the array counts as not ticked, so callers may go through the archive's folders
// without checking the size.
bool CViewerPanel::FolderTicked(int folder) const {
    return folder >= 0 && static_cast<std::size_t>(folder) < m_ticks.size() && m_ticks[static_cast<std::size_t>(folder)];
}

void CViewerPanel::SelectFolderItem(int folder) {
    if (folder < 0 || static_cast<std::size_t>(folder) >= m_folderItems.size()) return;
    // SelectItem raises the selection event while it runs. The flag stops OnTreeSelChanged from
    // loading the folder, which AutoSelectFolder does itself right after this call.
    m_programSelection = true;
    m_tree->SelectItem(ItemOf(m_folderItems[static_cast<std::size_t>(folder)]));
    m_tree->EnsureVisible(ItemOf(m_folderItems[static_cast<std::size_t>(folder)]));
    m_programSelection = false;
}

void CViewerPanel::OnTreeSelChanged(wxTreeEvent& event) {
    if (m_programSelection) {
        m_controller->UpdateExportCount();
        return;
    }
    // The position of the item in m_folderItems is the folder index; an item that is not in the
    // array is ignored.
    const auto it = std::find(m_folderItems.begin(), m_folderItems.end(), event.GetItem().GetID());
    if (it != m_folderItems.end()) m_controller->SelectFolder(static_cast<int>(it - m_folderItems.begin()));
}

void CViewerPanel::OnTreeClick(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId item = m_tree->HitTest(event.GetPosition(), flags);
    // A click on the check box toggles it and ends here, so the folder is not selected as well.
    // Other clicks are skipped on to the tree's normal handling.
    if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEMSTATEICON) && ViewerController::IsFolderMode()) {
        const auto it = std::find(m_folderItems.begin(), m_folderItems.end(), item.GetID());
        if (it != m_folderItems.end()) {
            const int folder = static_cast<int>(it - m_folderItems.begin());
            SetTick(folder, !FolderTicked(folder));
            return;
        }
    }
    event.Skip();
}

// ---- List ---------------------------------------------------------------

void CViewerPanel::ClearRows() { m_list->ClearAll(); }

void CViewerPanel::AppendRows(const std::vector<int>& messageIndices) { m_list->AppendMessageRows(messageIndices); }

// With no row selected the focused row counts as one, matching the row that
// GetSelectedMessageIndices would export.
int CViewerPanel::SelectedRowCount() const {
    const auto rows = m_list->SelectedRows();
    if (!rows.empty()) return static_cast<int>(rows.size());
    return m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) >= 0 ? 1 : 0;
}

void CViewerPanel::OnListSelection(wxListEvent& event) {
    event.Skip();
    m_controller->UpdateExportCount();
    const auto rows = m_list->SelectedRows();
    // An empty selection leaves the current preview alone. With several rows selected, the first
    // of them is previewed, provided the owner can show HTML.
    if (rows.empty()) return;
    if (m_owner->EnsureHtmlPreview()) m_controller->PreviewListMessage(static_cast<int>(m_list->RowData(rows.front())));
}

void CViewerPanel::StartPagingTimer(bool on) {
    // The controller may ask for this before Create has made the timer.
    if (!m_timer) return;
    if (on)
        m_timer->Start(200);
    else
        m_timer->Stop();
}

// Runs five times a second while an archive is open; OnLoadTimer returns early unless the view is
// near the end of the loaded rows.
void CViewerPanel::OnTimer(wxTimerEvent&) {
    m_controller->OnLoadTimer(m_list->GetTopItem(), m_list->GetCountPerPage());
}

// ---- Busy state, errors, preview, count ---------------------------------

void CViewerPanel::ShowBusy(bool on, const std::wstring& text) { m_owner->ShowBusy(on, text); }

void CViewerPanel::SetStatus(const std::wstring& text) { m_owner->SetStatusLine(text); }

void CViewerPanel::ShowError(const std::wstring& text) {
    platform_ui::ShowMessageBox(m_owner->HostWindow(), text, UiText(L"WARING", L"Waring"), platform_ui::BoxKind::Warning);
}

void CViewerPanel::ShowPreviewPage(const std::wstring& htmlPath) { m_owner->ShowHtmlPage(htmlPath); }

void CViewerPanel::ShowBlankPreview() { m_owner->ShowBlankPage(); }

void CViewerPanel::SetExportCount(int count) {
    wxWindow* w = m_owner->Control(kIdExportCount);
    if (w == nullptr) return;
    const std::wstring format = UiText(L"PST_EXPORT_COUNT", L"Will be exported: %d");
    // The language text is not trusted as a format: its one number goes in by hand.
    std::wstring text = format;
    // With a count of 42 the default text becomes "Will be exported: 42"; a translation without %d
    // gets the number added at its end. Only the first %d is replaced.
    const std::size_t at = text.find(L"%d");
    if (at != std::wstring::npos)
        text.replace(at, 2, std::to_wstring(count));
    else
        text += L" " + std::to_wstring(count);
    static_cast<wxStaticText*>(w)->SetLabel(wxString(text));
}

// ---- Filter -------------------------------------------------------------

FilterCriteria CViewerPanel::CurrentFilter() const {
    FilterCriteria c;
    // Before Create there are no controls, and the default criteria are returned.
    if (m_filterField == nullptr) return c;
    const int sel = m_filterField->GetSelection();
    // Without a chosen field the search falls back to number 3, the message body.
    c.field = sel == wxNOT_FOUND ? 3 : sel;
    c.text = m_filterText->GetValue().ToStdWstring();
    c.from = PickerDate(m_dateFrom);
    c.to = PickerDate(m_dateTo);
    return c;
}

void CViewerPanel::OnApplyFilter() {
    m_controller->ApplyFilter();
    // The rebuilt list can have lost its selected rows, so the total is worked out again.
    m_controller->UpdateExportCount();
}

void CViewerPanel::OnDatePresetChanged() {
    const int preset = m_datePreset->GetSelection();
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    const auto range = DatePresetRange(preset, today);
    // A preset without a range leaves the pickers and the rows as they are.
    if (!range) return;
    // While the flag is set, OnDateRangeEdited ignores changes; otherwise filling the pickers
    // could switch the preset to Custom. The filter then runs once, with both dates in place.
    m_presetGuard = true;
    SetPicker(m_dateFrom, range->from);
    SetPicker(m_dateTo, range->to);
    m_presetGuard = false;
    OnApplyFilter();
}

void CViewerPanel::OnDateRangeEdited() {
    if (m_presetGuard) return;
    // Dates edited by hand no longer match a preset, so entry 4, Custom, is shown. SetSelection
    // raises no choice event, so OnDatePresetChanged is not started.
    if (m_datePreset->GetSelection() != 4) m_datePreset->SetSelection(4);
    OnApplyFilter();
}

// ---- Splitter -----------------------------------------------------------

bool CViewerPanel::HitTestSplitter(int x, int y) const { return HitsSplitter(m_layout, x, y); }

// Remembers where the drag began. Widths are worked out from this start and not from the last
// step, so the splitter stays with the pointer even after it has run into a limit.
void CViewerPanel::BeginSplitterDrag(int x) {
    m_dragStartX = x;
    m_dragStartWidth = m_treeWidth;
    m_dragging = true;
    if (!m_splitter->HasCapture()) m_splitter->CaptureMouse();
}

void CViewerPanel::DragSplitter(int x) {
    if (!m_dragging) return;
    // A start width of 300 at x 305 gives 340 when the pointer is at 345, as long as that lies
    // within the limits.
    const int width = DraggedTreeWidth(m_dragStartWidth, m_dragStartX, x);
    // Beyond a limit the width stays the same, and the costly layout and repaint are left out.
    if (width == m_treeWidth) return;
    m_treeWidth = width;
    Layout();
}

void CViewerPanel::EndSplitterDrag() {
    m_dragging = false;
    // ReleaseMouse may be called only by the window that holds the capture, hence the check.
    if (m_splitter->HasCapture()) m_splitter->ReleaseMouse();
}

// The splitter moves under the pointer during a drag, so positions relative to it would shift with
// each layout. In the parent's coordinates they can be compared with the start of the drag.
void CViewerPanel::OnSplitterMouse(wxMouseEvent& event) {
    // The splitter's own coordinates, turned into the window's client ones.
    const wxPoint p = event.GetPosition() + m_splitter->GetPosition();
    if (event.LeftDown())
        BeginSplitterDrag(p.x);
    else if (event.Dragging() && m_dragging)
        DragSplitter(p.x);
    else if (event.LeftUp() && m_dragging)
        EndSplitterDrag();
    else
        event.Skip();
}
