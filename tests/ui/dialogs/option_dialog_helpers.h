#pragma once
// What the option dialogs' tests share: a private settings store and
// language folder, the settings record at its defaults, message boxes and
// the colour, font and file dialogs answered by the test, and driving a
// dialog inside its modal loop.

#include <wx/dialog.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/locale_manager.h"
#include "test_support.h"

namespace vt_option_test {

struct DialogEnv {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    /// The message boxes shown, in order.
    std::vector<std::wstring> boxes;
    /// What the open-file dialog answers (nothing: cancelled).
    std::optional<std::wstring> openPath;

    DialogEnv();
    ~DialogEnv();

    /// Writes the language files (base name -> entries; `utf16` names the
    /// ones written as UTF-16LE with a byte-order mark) into a folder of
    /// its own, lists them in the language manager and makes `current` the
    /// loaded one.
    void UseLanguages(const std::map<std::wstring, std::map<std::wstring, std::wstring>>& files,
                      const std::wstring& current, const std::vector<std::wstring>& utf16 = {});

    /// A stored text value of the settings store (empty when missing).
    std::wstring StoredText(const wchar_t* name) const;
    /// A stored number of the settings store (-1 when missing).
    long long StoredNumber(const wchar_t* name) const;

private:
    std::wstring m_oldFolder;
    std::map<std::wstring, std::wstring, Utf16Less> m_oldLanguages;
    std::wstring m_oldLanguage;
};

/// Runs `dialog` modally; `step` runs inside the modal loop once it shows.
/// Input the step sent may close the dialog in its own loop afterwards; a
/// dialog still open 3 s after the step is ended with wxID_ABORT (the test
/// sees that result). Returns the modal result. A step must not end the
/// dialog from inside `Settle` (that loop is not the dialog's).
int RunModal(wxDialog& dialog, const std::function<void()>& step);

/// Runs `step` with the first shown modal dialog of type T once one shows
/// (call before the code that runs it modally); one left open afterwards
/// is ended with wxID_ABORT.
void WhenModalShows(const std::function<wxDialog*()>& find, const std::function<void(wxDialog&)>& step);
template <typename T>
void WhenModalShows(const std::function<void(T&)>& step) {
    WhenModalShows(
        [] () -> wxDialog* {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<T*>(w); d != nullptr && d->IsShown() && d->IsModal()) return d;
            return nullptr;
        },
        [step](wxDialog& d) { step(static_cast<T&>(d)); });
}

/// What a user does to a control of `window` (found by id), with the
/// events the toolkit sends for it.
void Click(wxWindow& window, int id);
void TypeText(wxWindow& window, int id, const wxString& text);
void Choose(wxWindow& window, int id, int index);
void Tick(wxWindow& window, int id, bool on);
wxString TextOf(wxWindow& window, int id);

/// A toolkit text as UTF-8.
inline std::string N(const wxString& s) { return s.ToStdString(wxConvUTF8); }

/// The control of `window` with that id and type (a test failure when none).
template <typename T>
T* Get(wxWindow& window, int id) {
    auto* control = dynamic_cast<T*>(window.FindWindow(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

/// A screenshot of `window`, named `name`, in the output folder once its
/// last changes are painted; false when it could not be taken.
bool Shot(wxWindow& window, const std::string& name);

/// Dispatches events for `ms` milliseconds.
void Settle(int ms = 120);

/// The path of a screenshot named `name` in the test's output folder.
std::string ShotPath(const std::string& name);

/// A PNG (or other format by extension) of `width` x `height` with a
/// colour gradient, written by the image class.
void WritePicture(const std::string& path, unsigned width, unsigned height);

}  // namespace vt_option_test
