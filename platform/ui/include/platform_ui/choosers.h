#pragma once
// The system's colour and font dialogs behind one seam, so that tests can
// answer them.

#include <wx/colour.h>
#include <wx/font.h>

#include <functional>
#include <optional>

class wxWindow;

namespace platform_ui {

/// The colour dialog starting at `initial`; nothing when cancelled.
std::optional<wxColour> AskColour(wxWindow* parent, const wxColour& initial);

/// What the font dialog gives: the font and the text colour (effects on).
struct FontChoice {
    wxFont font;
    wxColour colour;
};

/// The font dialog starting at `initial` when it is valid, else at the
/// dialog's default, then the colour dialog for the text colour (which
/// keeps `colour` when cancelled); nothing when the font dialog is
/// cancelled.
std::optional<FontChoice> AskFont(wxWindow* parent, const wxFont& initial, const wxColour& colour);

/// Replaces the dialogs (tests); empty functions restore them.
struct ChooserHooks {
    std::function<std::optional<wxColour>(const wxColour& initial)> colour;
    std::function<std::optional<FontChoice>(const wxFont& initial, const wxColour& colour)> font;
};
void SetChooserHooks(ChooserHooks hooks);

}  // namespace platform_ui
