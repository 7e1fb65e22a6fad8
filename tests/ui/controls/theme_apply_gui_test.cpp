// The installed theme on the main window's own toolkit controls.

#include <gtest/gtest.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "controls_helpers.h"
#include "gui_helpers.h"
#include "platform_ui/prompter.h"
#include "test_support.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"
#include "ui/quillmarsh_themes.h"
#include "ui/theme_setup.h"

namespace {

using namespace platform_ui;

// Points the program's configuration and runtime folders at a temporary one, so it must exist
// before the dialog is made. dir comes first because the other two take their paths from it, and
// it is removed last, after both variables are restored.
struct Isolated {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
};

// Looks at direct children only and returns the first panel, or null when there is none.
wxPanel* RootPanel(wxWindow* dialog) {
    for (wxWindow* child : dialog->GetChildren())
        if (auto* panel = wxDynamicCast(child, wxPanel)) return panel;
    return nullptr;
}

TEST(ThemeApply, TheBlueThemeWhitensTheMainWindowAndTheKitsWhiteThemeLeavesItAlone) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    // The empty hook takes the place of message boxes, which would otherwise wait for an answer
    // during the run.
    platform_ui::SetMessageBoxHook([](const std::wstring&, const std::wstring&, platform_ui::BoxKind) {});
    for (const char* themeClass : {"CExtPaintManagerWhite", "CExtPaintManagerQuillmarshNew"}) {
        SCOPED_TRACE(themeClass);
        vt_controls_test::ThemeScope scope(themeClass);
        auto* dlg = new CVellumtideDlg();
        dlg->Show();
        vt_gui::PumpUntil([&] { return dlg->HtmlPreview() != nullptr; }, 10000);
        wxPanel* root = RootPanel(dlg);
        ASSERT_NE(root, nullptr);
        auto* label = wxDynamicCast(dlg->Control(vt_ui::kIdDestinationLabel), wxStaticText);
        ASSERT_NE(label, nullptr);
        // Both colours are read after the theme is installed but before ApplyThemeToWindow, so a
        // difference found later comes from that call.
        const wxColour before = root->GetBackgroundColour(), labelBefore = label->GetForegroundColour();
        vt_ui::ApplyThemeToWindow(dlg);
        vt_controls_test::Settle(100);
        const bool blue = std::string(themeClass) == "CExtPaintManagerQuillmarshNew";
        if (blue) {
            auto& theme = dynamic_cast<CExtPaintManagerQuillmarsh&>(scope.Theme());
            EXPECT_EQ(vt_controls_test::Hex(FromWxColour(root->GetBackgroundColour())), "0xFFFFFF");
            EXPECT_EQ(FromWxColour(label->GetForegroundColour()), theme.GetThemeColor(COLOR_BTNTEXT));
            const wxImage shot = vt_controls_test::Grab(dlg);
            vt_controls_test::SaveShot(shot, "main_dialog_QuillmarshNew");
            // Reads a painted pixel near the panel's lower left corner, 2 pixels in; for a height
            // of 400 it is row 397. This shows that the white reached the screen, not just the
            // panel's property.
            const wxPoint corner = dlg->ScreenToClient(root->ClientToScreen(wxPoint(2, root->GetClientSize().y - 3)));
            EXPECT_EQ(vt_controls_test::Hex(vt_controls_test::At(shot, corner.x, corner.y)), "0xFFFFFF");
        } else {
            EXPECT_EQ(root->GetBackgroundColour(), before);
            EXPECT_EQ(label->GetForegroundColour(), labelBefore);
        }
        // A forced close cannot be refused. The events pumped afterwards let the dialog go before
        // the scope ends and the next theme is installed.
        dlg->Close(true);
        vt_gui::Pump(50);
    }
    platform_ui::SetMessageBoxHook({});
}

}  // namespace
