#pragma once
// The "Options" dialog: the output codecs' options (JPEG quality, baseline
// or progressive, optimising; TIFF, GIF and PNG compression), the output
// resolution, the resampling method and the user-interface language. OK
// checks the fields, writes everything into the settings record, switches
// the language when the choice changed (the main window re-applies its
// texts) and saves the record; Cancel changes nothing.

#include <wx/dialog.h>

#include <cstdint>

#include "ui/localized_text_bindings.h"

class wxChoice;
class wxSlider;
class wxTextCtrl;

namespace vt_ui {

/// Control ids of the dialog.
enum OptionsDialogId : int {
    kIdOptInterpolation = 1024,
    kIdOptInterpolationLabel = 1025,
    kIdOptLanguage = 1026,
    kIdOptLanguageLabel = 1027,
    kIdOptTiff = 1028,
    kIdOptQuality = 1046,
    kIdOptQualitySlider = 1047,
    kIdOptBaseline = 1048,
    kIdOptProgressive = 1049,
    kIdOptOptimize = 1051,
    kIdOptTiffGroup = 1059,
    kIdOptJpegGroup = 1060,
    kIdOptGifLzw = 1061,
    kIdOptGifNone = 1062,
    kIdOptGifRle = 1063,
    kIdOptPngPlain = 1064,
    kIdOptPngInterlaced = 1065,
    kIdOptPngGroup = 1066,
    kIdOptGifGroup = 1067,
    kIdOptQualityLabel = 1068,
    kIdOptXDpi = 1069,
    kIdOptXDpiLabel = 1070,
    kIdOptYDpiLabel = 1071,
    kIdOptYDpi = 1072,
};

class COptionsDlg : public wxDialog {
public:
    /// Builds the dialog with the settings record's values (not shown).
    explicit COptionsDlg(wxWindow* parent);

    /// OK: checks the fields (quality 1..255, each resolution 1..5000; a
    /// failure shows its message and keeps the dialog open), writes the
    /// record, changes the language when its choice changed, saves, closes.
    void OnOK();

    /// The slider released after a drag: the quality follows it.
    void OnQualityReleased();

    int OpenLanguageIndex() const { return m_openLanguageIndex; }
    int NewLanguageIndex() const { return m_newLanguageIndex; }
    std::uint8_t Quality() const { return m_quality; }

private:
    void CreateControls();
    void LoadValues();

    int m_openLanguageIndex = 0;
    int m_newLanguageIndex = 0;
    wxChoice* m_language = nullptr;
    wxChoice* m_interpolation = nullptr;
    wxChoice* m_tiff = nullptr;
    wxSlider* m_slider = nullptr;
    wxTextCtrl* m_qualityEdit = nullptr;
    wxTextCtrl* m_xDpiEdit = nullptr;
    wxTextCtrl* m_yDpiEdit = nullptr;
    std::uint8_t m_quality = 0;
    std::uint32_t m_xDpi = 0;
    std::uint32_t m_yDpi = 0;
    LocalizedTextBindings m_texts;
};

}  // namespace vt_ui
