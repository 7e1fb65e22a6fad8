/*
 * Fetches language texts from the locale manager and puts values into them by plain search and
 * replace.
 */
#include "ui/ui_text.h"

#include <algorithm>

#include "foundation/locale_manager.h"

namespace vt_ui {

std::wstring UiText(const wchar_t* key, const wchar_t* english) {
    // The comparison is by content, so a translation identical to its key also yields the English
    // text.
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

std::wstring KeyText(const wchar_t* key) { return GetLocaleManager()->GetTextString(key); }

std::wstring FillText(std::wstring text, const std::vector<std::wstring>& values) {
    std::size_t at = 0;
    for (const std::wstring& v : values) {
        const std::size_t d = text.find(L"%d", at), s = text.find(L"%s", at);
        // npos is the largest value, so the minimum is whichever marker comes first.
        const std::size_t pos = std::min(d, s);
        if (pos == std::wstring::npos) break;
        text.replace(pos, 2, v);
        // Continuing behind the inserted value keeps markers inside it literal.
        at = pos + v.size();
    }
    return text;
}

}  // namespace vt_ui
