#pragma once
// Private window messages on the toolkit: a worker posts a message number,
// a small number argument, an owned payload and the generation it was asked
// at; the window's handler receives them on the user-interface thread, and
// the payload is freed with the event whether or not the handler used it.

#include <wx/event.h>

#include <cstdint>
#include <memory>
#include <string>

namespace platform_ui {

struct PrivateMessage {
    unsigned message = 0;
    std::intptr_t wParam = 0;
    std::shared_ptr<void> payload;
    int generation = 0;
    /// A second number argument (a packed pair of 16-bit values, say).
    std::intptr_t lParam = 0;
};

wxDECLARE_EVENT(EVT_PRIVATE_MESSAGE, wxThreadEvent);

/// Queues the message to `target` (safe from any thread).
void PostPrivateMessage(wxEvtHandler* target, PrivateMessage message);

/// Hands the message to `target` at once and returns when its handlers have
/// run (user-interface thread only). True when a handler took it.
bool SendPrivateMessage(wxEvtHandler* target, const PrivateMessage& message);

/// Sends the message to every top-level window of this process, one after
/// the other (user-interface thread only). Windows of other processes never
/// see it: payloads and pointers in it are this process's own.
void SendToTopLevelWindows(const PrivateMessage& message);

/// The process-wide number of a named message: the same name always gives
/// the same number, from 0xC000 on, so that every module that knows the
/// name can tell the message (any thread).
unsigned RegisterWindowMessage(const std::wstring& name);

/// The message an `EVT_PRIVATE_MESSAGE` event carries.
PrivateMessage MessageOf(const wxThreadEvent& event);

}  // namespace platform_ui
