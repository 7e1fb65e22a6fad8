#pragma once
// The window side of the maker services: the maker commands of the main
// window (their handlers open the maker's pages in the browser), the Help
// menu's maker items, and the main window as the maker-services thread's
// receiver of its two messages.

#include <string>

class wxEvtHandler;
class wxMenuBar;

namespace vt_ui {

/// The handlers of the maker commands; the main window's command table
/// routes the ids (services::MakerCommand) here.
class QuillmarshHandler {
public:
    void OnOrderOnline();
    void OnSoftwareDeals();
    void OnTodayOffer();
    void OnNewsletter();
    void OnProducts();
    void OnSupport();
    /// The problem report (not after a crash) over the application's main window.
    void OnSendLog();
};

/// Inserts "Check new version" (command 32791) into the last menu of the bar,
/// before its last two items (at its end when it has fewer), and removes
/// the bar's second-to-last menu (the maker menu) when there are two or more.
void SetupHelpMenu(wxMenuBar* menuBar);

/// Makes `window` the receiver of the maker-services thread's messages:
/// each becomes a private message posted to it (the payload freed with the
/// event). User-interface thread.
void AttachMakerServicesWindow(wxEvtHandler* window);

/// Ends `window`'s receiving (when it is the receiver); once this returns
/// nothing more is posted to it.
void DetachMakerServicesWindow(wxEvtHandler* window);

}  // namespace vt_ui
