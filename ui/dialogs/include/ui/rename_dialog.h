#pragma once
// The renaming rules of the converter's output files: a prefix, a suffix
// (each with its own check box) and the letter case. OK writes them into
// the settings record (the main window stores them); a prefix or suffix
// that would put a path separator or a NUL into a file name is refused
// with a message. Cancel changes nothing.

#include <wx/dialog.h>

#include <string>

#include "ui/localized_text_bindings.h"

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

namespace vt_ui {

enum RenameDialogId : int {
    kIdRenamePrefixCheck = 1027,
    kIdRenameSuffixCheck = 1028,
    kIdRenamePrefix = 1029,
    kIdRenameSuffix = 1030,
    kIdRenameCaseLabel = 1031,
    kIdRenameCase = 1032,
};

/// Longest prefix or suffix the settings record holds.
inline constexpr std::size_t kMaxAffixLength = 259;

/// True when `text` can stand in a file name: no '/' and no NUL.
bool IsFileNamePart(const std::wstring& text);

class CRenameDialog : public wxDialog {
public:
    /// Copies the renaming values of the settings record and builds the
    /// dialog (not shown).
    explicit CRenameDialog(wxWindow* parent = nullptr);

    /// A check box clicked: its field follows it.
    void OnCheck();
    /// OK: writes the values and closes (a prefix or suffix that is no file
    /// name part shows its message and keeps the dialog open).
    void OnOK();

private:
    wxCheckBox* m_prefixBox = nullptr;
    wxCheckBox* m_suffixBox = nullptr;
    wxTextCtrl* m_prefixEdit = nullptr;
    wxTextCtrl* m_suffixEdit = nullptr;
    wxChoice* m_case = nullptr;
    int m_usePrefix = 0;
    int m_useSuffix = 0;
    std::wstring m_prefixText;
    std::wstring m_suffixText;
    LocalizedTextBindings m_texts;
};

}  // namespace vt_ui
