#pragma once
// The About box: the program's name and version and its two rights
// notices, in the current language; and the program's icon.

#include <wx/dialog.h>
#include <wx/icon.h>

/// The program's icon (an envelope), drawn at run time.
wxIcon ProgramIcon();

class CAboutDlg : public wxDialog {
public:
    /// Control ids of the box.
    static constexpr int kIdProductLine = 10081;
    static constexpr int kIdRightsNotice = 1007;
    static constexpr int kIdRightsNotice2 = 1026;

    /// The box with its texts (not shown); `parent` may be null.
    explicit CAboutDlg(wxWindow* parent = nullptr);
};
