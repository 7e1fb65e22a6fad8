#pragma once
// What the archive viewer needs of the window that holds it: its controls
// by id, the HTML preview, the busy and status display, and a way to queue
// a worker's result back to the UI thread.

#include <string>

#include "ui/viewer_controller.h"

class wxWindow;

namespace vt_ui {

class ViewerHost {
public:
    virtual ~ViewerHost() = default;

    /// The host window itself (parent of message boxes).
    virtual wxWindow* HostWindow() = 0;
    /// The control with that id on the host's client area, or null.
    virtual wxWindow* Control(int id) const = 0;
    /// Creates the HTML preview once; false when the program runs without it.
    virtual bool EnsureHtmlPreview() = 0;
    virtual void ShowBusy(bool on, const std::wstring& text) = 0;
    virtual void SetStatusLine(const std::wstring& text) = 0;
    virtual void ShowHtmlPage(const std::wstring& path) = 0;
    virtual void ShowBlankPage() = 0;
    /// Queues a viewer worker's result to the UI thread (any thread).
    virtual void PostViewerResult(PostedResult result) = 0;
};

}  // namespace vt_ui
