#pragma once
// The archive viewer on the main window: folder tree with check boxes and
// icons, splitter, filter bar and export count, over the window's message
// list; the toolkit side of `ViewerController`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/text_bindings.h"
#include "ui/viewer_controller.h"
#include "ui/viewer_host.h"
#include "ui/viewer_layout.h"

class wxButton;
class wxChoice;
class wxDatePickerCtrl;
class wxDateEvent;
class wxImageList;
class wxListEvent;
class wxMouseEvent;
class wxPanel;
class wxStaticText;
class wxTextCtrl;
class wxTimer;
class wxTimerEvent;
class wxTreeCtrl;
class wxTreeEvent;
class wxTreeItemId;
class wxWindow;
class CThumbsListCtrl;

class CViewerPanel : public vt_ui::ViewerView {
public:
    CViewerPanel(vt_ui::ViewerHost* owner, wxWindow* parent, CThumbsListCtrl* list,
                 std::unique_ptr<vt_ui::ViewerArchive> archive);
    ~CViewerPanel() override;

    /// Creates the controls and lays them out.
    void Create();
    /// Places tree, splitter, list, filter bar and export count.
    void Layout();

    vt_ui::ViewerController& Controller() { return *m_controller; }
    wxTreeCtrl* Tree() const { return m_tree; }
    wxWindow* ControlById(int id) const;
    const vt_ui::ViewerLayout& LastLayout() const { return m_layout; }
    int TreeWidth() const { return m_treeWidth; }

    /// The label the tree shows for a folder (name and count).
    std::wstring FolderItemText(int folder) const;

    /// Splitter drag, in the window's client coordinates.
    bool HitTestSplitter(int x, int y) const;
    void BeginSplitterDrag(int x);
    void DragSplitter(int x);
    void EndSplitterDrag();
    bool Dragging() const { return m_dragging; }

    // ViewerView
    void FillFolderTree() override;
    void RefreshFolderLabels() override;
    void SelectFolderItem(int folder) override;
    void ClearRows() override;
    void AppendRows(const std::vector<int>& messageIndices) override;
    void ShowBusy(bool on, const std::wstring& text) override;
    void ShowError(const std::wstring& text) override;
    void SetStatus(const std::wstring& text) override;
    void ShowPreviewPage(const std::wstring& htmlPath) override;
    void ShowBlankPreview() override;
    void SetExportCount(int count) override;
    vt_ui::FilterCriteria CurrentFilter() const override;
    bool FolderTicked(int folder) const override;
    int SelectedRowCount() const override;
    void StartPagingTimer(bool on) override;

    void ApplyFolderCheckMode();
    void OnDatePresetChanged();
    void OnDateRangeEdited();
    void OnApplyFilter();

    // Language texts.
    /// Puts every bound label and list text in again after a language
    /// change (while the tree is shown), then the window's own texts that
    /// the viewer keeps, the column headers and the layout.
    void ApplyTexts();
    /// Hides the picture converter's controls of the window and makes the
    /// open button the default one, with its viewer text.
    void HideConverterControls();
    /// The column headers of the message list from their keys.
    void ApplyColumnTexts();
    const vt_ui::LocalizedTextBindings& Bindings() const { return m_bindings; }
    /// Shows or hides the tree, the splitter and the filter bar (the window
    /// itself never hides them).
    void ShowPanel(bool show);

    // What the export takes.
    /// The selected rows' messages in row order, else the focused row's;
    /// empty when no folder is shown.
    std::vector<int> GetSelectedMessageIndices() const;
    /// Every message of the ticked folders, in folder order, each folder
    /// read whole first (under a wait cursor). `error` gets the first
    /// folder that could not be read whole.
    std::vector<int> GetCheckedFolderMessageIndices(std::string* error = nullptr);
    /// The output folder, a full path ending in '/', or empty;
    /// `usedArchiveFolder` when it is the open archive's own folder.
    void GetOutputFolder(std::wstring& folder, bool& usedArchiveFolder) const;
    /// 1 HTML or 2 text as the settings say; every other value PDF (0).
    static int GetExportFormat();
    /// Exports the ticked folders or the selected messages into the
    /// destination and says how it went; true when the export succeeded.
    bool ExportSelected();
    /// Ticks or unticks the caret folder (its space key); false when there
    /// is none or the tree shows no check boxes.
    bool ToggleCaretTick();

private:
    void OnTreeSelChanged(wxTreeEvent& event);
    void OnTreeClick(wxMouseEvent& event);
    void OnListSelection(wxListEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnSplitterMouse(wxMouseEvent& event);
    void SetTick(int folder, bool ticked);
    std::wstring MessageCellText(long messageIndex, long column) const;
    void SetupMessageColumns();
    void ResizeMessageColumns();
    void BindTexts();
    void OnTreeKey(wxTreeEvent& event);
    void ShowExportError(const std::string& engineError);

    vt_ui::ViewerHost* m_owner;
    wxWindow* m_parent;
    CThumbsListCtrl* m_list;
    std::unique_ptr<vt_ui::ViewerController> m_controller;

    wxTreeCtrl* m_tree = nullptr;
    std::unique_ptr<wxImageList> m_folderImages;
    std::unique_ptr<wxImageList> m_checkImages;
    wxPanel* m_splitter = nullptr;
    wxStaticText* m_filterLabel = nullptr;
    wxChoice* m_filterField = nullptr;
    wxTextCtrl* m_filterText = nullptr;
    wxButton* m_search = nullptr;
    wxStaticText* m_dateLabel = nullptr;
    wxChoice* m_datePreset = nullptr;
    wxDatePickerCtrl* m_dateFrom = nullptr;
    wxStaticText* m_toLabel = nullptr;
    wxDatePickerCtrl* m_dateTo = nullptr;
    std::unique_ptr<wxTimer> m_timer;

    std::vector<void*> m_folderItems;  // tree item ids by folder index
    std::vector<bool> m_ticks;
    int m_treeWidth = vt_ui::kInitialTreeWidth;
    int m_rememberedListTop = 0;
    bool m_presetGuard = false;
    bool m_programSelection = false;
    bool m_dragging = false;
    int m_dragStartX = 0, m_dragStartWidth = 0;
    vt_ui::ViewerLayout m_layout;
    vt_ui::LocalizedTextBindings m_bindings;
};

/// The export's progress on the window `user` (a `vt_ui::ViewerHost`):
/// the progress bar at done x 100 / total and the status text "done+1 /
/// total"; nothing for a null window or no total. Called on the
/// user-interface thread by the export itself.
void ExportProgressCallback(std::intptr_t user, int done, int total);
