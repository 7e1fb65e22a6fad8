#pragma once
// The canvas dialog: whether the output is laid on a canvas, its width and
// height (1 to 10000, typed, stepped or picked from a list of standard
// sizes) and its colour. OK checks the sizes and writes the values into the
// settings record (the main window stores them); Cancel changes nothing.

#include <wx/dialog.h>

#include "platform_ui/kit_gdi.h"
#include "ui/localized_text_bindings.h"

class wxCheckBox;
class wxChoice;
class wxSpinButton;
class wxTextCtrl;

namespace vt_ui {

class CColorSwatch;

enum CanvasDialogId : int {
    kIdCanvasWidthLabel = 1042,
    kIdCanvasHeightLabel = 1043,
    kIdCanvasColorLabel = 1044,
    kIdCanvasWidth = 1100,
    kIdCanvasWidthSpin = 1101,
    kIdCanvasHeight = 1102,
    kIdCanvasHeightSpin = 1103,
    kIdCanvasSwatch = 1109,
    kIdCanvasUse = 1114,
    kIdCanvasPresets = 1115,
};

class CCanvasDlg : public wxDialog {
public:
    /// Copies the canvas values of the settings record and builds the
    /// dialog (not shown).
    explicit CCanvasDlg(wxWindow* parent = nullptr);

    /// "Use Canvas Resize" changed: the sizes, presets and colour follow it.
    void OnUseCanvas();
    /// A standard size picked: both sizes take it, the list goes back to its prompt.
    void OnPreset();
    /// The swatch clicked: the colour dialog; its colour when not cancelled.
    void OnSwatch();
    /// OK: sizes outside 1..10000 show their message and keep the dialog
    /// open; otherwise the values are written and the dialog closes.
    void OnOK();

    COLORREF Colour() const { return m_canvasColor; }

private:
    void ShowSwatch();
    void WriteSizes();

    wxChoice* m_presets = nullptr;
    wxTextCtrl* m_widthEdit = nullptr;
    wxTextCtrl* m_heightEdit = nullptr;
    wxSpinButton* m_widthSpin = nullptr;
    wxSpinButton* m_heightSpin = nullptr;
    wxCheckBox* m_useBox = nullptr;
    CColorSwatch* m_swatch = nullptr;
    int m_canvasWidth = 0;
    int m_canvasHeight = 0;
    COLORREF m_canvasColor = 0;
    int m_canvasUse = 0;
    LocalizedTextBindings m_texts;
};

}  // namespace vt_ui
