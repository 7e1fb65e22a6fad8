/*
 * Lists the installed languages by their own names and applies the one chosen. Both functions
 * change the shared LocaleManager, and g_settings.Locale is accessed under the settings' save
 * mutex. The main window registers a handler that is called after a change to refresh its texts.
 */
#include "ui/language_choice.h"

#include <cwchar>
#include <iterator>

#include "foundation/locale_manager.h"
#include "pictures/converter_settings.h"

namespace vt_ui {
namespace {
std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void SetMainWindowTextsHandler(std::function<void()> handler) { Handler() = std::move(handler); }

void ReapplyMainWindowTexts() {
    if (Handler()) Handler()();
}

LanguageChoices ReadLanguageChoices() {
    LocaleManager* manager = GetLocaleManager();
    std::wstring locale;
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        locale = g_settings.Locale;
    }
    LanguageChoices out;
    std::wstring restore;
    // A copy: loading a file does not change the map, but nothing here
    // relies on that.
    const auto languages = manager->languages;
    // A language's own name is found by loading its file, so this loop switches the current
    // language repeatedly; the call after it puts back the file matching the saved name, or "en"
    // if none matched.
    for (const auto& [baseName, shown] : languages) {
        manager->SetLanguageFile(baseName);
        std::wstring name = manager->GetTextString(L"APP_LANGUAGE");
        if (name == locale) {
            out.openIndex = static_cast<int>(out.names.size());
            restore = baseName;
        }
        out.names.push_back(std::move(name));
    }
    manager->SetLanguageFile(restore.empty() ? std::wstring(L"en") : restore);
    return out;
}

bool ApplyLanguageChoice(int chosen, int openIndex, const std::wstring& name) {
    if (chosen == openIndex) return false;
    // The whole name: a longer display name cut short would match no file.
    const std::wstring text = name.empty() ? std::wstring(L"en") : name;
    GetLocaleManager()->SelectLanguage(text.c_str());
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        wchar_t* locale = g_settings.Locale;
        const std::size_t room = std::size(g_settings.Locale) - 1;
        std::wcsncpy(locale, text.c_str(), room);
        // wcsncpy adds no zero when the text fills the space, so the last element is set
        // explicitly.
        locale[room] = 0;
    }
    // Runs after the new language is loaded and the mutex released, so the handler reads the new
    // texts and can take the mutex itself.
    ReapplyMainWindowTexts();
    return true;
}

}  // namespace vt_ui
