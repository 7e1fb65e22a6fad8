#pragma once
// The thumbnail buttons: a scrolling container that shows picture files as
// a grid of cells. Each cell shows a small copy of its picture, the file
// name and the picture's size and depth, lifts under the mouse, toggles a
// selection on a left click and announces left and right clicks to every
// top-level window of the program through two registered messages (wParam:
// the clicked cell). The container's worker loads the pictures of the
// cells in view: the user-interface thread hands it the paths of those
// cells every 800 ms and takes the results back, so the worker never
// touches a cell.

#include <wx/timer.h>
#include <wx/window.h>

#include <memory>
#include <string>
#include <vector>

#include "platform_imaging/cx_image.h"
#include "ui/picture_layout.h"
#include "ui/worker_thread.h"

class wxMouseEvent;
class wxPaintEvent;
class wxScrollWinEvent;
class wxThreadEvent;

namespace vt_ui {

/// The registered numbers of the two click messages.
unsigned ThumbnailLeftClickMessage();
unsigned ThumbnailRightClickMessage();

/// A cell's picture, loaded with the imaging kit by the path's format id
/// and resampled (nearest pixel) to its box, the box first fitted to the
/// picture (FitThumbBox).
struct CellThumbnail {
    bool loaded = false;
    CxImage image;
    unsigned width = 0;
    unsigned height = 0;
    unsigned bpp = 0;
    ThumbBox box;
};
CellThumbnail LoadCellThumbnail(const std::wstring& path, ThumbBox box);

}  // namespace vt_ui

class CThumbnailButton : public wxWindow {
public:
    /// A cell for `path` with a picture box of boxWidth x boxHeight; its
    /// window is made by Create.
    CThumbnailButton(const std::wstring& path, int boxWidth, int boxHeight);
    /// The cell's window (a hidden child) at `rect`.
    bool Create(wxWindow* parent, const wxRect& rect);

    /// The path has a picture format id.
    bool IsPicture() const;
    /// The picture's size and depth are known.
    bool IsLoaded() const { return m_bpp * m_imageWidth * m_imageHeight != 0; }
    /// Loads the thumbnail now (nothing when loaded; a failure leaves the cell unloaded).
    void LoadThumbnail();
    /// Takes a thumbnail loaded elsewhere.
    void SetThumbnail(vt_ui::CellThumbnail&& thumbnail);
    bool IsSelected() const { return m_selected; }
    const std::wstring& GetPath() const { return m_path; }
    /// Ends the hover: the cell drops back and repaints.
    void CancelTracking();

    const std::wstring& Caption() const { return m_caption; }
    vt_ui::ThumbBox Box() const { return {m_boxWidth, m_boxHeight}; }
    bool Tracking() const { return m_tracking; }
    /// A number no other cell of the process has.
    int Serial() const { return m_serial; }
    /// Paints the cell (background, border, picture and texts) into `dc`.
    void Render(wxDC& dc);

private:
    void OnPaint(wxPaintEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnEaten(wxMouseEvent& event);
    void MoveBy(int dx, int dy);
    void Announce(unsigned message);

    bool m_tracking = false;
    bool m_pressed = false;
    bool m_selected = false;
    std::wstring m_caption;
    CxImage m_image;
    int m_boxWidth;
    int m_boxHeight;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    int m_bpp = 0;
    std::wstring m_path;
    bool m_loaded = false;
    int m_serial;
};

class CThumbNailControl : public wxWindow {
public:
    /// Cells beyond this many added paths wait in the pending list.
    static constexpr int kCellLimit = 1000;

    CThumbNailControl();
    ~CThumbNailControl() override;
    bool Create(wxWindow* parent, const wxRect& rect, int id = wxID_ANY);

    /// Removes every cell and pending path and takes the new cell size; the
    /// columns that fit the client width (0 without a window).
    int SetThumbSize(int cellWidth, int cellHeight);
    /// Adds a cell for `path` (a picture file) or, past the limit, a pending path.
    void AddThumbnail(const std::wstring& path, bool invalidate, bool layoutNow);
    /// Places the cells in rows at the current origin and shows them.
    bool Layout() override;
    void UpdateScrollBars();
    /// Places the container 6 pixels inside an owner of width x height,
    /// leaving 320 pixels free below.
    void Resize(int width, int height);
    void Clear();
    void RemoveSelected();
    /// Starts the worker (the cells in view load every 800 ms); StopWorker
    /// waits for it at most 2 seconds.
    void StartWorker();
    void StopWorker();
    bool WorkerRunning() const { return m_worker.Running(); }

    const std::vector<CThumbnailButton*>& Buttons() const { return m_buttons; }
    const std::vector<std::wstring>& Pending() const { return m_pending; }
    int Added() const { return m_added; }
    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }
    /// One pass of the worker's timer (tests call it directly).
    void QueueCellsInView();

private:
    struct Job;
    void OnScroll(wxScrollWinEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPrivateMessage(wxThreadEvent& event);
    void DeleteCell(CThumbnailButton* cell);

    int m_originX = 0;
    int m_originY = 0;
    int m_columns = 0;
    int m_rows = 0;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_visibleHeight = 0;
    int m_added = 0;
    std::vector<CThumbnailButton*> m_buttons;
    std::vector<std::wstring> m_pending;
    std::vector<int> m_inFlight;  // serials of the cells whose picture the worker loads
    std::shared_ptr<std::vector<Job>> m_jobs;
    vt_ui::WorkerThread m_worker;
    wxTimer m_timer;
};
