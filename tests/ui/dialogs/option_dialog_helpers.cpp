/*
 * Sets up a private environment for dialog tests and drives dialogs from inside their own modal
 * loops. DialogEnv saves the language manager's state, resets the settings record and installs
 * hooks; its destructor undoes this, so it has to outlive the dialogs of a test. A step is queued
 * with CallAfter before the dialog blocks, polls until the dialog is up, acts on it and then hands
 * over to a watcher that ends a dialog left open. The control helpers send toolkit events by hand
 * and return once these are processed.
 */
#include "option_dialog_helpers.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "gui_helpers.h"
#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "platform_ui/choosers.h"
#include "platform_ui/prompter.h"

namespace vt_option_test {

DialogEnv::DialogEnv() {
    EXPECT_TRUE(vt_gui::StartToolkitForTest());
    // A toolkit error goes to the test's output, not into a modal box; a
    // failed toolkit assertion fails the test instead of waiting for a click.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
        ADD_FAILURE() << "toolkit assertion " << cond << " (" << msg << ") in " << func << " at " << file << ":"
                      << line;
    });
    // The manager is shared by the whole process, so its state is saved here, before UseLanguages
    // can replace it.
    LocaleManager* manager = GetLocaleManager();
    m_oldFolder = manager->programFolder;
    m_oldLanguages = manager->languages;
    m_oldLanguage = manager->GetLanguageFileName();
    g_settings = CConverterSettings();
    platform_ui::SetMessageBoxHook(
        [this](const std::wstring& text, const std::wstring&, platform_ui::BoxKind) { boxes.push_back(text); });
    platform_ui::DialogHooks hooks;
    // The hook reads `openPath` at the time of the call, so a test can change the answer between
    // two dialogs.
    hooks.openPath = [this] { return openPath; };
    platform_ui::SetDialogHooks(hooks);
}

// The hooks capture `this` and go first. The folder and the list are put back before the language
// file is selected, the same order as in UseLanguages. The environment variables and the temporary
// folder are released after this body, when the members are destroyed.
DialogEnv::~DialogEnv() {
    platform_ui::SetMessageBoxHook({});
    platform_ui::SetDialogHooks({});
    platform_ui::SetChooserHooks({});
    LocaleManager* manager = GetLocaleManager();
    manager->programFolder = m_oldFolder;
    manager->languages = m_oldLanguages;
    manager->SetLanguageFile(m_oldLanguage);
    g_settings = CConverterSettings();
}

void DialogEnv::UseLanguages(const std::map<std::wstring, std::map<std::wstring, std::wstring>>& files,
                             const std::wstring& current, const std::vector<std::wstring>& utf16) {
    const std::filesystem::path folder = dir / "lang";
    std::filesystem::create_directories(folder);
    LocaleManager* manager = GetLocaleManager();
    manager->languages.clear();
    for (const auto& [base, entries] : files) {
        std::wstring text;
        // Each entry becomes one line: the key APP_LANGUAGE with the value Deutsch gives
        // "APP_LANGUAGE=Deutsch" and a line end of CR and LF.
        for (const auto& [key, value] : entries) text += key + L"=" + value + L"\r\n";
        std::string bytes;
        if (std::find(utf16.begin(), utf16.end(), base) != utf16.end()) {
            // The byte-order mark for little-endian UTF-16, so the low byte of each character
            // comes first: "A" is written as 41 00.
            bytes = "\xFF\xFE";
            for (wchar_t c : text) {
                // Characters of the basic plane only in these files.
                bytes.push_back(static_cast<char>(c & 0xFF));
                bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
            }
        } else {
            bytes = platform::WideToUtf8(text);
        }
        vt_test::WriteFile(folder / (platform::WideToUtf8(base) + ".lan"), bytes);
        const auto name = entries.find(L"APP_LANGUAGE");
        // The listed name is the file's own APP_LANGUAGE entry, or the base name when the file has
        // none.
        manager->languages[base] = name != entries.end() ? name->second : base;
    }
    manager->programFolder = platform::Utf8ToWide(folder.string()) + L"/";
    manager->SetLanguageFile(current);
}

// Decodes little-endian UTF-16 up to the first zero character: 41 00 42 00 00 00 gives "AB". An
// odd last byte is ignored. A stored empty text and a missing value look the same to the caller.
std::wstring DialogEnv::StoredText(const wchar_t* name) const {
    const auto v = platform::SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, name);
    if (!v) return L"";
    std::wstring text;
    for (std::size_t i = 0; i + 1 < v->data.size(); i += 2) {
        const wchar_t c = static_cast<wchar_t>(v->data[i] | (v->data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// Puts together up to eight bytes, lowest first, so values of different widths can be read: 2C 01
// 00 00 gives 300. A value without data counts as missing.
long long DialogEnv::StoredNumber(const wchar_t* name) const {
    const auto v = platform::SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, name);
    if (!v || v->data.empty()) return -1;
    long long n = 0;
    for (std::size_t i = 0; i < v->data.size() && i < 8; ++i) n |= static_cast<long long>(v->data[i]) << (8 * i);
    return n;
}

namespace {

// Gives input that the step sent (keys, clicks) time to reach the dialog
// in its own modal loop; a dialog still open then is ended.
void EndWhenLeftOpen(wxDialog* dialog, std::chrono::steady_clock::time_point deadline) {
    // A dialog that has closed needs nothing more, and EndModal is valid only while it is modal.
    // The object itself has to exist until this last queued pass has run.
    if (!dialog->IsModal()) return;
    if (std::chrono::steady_clock::now() > deadline) {
        dialog->EndModal(wxID_ABORT);
        return;
    }
    wxMilliSleep(10);
    wxTheApp->CallAfter([dialog, deadline] { EndWhenLeftOpen(dialog, deadline); });
}

void WhenModal(wxDialog* dialog, std::shared_ptr<std::function<void()>> step,
               std::chrono::steady_clock::time_point deadline) {
    // The queued call can run before the dialog is up, so it waits for both states. The step then
    // runs once, since this branch queues only the watcher.
    if (dialog->IsModal() && dialog->IsShown()) {
        (*step)();
        EndWhenLeftOpen(dialog, std::chrono::steady_clock::now() + std::chrono::seconds(3));
        return;
    }
    if (std::chrono::steady_clock::now() > deadline) return;
    wxMilliSleep(10);
    wxTheApp->CallAfter([dialog, step, deadline] { WhenModal(dialog, step, deadline); });
}

void PollForModal(std::function<wxDialog*()> find, std::function<void(wxDialog&)> step,
                  std::chrono::steady_clock::time_point deadline) {
    // Unlike WhenModal, this has no dialog to start with: `find` is asked again on each pass,
    // because the dialog may be created much later by the code under test.
    if (wxDialog* d = find()) {
        Settle(150);
        step(*d);
        EndWhenLeftOpen(d, std::chrono::steady_clock::now() + std::chrono::seconds(3));
        return;
    }
    if (std::chrono::steady_clock::now() > deadline) return;
    wxMilliSleep(10);
    wxTheApp->CallAfter([find, step, deadline] { PollForModal(find, step, deadline); });
}

}  // namespace

void WhenModalShows(const std::function<wxDialog*()>& find, const std::function<void(wxDialog&)>& step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    wxTheApp->CallAfter([find, step, deadline] { PollForModal(find, step, deadline); });
}

// The step has to be queued before ShowModal, which blocks until the dialog ends. `dialog` is held
// by reference, which holds good because this function does not return before the modal loop is
// over.
int RunModal(wxDialog& dialog, const std::function<void()>& step) {
    auto shared = std::make_shared<std::function<void()>>([&dialog, step] {
        Settle(150);
        step();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    wxDialog* target = &dialog;
    wxTheApp->CallAfter([target, shared, deadline] { WhenModal(target, shared, deadline); });
    return dialog.ShowModal();
}

// The event starts at the control, so its own handlers come before those of its parents. When no
// control has the id, the window gets the event directly, with itself as the source.
void Click(wxWindow& window, int id) {
    wxWindow* control = window.FindWindow(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(control != nullptr ? control : &window);
    if (control != nullptr) control->GetEventHandler()->ProcessEvent(click);
    else window.GetEventHandler()->ProcessEvent(click);
}

// SetValue on a text control sends the text event itself, so none is made here. An id that is not
// a text control is passed over without a failure.
void TypeText(wxWindow& window, int id, const wxString& text) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(window.FindWindow(id))) edit->SetValue(text);
}

void Choose(wxWindow& window, int id, int index) {
    auto* choice = dynamic_cast<wxChoice*>(window.FindWindow(id));
    if (choice == nullptr) return;
    // SetSelection changes the control without sending an event, so the one a user's choice would
    // cause is built below.
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->GetEventHandler()->ProcessEvent(event);
}

void Tick(wxWindow& window, int id, bool on) {
    wxWindow* control = window.FindWindow(id);
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
        // SetValue sends no event for check boxes or radio buttons either; without the events
        // below, the dialog's handlers would not run.
        box->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, id);
        event.SetEventObject(box);
        event.SetInt(on ? 1 : 0);
        box->GetEventHandler()->ProcessEvent(event);
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
        radio->SetValue(on);
        wxCommandEvent event(wxEVT_RADIOBUTTON, id);
        event.SetEventObject(radio);
        radio->GetEventHandler()->ProcessEvent(event);
    }
}

wxString TextOf(wxWindow& window, int id) {
    // A text control holds its content as a value, not as a label, so it has to be tried first.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(window.FindWindow(id))) return edit->GetValue();
    if (wxWindow* w = window.FindWindow(id)) return w->GetLabel();
    return wxString();
}

void Settle(int ms) { vt_gui::Pump(ms); }

std::string ShotPath(const std::string& name) { return vt_gui::ShotPath(name); }

bool Shot(wxWindow& window, const std::string& name) {
    Settle(100);
    return vt_gui::ScreenshotOf(ShotPath(name), &window);
}

// Fills a 24-bit image, three bytes per pixel, with a gradient that stays within a byte. For 400 x
// 100 the first channel runs from 40 to 40 + 399 * 200 / 400 = 239, and the third from 220 down to
// 220 - 99 * 150 / 100 = 72. Neither size may be zero if rows are to be written.
void WritePicture(const std::string& path, unsigned width, unsigned height) {
    CxImage image;
    image.Create(width, height, 24);
    for (unsigned y = 0; y < height; ++y) {
        std::uint8_t* row = image.GetRow(y);
        for (unsigned x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(40 + (x * 200) / width);
            row[3 * x + 1] = static_cast<std::uint8_t>((x + y) % 256);
            row[3 * x + 2] = static_cast<std::uint8_t>(220 - (y * 150) / height);
        }
    }
    const std::filesystem::path file(path);
    const std::string ext = file.extension().string();
    // The extension is compared exactly, so anything but ".bmp" and ".jpg", including ".JPG" and
    // ".jpeg", is written as PNG.
    const std::uint32_t type = ext == ".bmp" ? CX_FORMAT_BMP : ext == ".jpg" ? CX_FORMAT_JPG : CX_FORMAT_PNG;
    image.Save(file, type);
}

}  // namespace vt_option_test
