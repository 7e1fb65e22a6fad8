#pragma once
// The free rotation's dialog: the angle (0 to 360 degrees), the
// resampling method, what fills the corners, and whether the picture keeps
// its size. OK checks the angle and writes the values into the settings
// record (they are not saved); Cancel changes nothing.

#include <wx/dialog.h>

#include "ui/localized_text_bindings.h"

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

namespace vt_ui {

enum AngleDialogId : int {
    kIdAngleAngle = 1080,
    kIdAngleInterpolation = 1081,
    kIdAngleOverflow = 1082,
    kIdAngleKeepSize = 1083,
    kIdAngleAngleLabel = 1084,
    kIdAngleInterpolationLabel = 1025,
    kIdAngleOverflowLabel = 1086,
};

class CAngleDlg : public wxDialog {
public:
    /// Builds the dialog from the settings record (not shown); both combo
    /// boxes start at their first item, whatever was chosen before.
    explicit CAngleDlg(wxWindow* parent = nullptr);

    /// OK: an angle that is not a number from 0 to 360 shows its message
    /// and keeps the dialog open; otherwise the values are written and the
    /// dialog closes.
    void OnOK();

private:
    wxTextCtrl* m_angleEdit = nullptr;
    wxChoice* m_interpolation = nullptr;
    wxChoice* m_overflow = nullptr;
    wxCheckBox* m_keepSizeBox = nullptr;
    int m_keepSize = 0;
    double m_angle = 0;
    LocalizedTextBindings m_texts;
};

}  // namespace vt_ui
