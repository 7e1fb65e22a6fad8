#include "ui/ui_text.h"

#include "foundation/locale_manager.h"

namespace vt_ui {

std::wstring UiText(const wchar_t* key, const wchar_t* english) {
    std::wstring text = GetLocaleManager()->GetTextString(key);
    return text.empty() || text == key ? std::wstring(english) : text;
}

std::wstring PutNumberInText(const std::wstring& text, int number) {
    std::wstring out = text;
    const std::size_t at = out.find(L"%d");
    if (at != std::wstring::npos) out.replace(at, 2, std::to_wstring(number));
    else out += L" " + std::to_wstring(number);
    return out;
}

}  // namespace vt_ui
