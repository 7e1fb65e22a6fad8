#include "ui_text.h"

namespace vt_ui {

std::wstring UiText(const wchar_t* /*key*/, const wchar_t* english) { return english; }

}  // namespace vt_ui
