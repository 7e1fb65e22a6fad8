#pragma once
// Private window messages on the toolkit: a worker posts a message number,
// a small number argument, an owned payload and the generation it was asked
// at; the window's handler receives them on the user-interface thread, and
// the payload is freed with the event whether or not the handler used it.

#include <wx/event.h>

#include <cstdint>
#include <memory>

namespace platform_ui {

struct PrivateMessage {
    unsigned message = 0;
    std::intptr_t wParam = 0;
    std::shared_ptr<void> payload;
    int generation = 0;
};

wxDECLARE_EVENT(EVT_PRIVATE_MESSAGE, wxThreadEvent);

/// Queues the message to `target` (safe from any thread).
void PostPrivateMessage(wxEvtHandler* target, PrivateMessage message);

/// The message an `EVT_PRIVATE_MESSAGE` event carries.
PrivateMessage MessageOf(const wxThreadEvent& event);

}  // namespace platform_ui
