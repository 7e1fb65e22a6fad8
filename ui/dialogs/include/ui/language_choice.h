#pragma once
// The user-interface language as the option dialogs offer it: the names of
// the language files for a combo box, and a changed choice made current,
// stored in the settings record and shown by the main window.

#include <functional>
#include <string>
#include <vector>

namespace vt_ui {

/// What re-applies every language text of the main window after a
/// language change; the main window sets it while it exists (an empty
/// function removes it).
void SetMainWindowTextsHandler(std::function<void()> handler);

/// Runs the main window's handler, when one is set.
void ReapplyMainWindowTexts();

/// The language combo's items: each language file's own "APP_LANGUAGE"
/// text, in the language manager's map order, and the index of the entry
/// whose text equals the settings' `Locale` (0 when none does). Each file
/// is loaded once to read its name; then the file of that entry (or "en"
/// when none matched) is loaded again.
struct LanguageChoices {
    std::vector<std::wstring> names;
    int openIndex = 0;
};
LanguageChoices ReadLanguageChoices();

/// When `chosen` differs from `openIndex`: the language named `name` is
/// selected (the manager stays on its file when no file has that name),
/// `Locale` takes the name ("en" when it is empty) and the main window
/// re-applies its texts. True when the choice differed. The caller saves.
bool ApplyLanguageChoice(int chosen, int openIndex, const std::wstring& name);

}  // namespace vt_ui
