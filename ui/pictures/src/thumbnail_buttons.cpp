/*
 * Shows pictures as a scrolling grid of clickable cells and decodes their thumbnails in the
 * background. A timer pass in the container picks the cells in view that have no picture yet and
 * puts jobs for them in a list shared with the worker, under the worker's lock. The worker decodes
 * and posts each result back, and the UI thread hands it to the cell with the same serial. Clicks
 * go out to the top-level windows as registered messages that carry the cell's address. The cell
 * size has to be set before cells are added, and the background loading runs only between
 * StartWorker() and StopWorker().
 */
#include "ui/thumbnail_buttons.h"

#include <wx/dcbuffer.h>
#include <wx/font.h>

#include <algorithm>

#include "scroll_events.h"
#include <atomic>

#include "pictures/format_ids.h"
#include "platform_ui/private_message.h"
#include "ui/picture_bitmap.h"
#include "ui/ui_text.h"
#include "ui/wide_path.h"

using namespace vt_ui;

namespace {

// Colours of the cells (0x00BBGGRR).
constexpr unsigned kFace = 0xE6E6E6, kSelectedFace = 0xD2BEB4, kBorder = 0x212121, kHoverBorder = 0x69230A;
constexpr unsigned kContainerFace = 0xFAFAFA;
// A loaded cell picture, from the container's worker to the container.
constexpr unsigned kMsgCellLoaded = 0x8110;

// Serials name cells in jobs and results, where a pointer could dangle or be reused by a newer
// cell. Counting starts at 1, so a default serial of 0 fits no cell.
std::atomic<int> g_nextSerial{1};

wxFont CellFont() {
    wxFont font(wxFontInfo(wxSize(0, 14)).FaceName("Arial").Family(wxFONTFAMILY_SWISS));
    return font.IsOk() ? font : wxFont(wxFontInfo(wxSize(0, 14)).Family(wxFONTFAMILY_SWISS));
}

}  // namespace

namespace vt_ui {

// The number is registered on the first call and kept in the static, so sender and receivers in
// this program compare the same value.
unsigned ThumbnailLeftClickMessage() {
    static const unsigned number =
        platform_ui::RegisterWindowMessage(L"WM_ON_TNB_LCLICKED_{D190C85B-217C-4a91-8684-0C523559C67D}");
    return number;
}

unsigned ThumbnailRightClickMessage() {
    static const unsigned number =
        platform_ui::RegisterWindowMessage(L"WM_ON_TNB_RCLICKED_{0BBF61D0-8379-4470-B30A-C11854B9938C}");
    return number;
}

// Touches no window, so it can run on the worker's thread as well as in a direct LoadThumbnail()
// call. A failure is reported through the result, never by an exception.
CellThumbnail LoadCellThumbnail(const std::wstring& path, ThumbBox box) {
    CellThumbnail t;
    t.box = box;
    try {
        const ImageFormatId id = GetImageFormatId(std::wstring_view(path));
        if (id == IMAGE_FORMAT_UNKNOWN) return t;
        if (!t.image.Load(path.c_str(), id) || !t.image.IsValid()) return t;
        // Size and depth are read before Resample() changes the image: the cell's text line shows
        // the picture's own size, not the thumbnail's.
        t.width = t.image.GetWidth();
        t.height = t.image.GetHeight();
        t.bpp = t.image.GetBpp();
        t.box = FitThumbBox(box, t.width, t.height);
        // Resampled to the box also when smaller: the box only shrinks for
        // a picture larger than it.
        if (t.box.w <= 0 || t.box.h <= 0 || !t.image.Resample(t.box.w, t.box.h, 1)) return CellThumbnail{false, {}, 0, 0, 0, box};
        // Set last, after every step has worked; SetThumbnail() ignores a result without it.
        t.loaded = true;
    } catch (...) {
        // A decoder's exception must not leave the worker's thread function, which would end the
        // program. The half-filled result is dropped and the caller's box is given back unchanged.
        return CellThumbnail{false, {}, 0, 0, 0, box};
    }
    return t;
}

}  // namespace vt_ui

// ---- the cell ------------------------------------------------------------

CThumbnailButton::CThumbnailButton(const std::wstring& path, int boxWidth, int boxHeight)
    : m_caption(PathWide(WidePath(path).filename())), m_boxWidth(boxWidth), m_boxHeight(boxHeight), m_path(path),
      m_serial(g_nextSerial++) {}

bool CThumbnailButton::Create(wxWindow* parent, const wxRect& rect) {
    if (!wxWindow::Create(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE, "CThumbnailButton"))
        return false;
    Hide();  // shown once laid out
    // wxAutoBufferedPaintDC needs this style; without it the background would also be erased
    // before each paint and the cell would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(ColourOf(kFace));
    SetCursor(wxCursor(wxCURSOR_HAND));
    Bind(wxEVT_PAINT, &CThumbnailButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &CThumbnailButton::OnEnter, this);
    // Movement counts as entering too, so the hover also starts again after CancelTracking() while
    // the mouse is still inside.
    Bind(wxEVT_MOTION, &CThumbnailButton::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &CThumbnailButton::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &CThumbnailButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CThumbnailButton::OnLeftUp, this);
    Bind(wxEVT_RIGHT_DOWN, &CThumbnailButton::OnRightDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CThumbnailButton::OnEaten, this);
    Bind(wxEVT_RIGHT_DCLICK, &CThumbnailButton::OnEaten, this);
    return true;
}

bool CThumbnailButton::IsPicture() const { return GetImageFormatId(std::wstring_view(m_path)) != IMAGE_FORMAT_UNKNOWN; }

// Decodes on the calling thread, unlike the container's worker.
void CThumbnailButton::LoadThumbnail() {
    if (m_loaded) return;
    SetThumbnail(LoadCellThumbnail(m_path, {m_boxWidth, m_boxHeight}));
}

// The first good result wins; a failed or second one is ignored. The box becomes the fitted one,
// so Render() centres the picture by its real thumbnail size.
void CThumbnailButton::SetThumbnail(CellThumbnail&& thumbnail) {
    if (m_loaded || !thumbnail.loaded) return;
    m_image = std::move(thumbnail.image);
    m_imageWidth = static_cast<int>(thumbnail.width);
    m_imageHeight = static_cast<int>(thumbnail.height);
    m_bpp = static_cast<int>(thumbnail.bpp);
    m_boxWidth = thumbnail.box.w;
    m_boxHeight = thumbnail.box.h;
    m_loaded = true;
    // A cell can be given its picture before Create(), when there is no window to repaint yet.
    if (GetHandle() != nullptr) Refresh(false);
}

// Only the flag and the border colour change; the cell stays where it is until something moves it.
void CThumbnailButton::CancelTracking() {
    m_tracking = false;
    Refresh(false);
}

void CThumbnailButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Render(dc);
}

void CThumbnailButton::Render(wxDC& dc) {
    const wxSize size = GetClientSize();
    const wxColour face = ColourOf(m_selected ? kSelectedFace : kFace);
    // A two-pixel border (darker blue under the mouse) around the face.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColourOf(m_tracking ? kHoverBorder : kBorder)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetBrush(wxBrush(face));
    dc.DrawRectangle(2, 2, size.x - 4, size.y - 4);
    if (!IsPicture()) return;
    // A quarter of the spare height goes above the picture, the rest below it for two lines of
    // text. A 120x140 cell with a 100x80 box gives x0 = 10 and y0 = 15, the caption at y = 97 and
    // the size line at y = 112.
    const int x0 = (size.x - m_boxWidth) / 2, y0 = (size.y - m_boxHeight) / 4;
    if (m_loaded) DrawPicture(dc, m_image, wxRect(x0, y0, m_boxWidth, m_boxHeight), true, face);
    dc.SetFont(CellFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.SetTextBackground(face);
    dc.SetTextForeground(*wxBLACK);
    const std::wstring caption = CellCaption(m_caption);
    // The width is estimated from the font's average character width, not measured: 10 characters
    // of 6 pixels in a 120-pixel cell start at x = 30.
    const int textX = (size.x - static_cast<int>(caption.size()) * dc.GetCharWidth()) / 2;
    dc.DrawText(wxString(caption), textX, y0 + m_boxHeight + 2);
    // The depth arrives together with the picture, so the size line appears only once the picture
    // is there.
    if (m_bpp != 0)
        dc.DrawText(wxString(CellSizeLine(static_cast<unsigned>(m_imageWidth), static_cast<unsigned>(m_imageHeight),
                                          static_cast<unsigned>(m_bpp), UiText(L"BIT", L"bit"))),
                    10, y0 + m_boxHeight + 17);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
}

void CThumbnailButton::MoveBy(int dx, int dy) {
    const wxPoint p = GetPosition();
    Move(p.x + dx, p.y + dy);
}

void CThumbnailButton::OnEnter(wxMouseEvent&) {
    // Mouse movement keeps calling this handler; without the check each event would lift the cell
    // two pixels further.
    if (m_tracking) return;
    // The hover lifts the cell by two pixels up and to the left.
    m_tracking = true;
    m_pressed = false;
    MoveBy(-2, -2);
    Refresh(false);
}

void CThumbnailButton::OnLeave(wxMouseEvent&) {
    if (!m_tracking) return;
    if (!m_pressed) {
        MoveBy(2, 2);
        Refresh(false);
    }
    m_pressed = false;
    m_tracking = false;
}

// Receivers get the cell's address in the first parameter, good only while the cell lives. The
// cell is not touched after the send.
void CThumbnailButton::Announce(unsigned message) {
    if (GetParent() == nullptr) return;
    Refresh(false);
    platform_ui::SendToTopLevelWindows({message, reinterpret_cast<std::intptr_t>(this), nullptr, 0});
}

// The selection flips once per press, and before the announcement, so receivers already see the
// new state. The message goes out even when nothing flipped.
void CThumbnailButton::OnLeftDown(wxMouseEvent&) {
    if (!m_pressed && m_tracking) {
        m_pressed = true;
        m_selected = !m_selected;
    }
    Announce(ThumbnailLeftClickMessage());
}

void CThumbnailButton::OnLeftUp(wxMouseEvent&) {
    if (m_pressed && m_tracking) m_pressed = false;
}

// The press takes back the hover's lift, and m_pressed then tells OnLeave() not to take it back
// again. A cell at 12,12 hovers at 10,10, returns to 12,12 on the press and stays there when the
// mouse leaves.
void CThumbnailButton::OnRightDown(wxMouseEvent&) {
    if (!m_pressed && m_tracking) {
        m_pressed = true;
        MoveBy(2, 2);
    }
    Announce(ThumbnailRightClickMessage());
}

// Without Skip() the event ends here, so the second press of a double click does not flip the
// selection back.
void CThumbnailButton::OnEaten(wxMouseEvent&) {}

// ---- the container ---------------------------------------------------------

struct CThumbNailControl::Job {
    // A serial and copies of the path and box, no pointer to the cell: the cell may be destroyed
    // while the worker still holds its job.
    int serial = 0;
    std::wstring path;
    ThumbBox box;
};

namespace {
struct CellResult {
    int serial = 0;
    CellThumbnail thumbnail;
};
}  // namespace

// The worker's function holds its own reference to the job list, so the list lives as long as
// either side uses it.
CThumbNailControl::CThumbNailControl() : m_jobs(std::make_shared<std::vector<Job>>()) {}

CThumbNailControl::~CThumbNailControl() {
    // The worker posts to this object, so it has to be stopped before the members go.
    StopWorker();
    m_timer.Stop();
}

bool CThumbNailControl::Create(wxWindow* parent, const wxRect& rect, int id) {
    if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxHSCROLL | wxVSCROLL | wxBORDER_NONE,
                          "CThumbNailControl"))
        return false;
    SetBackgroundColour(ColourOf(kContainerFace));
    for (const auto& type : vt_ui::detail::ScrollWinEvents()) Bind(type, &CThumbNailControl::OnScroll, this);
    Bind(wxEVT_MOUSEWHEEL, &CThumbNailControl::OnWheel, this);
    Bind(platform_ui::EVT_PRIVATE_MESSAGE, &CThumbNailControl::OnPrivateMessage, this);
    m_timer.Bind(wxEVT_TIMER, &CThumbNailControl::OnTimer, this);
    return true;
}

// Forgetting the serial makes OnPrivateMessage() drop a result that is still on its way. The
// caller has to take the pointer out of m_buttons.
void CThumbNailControl::DeleteCell(CThumbnailButton* cell) {
    m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), cell->Serial()), m_inFlight.end());
    cell->Destroy();
}

// Existing cells were built for the old size, so they all go and the caller adds its pictures
// again. Returns the number of columns, or 0 while there is no window.
int CThumbNailControl::SetThumbSize(int cellWidth, int cellHeight) {
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) DeleteCell(*it);
    m_buttons.clear();
    m_pending.clear();
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    if (GetHandle() == nullptr) return 0;
    m_columns = CellColumns(GetClientSize().x, cellWidth);
    return m_columns;
}

// With layoutNow false many cells can be added at the cost of one Layout() at the end; until then
// they stay hidden. Files that are no pictures are dropped and do not count towards the limit.
void CThumbNailControl::AddThumbnail(const std::wstring& path, bool invalidate, bool layoutNow) {
    // Past the limit only the path is kept, with no window made for it; m_added counts these paths
    // too.
    if (m_added >= kCellLimit) {
        m_pending.push_back(path);
        ++m_added;
        return;
    }
    if (invalidate) Refresh(false);
    const ThumbBox box = CellBox(m_cellWidth, m_cellHeight);
    auto* cell = new CThumbnailButton(path, box.w, box.h);
    if (!cell->IsPicture() || !cell->Create(this, wxRect(0, 0, m_cellWidth, m_cellHeight))) {
        // A cell that got a window must go through Destroy(); one that never did is a plain object
        // and is deleted.
        if (cell->GetHandle() != nullptr)
            cell->Destroy();
        else
            delete cell;
        return;
    }
    m_buttons.push_back(cell);
    ++m_added;
    if (layoutNow) {
        Layout();
        UpdateScrollBars();
    }
}

// Places are worked out afresh from the scroll origin, which also puts a hover-lifted cell back on
// the grid. It fills in m_rows, so it has to run before UpdateScrollBars().
bool CThumbNailControl::Layout() {
    const std::vector<CellPoint> points =
        LayoutCells(m_buttons.size(), m_cellWidth, m_cellHeight, GetClientSize().x, m_originX, m_originY, &m_rows);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->Move(points[i].x, points[i].y);
        m_buttons[i]->Show();
    }
    return true;
}

void CThumbNailControl::UpdateScrollBars() {
    const wxSize client = GetClientSize();
    const ScrollRange across = HorizontalCellScroll(0, client.x, m_cellWidth, m_columns, m_buttons.size());
    // The toolkit's range includes the thumb, so the page is added to make the last position equal
    // the range. Range 300 with page 50 sets 350, and OnScroll() gets 350 - 50 = 300 back as its
    // limit.
    if (across.set) SetScrollbar(wxHORIZONTAL, GetScrollPos(wxHORIZONTAL), across.page, across.range + across.page);
    // Kept for QueueCellsInView(), which judges by this height which cells are in view.
    m_visibleHeight = client.y;
    const ScrollRange down = VerticalCellScroll(0, client.y, m_cellHeight, m_rows);
    if (down.set) SetScrollbar(wxVERTICAL, GetScrollPos(wxVERTICAL), down.page, down.range + down.page);
}

// Takes the parent's size: 800x600 gives a container of 788x280 at 6,6, which leaves the space
// below it free.
void CThumbNailControl::Resize(int width, int height) {
    if (GetHandle() == nullptr) return;
    SetSize(6, 6, width - 12, height - 320);
    Layout();
    UpdateScrollBars();
}

void CThumbNailControl::Clear() {
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) DeleteCell(*it);
    m_buttons.clear();
    m_pending.clear();
    m_added = 0;
}

void CThumbNailControl::RemoveSelected() {
    // Runs from the end, so an erase does not shift the indexes still to be visited.
    for (auto i = m_buttons.size(); i-- > 0;) {
        if (!m_buttons[i]->IsSelected()) continue;
        DeleteCell(m_buttons[i]);
        m_buttons.erase(m_buttons.begin() + static_cast<std::ptrdiff_t>(i));
    }
    Layout();
    UpdateScrollBars();
}

void CThumbNailControl::OnScroll(wxScrollWinEvent& event) {
    const int orientation = event.GetOrientation();
    const wxEventType type = event.GetEventType();
    int position = GetScrollPos(orientation);
    if (type == wxEVT_SCROLLWIN_LINEUP) position -= 1;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN) position += 1;
    else if (type == wxEVT_SCROLLWIN_PAGEUP) position -= 20;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN) position += 20;
    else if (type == wxEVT_SCROLLWIN_THUMBTRACK || type == wxEVT_SCROLLWIN_THUMBRELEASE) position = event.GetPosition();
    else {
        // The end of scrolling (and the others): redrawn at once.
        Refresh(true);
        Update();
        return;
    }
    const int range = GetScrollRange(orientation) - GetScrollThumb(orientation);
    // The inner max() matters: std::clamp is undefined when its upper bound lies below the lower
    // one, as with a thumb larger than the range.
    position = std::clamp(position, 0, std::max(0, range));
    SetScrollPos(orientation, position);
    // The origin is the negated position: scrolled to 40, the grid starts at -40.
    if (orientation == wxVERTICAL)
        m_originY = -position;
    else
        m_originX = -position;
    Layout();
    if (type == wxEVT_SCROLLWIN_THUMBRELEASE) {
        Refresh(true);
        Update();
    }
}

void CThumbNailControl::OnWheel(wxMouseEvent& event) {
    // Five steps for each wheel notch, and turning away from the user scrolls up. A rotation of
    // -240 with a delta of 120 is -2 notches and adds 10 to the position.
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelRotation() / event.GetWheelDelta() : 0;
    const int range = GetScrollRange(wxVERTICAL) - GetScrollThumb(wxVERTICAL);
    const int position = std::clamp(GetScrollPos(wxVERTICAL) - delta * 5, 0, std::max(0, range));
    SetScrollPos(wxVERTICAL, position);
    m_originY = -position;
    Layout();
    event.Skip();
}

void CThumbNailControl::StartWorker() {
    if (m_worker.Running()) return;
    // Each start gets a fresh list, so nothing left over from an earlier run is decoded.
    m_jobs = std::make_shared<std::vector<Job>>();
    m_worker.Start([jobs = m_jobs, target = static_cast<wxEvtHandler*>(this)](WorkerThread::State& state) {
        for (;;) {
            std::vector<Job> batch;
            {
                std::unique_lock<std::mutex> hold(state.lock);
                // The list is checked again after each wait, since a wake-up alone does not
                // promise a job. A false return from Wait() ends the thread.
                while (jobs->empty())
                    if (!state.Wait(hold)) return;
                // The whole list is taken in one swap and the lock released before decoding, so
                // the UI thread is not held up while it queues more.
                batch.swap(*jobs);
            }
            for (const Job& job : batch) {
                // Checked before each picture, so a stop waits for the current decode at most, not
                // for the rest of the batch.
                if (state.Stopping()) return;
                auto result = std::make_shared<CellResult>();
                result->serial = job.serial;
                result->thumbnail = LoadCellThumbnail(job.path, job.box);
                // The result is posted instead of applied here, because cells are windows and
                // belong to the UI thread.
                state.Deliver([&] { platform_ui::PostPrivateMessage(target, {kMsgCellLoaded, 0, result, job.serial}); });
            }
        }
    });
    m_timer.Start(800);
}

// The timer stops first so that no pass queues new work. Clearing the serials makes late results
// be dropped and lets the cells be queued again after a restart.
void CThumbNailControl::StopWorker() {
    m_timer.Stop();
    m_worker.Stop(std::chrono::milliseconds(2000));
    m_inFlight.clear();
}

void CThumbNailControl::OnTimer(wxTimerEvent&) { QueueCellsInView(); }

void CThumbNailControl::QueueCellsInView() {
    WorkerThread::State* state = m_worker.state();
    if (state == nullptr) return;
    std::vector<Job> wanted;
    for (CThumbnailButton* cell : m_buttons) {
        if (cell->IsLoaded()) continue;
        if (std::find(m_inFlight.begin(), m_inFlight.end(), cell->Serial()) != m_inFlight.end()) continue;
        const wxRect r = cell->GetRect();
        // A cell counts as in view when its top or bottom edge lies between 20 and the visible
        // height. With a height of 600, a cell from -100 to 50 is queued and one ending at 15 is
        // not.
        const auto inView = [&](int y) { return y >= 20 && y <= m_visibleHeight; };
        if (!inView(r.GetTop()) && !inView(r.GetBottom())) continue;
        wanted.push_back({cell->Serial(), cell->GetPath(), cell->Box()});
        // Noted at once, so the next timer pass does not queue the cell again while its job is
        // open.
        m_inFlight.push_back(cell->Serial());
    }
    if (wanted.empty()) return;
    {
        // Jobs are gathered before the lock is taken, so it covers only these moves.
        const std::lock_guard<std::mutex> hold(state->lock);
        for (Job& job : wanted) m_jobs->push_back(std::move(job));
    }
    state->Wake();
}

void CThumbNailControl::OnPrivateMessage(wxThreadEvent& event) {
    const platform_ui::PrivateMessage m = platform_ui::MessageOf(event);
    if (m.message != kMsgCellLoaded) {
        event.Skip();
        return;
    }
    // The cast rests on the message number checked above: only the worker's function posts it,
    // always with a CellResult.
    auto* result = static_cast<CellResult*>(m.payload.get());
    const auto flight = std::find(m_inFlight.begin(), m_inFlight.end(), result->serial);
    if (flight == m_inFlight.end()) return;  // the cell went meanwhile
    m_inFlight.erase(flight);
    for (CThumbnailButton* cell : m_buttons)
        if (cell->Serial() == result->serial) {
            // A picture that failed stays unloaded; the next pass tries again.
            cell->SetThumbnail(std::move(result->thumbnail));
            break;
        }
}
