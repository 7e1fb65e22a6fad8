#pragma once
// The folder picker of the main window's commands (the destination folder
// and the folder for a message's attachments), with its error texts.

#include <string>

class wxWindow;

namespace vt_ui {

/// What PickFolder gives.
enum FolderPickResult : int { kFolderPicked = 0, kFolderCancelled = 1, kFolderPickFailed = 2, kFolderNoPath = 3 };

/// The folder chooser over `owner`, with `title` when it is not empty and a
/// ticked check box with `checkText` when that is not empty. On 0 the chosen
/// folder is in `path`; `checkState` gets the box's state, or 1 without
/// one. Results 2 and 3 are logged ("folder.pick.fail").
int PickFolder(wxWindow* owner, const std::wstring& title, const std::wstring& checkText, std::wstring& path,
               int& checkState);

/// Tells the user why no folder came: nothing for a cancel (1), the text of
/// "FOLDER_NO_PATH" for 3, else the text of "FOLDER_PICK_FAILED".
void ShowFolderPickError(int result);

}  // namespace vt_ui
