// The archive export behind the main window's Start button (which the
// viewer keeps hidden): the checks of the destination and the selection,
// the choices stored before the export, the progress bar around it; and
// the list's selection commands beside it.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>

#include <filesystem>

#include "pictures/converter_settings.h"
#include "platform_ui/prompter.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"
#include "ui/page_art.h"
#include "ui/page_convert.h"
#include "ui/page_resize.h"
#include "ui/picture_preview.h"
#include "ui/thumbs_list.h"
#include "ui/ui_text.h"
#include "ui/viewer_panel.h"
#include "ui/wide_path.h"

using namespace vt_ui;

void CVellumtideDlg::OnStart() {
    const std::wstring destination = m_destination->GetValue().ToStdWstring();
    const wchar_t* warning = nullptr;
    std::error_code ec;
    // The "overwrite" choice names the archive's own folder, found later.
    if (destination.empty() ||
        (destination != KeyText(L"OVERWRITE_DIR") && !std::filesystem::exists(WidePath(destination), ec)))
        warning = L"ERR_NODEST";
    else if (!m_viewer->Controller().Archive().IsOpen() || m_viewer->Controller().CountSelectedMessages() <= 0)
        warning = L"ERR_NOFILES";
    if (warning != nullptr) {
        platform_ui::ShowMessageBox(this, KeyText(warning), KeyText(L"WARING"), platform_ui::BoxKind::Warning);
        return;
    }

    SaveDialogSettings();
    m_convertPage->ApplyToSettings();
    const int format = m_convertPage->FormatCombo()->GetSelection();
    g_settings.pst_format = format >= 0 && format <= 2 ? format : 0;
    // The bar is drawn before the export holds the thread.
    m_progress->Show();
    Update();

    m_scanSubfolders = static_cast<wxCheckBox*>(Control(kIdFolderStructure))->GetValue();
    // The resize page's values, as the picture commands take them.
    CopyResizePageToSettings(ReadResizePage(), g_settings);

    m_progress->SetRange(100);
    m_progress->SetValue(0);
    m_viewer->ExportSelected();
    m_progress->Hide();
    SetStatusLine(L"");
}

int CVellumtideDlg::RunExport() {
    const bool ok = m_viewer->ExportSelected();
    m_progress->Hide();
    auto* start = static_cast<wxButton*>(Control(kIdStart));
    start->SetLabel(wxString(KeyText(L"IDC_START")));
    start->SetBitmap(PageIcon(147, 16));
    SetStatusLine(L"");
    return ok ? 1 : 0;
}

void CVellumtideDlg::UpdateExportCount() {
    if (m_viewer) m_viewer->Controller().UpdateExportCount();
}

void CVellumtideDlg::OnRemoveSelected() {
    // Both only clear the selection: the rows are the archive's messages.
    if (m_list->GetItemCount() > 0) m_list->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    UpdateExportCount();
}

void CVellumtideDlg::OnRemoveAll() { OnRemoveSelected(); }

void CVellumtideDlg::OnMessageListKeyDown(wxListEvent& event) {
    event.Skip();
    if (event.GetKeyCode() == WXK_DELETE) OnRemoveSelected();
}
