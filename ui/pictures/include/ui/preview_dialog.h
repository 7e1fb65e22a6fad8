#pragma once
// The image preview dialog: one converted picture in a modal window sized
// to the picture (at least 50 x 50), or to the screen when the picture is
// larger, scaled to the window with its proportions kept, on a light grey
// background. A click anywhere closes it.

#include <wx/dialog.h>

class CxImage;
class wxMouseEvent;
class wxPaintEvent;

class CPreviewDlg : public wxDialog {
public:
    /// The canvas's id and text.
    static constexpr int kCanvasId = 80;

    /// Shows `picture` (owned by the caller, kept for the dialog's life).
    explicit CPreviewDlg(const CxImage* picture, wxWindow* parent = nullptr);

    wxWindow* Canvas() const { return m_canvas; }
    const CxImage* Picture() const { return m_picture; }
    /// Paints the canvas into `dc` (the canvas's size).
    void RenderCanvas(wxDC& dc);

private:
    void OnSize(wxSizeEvent& event);
    void OnClick(wxMouseEvent& event);
    void OnCanvasPaint(wxPaintEvent& event);

    wxWindow* m_canvas = nullptr;
    const CxImage* m_picture;
};
