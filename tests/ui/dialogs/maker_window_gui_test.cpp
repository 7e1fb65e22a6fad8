// The maker-services thread's two messages reach the main window through the
// private-message dispatcher, and nothing reaches a window that has gone.

#include <gtest/gtest.h>
#include <wx/log.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui_helpers.h"
#include "maker_test_env.h"
#include "platform_ui/private_message.h"
#include "services/version_check.h"
#include "ui/main_dialog.h"

namespace {

using namespace std::chrono_literals;

struct Received {
    unsigned message;
    std::intptr_t wParam;
    std::wstring text;
};

TEST(MakerWindowGui, MessagesOfTheThreadReachTheMainWindow) {
    vt_test::MakerTestEnvironment env;
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", env.dir.path().string()};
    vt_test::MakerSite site;
    env.UseSite(site);
    site.SetOfferText("7|Text|Go|" + site.Base() + "/pic.png|https://example.invalid/");
    site.SetVersionText("4.2");
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    delete wxLog::SetActiveTarget(new wxLogStderr);

    auto* dlg = new CVellumtideDlg();
    std::vector<Received> received;
    std::weak_ptr<void> payload;
    // Bound after the window's own handler, so it sees the messages first.
    dlg->Bind(platform_ui::EVT_PRIVATE_MESSAGE, [&](wxThreadEvent& event) {
        const platform_ui::PrivateMessage m = platform_ui::MessageOf(event);
        if (m.message == services::WM_NEW_VERSION_FOUND || m.message == services::WM_PROMO_AVAILABLE) {
            received.push_back(
                {m.message, m.wParam, m.payload ? *static_cast<std::wstring*>(m.payload.get()) : L""});
            payload = m.payload;
        }
        event.Skip();
    });
    dlg->Show();

    services::SetUpdateLoopTiming({20ms, [] { return std::int64_t{1767225600}; }});
    ASSERT_NE(services::StartUpdateThread(), 0u);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return received.size() == 2; }, 10000));
    EXPECT_EQ(received[0].message, services::WM_PROMO_AVAILABLE);
    EXPECT_EQ(received[1].message, services::WM_NEW_VERSION_FOUND);
    EXPECT_EQ(received[1].wParam, 1);
    EXPECT_EQ(received[1].text, L"4.2");
    vt_gui::Pump(200);
    EXPECT_EQ(received.size(), 2u);  // once, and not again the same day
    EXPECT_TRUE(payload.expired());  // the text went with the event
    services::StopUpdateThread();

    // A window that shut down is sent nothing more.
    dlg->Shutdown();
    EXPECT_FALSE(services::SendToMainWindow(services::WM_PROMO_AVAILABLE, 0, nullptr));
    dlg->Destroy();
    vt_gui::Pump(100);
}

}  // namespace
