// The option pages' dialogs, run over the main window: the canvas of the
// resize page, the free rotation of the rotate page, and the renaming rules
// and watermark editor of the tools page. Each dialog writes the settings
// record itself on OK; what the page does with the result is the page's.

#include <wx/string.h>

#include "ui/angle_dialog.h"
#include "ui/canvas_dialog.h"
#include "ui/main_dialog.h"
#include "ui/page_tools.h"
#include "ui/rename_dialog.h"
#include "ui/watermark_dialog.h"

using namespace vt_ui;

void CVellumtideDlg::RunCanvasDialog() {
    CCanvasDlg dialog(this);
    dialog.ShowModal();
}

bool CVellumtideDlg::RunAngleDialog() {
    CAngleDlg dialog(this);
    return dialog.ShowModal() == wxID_OK;
}

void CVellumtideDlg::RunRenameDialog() {
    CRenameDialog dialog(this);
    dialog.ShowModal();
}

bool CVellumtideDlg::RunWatermarkDialog(const std::wstring& caption) {
    // The editor previews the current picture with every effect and both
    // layers; the tools page puts the settings back unless it ends with OK.
    CWatermarkDlg dialog(wxString(caption), m_toolsPage, 0, m_currentFile);
    return dialog.ShowModal() == wxID_OK;
}
