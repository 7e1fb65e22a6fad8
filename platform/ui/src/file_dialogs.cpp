// The open, save and folder dialogs on GTK's own file chooser: its filters
// match extensions in any case, the proposed name stays as given, the chosen
// filter is read back once the dialog has ended, and a chosen folder without
// a local path is told apart from a cancel.

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <cwctype>
#include <vector>

#include "dialog_hooks.h"
#include "platform/strings.h"
#include "platform_ui/native_calls.h"
#include "platform_ui/prompter.h"

namespace platform_ui {
namespace {

constexpr int kActionOpen = 0;   // GTK_FILE_CHOOSER_ACTION_OPEN
constexpr int kActionSave = 1;   // GTK_FILE_CHOOSER_ACTION_SAVE
constexpr int kActionFolder = 2; // GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
constexpr int kAccept = -3;      // GTK_RESPONSE_ACCEPT
constexpr int kCancel = -6;      // GTK_RESPONSE_CANCEL

struct Filter {
    std::wstring name;
    std::vector<std::wstring> patterns;
};

// "text|*.a;*.b|text|*.c" into its filters.
std::vector<Filter> ParseFilter(const std::wstring& filter) {
    // First cuts the text at each bar, empty pieces included: "A|*.a;*.b|B|*.c" gives "A",
    // "*.a;*.b", "B" and "*.c". A text with no bar gives one piece, and with it no filter.
    std::vector<std::wstring> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = filter.find(L'|', from);
        parts.push_back(filter.substr(from, bar == std::wstring::npos ? std::wstring::npos : bar - from));
        if (bar == std::wstring::npos) break;
        from = bar + 1;
    }
    std::vector<Filter> out;
    // Pieces are taken two at a time as name and patterns. Needing both i and i + 1 drops an odd
    // piece at the end, such as the empty one after a single closing bar.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
        Filter f{parts[i], {}};
        std::size_t p = 0;
        const std::wstring& list = parts[i + 1];
        // p may equal the list's length, after a trailing semicolon or for an empty list; find
        // then reports none and substr gives an empty text, which is skipped. A filter can so end
        // up with no patterns, yet it still keeps its place in the numbering.
        while (p <= list.size()) {
            const std::size_t semi = list.find(L';', p);
            const std::wstring one = list.substr(p, semi == std::wstring::npos ? std::wstring::npos : semi - p);
            if (!one.empty()) f.patterns.push_back(one);
            if (semi == std::wstring::npos) break;
            p = semi + 1;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// The GTK calls the dialogs make; all of them or none.
struct Gtk {
    using NewDialog = void* (*)(const char*, void*, int, const char*, ...);
    void* (*filterNew)() = nullptr;
    void (*filterSetName)(void*, const char*) = nullptr;
    void (*filterAddPattern)(void*, const char*) = nullptr;
    NewDialog dialogNew = nullptr;
    void (*addFilter)(void*, void*) = nullptr;
    void (*setFilter)(void*, void*) = nullptr;
    void* (*getFilter)(void*) = nullptr;
    void (*setCurrentName)(void*, const char*) = nullptr;
    void (*setOverwriteConfirmation)(void*, int) = nullptr;
    void (*setDefaultResponse)(void*, int) = nullptr;
    // The returned string belongs to the caller, who releases it with gFree; null when the choice
    // has no local file name.
    char* (*getFilename)(void*) = nullptr;
    int (*run)(void*) = nullptr;
    void (*destroy)(void*) = nullptr;
    void (*gFree)(void*) = nullptr;

    // The folder chooser's check box and local-only switch (optional).
    void* (*checkNew)(const char*) = nullptr;
    void (*toggleSet)(void*, int) = nullptr;
    int (*toggleGet)(void*) = nullptr;
    void (*setExtraWidget)(void*, void*) = nullptr;
    void (*setLocalOnly)(void*, int) = nullptr;

    // Looks up each call by name and returns true only when the required ones were all found. The
    // five for the check box and the local-only switch are left out of that test, so their users
    // check them for null first.
    bool Load() {
        checkNew = NativeCall<decltype(checkNew)>("gtk_check_button_new_with_label");
        toggleSet = NativeCall<decltype(toggleSet)>("gtk_toggle_button_set_active");
        toggleGet = NativeCall<decltype(toggleGet)>("gtk_toggle_button_get_active");
        setExtraWidget = NativeCall<decltype(setExtraWidget)>("gtk_file_chooser_set_extra_widget");
        setLocalOnly = NativeCall<decltype(setLocalOnly)>("gtk_file_chooser_set_local_only");
        filterNew = NativeCall<decltype(filterNew)>("gtk_file_filter_new");
        filterSetName = NativeCall<decltype(filterSetName)>("gtk_file_filter_set_name");
        filterAddPattern = NativeCall<decltype(filterAddPattern)>("gtk_file_filter_add_pattern");
        dialogNew = NativeCall<NewDialog>("gtk_file_chooser_dialog_new");
        addFilter = NativeCall<decltype(addFilter)>("gtk_file_chooser_add_filter");
        setFilter = NativeCall<decltype(setFilter)>("gtk_file_chooser_set_filter");
        getFilter = NativeCall<decltype(getFilter)>("gtk_file_chooser_get_filter");
        setCurrentName = NativeCall<decltype(setCurrentName)>("gtk_file_chooser_set_current_name");
        setOverwriteConfirmation =
            NativeCall<decltype(setOverwriteConfirmation)>("gtk_file_chooser_set_do_overwrite_confirmation");
        setDefaultResponse = NativeCall<decltype(setDefaultResponse)>("gtk_dialog_set_default_response");
        getFilename = NativeCall<decltype(getFilename)>("gtk_file_chooser_get_filename");
        run = NativeCall<decltype(run)>("gtk_dialog_run");
        destroy = NativeCall<decltype(destroy)>("gtk_widget_destroy");
        gFree = NativeCall<decltype(gFree)>("g_free");
        return filterNew && filterSetName && filterAddPattern && dialogNew && addFilter && setFilter && getFilter &&
               setCurrentName && setOverwriteConfirmation && setDefaultResponse && getFilename && run && destroy &&
               gFree;
    }
};

// Resolves the calls once, at the first dialog that needs them, and keeps the outcome for the life
// of the process. Null sends the callers to the toolkit's own dialogs.
const Gtk* GtkCalls() {
    static const Gtk gtk = [] {
        Gtk g;
        // A partly filled table is emptied again, so that a non-null dialogNew vouches for all the
        // required calls.
        if (!g.Load()) g = Gtk{};
        return g;
    }();
    return gtk.dialogNew != nullptr ? &gtk : nullptr;
}

// The native window of the parent's top-level window, for the chooser to sit on.
void* OwnerHandle(wxWindow* parent) {
    wxWindow* top = parent != nullptr ? wxGetTopLevelParent(parent) : nullptr;
    return top != nullptr ? top->GetHandle() : nullptr;
}

// What RunChooser reports. accepted stays false for a cancel, for a dialog that could not be made
// and for an accepted choice without a local file name.
struct Result {
    bool accepted = false;
    std::wstring path;
    int filterIndex = 1;
};

// Runs one file chooser modally over the parent's top-level window.
Result RunChooser(const Gtk& gtk, wxWindow* parent, int action, const std::wstring& title,
                  const std::wstring& proposedName, const std::vector<Filter>& filters) {
    void* owner = OwnerHandle(parent);
    const bool save = action == kActionSave;
    // The buttons come as label and response pairs, and the list ends at a null. The cast matters
    // there: through a variable argument list a plain 0 or NULL may be passed as an integer
    // instead of a pointer.
    void* dialog = gtk.dialogNew(platform::WideToUtf8(title).c_str(), owner, action, "_Cancel", kCancel,
                                 save ? "_Save" : "_Open", kAccept, static_cast<const char*>(nullptr));
    Result result;
    if (dialog == nullptr) return result;
    // Keeps the filters in the order of the filter text, so that the chosen one can be turned back
    // into its number. The pointers are only compared later, not released here.
    std::vector<void*> made;
    for (const Filter& f : filters) {
        void* filter = gtk.filterNew();
        gtk.filterSetName(filter, platform::WideToUtf8(f.name).c_str());
        for (const std::wstring& p : f.patterns)
            gtk.filterAddPattern(filter, platform::WideToUtf8(CaseInsensitivePattern(p)).c_str());
        gtk.addFilter(dialog, filter);  // the chooser takes the filter over
        made.push_back(filter);
    }
    // Preselects the first filter, in step with the default filterIndex of 1.
    if (!made.empty()) gtk.setFilter(dialog, made.front());
    gtk.setDefaultResponse(dialog, kAccept);
    if (save) {
        gtk.setOverwriteConfirmation(dialog, 1);
        gtk.setCurrentName(dialog, platform::WideToUtf8(proposedName).c_str());
    }
    if (gtk.run(dialog) == kAccept) {
        if (char* name = gtk.getFilename(dialog)) {
            result.accepted = true;
            result.path = platform::Utf8ToWide(name);
            gtk.gFree(name);
        }
        // Must be asked before destroy, while the dialog still holds its filters. The second of
        // three filters is made[1] and yields 2; with no match the number stays 1.
        void* chosen = gtk.getFilter(dialog);
        for (std::size_t i = 0; i < made.size(); ++i)
            if (made[i] == chosen) result.filterIndex = static_cast<int>(i) + 1;
    }
    gtk.destroy(dialog);
    return result;
}

// A successful choice: creating counts as done by default, so only showing and taking the path are
// set. The check box state is the default 1 until the caller sets it.
FolderChoice Picked(const std::wstring& path) {
    FolderChoice choice;
    choice.result = 0;
    choice.path = path;
    choice.showCode = choice.pathCode = kStepDone;
    return choice;
}

// result keeps its default of 1 and pathCode its default failure, as no path was taken.
FolderChoice Cancelled() {
    FolderChoice choice;
    choice.showCode = kStepCancelled;
    return choice;
}

// The GTK folder chooser: the cancel and close answers are a cancel, a
// folder that GTK gives no local file name for has no path.
FolderChoice RunFolderChooser(const Gtk& gtk, wxWindow* parent, const std::wstring& title,
                              const std::wstring& checkText) {
    FolderChoice choice;
    void* dialog = gtk.dialogNew(title.empty() ? nullptr : platform::WideToUtf8(title).c_str(), OwnerHandle(parent),
                                 kActionFolder, "_Cancel", kCancel, "_Select", kAccept,
                                 static_cast<const char*>(nullptr));
    if (dialog == nullptr) {
        choice.result = 2;
        choice.createCode = kStepFailed;
        return choice;
    }
    if (gtk.setLocalOnly != nullptr) gtk.setLocalOnly(dialog, 1);
    void* box = nullptr;
    // All four calls are needed to make, tick, place and read the box. Without them, or without a
    // text, box stays null and checkState keeps the default 1.
    if (!checkText.empty() && gtk.checkNew && gtk.toggleSet && gtk.toggleGet && gtk.setExtraWidget) {
        box = gtk.checkNew(platform::WideToUtf8(checkText).c_str());
        gtk.toggleSet(box, 1);
        gtk.setExtraWidget(dialog, box);  // the chooser takes the box over
    }
    gtk.setDefaultResponse(dialog, kAccept);
    const int answer = gtk.run(dialog);
    if (answer == kAccept) {
        // Set before the name is asked for, so that result 3 goes out with showing done and only
        // the path step failed.
        choice.showCode = kStepDone;
        if (char* name = gtk.getFilename(dialog)) {
            choice = Picked(platform::Utf8ToWide(name));
            gtk.gFree(name);
        } else {
            choice.result = 3;
        }
    } else {
        // Cancel, Escape, the window closed or the dialog destroyed.
        choice = Cancelled();
    }
    // Read after the branches above, because Picked and Cancelled replace the whole choice and
    // would reset the state, and before destroy, which takes the box with it. The state is
    // reported after a cancel too.
    if (box != nullptr) choice.checkState = gtk.toggleGet(box) != 0 ? 1 : 0;
    gtk.destroy(dialog);
    return choice;
}

}  // namespace

// Puts each ASCII letter in a bracket pair of both cases and leaves the rest alone: "*.pst"
// becomes "*.[pP][sS][tT]", while the "7" in "*.7z" stays as it is.
std::wstring CaseInsensitivePattern(const std::wstring& pattern) {
    std::wstring out;
    for (wchar_t c : pattern) {
        const auto lower = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        const auto upper = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        // Letters beyond ASCII are copied as they are and so match in their given case only.
        if (c < 128 && lower != upper) {
            out += L'[';
            out += lower;
            out += upper;
            out += L']';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<SaveChoice> AskSavePath(wxWindow* parent, const std::wstring& title, const std::wstring& defaultName,
                                      const std::wstring& filter) {
    if (DialogHooksInUse().savePath) return DialogHooksInUse().savePath(defaultName);
    if (const Gtk* gtk = GtkCalls()) {
        const Result r = RunChooser(*gtk, parent, kActionSave, title, defaultName, ParseFilter(filter));
        if (!r.accepted) return std::nullopt;
        return SaveChoice{r.path, r.filterIndex};
    }
    wxFileDialog dialog(parent, wxString(title), "", wxString(defaultName), wxString(filter),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    // The toolkit counts filters from 0, SaveChoice from 1.
    return SaveChoice{dialog.GetPath().ToStdWstring(), dialog.GetFilterIndex() + 1};
}

std::optional<std::wstring> AskOpenPath(wxWindow* parent, const std::wstring& title, const std::wstring& filter) {
    if (DialogHooksInUse().openPath) return DialogHooksInUse().openPath();
    if (const Gtk* gtk = GtkCalls()) {
        const Result r = RunChooser(*gtk, parent, kActionOpen, title, L"", ParseFilter(filter));
        if (!r.accepted) return std::nullopt;
        return r.path;
    }
    wxFileDialog dialog(parent, wxString(title), "", "", wxString(filter), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetPath().ToStdWstring();
}

FolderChoice ChooseFolder(wxWindow* parent, const std::wstring& title, const std::wstring& checkText) {
    const DialogHooks& hooks = DialogHooksInUse();
    if (hooks.chooseFolder) return hooks.chooseFolder(title, checkText);
    if (hooks.pickFolder) {
        // The short form of the hook is turned into the same full answers the real chooser gives,
        // status codes included.
        const auto folder = hooks.pickFolder();
        return folder ? Picked(*folder) : Cancelled();
    }
    if (const Gtk* gtk = GtkCalls()) return RunFolderChooser(*gtk, parent, title, checkText);
    // Without GTK's own calls: the toolkit's folder dialog (no check box).
    wxDirDialog dialog(parent, wxString(title), "", wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    // This path ends as picked or cancelled only; results 2 and 3 do not occur here, and
    // checkState stays 1.
    return dialog.ShowModal() == wxID_OK ? Picked(dialog.GetPath().ToStdWstring()) : Cancelled();
}

}  // namespace platform_ui
