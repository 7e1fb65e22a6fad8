#pragma once
// The dialogs that tests have put in place of the real ones.

#include "platform_ui/prompter.h"

namespace platform_ui {

DialogHooks& DialogHooksInUse();

}  // namespace platform_ui
