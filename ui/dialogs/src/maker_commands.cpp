/*
 * Connects the application's menus and main window to the services code. Menu handlers open a web
 * address looked up by command number, and SetupHelpMenu adjusts the menu bar. Messages from the
 * services reach the main window through a sender function that posts them, and g_receiver
 * remembers which window is attached.
 */
#include "ui/maker_commands.h"

#include <wx/app.h>
#include <wx/menu.h>

#include "foundation/locale_manager.h"
#include "foundation_ui/report_bug_dialog.h"
#include "platform_ui/browser.h"
#include "platform_ui/private_message.h"
#include "services/version_check.h"
#include "services/web_links.h"
#include "ui/control_ids.h"

namespace vt_ui {
namespace {

// The window the sender posts to (user-interface thread only).
wxEvtHandler* g_receiver = nullptr;

void OpenCommand(int command) { platform_ui::OpenInBrowser(services::MakerCommandAddress(command)); }

}  // namespace

void QuillmarshHandler::OnOrderOnline() { OpenCommand(services::kCmdOrderOnline); }
void QuillmarshHandler::OnSoftwareDeals() { OpenCommand(services::kCmdSoftwareDeals); }
void QuillmarshHandler::OnTodayOffer() { OpenCommand(services::kCmdTodayOffer); }
void QuillmarshHandler::OnNewsletter() { OpenCommand(services::kCmdNewsletter); }
void QuillmarshHandler::OnProducts() { OpenCommand(services::kCmdProducts); }
void QuillmarshHandler::OnSupport() { OpenCommand(services::kCmdSupport); }

void QuillmarshHandler::OnSendLog() {
    QmLogReport::ShowReportBugDialog(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr, false);
}

// Takes the last menu as the help menu. Meant for one call per menu bar, since a second would add
// the item again and remove another menu.
void SetupHelpMenu(wxMenuBar* menuBar) {
    if (menuBar == nullptr || menuBar->GetMenuCount() == 0) return;
    wxMenu* help = menuBar->GetMenu(menuBar->GetMenuCount() - 1);
    const std::size_t count = help->GetMenuItemCount();
    const wxString text(GetLocaleManager()->GetTextString(L"CHECK_NEW_VER"));
    // The item goes in front of the last two: with six items it lands at index 4. A shorter menu
    // gets it at the end.
    help->Insert(count >= 2 ? count - 2 : count, MenuId(services::kCmdCheckNewVersion), text);
    // Remove hands the menu over to the caller, so it must be deleted here.
    if (menuBar->GetMenuCount() >= 2) delete menuBar->Remove(menuBar->GetMenuCount() - 2);
}

void AttachMakerServicesWindow(wxEvtHandler* window) {
    g_receiver = window;
    if (window == nullptr) {
        services::SetMainWindowSender({});
        return;
    }
    services::SetMainWindowSender(
        [window](unsigned message, std::intptr_t wParam, std::shared_ptr<std::wstring> text) {
            platform_ui::PostPrivateMessage(window, {message, wParam, std::move(text), 0});
            return true;
        });
}

void DetachMakerServicesWindow(wxEvtHandler* window) {
    // A window that is no longer the attached one changes nothing, so a late call from an old
    // window cannot cut off its successor.
    if (window != nullptr && g_receiver == window) AttachMakerServicesWindow(nullptr);
}

}  // namespace vt_ui
