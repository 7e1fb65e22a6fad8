/*
 * Shows one picture scaled into a window with a one-pixel ring. A path comes in through LoadImage,
 * which decodes at once, or LoadImageAsync, whose loader posts its result back as a private
 * message. Both routes end in SetImage, which takes the pixels, fits them to the window and asks
 * for a repaint; Render then draws from a copy. An epoch and a request id decide whether a queued
 * result is still wanted.
 */
#include "ui/dib_static.h"

#include <wx/dcbuffer.h>

#include "pictures/converter_settings.h"
#include "pictures/effects.h"
#include "pictures/picture_loading.h"
#include "platform_ui/private_message.h"
#include "ui/control_ids.h"
#include "ui/picture_bitmap.h"
#include "ui/picture_layout.h"
#include "ui/picture_loader.h"

wxDEFINE_EVENT(EVT_PICTURE_CLICKED, wxCommandEvent);

using namespace vt_ui;

CDIBStatic::CDIBStatic(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : wxWindow(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE) {
    // wxAutoBufferedPaintDC in OnPaint needs this style; Render fills the whole client area
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CDIBStatic::OnPaint, this);
    Bind(wxEVT_LEFT_UP, &CDIBStatic::OnLeftUp, this);
    Bind(platform_ui::EVT_PRIVATE_MESSAGE, &CDIBStatic::OnPrivateMessage, this);
}

// The loader's callback holds this control's pointer, so the loader must be stopped before the
// members go.
CDIBStatic::~CDIBStatic() { StopLoader(); }

int CDIBStatic::RequestId() const { return m_loader ? m_loader->CurrentId() : 1; }

bool CDIBStatic::LoaderRunning() const { return m_loader && m_loader->Running(); }

void CDIBStatic::LoadImageAsync(const std::wstring& path) {
    if (!m_loader) {
        // The loader hands a current result to this control's queue; the
        // control stops it before it goes, so the pointer stays good.
        m_loader = std::make_unique<PictureLoader>([this](std::shared_ptr<DibLoadResult> result) {
            // Read before the move below: the braces are evaluated left to right, so result would
            // already be empty when the id's turn came.
            const int id = result->requestId;
            platform_ui::PostPrivateMessage(this, {kMsgDibLoaded, m_loaderEpoch, std::move(result), id});
        });
    }
    m_loader->Request(path);
}

bool CDIBStatic::LoadImage(const std::wstring& path) {
    bool loaded = false;
    CxImage picture;
    try {
        // An exception counts as a failed load. The file is decoded into a local picture, so after
        // a failure m_image still holds the earlier one and is drawn again.
        loaded = LoadImageFile(path, &picture, true);
    } catch (...) {
        loaded = false;
    }
    if (loaded && picture.IsValid())
        SetImage(&picture);
    else
        Refresh();
    return loaded;
}

void CDIBStatic::StopLoader() {
    if (!m_loader) return;
    // Stop comes before the epoch moves on, and the loader goes last. A later LoadImageAsync
    // builds a new loader, so a request id alone could not tell whose result arrives.
    m_loader->Stop(5000);
    // Results already queued carry the old epoch and are dropped (their
    // pictures go with the events).
    ++m_loaderEpoch;
    m_loader.reset();
}

void CDIBStatic::OnPrivateMessage(wxThreadEvent& event) {
    const platform_ui::PrivateMessage m = platform_ui::MessageOf(event);
    if (m.message != kMsgDibLoaded) {
        event.Skip();
        return;
    }
    // A result of an older request is dropped too: if 4 arrives when CurrentId is already 5, the
    // picture stays as it is.
    if (m.wParam != m_loaderEpoch || !m_loader || m.generation != m_loader->CurrentId()) return;
    OnImageLoaded(m.payload);
}

void CDIBStatic::OnImageLoaded(const std::shared_ptr<void>& payload) {
    auto* result = static_cast<DibLoadResult*>(payload.get());
    if (result == nullptr) return;
    if (result->success && result->picture) SetImage(result->picture.get());
    // The target hears of failures as well, with 0 in place of 1; without a target of its own the
    // parent is told.
    if (wxEvtHandler* target = m_notifyTarget ? m_notifyTarget : GetParent())
        platform_ui::PostPrivateMessage(target, {kMsgImageLoaded, result->success ? 1 : 0, nullptr, result->requestId,
                                                 static_cast<std::intptr_t>(result->Resolutions())});
}

void CDIBStatic::SetImage(CxImage* picture) {
    if (picture == nullptr) return;
    m_image.Transfer(*picture);
    const wxSize client = GetClientSize();
    const int cw = client.x - 2, ch = client.y - 2;
    const ColorRef canvas = g_settings.canvasUse ? g_settings.canvasColor : 0xFFFFFF;
    m_imageWidth = static_cast<int>(m_image.GetWidth());
    m_imageHeight = static_cast<int>(m_image.GetHeight());
    // Taken from the full-size picture, before Thumbnail changes m_image. With 200 x 150 inside
    // the ring, an 800 x 600 picture gives 0.25 both ways; Render passes these factors to the
    // effects.
    m_scaleX = m_imageWidth != 0 ? static_cast<double>(cw) / m_imageWidth : 1.0;
    m_scaleY = m_imageHeight != 0 ? static_cast<double>(ch) / m_imageHeight : 1.0;
    // A window without a client area keeps the picture as it is: it is
    // fitted when drawn.
    if (cw > 0 && ch > 0) {
        const RGBQUAD colour{static_cast<std::uint8_t>(canvas >> 16), static_cast<std::uint8_t>(canvas >> 8),
                             static_cast<std::uint8_t>(canvas), 0};
        m_image.Thumbnail(cw, ch, colour);
    }
    Refresh();
}

void CDIBStatic::Refresh() { DrawImage(m_image.IsValid() && m_image.GetWidth() != 0 && m_image.GetHeight() != 0); }

void CDIBStatic::DrawImage(bool draw) {
    // m_notify is set here and not cleared again: once a picture was to be drawn, clicks are
    // reported even if a later call draws none.
    m_drawPicture = draw;
    if (draw) m_notify = true;
    wxWindow::Refresh(false);
}

void CDIBStatic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Render(dc);
}

void CDIBStatic::Render(wxDC& dc) {
    const wxSize client = GetClientSize();
    // The one-pixel ring takes the parent's colour; inside it is white.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
    dc.DrawRectangle(0, 0, client.x, client.y);
    const int left = 1, top = 1, cw = client.x - 2, ch = client.y - 2;
    if (cw <= 0 || ch <= 0) return;
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(left, top, cw, ch);
    if (!m_drawPicture || !m_image.IsValid()) return;
    // Effects work on a copy, otherwise each repaint would apply them once more to the same
    // pixels.
    CxImage copy(m_image);
    if (m_applyEffects) ApplyEffects(&copy, m_scaleX, m_scaleY);
    if (!copy.IsValid()) return;
    const LayoutRect r = PlacePictureInControl(copy.GetWidth(), copy.GetHeight(), left, top, cw, ch);
    DrawPicture(dc, copy, wxRect(r.x, r.y, r.w, r.h), true);
}

void CDIBStatic::OnLeftUp(wxMouseEvent& event) {
    event.Skip();
    if (!m_notify) return;
    wxCommandEvent click(EVT_PICTURE_CLICKED, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}
