#pragma once
// What the option pages ask of the window that holds them: the preview
// picture's size, redrawing or reloading it, the viewer's export choices,
// and the dialogs that some page buttons open.

#include <string>

namespace vt_ui {

class OptionPageHost {
public:
    virtual ~OptionPageHost() = default;

    /// The preview picture's sides; 1280 x 1024 when none is loaded.
    virtual int GetPreviewImageWidth() const = 0;
    virtual int GetPreviewImageHeight() const = 0;
    /// The resize page's width or height in pixels as its unit list now
    /// says (percent of the preview picture, else the value as it stands).
    virtual int GetWidthInPixels() = 0;
    virtual int GetHeightInPixels() = 0;

    /// Redraws the preview picture with the current picture options.
    virtual void RefreshPicture() = 0;
    /// Loads the current picture file again in the background.
    virtual void ReloadPicture() = 0;
    /// The export mode or its choices changed: the folder tree's check
    /// boxes and the export count follow.
    virtual void ExportChoicesChanged() = 0;

    /// The canvas dialog (modal).
    virtual void RunCanvasDialog() = 0;
    /// The free-rotation dialog (modal); true when it ended with OK.
    virtual bool RunAngleDialog() = 0;
    /// The rename dialog (modal).
    virtual void RunRenameDialog() = 0;
    /// The watermark editor (modal) with that caption; true for OK.
    virtual bool RunWatermarkDialog(const std::wstring& caption) = 0;
};

}  // namespace vt_ui
