/*
 * Drives real windows from a test: it starts the toolkit, turns the event loop by hand for a
 * limited time, fakes mouse and key input and takes screenshots with an external tool.
 * StartToolkitForTest has to come first, and the waits that need window events go through
 * PumpUntil. Native file choosers block their caller, so a GTK timer set up beforehand finds the
 * open dialog and runs the test's step on it, which uses the chooser functions. GTK and X11
 * functions are looked up by name at run time and checked before use.
 */
#include "gui_helpers.h"

#include <dlfcn.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/radiobut.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "foundation/log.h"
#include "platform/strings.h"
#include "platform_ui/native_calls.h"
#include "platform_ui/prompter.h"
#include "ui/main_dialog.h"
#include "ui/thumbs_list.h"
#include "ui/viewer_panel.h"
#include "test_support.h"
#include "ui/window_road.h"

namespace vt_gui {

bool StartToolkitForTest() {
    // The log (and so the crash dumps the window looks for) of this test
    // process lives in a folder of its own.
    static vt_test::TempDir logFolder;
    QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide((logFolder / "quillmarsh.log").string()));
    // Static and writable, since the toolkit gets plain char pointers that must stay valid after
    // this function returns.
    static char name[] = "ui_gui_tests";
    static char* argv[] = {name, nullptr};
    // The window code is linked into the test: no library to load.
    vt_ui::UseLinkedWindowRoad(VellumtideWindowRoad());
    return vt_ui::StartToolkit(1, argv);
}

// Turns the event loop until done() holds or the time is up, and returns false only when a
// condition was given and not met. Without a condition it runs the full time and returns true. The
// condition is tested before the clock, so even a timeout of 0 gives one full round.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    wxGUIEventLoop loop;
    // Makes this loop the active one for the toolkit and puts the previous one back when the
    // function ends.
    wxEventLoopActivator activate(&loop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (loop.Pending()) loop.Dispatch();
        // Events queued by worker threads are delivered here.
        if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
        // Idle time is also when the toolkit really deletes windows on which Destroy() was called.
        loop.ProcessIdle();
        if (done && done()) return true;
        if (std::chrono::steady_clock::now() >= end) return !done;
        // Short rest so that waiting does not take a whole processor.
        wxMilliSleep(5);
    }
}

std::string Shell(const std::string& command) { return vt_test::CommandOutput(command + " 2>&1"); }

void Pump(int ms) { PumpUntil(nullptr, ms); }

CVellumtideDlg* ShowMainWindow(int width, int height, std::vector<std::wstring>* boxes) {
    // The hook keeps the pointer and is not removed here, so the vector must outlive every message
    // box shown later. With null the current hook stays in place.
    if (boxes != nullptr)
        platform_ui::SetMessageBoxHook(
            [boxes](const std::wstring& t, const std::wstring&, platform_ui::BoxKind) { boxes->push_back(t); });
    auto* dlg = new CVellumtideDlg();
    dlg->Show();
    dlg->SetSize(0, 0, width, height);
    // The preview is created some time after the window shows. The result of the wait is not
    // passed on, so the dialog comes back even after 10 seconds without one.
    PumpUntil([&] { return dlg->HtmlPreview() != nullptr; }, 10000);
    return dlg;
}

// True once opening has finished, a folder is chosen, its loading is over and the list has rows.
// An archive without messages can therefore only run into the timeout.
bool OpenAndWaitForRows(CVellumtideDlg* dlg, const std::wstring& path, int timeoutMs) {
    dlg->OpenArchive(path);
    return PumpUntil([&] {
        const auto& c = dlg->Viewer()->Controller();
        return !c.Opening() && c.CurrentFolder() >= 0 && !c.Loading() && dlg->MessageList()->RowCount() > 0;
    }, timeoutMs);
}

bool Screenshot(const std::string& file) {
    // The name stands between single quotes for the shell, so it must not contain one itself.
    const std::string cmd = "/usr/bin/import -window root '" + file + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool ScreenshotOf(const std::string& file, const wxWindow* window) {
    if (window == nullptr) return false;
    const wxRect r = window->GetScreenRect();
    // A window of 300 by 200 at 10, 20 gives 300x200+10+20. The cut is made from the whole screen,
    // so anything lying over the window is in the picture too.
    const std::string crop = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
                             "+" + std::to_string(r.y);
    const std::string cmd = "/usr/bin/import -window root -crop " + crop + " +repage '" + file + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::string ShotPath(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Screenshots go beside the test program, or under the current folder if the link to the
    // program cannot be read.
    const std::filesystem::path folder = (ec ? std::filesystem::current_path() : exe.parent_path()) / "screenshots";
    std::filesystem::create_directories(folder, ec);
    return (folder / name).string();
}

bool PressButtonAt(int screenX, int screenY, int button, int clicks) {
    // libX11 and libXtst through their C entry points: the display, the
    // pointer warp and the fake button events of the XTest extension.
    static void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    // Both handles are static: the libraries are loaded on the first call and stay loaded.
    static void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr || xtst == nullptr) return false;
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using FlushFn = int (*)(void*);
    using MotionFn = int (*)(void*, int, int, int, unsigned long);
    using ButtonFn = int (*)(void*, unsigned, int, unsigned long);
    auto open = reinterpret_cast<OpenFn>(::dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseFn>(::dlsym(x11, "XCloseDisplay"));
    auto flush = reinterpret_cast<FlushFn>(::dlsym(x11, "XFlush"));
    auto motion = reinterpret_cast<MotionFn>(::dlsym(xtst, "XTestFakeMotionEvent"));
    auto press = reinterpret_cast<ButtonFn>(::dlsym(xtst, "XTestFakeButtonEvent"));
    if (!open || !close || !flush || !motion || !press) return false;
    // Null selects the display named in the DISPLAY variable. This connection is separate from the
    // toolkit's own.
    void* display = open(nullptr);
    if (display == nullptr) return false;
    // Screen -1 means the one the pointer is on; the last argument is the delay.
    motion(display, -1, screenX, screenY, 0);
    // Xlib buffers requests, so without the flush the server would not see the motion while events
    // are pumped.
    flush(display);
    // Gives the window under the pointer time to notice it before the button goes down.
    Pump(50);
    for (int i = 0; i < clicks; ++i) {
        // Press (1) and release (0) make one click. The pause after it is short, so two clicks can
        // still count as a double click.
        press(display, static_cast<unsigned>(button), 1, 0);
        press(display, static_cast<unsigned>(button), 0, 0);
        flush(display);
        Pump(30);
    }
    close(display);
    return true;
}

// The simulated key goes to whichever window has the keyboard, so the window is raised and focused
// and gets 100 ms to take effect first. The focus window must not be null.
void PressKey(wxWindow* focus, int key, int modifiers) {
    if (wxWindow* top = wxGetTopLevelParent(focus)) top->Raise();
    focus->SetFocus();
    Pump(100);
    wxUIActionSimulator sim;
    sim.Char(key, modifiers);
    Pump(250);
}

namespace {

using platform_ui::NativeCall;

// Same field order as GLib's own list node, because the nodes are read directly from memory GLib
// made.
struct GList {
    void* data;
    GList* next;
    GList* prev;
};

// The type is named by its getter function, which is looked up and called to get the type number.
// A null instance or a missing function counts as no.
bool IsA(void* instance, const char* typeGetter) {
    using TypeFn = unsigned long (*)();
    using IsAFn = int (*)(void*, unsigned long);
    auto type = NativeCall<TypeFn>(typeGetter);
    auto isA = NativeCall<IsAFn>("g_type_check_instance_is_a");
    return instance != nullptr && type != nullptr && isA != nullptr && isA(instance, type()) != 0;
}

// Finds the first file chooser that is on screen, or null. Choosers that exist but are not mapped
// are passed over.
void* ShownChooser() {
    auto toplevels = NativeCall<GList* (*)()>("gtk_window_list_toplevels");
    auto mapped = NativeCall<int (*)(void*)>("gtk_widget_get_mapped");
    auto freeList = NativeCall<void (*)(GList*)>("g_list_free");
    if (!toplevels || !mapped || !freeList) return nullptr;
    void* found = nullptr;
    GList* all = toplevels();
    for (GList* l = all; l != nullptr && found == nullptr; l = l->next)
        if (IsA(l->data, "gtk_file_chooser_dialog_get_type") && mapped(l->data)) found = l->data;
    // Only the list nodes are ours to free; the windows in it belong to GTK.
    freeList(all);
    return found;
}

// State of one timer, made on the heap because it outlives the call that starts it. DriveTick
// deletes it on every path that stops the timer.
struct ChooserDrive {
    std::function<bool(void*)> step;
    std::chrono::steady_clock::time_point end;
    bool* timedOut = nullptr;
    bool started = false;
};

// Timer callback: 1 keeps it running, 0 ends it. It waits for a chooser to appear, then calls the
// step on each tick until the step returns true, the dialog goes away or the time is up.
int DriveTick(void* data) {
    auto* drive = static_cast<ChooserDrive*>(data);
    void* dialog = ShownChooser();
    if (dialog == nullptr) {
        // Either the dialog was seen and has closed, or it never came in time. timedOut is not set
        // in either case, only for a dialog that is still open below.
        if (drive->started || std::chrono::steady_clock::now() > drive->end) {
            delete drive;
            return 0;
        }
        return 1;
    }
    drive->started = true;
    if (std::chrono::steady_clock::now() > drive->end) {
        if (drive->timedOut) *drive->timedOut = true;
        // Answering the dialog lets the code that waits for it go on, so a stuck step does not
        // hang the test.
        if (auto respond = NativeCall<void (*)(void*, int)>("gtk_dialog_response")) respond(dialog, -6);
        delete drive;
        return 0;
    }
    if (drive->step(dialog)) {
        delete drive;
        return 0;
    }
    return 1;
}

}  // namespace

// Must be called before the chooser opens, since opening it blocks the caller. The step is tried
// every 100 ms, and timedOut must stay valid until the timer has ended.
void DriveNextFileChooser(std::function<bool(void* chooser)> step, int timeoutMs, bool* timedOut) {
    auto timeout = NativeCall<unsigned (*)(unsigned, int (*)(void*), void*)>("g_timeout_add");
    if (timeout == nullptr) return;
    auto* drive = new ChooserDrive{std::move(step),
                                   std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), timedOut};
    timeout(100, &DriveTick, drive);
}

namespace chooser {

bool SetFolder(void* dialog, const std::string& folder) {
    auto set = NativeCall<int (*)(void*, const char*)>("gtk_file_chooser_set_current_folder");
    return set != nullptr && set(dialog, folder.c_str()) != 0;
}

void SetName(void* dialog, const std::string& name) {
    if (auto set = NativeCall<void (*)(void*, const char*)>("gtk_file_chooser_set_current_name")) set(dialog, name.c_str());
}

std::string CurrentName(void* dialog) {
    auto get = NativeCall<char* (*)(void*)>("gtk_file_chooser_get_current_name");
    // The name is a copy that the caller has to free, so without g_free it is not asked for at
    // all.
    auto gFree = NativeCall<void (*)(void*)>("g_free");
    std::string out;
    if (get == nullptr || gFree == nullptr) return out;
    if (char* name = get(dialog)) {
        out = name;
        gFree(name);
    }
    return out;
}

namespace {
std::vector<void*> Filters(void* dialog) {
    auto list = NativeCall<GList* (*)(void*)>("gtk_file_chooser_list_filters");
    auto freeList = NativeCall<void (*)(GList*)>("g_slist_free");
    std::vector<void*> out;
    if (list == nullptr || freeList == nullptr) return out;
    GList* all = list(dialog);  // a GSList: data and next come first alike
    for (GList* l = all; l != nullptr; l = l->next) out.push_back(l->data);
    // Frees the nodes only; the filters stay with the chooser.
    freeList(all);
    return out;
}
}  // namespace

std::vector<std::string> FilterNames(void* dialog) {
    auto name = NativeCall<const char* (*)(void*)>("gtk_file_filter_get_name");
    std::vector<std::string> out;
    // A filter without a name gives an empty string, so positions here match the index that
    // SelectFilter takes.
    for (void* f : Filters(dialog)) out.push_back(name != nullptr && name(f) != nullptr ? name(f) : "");
    return out;
}

bool SelectFilter(void* dialog, int index) {
    auto set = NativeCall<void (*)(void*, void*)>("gtk_file_chooser_set_filter");
    const auto filters = Filters(dialog);
    if (set == nullptr || index < 0 || index >= static_cast<int>(filters.size())) return false;
    set(dialog, filters[static_cast<std::size_t>(index)]);
    return true;
}

bool SelectFile(void* dialog, const std::string& path) {
    auto select = NativeCall<int (*)(void*, const char*)>("gtk_file_chooser_select_filename");
    return select != nullptr && select(dialog, path.c_str()) != 0;
}

namespace {
// GTK writes its row position into this, so size and field order must match its own iterator.
struct TreeIter {
    int stamp;
    void* a;
    void* b;
    void* c;
};
// Has to start zeroed, as GLib expects of a value without a type.
struct GValue {
    unsigned long type;
    std::uint64_t data[2];
};

// Walks down the widget tree and collects the tree views. A view is itself a container, so its
// children are searched as well.
void CollectTreeViews(void* widget, std::vector<void*>& views) {
    if (IsA(widget, "gtk_tree_view_get_type")) views.push_back(widget);
    if (!IsA(widget, "gtk_container_get_type")) return;
    using Callback = void (*)(void*, void*);
    auto forall = NativeCall<void (*)(void*, Callback, void*)>("gtk_container_forall");
    if (forall == nullptr) return;
    std::vector<void*> children;
    // forall also visits the internal children that a composite widget such as the chooser hides.
    // The lambda captures nothing, so it can serve as a C callback, and the vector travels as its
    // data pointer.
    forall(widget, [](void* child, void* out) { static_cast<std::vector<void*>*>(out)->push_back(child); }, &children);
    for (void* child : children) CollectTreeViews(child, views);
}
}  // namespace

std::vector<std::string> ListedNames(void* dialog) {
    auto model = NativeCall<void* (*)(void*)>("gtk_tree_view_get_model");
    auto columnType = NativeCall<unsigned long (*)(void*, int)>("gtk_tree_model_get_column_type");
    auto first = NativeCall<int (*)(void*, TreeIter*)>("gtk_tree_model_get_iter_first");
    auto next = NativeCall<int (*)(void*, TreeIter*)>("gtk_tree_model_iter_next");
    auto getValue = NativeCall<void (*)(void*, TreeIter*, int, GValue*)>("gtk_tree_model_get_value");
    auto getString = NativeCall<const char* (*)(const GValue*)>("g_value_get_string");
    auto unset = NativeCall<void (*)(GValue*)>("g_value_unset");
    std::vector<std::string> out;
    if (!model || !columnType || !first || !next || !getValue || !getString || !unset) return out;
    std::vector<void*> views;
    CollectTreeViews(dialog, views);
    constexpr unsigned long kStringType = 16 << 2;  // G_TYPE_STRING
    constexpr int kNameColumn = 0;                  // the file list's display name
    for (void* view : views) {
        void* m = model(view);
        // Views without a model or with another type in the first column are skipped, since
        // reading text from them would fail.
        if (m == nullptr || columnType(m, kNameColumn) != kStringType) continue;
        TreeIter it{};
        // Stays on the top level of the model; child rows are not entered.
        for (int ok = first(m, &it); ok; ok = next(m, &it)) {
            GValue v{};
            getValue(m, &it, kNameColumn, &v);
            if (const char* s = getString(&v)) out.push_back(s);
            // The text belongs to the value, so it is copied into the result before this releases
            // it.
            unset(&v);
        }
    }
    return out;
}

void Accept(void* dialog) {
    auto widgetFor = NativeCall<void* (*)(void*, int)>("gtk_dialog_get_widget_for_response");
    auto click = NativeCall<void (*)(void*)>("gtk_button_clicked");
    if (widgetFor == nullptr || click == nullptr) return;
    // Clicking the dialog's real button runs the same handlers as a user's click. If no button is
    // tied to that response, nothing happens.
    if (void* button = widgetFor(dialog, -3)) click(button);
}

}  // namespace chooser


void Choose(wxChoice* list, int index) {
    // Setting the selection from code sends no event, so the event below is made by hand to run
    // the window's handler.
    list->SetSelection(index);
    wxCommandEvent e(wxEVT_CHOICE, list->GetId());
    e.SetEventObject(list);
    e.SetInt(index);
    list->GetEventHandler()->ProcessEvent(e);
}

void Click(wxWindow* control) {
    if (control == nullptr) return;
    wxEventType type = wxEVT_BUTTON;
    int value = 0;
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
        // The state changes before the event goes out, as with a real click: an unticked box is
        // ticked first and its event carries 1.
        box->SetValue(!box->GetValue());
        type = wxEVT_CHECKBOX;
        value = box->GetValue() ? 1 : 0;
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
        radio->SetValue(true);
        type = wxEVT_RADIOBUTTON;
        value = 1;
    }
    wxCommandEvent e(type, control->GetId());
    e.SetInt(value);
    e.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(e);
}

}  // namespace vt_gui
