#pragma once
// The program's list control: a virtual list whose rows live in the
// control's own vector, so that a folder of 100,000 messages scrolls
// without delay. A row is a message (its index in the archive's message
// list, texts from the message provider) or a file added by path (its name
// and path shown).
//
// The report view is the toolkit's list. The icon, small-icon and list
// views are drawn by a view of our own over the same rows and the same
// selection (the toolkit's list keeps the selection, so a change of view
// keeps it). In the icon view with thumbnails each file row shows a
// 120 x 95 thumbnail, made on a worker thread for the rows that come into
// view and kept until the rows are cleared; rows without one yet show a
// blank card, so scrolling never waits for a thumbnail.

#include <wx/listctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxImageList;
class wxThreadEvent;
class CThumbsView;
namespace vt_ui {
class ThumbnailWorker;
struct ThumbResult;
}  // namespace vt_ui

class CThumbsListCtrl : public wxListCtrl {
public:
    using TextProvider = std::function<std::wstring(long messageIndex, long column)>;

    CThumbsListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);
    /// Stops the thumbnail worker (waits for it at most 5 seconds).
    ~CThumbsListCtrl() override;

    // ---- views and thumbnails ----------------------------------------------
    enum ViewStyle { kViewIcon = 0, kViewReport = 1, kViewSmallIcon = 2, kViewList = 3 };
    /// A row's image: by the display callback (image 0 of the list in use).
    static constexpr int kImageCallback = -1;
    /// A row's image: none (the file gave no picture).
    static constexpr int kNoImage = 0x0FFFFFFF;

    /// Switches the view (0 icon, 1 report, 2 small icon, 3 list); the icon
    /// view shows thumbnails when `thumbnails` is set, else 32 x 32 icons;
    /// the other views use the 16 x 16 list. Rows, selection and made
    /// thumbnails stay. Returns the image list of that kind used before.
    wxImageList* SetViewMode(int viewStyle, bool thumbnails);
    int ViewMode() const { return m_viewStyle; }
    bool ShowsThumbnails() const { return m_showThumbnails; }
    /// The image list in use (thumbnails, 32 x 32 or 16 x 16).
    wxImageList* CurrentImages();
    /// The image lists: 120 x 95 thumbnails (image 0 the blank card), and
    /// 32 x 32 and 16 x 16 icons (image 0 the file icon).
    wxImageList* ThumbImages();
    wxImageList* LargeImages();
    wxImageList* SmallImages();
    /// The row's thumbnail image: an index into ThumbImages(), kImageCallback
    /// (none yet) or kNoImage.
    int RowImage(long row) const;
    /// The row's caption from its thumbnail ("640 x 480  24 Bit"), else empty.
    std::wstring RowCaption(long row) const;

    /// Removes every row and path; waiting thumbnail jobs and results still
    /// on their way are dropped, and every thumbnail but the blank one goes.
    void DeleteAllItems();
    /// Removes one row and its path.
    void DeleteItem(long row);
    /// The row's file path; empty for a message row or a row beyond the list.
    std::wstring GetPathAt(long row) const;
    /// The path of the first selected row that has one, else empty.
    std::wstring GetFirstSelectedPath() const;
    /// The first column's text of the first selected row, else empty.
    std::wstring GetSelectedText() const;
    /// The index of the icon of `path`'s file type in the image list in use:
    /// in the icon lists the type's icon, added once per type; in the
    /// thumbnail list the blank card (0).
    int GetFileIconIndex(const std::wstring& path);
    /// A 120 x 95 bitmap of a JPEG's embedded EXIF thumbnail fitted on
    /// white, and the picture's own size in `pictureSize` (0 x 0 when the
    /// file has no frame); an invalid bitmap when there is no thumbnail.
    wxBitmap GetExifThumbnailBitmap(const std::wstring& path, wxSize* pictureSize) const;

    /// Asks the worker for the thumbnail of `row` (started when needed).
    void QueueThumbnail(long row, const std::wstring& path);
    void StartWorker();
    /// Ends the worker; waiting jobs and results on their way are dropped.
    void StopWorker();
    bool WorkerRunning() const;
    /// A worker's result (user-interface thread): matched to its row by
    /// position and path, or by path; stale generations are dropped.
    void OnThumbReady(std::shared_ptr<vt_ui::ThumbResult> result);

    /// The first row in view and the rows a page holds, in any view.
    long GetTopItem() const;
    int GetCountPerPage() const;
    /// Brings a row into view, in any view.
    bool EnsureVisible(long row);
    /// The view of our own (null before the first icon, small-icon or list view).
    CThumbsView* OwnView() const { return m_view; }

    void SetTextProvider(TextProvider provider) { m_provider = std::move(provider); }

    /// Appends a row for a file (its name shown, its path kept); true when
    /// the path was new.
    bool AddFile(const std::wstring& path);

    /// Removes every row and every kept path.
    void ClearAll();

    /// Appends message rows (one redraw for all of them).
    void AppendMessageRows(const std::vector<int>& messageIndices);

    long RowCount() const { return static_cast<long>(m_rows.size()); }
    /// The row's message index, or -1 for a file row.
    long RowData(long row) const;
    const std::vector<std::wstring>& Files() const { return m_files; }

    /// Selected rows in row order.
    std::vector<long> SelectedRows() const;

    /// The text shown in a cell.
    std::wstring CellText(long row, long column) const;

    /// The column titles and the rows' area: the list's two inner windows
    /// (null when the list has none of that kind).
    wxWindow* HeaderWindow() const;
    wxWindow* RowsWindow() const;

private:
    // Views and thumbnails.
    void EnsureImageLists();
    void RowsChanged();
    void OnPrivateMessage(wxThreadEvent& event);
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;
    friend class CThumbsView;
    int m_viewStyle = kViewReport;
    bool m_showThumbnails = true;
    std::unique_ptr<wxImageList> m_thumbImages;
    std::unique_ptr<wxImageList> m_largeImages;
    std::unique_ptr<wxImageList> m_smallImages;
    wxImageList* m_currentImages = nullptr;
    std::map<std::wstring, int> m_largeTypeIcons;  // "foo.<ext>" -> index in m_largeImages
    std::map<std::wstring, int> m_smallTypeIcons;  // the same in m_smallImages
    CThumbsView* m_view = nullptr;
    std::vector<int> m_rowImages;             // per row; rows beyond it: kImageCallback
    std::vector<std::wstring> m_rowCaptions;  // per row, like m_rowImages
    std::vector<bool> m_rowQueued;            // per row: a job waits or runs
    std::unique_ptr<vt_ui::ThumbnailWorker> m_worker;
    int m_generation = 1;   // the rows' contents
    int m_workerEpoch = 0;  // results of a stopped worker are dropped

    struct Row {
        long data = -1;
        std::size_t file = 0;  // index into m_files when data < 0
    };
    wxString OnGetItemText(long item, long column) const override;
    void KeepHeaderInLine();

    std::vector<Row> m_rows;
    std::vector<std::wstring> m_files;
    TextProvider m_provider;
    int m_headerScrollX = 0;  // the rows' horizontal scroll when the header was last painted
};
