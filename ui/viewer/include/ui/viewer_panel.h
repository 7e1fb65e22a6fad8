#pragma once
// The archive viewer on the main window: folder tree with check boxes and
// icons, splitter, filter bar and export count, over the window's message
// list; the toolkit side of `ViewerController`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
};
