#pragma once
// The tools page: the rename rules and the watermark editor. The watermark
// button is usable once a picture has loaded.

#include <wx/panel.h>

namespace vt_ui {
class OptionPageHost;
}

class CPageTools : public wxPanel {
public:
    CPageTools(wxWindow* parent, vt_ui::OptionPageHost* host);

    void OnRename();
    /// Runs the watermark editor over a copy of the settings record; when it
    /// does not end with OK the whole record is put back as it was.
    void OnWatermarks();
    /// The picture control's news: a picture loaded (true) or failed.
    void EnableWatermarks(bool on);

private:
    vt_ui::OptionPageHost* m_host;
};
