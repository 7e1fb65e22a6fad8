#pragma once
// The convert page: the output format list and the mail-export choices
// (ticked folders or selected messages, pictures in mails, one merged PDF,
// a page per mail), copied into the settings record and saved whenever one
// of them changes. The template's quality, resolution and merged-file-name
// rows are kept hidden.

#include <wx/panel.h>

#include "ui/text_bindings.h"

class wxChoice;

namespace vt_ui {
class OptionPageHost;
}

class CPageConvert : public wxPanel {
public:
    CPageConvert(wxWindow* parent, vt_ui::OptionPageHost* host);

    /// The page's own language texts (the format list's items come from the
    /// main window).
    void ApplyTexts();
    /// Stores format, export mode, merge, pictures and page break in the
    /// settings record, saves it, and lets the viewer follow.
    void ApplyToSettings();
    /// The export group fills the page; the name field stretches with it.
    void LayoutOutputGroup();
    /// The group's visible rows one under the other, hidden rows closed up.
    void StackOutputRows();

    wxChoice* FormatCombo() const { return m_formatCombo; }

    int m_nameFieldMargin = -1;
    vt_ui::LocalizedTextBindings m_bindings;

private:
    vt_ui::OptionPageHost* m_host;
    wxChoice* m_formatCombo = nullptr;
};
