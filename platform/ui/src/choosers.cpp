#include "platform_ui/choosers.h"

#include <wx/colordlg.h>
#include <wx/fontdlg.h>

namespace platform_ui {
namespace {
ChooserHooks& Hooks() {
    static ChooserHooks hooks;
    return hooks;
}
}  // namespace

void SetChooserHooks(ChooserHooks hooks) { Hooks() = std::move(hooks); }

std::optional<wxColour> AskColour(wxWindow* parent, const wxColour& initial) {
    if (Hooks().colour) return Hooks().colour(initial);
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(initial);
    wxColourDialog dialog(parent, &data);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetColourData().GetColour();
}

std::optional<FontChoice> AskFont(wxWindow* parent, const wxFont& initial, const wxColour& colour) {
    if (Hooks().font) return Hooks().font(initial, colour);
    wxFontData data;
    data.EnableEffects(true);
    if (initial.IsOk()) data.SetInitialFont(initial);
    data.SetColour(colour);
    wxFontDialog dialog(parent, data);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    const wxFontData& chosen = dialog.GetFontData();
    // GTK's font chooser has no text colour: the colour dialog follows it,
    // and cancelling that one keeps the colour as it was.
    const std::optional<wxColour> picked = AskColour(parent, colour);
    return FontChoice{chosen.GetChosenFont(), picked ? *picked : colour};
}

}  // namespace platform_ui
