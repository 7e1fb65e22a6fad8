// The list control's views of our own, its image lists, its row edits by
// position and its thumbnail worker.

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>

#include <algorithm>

#include "platform_imaging/cx_image.h"
#include "platform_ui/private_message.h"
#include "ui/control_ids.h"
#include "ui/picture_bitmap.h"
#include "ui/thumb_worker.h"
#include "ui/thumbs_list.h"
#include "ui/thumbs_view.h"
#include "thumbs_icons.h"

using namespace vt_ui;

namespace {

// The blank card shown for a picture whose thumbnail is not made yet.
wxBitmap BlankThumbnail() {
    wxBitmap bitmap(kThumbWidth, kThumbHeight, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(210, 210, 210)));
    // Only the outline is drawn; a solid brush would paint over the white inside.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, kThumbWidth, kThumbHeight);
    return bitmap;
}

// The theme's file icon at `size`, over white.
wxBitmap FileIcon(int size) { return thumbs_detail::FileTypeIcon(wxString(), size); }

// Does nothing past the end: images and captions are stored only as results arrive, so those
// vectors can be shorter than the rows.
template <typename T>
void EraseAt(std::vector<T>& v, long row) {
    if (row >= 0 && static_cast<std::size_t>(row) < v.size()) v.erase(v.begin() + row);
}

}  // namespace

CThumbsListCtrl::~CThumbsListCtrl() {
    // Comes first, because the worker's callback holds a pointer to this list.
    StopWorker();
    // The view is a sibling (the list's parent owns it): it goes with the list.
    if (m_view != nullptr) {
        // Cleared before Destroy(), so the view cannot reach the list while it is going.
        m_view->m_list = nullptr;
        m_view->Destroy();
        m_view = nullptr;
    }
}

void CThumbsListCtrl::EnsureImageLists() {
    // All three lists are made together, so the first one tells for all.
    if (m_thumbImages) return;
    // Image 0 of each list is what a row shows before it has an image of
    // its own: the blank card, or the file icon. It is never removed.
    m_thumbImages = std::make_unique<wxImageList>(kThumbWidth, kThumbHeight, false, 1);
    m_thumbImages->Add(BlankThumbnail());
    m_largeImages = std::make_unique<wxImageList>(32, 32, false, 1);
    m_largeImages->Add(FileIcon(32));
    m_smallImages = std::make_unique<wxImageList>(16, 16, false, 1);
    m_smallImages->Add(FileIcon(16));
    m_currentImages = m_thumbImages.get();
}

wxImageList* CThumbsListCtrl::CurrentImages() {
    EnsureImageLists();
    return m_currentImages;
}

wxImageList* CThumbsListCtrl::ThumbImages() {
    EnsureImageLists();
    return m_thumbImages.get();
}

wxImageList* CThumbsListCtrl::LargeImages() {
    EnsureImageLists();
    return m_largeImages.get();
}

wxImageList* CThumbsListCtrl::SmallImages() {
    EnsureImageLists();
    return m_smallImages.get();
}

// Returns the list that served the requested kind of view before the call. Going from report to
// icon view gives the thumbnail list; icon to icon gives whichever of the two was in use; the
// other styles give the small icons.
wxImageList* CThumbsListCtrl::SetViewMode(int viewStyle, bool thumbnails) {
    EnsureImageLists();
    // A style outside the known range falls back to the report view.
    if (viewStyle < kViewIcon || viewStyle > kViewList) viewStyle = kViewReport;
    const int before = m_viewStyle;
    wxImageList* previous = viewStyle == kViewIcon ? (before == kViewIcon ? m_currentImages : m_thumbImages.get())
                                                   : m_smallImages.get();
    m_viewStyle = viewStyle;
    m_showThumbnails = thumbnails;
    m_currentImages = viewStyle != kViewIcon ? m_smallImages.get() : thumbnails ? m_thumbImages.get() : m_largeImages.get();

    // Both are read before anything is hidden, as hiding a window can cost it the focus.
    const long focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    const bool hadFocus = HasFocus() || (m_view != nullptr && m_view->HasFocus());
    if (viewStyle == kViewReport) {
        if (m_view != nullptr) m_view->Hide();
        wxListCtrl::Show();
        if (hadFocus) SetFocus();
        if (focused >= 0) wxListCtrl::EnsureVisible(focused);
    } else {
        // Made on first need, with the list's parent as its own, so that it can stay visible while
        // the list is hidden.
        if (m_view == nullptr) m_view = new CThumbsView(this, GetParent());
        m_view->SetSize(GetRect());
        wxListCtrl::Hide();
        m_view->Show();
        m_view->Relayout();
        if (hadFocus) m_view->SetFocus();
        if (focused >= 0) m_view->EnsureVisible(focused);
    }
    return previous;
}

// The toolkit's size and move calls end up here, so the view keeps covering exactly the list's
// rectangle.
void CThumbsListCtrl::DoSetSize(int x, int y, int width, int height, int sizeFlags) {
    wxListCtrl::DoSetSize(x, y, width, height, sizeFlags);
    if (m_view != nullptr) m_view->SetSize(GetRect());
}

// A hidden view needs nothing now, since SetViewMode() lays it out again when it is shown.
void CThumbsListCtrl::RowsChanged() {
    if (m_view != nullptr && m_view->IsShown()) m_view->Relayout();
}

// kImageCallback means that no result has come for the row yet; OnThumbReady() stores kNoImage
// when a result brought no usable picture.
int CThumbsListCtrl::RowImage(long row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_rowImages.size()) return kImageCallback;
    return m_rowImages[static_cast<std::size_t>(row)];
}

std::wstring CThumbsListCtrl::RowCaption(long row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_rowCaptions.size()) return {};
    return m_rowCaptions[static_cast<std::size_t>(row)];
}

void CThumbsListCtrl::DeleteAllItems() {
    // Jobs and results of the rows that go are stale from here on.
    ++m_generation;
    if (m_worker) {
        m_worker->SetGeneration(m_generation);
        m_worker->ClearJobs();
    }
    // Removed from the end, so the indexes still to come stay right, and stopping before 0 keeps
    // the blank card.
    if (m_thumbImages)
        for (int i = m_thumbImages->GetImageCount() - 1; i > 0; --i) m_thumbImages->Remove(i);
    m_rowImages.clear();
    m_rowCaptions.clear();
    m_rowQueued.clear();
    m_rows.clear();
    m_files.clear();
    SetItemCount(0);
    RowsChanged();
    Refresh();
}

void CThumbsListCtrl::DeleteItem(long row) {
    if (row < 0 || row >= RowCount()) return;
    const Row gone = m_rows[static_cast<std::size_t>(row)];
    m_rows.erase(m_rows.begin() + row);
    if (gone.data < 0) {
        // File rows hold indexes into m_files, so those above the gap move down: with files 0, 1
        // and 2, removing 1 turns index 2 into 1.
        m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(gone.file));
        for (Row& r : m_rows)
            if (r.data < 0 && r.file > gone.file) --r.file;
    }
    // The row's picture stays in m_thumbImages, because taking it out would shift the indexes that
    // other rows hold.
    EraseAt(m_rowImages, row);
    EraseAt(m_rowCaptions, row);
    if (static_cast<std::size_t>(row) < m_rowQueued.size()) m_rowQueued.erase(m_rowQueued.begin() + row);
    // The toolkit's list keeps its selection by position: rows below move up.
    std::vector<long> selected = SelectedRows();
    // Selection and focus are read while the toolkit still has the old count, so that the last
    // row's state is not lost.
    const long focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    SetItemCount(RowCount());
    // Row -1 stands for all rows: everything is deselected, then set anew. With 2, 5 and 7
    // selected, deleting row 5 leaves 2 and 6.
    SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    for (long r : selected)
        if (r != row) SetItemState(r > row ? r - 1 : r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Focus on the deleted row passes to the one that moves into its place, or to the new last
    // row: of 8 rows with 7 focused and deleted, 6 gets it.
    if (focused >= 0 && RowCount() > 0)
        SetItemState(std::min(focused > row ? focused - 1 : focused, RowCount() - 1), wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_FOCUSED);
    RowsChanged();
    Refresh();
}

// Rows whose text comes from the provider have no path here and give an empty string, as does a
// row out of range.
std::wstring CThumbsListCtrl::GetPathAt(long row) const {
    if (row < 0 || row >= RowCount()) return {};
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return r.data < 0 ? m_files[r.file] : std::wstring();
}

std::wstring CThumbsListCtrl::GetFirstSelectedPath() const {
    for (long row : SelectedRows())
        if (std::wstring path = GetPathAt(row); !path.empty()) return path;
    return {};
}

void CThumbsListCtrl::StartWorker() {
    // Does nothing when a worker exists, so QueueThumbnail() can call it every time.
    if (m_worker) return;
    Bind(platform_ui::EVT_PRIVATE_MESSAGE, &CThumbsListCtrl::OnPrivateMessage, this);
    // Copied into the callback, so each result carries the epoch of the worker that made it, not
    // the one current on arrival.
    const int epoch = m_workerEpoch;
    // The worker hands each result to this list's queue; the list stops the
    // worker before it goes, so the pointer stays good.
    m_worker = std::make_unique<ThumbnailWorker>([this, epoch](std::shared_ptr<ThumbResult> result) {
        // Read before the call, because the braces are evaluated left to right and std::move()
        // would already have emptied the pointer.
        const int generation = result->generation;
        platform_ui::PostPrivateMessage(this, {kMsgThumbReady, epoch, std::move(result), generation});
    });
    m_worker->SetGeneration(m_generation);
}

void CThumbsListCtrl::StopWorker() {
    if (!m_worker) return;
    m_worker->Stop(5000);
    m_worker.reset();
    // The counterpart of the Bind() in StartWorker(); otherwise every restart would add one more
    // handler.
    Unbind(platform_ui::EVT_PRIVATE_MESSAGE, &CThumbsListCtrl::OnPrivateMessage, this);
    // Results still queued carry the old epoch and are dropped; the rows
    // that waited for them are asked for again when seen.
    ++m_workerEpoch;
    std::fill(m_rowQueued.begin(), m_rowQueued.end(), false);
}

bool CThumbsListCtrl::WorkerRunning() const { return m_worker && m_worker->Running(); }

void CThumbsListCtrl::QueueThumbnail(long row, const std::wstring& path) {
    if (row < 0 || row >= RowCount()) return;
    StartWorker();
    if (m_rowQueued.size() < m_rows.size()) m_rowQueued.resize(m_rows.size(), false);
    // Marked before Queue() runs, so the loop below can clear the mark again should this very job
    // come back as dropped.
    m_rowQueued[static_cast<std::size_t>(row)] = true;
    // Queue() returns the jobs it gave up; their rows lose the mark and can be asked for again.
    for (const ThumbJob& dropped : m_worker->Queue({path, row, m_generation}))
        if (dropped.row >= 0 && static_cast<std::size_t>(dropped.row) < m_rowQueued.size())
            m_rowQueued[static_cast<std::size_t>(dropped.row)] = false;
}

void CThumbsListCtrl::OnPrivateMessage(wxThreadEvent& event) {
    const platform_ui::PrivateMessage m = platform_ui::MessageOf(event);
    if (m.message != kMsgThumbReady) {
        event.Skip();
        return;
    }
    // The epoch was posted in wParam; a mismatch means the result comes from a worker stopped
    // since.
    if (m.wParam != m_workerEpoch) return;
    OnThumbReady(std::static_pointer_cast<ThumbResult>(m.payload));
}

void CThumbsListCtrl::OnThumbReady(std::shared_ptr<ThumbResult> result) {
    // DeleteAllItems() raises the generation, so results for the rows it removed end here.
    if (!result || result->generation != m_generation) return;
    long row = -1;
    // Deleting single rows does not raise the generation, so the row is checked against the path
    // and searched for if it has moved. A job queued for row 5 is found at row 4 after row 2 was
    // deleted.
    if (result->row >= 0 && result->row < RowCount() && GetPathAt(result->row) == result->path) {
        row = result->row;
    } else {
        for (long r = 0; r < RowCount(); ++r)
            if (GetPathAt(r) == result->path) {
                row = r;
                break;
            }
    }
    if (row < 0) return;
    const auto at = static_cast<std::size_t>(row);
    // Grown to the full row count; the rows in between get kImageCallback and still count as
    // without a result.
    if (m_rowImages.size() <= at) m_rowImages.resize(m_rows.size(), kImageCallback);
    if (m_rowCaptions.size() <= at) m_rowCaptions.resize(m_rows.size());
    if (at < m_rowQueued.size()) m_rowQueued[at] = false;
    if (!result->caption.empty()) m_rowCaptions[at] = result->caption;
    // The thumbnail is kept whatever the view, so that a change of view
    // never makes it again.
    int image = kNoImage;
    if (result->picture) {
        EnsureImageLists();
        const wxBitmap bitmap = MakeBitmap(*result->picture);
        if (bitmap.IsOk()) {
            const int index = m_thumbImages->Add(bitmap);
            if (index >= 0) image = index;
        }
    }
    // Stored even when there is no picture, so that a failed row can be told from one still
    // waiting.
    m_rowImages[at] = image;
    // Only this row is repainted, in whichever of the two windows is showing.
    if (m_view != nullptr && m_view->IsShown())
        m_view->RefreshRect(m_view->CellRect(row), false);
    else
        RefreshItem(row);
}

// Answers for the window in use: the view's own scrolling in the icon and list styles, the
// toolkit's in report style.
long CThumbsListCtrl::GetTopItem() const {
    if (m_viewStyle != kViewReport && m_view != nullptr) return m_view->TopRow();
    return wxListCtrl::GetTopItem();
}

int CThumbsListCtrl::GetCountPerPage() const {
    if (m_viewStyle != kViewReport && m_view != nullptr) return m_view->RowsPerPage();
    return wxListCtrl::GetCountPerPage();
}

bool CThumbsListCtrl::EnsureVisible(long row) {
    if (m_viewStyle != kViewReport && m_view != nullptr) {
        m_view->EnsureVisible(row);
        // The view's call gives no result to pass on, so success here means that the row exists.
        return row >= 0 && row < RowCount();
    }
    return wxListCtrl::EnsureVisible(row);
}
