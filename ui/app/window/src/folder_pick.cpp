/*
 * Runs the shared folder chooser for the main window's commands, logs its failures, and turns a
 * result code into a message for the user. The two steps are separate: the picker shows no error
 * itself, so the caller passes its result on.
 */
#include "ui/folder_pick.h"

#include "foundation/log.h"
#include "platform_ui/prompter.h"
#include "ui/ui_text.h"

namespace vt_ui {

int PickFolder(wxWindow* owner, const std::wstring& title, const std::wstring& checkText, std::wstring& path,
               int& checkState) {
    const platform_ui::FolderChoice choice = platform_ui::ChooseFolder(owner, title, checkText);
    // On a cancel or failure the caller's path keeps its old value, while checkState is written in
    // each case.
    if (choice.result == kFolderPicked) path = choice.path;
    checkState = choice.checkState;
    if (choice.result == kFolderPickFailed || choice.result == kFolderNoPath) {
        // The toolkit needs no start-up of its own on this thread: that step
        // always succeeds.
        constexpr unsigned kInitCode = 0;
        QmLogReport::WriteLogF(L"folder.pick.fail", L"result=%d init=0x%08X create=0x%08X show=0x%08X path=0x%08X",
                               choice.result, kInitCode, static_cast<unsigned>(choice.createCode),
                               static_cast<unsigned>(choice.showCode), static_cast<unsigned>(choice.pathCode));
    }
    return choice.result;
}

void ShowFolderPickError(int result) {
    if (result == kFolderCancelled) return;
    // Any code other than 1 and 3 gets the general failure text, 0 included, so a successful pick
    // must not come here.
    const wchar_t* key = result == kFolderNoPath ? L"FOLDER_NO_PATH" : L"FOLDER_PICK_FAILED";
    platform_ui::ShowMessageBox(nullptr, KeyText(key), KeyText(L"APP_NAME"), platform_ui::BoxKind::Info);
}

}  // namespace vt_ui
