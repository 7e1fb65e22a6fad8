#include "platform_ui/private_message.h"

namespace platform_ui {

wxDEFINE_EVENT(EVT_PRIVATE_MESSAGE, wxThreadEvent);

void PostPrivateMessage(wxEvtHandler* target, PrivateMessage message) {
    if (target == nullptr) return;
    auto* event = new wxThreadEvent(EVT_PRIVATE_MESSAGE, static_cast<int>(message.message));
    event->SetPayload(message);
    wxQueueEvent(target, event);
}

PrivateMessage MessageOf(const wxThreadEvent& event) { return event.GetPayload<PrivateMessage>(); }

}  // namespace platform_ui
