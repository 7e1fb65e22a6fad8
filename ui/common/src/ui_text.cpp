#include "ui/ui_text.h"

#include "foundation/locale_manager.h"

namespace vt_ui {

std::wstring UiText(const wchar_t* key, const wchar_t* english) {
    std::wstring text = GetLocaleManager()->GetTextString(key);
    return text.empty() || text == key ? std::wstring(english) : text;
}

}  // namespace vt_ui
