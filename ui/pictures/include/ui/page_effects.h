#pragma once
// The effects page: grayscale and colour normalisation, written into the
// settings record at each click (the preview redraws at once).

#include <wx/panel.h>

namespace vt_ui {
class OptionPageHost;
}

class CPageEffects : public wxPanel {
public:
    CPageEffects(wxWindow* parent, vt_ui::OptionPageHost* host);

    void OnGrayscaleClicked();
    void OnNormalizeClicked();

private:
    vt_ui::OptionPageHost* m_host;
};
