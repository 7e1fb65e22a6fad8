#pragma once
// The UI kit's own themes: the Studio 2005 theme, which the program's own
// themes build on, and the white theme that the kit installs when no saved
// theme state can be restored.

#include "platform_ui/paint_manager.h"

namespace platform_ui {

class CExtPaintManagerStudio2005 : public CExtPaintManager {
public:
    const char* GetRuntimeClassName() const override;

    /// The kit's classic set-up, then (unless the screen has 8 bits per
    /// pixel or fewer, themed colours are off or the scheme is of kind 3)
    /// faces and frames derived from the scheme's accents, and a lighter
    /// button face in entry 15.
    void InitTranslatedColors() override;

    /// The two accent colours of the current colour scheme, the stronger first.
    virtual void GetAccentColors(COLORREF& first, COLORREF& second) const;

    /// A vertical gradient from the left to the right toolbar colour.
    bool PaintToolbarBackground(wxDC& dc, const wxRect& rect, const wxWindow* bar) override;
};

/// The kit's white theme.
class CExtPaintManagerWhite : public CExtPaintManager {
public:
    const char* GetRuntimeClassName() const override;
    void InitTranslatedColors() override;
};

}  // namespace platform_ui
