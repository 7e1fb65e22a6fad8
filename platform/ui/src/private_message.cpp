/*
 * Carries PrivateMessage values to event handlers as the payload of a wxThreadEvent, either queued
 * for later or handled before the call returns. The receiver unpacks the value with MessageOf.
 * Message numbers can be obtained by name from a table that lasts as long as the process.
 */
#include "platform_ui/private_message.h"

#include <wx/toplevel.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace platform_ui {

wxDEFINE_EVENT(EVT_PRIVATE_MESSAGE, wxThreadEvent);

void PostPrivateMessage(wxEvtHandler* target, PrivateMessage message) {
    if (target == nullptr) return;
    auto* event = new wxThreadEvent(EVT_PRIVATE_MESSAGE, static_cast<int>(message.message));
    // The payload travels inside the event, which wxQueueEvent takes over and deletes after
    // handling.
    event->SetPayload(message);
    wxQueueEvent(target, event);
}

bool SendPrivateMessage(wxEvtHandler* target, const PrivateMessage& message) {
    if (target == nullptr) return false;
    wxThreadEvent event(EVT_PRIVATE_MESSAGE, static_cast<int>(message.message));
    event.SetPayload(message);
    return target->ProcessEvent(event);
}

void SendToTopLevelWindows(const PrivateMessage& message) {
    // A handler may close windows: the list is copied first, and a window
    // that went meanwhile is skipped.
    const auto current = [] {
        std::vector<wxWindow*> windows;
        for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
            windows.push_back(n->GetData());
        return windows;
    };
    for (wxWindow* w : current()) {
        const std::vector<wxWindow*> now = current();
        // The address is looked up before w is dereferenced, because an earlier handler may have
        // destroyed that window. Windows opened during the loop do not get the message.
        if (std::find(now.begin(), now.end(), w) == now.end() || w->IsBeingDeleted()) continue;
        SendPrivateMessage(w, message);
    }
}

unsigned RegisterWindowMessage(const std::wstring& name) {
    static std::mutex lock;
    static std::map<std::wstring, unsigned> numbers;
    const std::lock_guard<std::mutex> hold(lock);
    auto it = numbers.find(name);
    if (it != numbers.end()) return it->second;
    // The first name gets 0xC000, the second 0xC001. Entries are not removed, so the map's size
    // always yields an unused number.
    const unsigned number = 0xC000u + static_cast<unsigned>(numbers.size());
    numbers.emplace(name, number);
    return number;
}

PrivateMessage MessageOf(const wxThreadEvent& event) { return event.GetPayload<PrivateMessage>(); }

}  // namespace platform_ui
