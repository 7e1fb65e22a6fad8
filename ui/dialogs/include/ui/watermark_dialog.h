#pragma once
// The watermark editor: a property sheet with a text page and a logo page,
// each editing one watermark layer of the settings record in place. Every
// change goes into the layer at once and the page's large preview redraws
// the main window's current picture with all effects and both layers. The
// sheet commits nothing itself: whoever opens it keeps a copy of the
// settings record and puts it back when the sheet does not end with OK
// (`RunWatermarkEditor` does both).

#include <wx/panel.h>
#include <wx/propdlg.h>

#include <string>

#include "ui/localized_text_bindings.h"

struct WatermarkLayer;
class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxSlider;
class wxSpinButton;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

namespace vt_ui {

class CColorSwatch;
class CEffectsPreview;
class CUrlStatic;

enum WatermarkPageId : int {
    kIdWmText = 1091,
    kIdWmFont = 1093,
    kIdWmFontLabel = 1094,
    kIdWmBackground = 1095,
    kIdWmPosition = 1096,
    kIdWmXLabel = 1097,
    kIdWmX = 1098,
    kIdWmXSpin = 1099,
    kIdWmY = 1100,
    kIdWmYSpin = 1101,
    kIdWmTransparencyLabel = 1102,
    kIdWmOpacity = 1103,
    kIdWmPreview = 1104,
    kIdWmYLabel = 1105,
    kIdWmLogoPreview = 1106,
    kIdWmTextGroup = 1107,
    kIdWmPositionGroup = 1108,
    kIdWmSwatch = 1109,
    kIdWmAlignLeft = 1112,
    kIdWmAlignCentre = 1113,
    kIdWmAlignRight = 1114,
    kIdWmLink = 1122,
    kIdWmSlider = 1047,
    /// 32785 and 32786, folded below the toolkit's id limit of 32767.
    kIdWmImage = 32785 & 0x7FFF,
    kIdWmClear = 32786 & 0x7FFF,
};

/// The toolkit font of a layer's font record, at the layer's point size
/// (from the record's height when it has none); not valid without a face.
wxFont LayerFont(const WatermarkLayer& layer);
/// A chosen font into the layer: the font record (height for the screen's
/// resolution) and `pointSize`.
void SetLayerFont(WatermarkLayer& layer, const wxFont& font);
/// The font label: the face name, ", " and the point size.
std::wstring LayerFontLabel(const WatermarkLayer& layer);

class CWatermarkPage : public wxPanel {
public:
    /// A page of `book` editing `layer`; the previews show `currentPicture`
    /// (the main window's current picture; empty: none).
    CWatermarkPage(wxWindow* book, bool isTextPage, WatermarkLayer* layer, const std::wstring& currentPicture);

    // The handlers of the page's controls.
    void OnTextChanged();
    void OnAlign(int align);
    void OnFont();
    void OnBackground();
    void OnSwatch();
    void OnOpacityReleased();
    void OnPosition();
    void OnOffsetChanged();
    void OnWatermarkImage();
    void OnClear();

    /// Re-reads the page with the framework's checks (opacity 0..100, the
    /// text at most 1000 characters, whole-number offsets); false after a
    /// failure's message.
    bool Validate() override;

    bool IsTextPage() const { return m_isTextPage; }
    WatermarkLayer* Layer() const { return m_layer; }
    CEffectsPreview* Preview() const { return m_preview; }
    CEffectsPreview* LogoPreview() const { return m_logoPreview; }
    const std::wstring& ImagePathText() const { return m_imagePathText; }

private:
    void CreateControls();
    void InitValues(const std::wstring& currentPicture);
    /// Takes `m_imagePathText` into the layer when its name is a picture's;
    /// `chosen`: the user picked it now (a refusal is then said).
    void ApplyLogoPath(bool chosen);
    void ShowSwatch();
    void RefreshPreview();
    void ReadOffsets();

    bool m_isTextPage = true;
    WatermarkLayer* m_layer = nullptr;
    CUrlStatic* m_link = nullptr;
    wxBitmapButton* m_alignButtons[3] = {};
    CEffectsPreview* m_logoPreview = nullptr;
    CEffectsPreview* m_preview = nullptr;
    CColorSwatch* m_swatch = nullptr;
    wxTextCtrl* m_textEdit = nullptr;
    wxSlider* m_slider = nullptr;
    wxSpinButton* m_ySpin = nullptr;
    wxSpinButton* m_xSpin = nullptr;
    wxChoice* m_positionCombo = nullptr;
    wxCheckBox* m_backgroundBox = nullptr;
    wxTextCtrl* m_opacityEdit = nullptr;
    wxTextCtrl* m_xEdit = nullptr;
    wxTextCtrl* m_yEdit = nullptr;
    wxStaticText* m_fontLabel = nullptr;
    wxButton* m_clear = nullptr;
    int m_background = 0;
    unsigned m_opacityValue = 0;
    std::wstring m_text;
    int m_offsetX = 0;
    int m_offsetY = 0;
    std::wstring m_imagePathText;
    bool m_ready = false;
    LocalizedTextBindings m_texts;
};

class CWatermarkDlg : public wxPropertySheetDialog {
public:
    /// The sheet with the text page (the text layer) and the logo page (the
    /// image layer), `firstPage` active.
    CWatermarkDlg(const wxString& caption, wxWindow* parent, int firstPage, const std::wstring& currentPicture);

    CWatermarkPage* TextPage() const { return m_textPage; }
    CWatermarkPage* LogoPage() const { return m_logoPage; }

    /// OK: both pages re-read (a failure shows its page and keeps the
    /// sheet open), then the sheet closes with OK.
    void OnOK();

private:
    CWatermarkPage* m_textPage = nullptr;
    CWatermarkPage* m_logoPage = nullptr;
};

/// The tools page's "Watermarks" command: the sheet captioned with
/// "WATERMARS" over `parent`, the text page first; when it does not end
/// with OK the whole settings record is put back as it was. Nothing is
/// saved. Returns the sheet's result.
int RunWatermarkEditor(wxWindow* parent, const std::wstring& currentPicture);

}  // namespace vt_ui
