// The main window's commands on the selected message: save as, print and
// save attachments, with the list's context menu.

#include <dlfcn.h>

#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include <vector>

#include "ui/html_preview.h"
#include "mail_engine/records.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "ui/control_ids.h"
#include "ui/folder_pick.h"
#include "ui/main_dialog.h"
#include "ui/message_save.h"
#include "ui/thumbs_list.h"
#include "ui/viewer_panel.h"
#include "ui/wide_path.h"
#include "ui/ui_text.h"

using namespace vt_ui;

namespace {

// Carries out the save, print and attachment commands on one message of the list. The save
// commands find the selected entry in the viewer's archive, copy it, ask for a target, and hand a
// reader callback to the saving function, which fetches the content through it; the outcome is
// then shown to the user. Printing works on the preview now shown instead of the list's selection.
// PrintPreviewToFile does the same without a dialog and answers only through its return value.
std::wstring AppTitle() { return UiText(L"APP_NAME", L"Vellumtide"); }

}  // namespace

// Takes the first selected row, or the focused one if none is selected. The result is the row's
// stored data, which indexes the archive, and not the row number; -1 means no row at all.
int CVellumtideDlg::GetSelectedMessageIndex() const {
    if (m_list == nullptr) return -1;
    long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0) row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    return row < 0 ? -1 : static_cast<int>(m_list->RowData(row));
}

// Makes the clicked row the only selection before the menu opens, so the commands act on the row
// under the pointer. A click outside the rows keeps the selection as it was.
void CVellumtideDlg::OnListContextMenu(wxListEvent& event) {
    const long row = event.GetIndex();
    if (row >= 0) {
        // The old selection has to go first, because GetSelectedMessageIndex takes the first
        // selected row: with rows 2 and 5 selected and a click on 5, the commands would otherwise
        // act on row 2.
        for (long r : m_list->SelectedRows()) m_list->SetItemState(r, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    wxMenu menu;
    menu.Append(MenuId(kCmdSaveMessage), wxString(UiText(L"VIEWER_MENU_SAVE_MSG", L"Save message as...")) + "\tCtrl+S");
    menu.Append(MenuId(kCmdPrintMessage), wxString(UiText(L"VIEWER_MENU_PRINT", L"Print...")) + "\tCtrl+P");
    menu.AppendSeparator();
    menu.Append(MenuId(kCmdSaveAttachments), wxString(UiText(L"VIEWER_MENU_SAVE_ATTACH", L"Save attachments...")));
    // Asks the same function as the commands do, and after the selection has changed, so an
    // enabled item has a row to work on. A row that only has the focus counts too.
    const bool any = GetSelectedMessageIndex() >= 0;
    for (int id : {kCmdSaveMessage, kCmdPrintMessage, kCmdSaveAttachments}) menu.Enable(MenuId(id), any);
    PopupMenu(&menu);
}

// The selected message's entry; null, after telling the user, when none is.
const ViewerMessage* CVellumtideDlg::SelectedMessageOrSay(ViewerArchive& archive) {
    // No row and an index unknown to the archive both end in the same message. The pointer refers
    // to the archive's own entry, which is why the save commands copy it.
    const int index = GetSelectedMessageIndex();
    const ViewerMessage* info = index >= 0 ? archive.Message(index) : nullptr;
    if (info == nullptr)
        platform_ui::ShowMessageBox(this, UiText(L"VIEWER_NO_MESSAGE", L"Select a message in the list first."),
                                    AppTitle(), platform_ui::BoxKind::Info);
    return info;
}

void CVellumtideDlg::OnViewerSaveAs() {
    ViewerArchive& archive = m_viewer->Controller().Archive();
    const ViewerMessage* info = SelectedMessageOrSay(archive);
    if (info == nullptr) return;
    // The dialogs below process events while they are open, so the entry is held by value and does
    // not depend on the archive keeping it in place.
    const ViewerMessage copy = *info;
    std::wstring name = MakeSaveFileName(platform::Utf8ToWide(copy.subject));
    // A subject that leaves no usable file name still gives the dialog a name to offer.
    if (name.empty()) name = L"message";
    // The order of these pairs gives filterIndex its meaning in ResolveSaveTarget, so the two have
    // to change together.
    const std::wstring filter = UiText(L"VIEWER_FILTER_EML", L"E-mail message (*.eml)") + L"|*.eml|" +
                                UiText(L"VIEWER_FILTER_MSG", L"Outlook message (*.msg)") + L"|*.msg|" +
                                UiText(L"VIEWER_FILTER_PDF", L"PDF document (*.pdf)") + L"|*.pdf|" +
                                UiText(L"VIEWER_FILTER_HTML", L"Web page (*.html)") + L"|*.html";
    const auto choice =
        platform_ui::AskSavePath(this, UiText(L"VIEWER_SAVE_TITLE", L"Save message as"), name, filter);
    if (!choice) return;
    std::wstring path;
    bool appended = false;
    const SaveType type = ResolveSaveTarget(choice->path, choice->filterIndex, path, appended);
    std::error_code ec;
    // Asked only when an extension was added after the dialog closed: the user typed "note", the
    // file becomes "note.eml", and the dialog never saw that name. The error code form of exists
    // gives false on failure instead of throwing.
    if (appended && std::filesystem::exists(WidePath(path), ec) &&
        !platform_ui::AskYesNo(this, FillText(UiText(L"VIEWER_OVERWRITE_ASK", L"%s already exists.\r\nOverwrite it?"), {path}),
                               AppTitle()))
        return;
    wxBusyCursor wait;
    std::string error;
    // Reading waits until SaveMessage calls this. The archive is captured by reference, so the
    // reader must not outlive it.
    const MessageReader read = [&archive, copy](tallowgate::PstMessage& m, std::string& e) {
        return archive.ReadMessage(copy, m, e);
    };
    if (!SaveMessage(type, read, path, error)) {
        const std::wstring why = error.empty() ? L"Unknown error." : platform::Utf8ToWide(error);
        platform_ui::ShowMessageBox(this, FillText(UiText(L"VIEWER_SAVE_FAILED", L"The message could not be saved.\n\n%s"), {why}),
                                    AppTitle(), platform_ui::BoxKind::Warning);
    }
}

void CVellumtideDlg::OnViewerSaveAttachments() {
    ViewerArchive& archive = m_viewer->Controller().Archive();
    const ViewerMessage* info = SelectedMessageOrSay(archive);
    if (info == nullptr) return;
    const std::wstring none = UiText(L"VIEWER_ATTACH_NONE", L"This message has no attachments.");
    // Checked before the folder is asked for, so the user does not choose one for nothing.
    if (!info->hasAttachments) {
        platform_ui::ShowMessageBox(this, none, AppTitle(), platform_ui::BoxKind::Info);
        return;
    }
    const ViewerMessage copy = *info;
    std::wstring folder;
    int checked = 1;
    const int picked =
        PickFolder(this, UiText(L"VIEWER_ATTACH_TITLE", L"Choose a folder for the attachments"), L"", folder, checked);
    // Any other result ends the command before a file is written, and its code decides what
    // ShowFolderPickError does.
    if (picked != kFolderPicked) {
        ShowFolderPickError(picked);
        return;
    }
    wxBusyCursor wait;
    int saved = 0;
    std::string error;
    const AttachmentReader read = [&archive, copy](const std::function<void(const tallowgate::XfaAttachment&)>& sink,
                                                   std::string& e) { return archive.ReadAttachments(copy, sink, e); };
    const bool ok = SaveAttachments(read, folder, saved, error);
    // Built ahead of the test because both outcomes use it: if three files were saved before an
    // error, the warning gives the reason and then this line with 3.
    const std::wstring done =
        FillText(UiText(L"VIEWER_ATTACH_DONE", L"Saved %d attachment(s) to:\n%s"), {std::to_wstring(saved), folder});
    if (!ok) {
        // The ones that were saved are named too.
        std::wstring text =
            FillText(UiText(L"VIEWER_ATTACH_FAILED", L"The attachments could not be saved.\n\n%s"), {platform::Utf8ToWide(error)});
        if (saved > 0) text += L"\n\n" + done;
        platform_ui::ShowMessageBox(this, text, AppTitle(), platform_ui::BoxKind::Warning);
    } else if (saved > 0) {
        platform_ui::ShowMessageBox(this, done, AppTitle(), platform_ui::BoxKind::Info);
    } else {
        // Reading succeeded but delivered nothing although the entry was marked as having
        // attachments, so the user is told there are none.
        platform_ui::ShowMessageBox(this, none, AppTitle(), platform_ui::BoxKind::Info);
    }
}

// An empty preview folder means no message is shown, and then there is nothing to print even if a
// row is selected.
void CVellumtideDlg::OnViewerPrint() {
    if (m_htmlPreview == nullptr || m_viewer->Controller().ShownPreviewFolder().empty()) {
        platform_ui::ShowMessageBox(this, UiText(L"VIEWER_NO_MESSAGE", L"Select a message in the list first."),
                                    AppTitle(), platform_ui::BoxKind::Info);
        return;
    }
    m_htmlPreview->Print();
}

// Returns true once the print job has been started, not when it has ended, so the file may not be
// complete yet when the caller goes on. False means nothing was started.
bool CVellumtideDlg::PrintPreviewToFile(const std::wstring& pdfPath) {
    if (m_htmlPreview == nullptr || m_viewer->Controller().ShownPreviewFolder().empty()) return false;
    // WebKitGTK's print operation with file-output settings, bound at run
    // time from the libraries the web view has loaded.
    using NewOp = void* (*)(void*);
    using NewSettings = void* (*)();
    using SetString = void (*)(void*, const char*, const char*);
    using SetPrinter = void (*)(void*, const char*);
    using SetSettings = void (*)(void*, void*);
    using Print = void (*)(void*);
    auto newOp = reinterpret_cast<NewOp>(::dlsym(RTLD_DEFAULT, "webkit_print_operation_new"));
    auto newSettings = reinterpret_cast<NewSettings>(::dlsym(RTLD_DEFAULT, "gtk_print_settings_new"));
    auto set = reinterpret_cast<SetString>(::dlsym(RTLD_DEFAULT, "gtk_print_settings_set"));
    auto setPrinter = reinterpret_cast<SetPrinter>(::dlsym(RTLD_DEFAULT, "gtk_print_settings_set_printer"));
    auto setSettings = reinterpret_cast<SetSettings>(::dlsym(RTLD_DEFAULT, "webkit_print_operation_set_print_settings"));
    auto print = reinterpret_cast<Print>(::dlsym(RTLD_DEFAULT, "webkit_print_operation_print"));
    void* native = m_htmlPreview->GetNativeBackend();
    // Everything is checked before the first object is made, so an early return leaves nothing to
    // release.
    if (!newOp || !newSettings || !set || !setPrinter || !setSettings || !print || native == nullptr) return false;
    void* operation = newOp(native);
    void* settings = newSettings();
    // Selects GTK's file printer, which writes to the output-uri setting. That setting takes a
    // URI, so the path is turned into a file URL.
    setPrinter(settings, "Print to File");
    set(settings, "output-file-format", "pdf");
    set(settings, "output-uri", platform::WideToUtf8(PathToFileUrl(pdfPath)).c_str());
    setSettings(operation, settings);
    print(operation);
    // The operation holds its settings; the operation itself stays alive
    // until the print job has ended (it is small and rarely made).
    if (auto unref = reinterpret_cast<void (*)(void*)>(::dlsym(RTLD_DEFAULT, "g_object_unref"))) unref(settings);
    return true;
}
