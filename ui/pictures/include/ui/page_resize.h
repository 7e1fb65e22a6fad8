#pragma once
// The resize page: the output picture's new width and height with their
// units (percent, pixels, or a target file size in KB), the size presets,
// the shape options and the canvas button. Its values stay in the page;
// the main window reads them when it needs them.

#include <wx/panel.h>

#include <cstdint>

class wxButton;
class wxChoice;
class wxTextCtrl;

namespace vt_ui {
class OptionPageHost;
}

class CPageResize : public wxPanel {
public:
    CPageResize(wxWindow* parent, vt_ui::OptionPageHost* host);

    /// true: reads the controls into the members, checking each side's
    /// 0..10000 (a bad side is said and keeps its value; false then);
    /// false: writes the members into the controls.
    bool UpdateData(bool saveAndValidate);

    /// Target-size mode: only the size in KB (the width side) is asked.
    void SetTargetSizeMode(bool on);
    /// Either unit list at KB.
    bool IsTargetSizeMode() const;
    void FillSizePresets();
    void FillTargetSizePresets();

    // Handlers of the page's controls.
    void OnPresetChosen();
    void OnUnitChanged(bool widthSide);
    void OnKeepAspectClicked();
    void OnSmartCropClicked();
    void OnCanvasSize();

    wxChoice* WidthUnitCombo() const { return m_widthUnitCombo; }
    wxChoice* HeightUnitCombo() const { return m_heightUnitCombo; }
    wxChoice* PresetCombo() const { return m_presetCombo; }

    int m_prevWidthUnit = 1;
    int m_prevHeightUnit = 1;
    int m_keepAspect = 1;
    std::uint32_t m_height = 1024;
    std::uint32_t m_width = 1280;
    int m_smartCrop = 0;
    int m_switchSides = 0;
    int m_doNotEnlarge = 0;
    int m_heightPriority = 0;

private:
    bool ReadSide(wxTextCtrl* edit, std::uint32_t& value);
    void ApplyShapeRules();
    void WriteSides();

    vt_ui::OptionPageHost* m_host;
    wxChoice* m_presetCombo = nullptr;
    wxButton* m_canvasButton = nullptr;
    wxChoice* m_heightUnitCombo = nullptr;
    wxChoice* m_widthUnitCombo = nullptr;
    wxTextCtrl* m_widthEdit = nullptr;
    wxTextCtrl* m_heightEdit = nullptr;
};
