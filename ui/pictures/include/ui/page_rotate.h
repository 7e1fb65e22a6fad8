#pragma once
// The rotate page: right-angle turns, mirror and flip, the free rotation
// dialog and the rotation by the pictures' EXIF orientation, written into
// the settings record at each click (the preview redraws at once).

#include <wx/panel.h>

namespace vt_ui {
class OptionPageHost;
}

class CPageRoate : public wxPanel {
public:
    CPageRoate(wxWindow* parent, vt_ui::OptionPageHost* host);

    void OnRotateLeft();
    void OnRotateRight();
    void OnMirror();
    void OnFlip();
    void OnFreeRotate();
    void OnAutoRotateClicked();

    int m_autoRotate = 0;

private:
    vt_ui::OptionPageHost* m_host;
};
