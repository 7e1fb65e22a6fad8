#pragma once
// The picture control: one picture fitted into the window, drawn with the
// effects of the settings record applied to the shown copy, so that every
// option change shows at once. Pictures load synchronously or on the
// control's own loader thread (the newest request wins); the parent hears
// of each background load that is still current (kMsgImageLoaded with the
// success flag and the resolutions xDpi | yDpi << 16), and once a picture
// is shown a click on the control reaches the parent as
// EVT_PICTURE_CLICKED.

#include <wx/window.h>

#include <memory>
#include <string>

#include "platform_imaging/cx_image.h"

class wxThreadEvent;
class wxPaintEvent;
class wxMouseEvent;

namespace vt_ui {
class PictureLoader;
}

/// A click on a picture control that shows a picture (a command event with
/// the control's id, sent to the parent).
wxDECLARE_EVENT(EVT_PICTURE_CLICKED, wxCommandEvent);

class CDIBStatic : public wxWindow {
public:
    CDIBStatic(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxBORDER_NONE);
    /// Stops the loader (waits for it at most 5 seconds).
    ~CDIBStatic() override;

    /// Loads `path` in the background; the newest request wins.
    void LoadImageAsync(const std::wstring& path);
    /// Loads `path` now; on success it is shown. On failure the control
    /// keeps what it shows. The load result.
    bool LoadImage(const std::wstring& path);
    /// Takes the picture over (it is left empty) and shows it fitted into
    /// the client area on white, or on the canvas colour when the canvas is on.
    void SetImage(CxImage* picture);
    /// Repaints the picture (with the effects as they stand now), or the
    /// blank area when there is none.
    void Refresh();
    /// Marks whether the picture is drawn and repaints.
    void DrawImage(bool draw);
    /// Ends the loader thread and drops its pending results.
    void StopLoader();
    /// Where kMsgImageLoaded goes: the parent unless set (an owner whose
    /// controls sit on a panel of its own names itself).
    void SetNotifyTarget(wxEvtHandler* target) { m_notifyTarget = target; }

    /// Paints what the control shows into `dc` (its client area).
    void Render(wxDC& dc);

    /// Apply the effects when drawing (the owner switches it off for a
    /// picture that shows as it is).
    bool m_applyEffects = true;

    const CxImage& HeldImage() const { return m_image; }
    int ImageWidth() const { return m_imageWidth; }
    int ImageHeight() const { return m_imageHeight; }
    double ScaleX() const { return m_scaleX; }
    double ScaleY() const { return m_scaleY; }
    /// The newest background request's id (1 before the first).
    int RequestId() const;
    bool LoaderRunning() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnPrivateMessage(wxThreadEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnImageLoaded(const std::shared_ptr<void>& payload);

    CxImage m_image;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    bool m_notify = false;  // clicks reach the parent once a picture was drawn
    bool m_drawPicture = false;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    std::unique_ptr<vt_ui::PictureLoader> m_loader;
    int m_loaderEpoch = 0;  // results of a stopped loader are dropped
    wxEvtHandler* m_notifyTarget = nullptr;
};
