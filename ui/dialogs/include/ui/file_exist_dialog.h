#pragma once
// "File Exists": what the picture batch asks when a destination is there
// already (overwrite, rename or skip, each once or for every file after),
// and the window's prompter that shows it on the window's thread for the
// batch's file threads.

#include <wx/dialog.h>

#include <string>

#include "pictures/picture_batch.h"
#include "ui/localized_text_bindings.h"

namespace vt_ui {

enum FileExistControl : int {
    kIdExistsOverwriteAll = 1072,
    kIdExistsSkipAll = 1073,
    kIdExistsRename = 1074,
    kIdExistsRenameAll = 1075,
    kIdExistsText = 1076,
    kIdExistsPath = 1078,
    kIdExistsQuestion = 1079,
};

class CFileExistDlg : public wxDialog {
public:
    /// The dialog for `path` (not shown).
    CFileExistDlg(wxWindow* parent, const std::wstring& path);

    /// The answer of the button that closed the dialog (an OverwriteAnswer;
    /// skip until one did, and for Esc or closing).
    int Answer() const { return m_answer; }

    /// A button pressed: its answer; every button but Skip closes with OK.
    void Choose(int answer);

private:
    int m_answer = kSkip;
    std::wstring m_path;
    LocalizedTextBindings m_texts;
};

/// The window's overwrite prompt: each question shows the dialog over
/// `parent` on the window's thread and waits for its answer; a question
/// asked on the window's thread shows it there directly.
class CFileExistPrompter : public IOverwritePrompter {
public:
    explicit CFileExistPrompter(wxWindow* parent) : m_parent(parent) {}
    int AskOverwrite(const std::wstring& destination) override;

private:
    wxWindow* m_parent;
};

}  // namespace vt_ui
