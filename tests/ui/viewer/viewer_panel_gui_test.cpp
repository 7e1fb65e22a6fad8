/*
 * Drives the real main dialog through its controls and command methods, with a fake archive in
 * place of a mail file. Each test makes an Isolated first and then a Window, which installs the
 * archive factory and message box hook before it creates the dialog and removes them after closing
 * it. Loading, rendering and scanning finish in the background, so tests pump the event loop until
 * a condition holds and only then check the result.
 */
#include "ui/viewer_panel.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/webview.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "fake_archive_helpers.h"
#include "gui_helpers.h"
#include "platform_ui/prompter.h"
#include "test_support.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"
#include "ui/thumbs_list.h"

namespace {

using namespace vt_ui;

// Points the configuration and runtime directories into a temporary folder, so a test neither
// reads nor changes the user's own. The folder is declared first because the other members use its
// path, and so it is also destroyed last.
struct Isolated {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
};

// Owns the dialog for one test and the process-wide hooks around it. The factory and the message
// box hook capture this, so the object must stay where it was built until its destructor has
// cleared both.
struct Window {
    explicit Window(const Isolated& env, std::vector<vt_fake::FakeFolder> folders, int pageDelayMs = 0) {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        const std::filesystem::path previews = env.dir / "previews";
        // The factory runs after this constructor may have returned, so it copies the folder list
        // and preview path instead of referring to the parameters.
        CVellumtideDlg::SetArchiveFactory([folders, previews, pageDelayMs, this] {
            auto a = std::make_unique<vt_fake::FakeArchive>(folders, previews);
            a->pageDelayMs = pageDelayMs;
            // The caller of the factory gets ownership; this pointer only observes and is valid no
            // longer than the dialog keeps the archive.
            archive = a.get();
            return a;
        });
        platform_ui::SetMessageBoxHook([this](const std::wstring& t, const std::wstring&, platform_ui::BoxKind) { boxes.push_back(t); });
        dlg = new CVellumtideDlg();
        dlg->Show();
        dlg->SetSize(0, 0, 1280, 800);
        vt_gui::PumpUntil([&] { return dlg->HtmlPreview() != nullptr; }, 10000);
    }
    ~Window() {
        // A test that has closed the dialog itself sets dlg to null, and this step is then
        // skipped.
        if (dlg != nullptr) dlg->Close(true);
        // Lets the events that follow the close run while the hooks are still installed.
        vt_gui::Pump(50);
        CVellumtideDlg::SetArchiveFactory({});
        platform_ui::SetMessageBoxHook({});
    }
    CViewerPanel& Viewer() { return *dlg->Viewer(); }
    std::wstring ItemText(int folder) { return Viewer().FolderItemText(folder); }

    CVellumtideDlg* dlg = nullptr;
    vt_fake::FakeArchive* archive = nullptr;
    std::vector<std::wstring> boxes;
};

std::vector<vt_fake::FakeFolder> Tree() {
    // The first value is the parent's index, -1 for the top. Projects therefore sits below Inbox,
    // and Inbox with 250 messages needs more than one run of 100.
    return {{-1, L"Top of Personal Folders", 0}, {0, L"Inbox", 250}, {0, L"Sent Items", 3}, {1, L"Projects", 0}};
}

TEST(ViewerPanelGui, OpenFillsTreeAndListAndShowsAPreview) {
    Isolated env;
    Window w(env, Tree());
    w.dlg->OpenArchive(L"/archives/mail.pst");
    // Opening only starts the work. Counting then picks the first folder with messages, Inbox, and
    // its first run of 100 fills the list.
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->MessageList()->RowCount() == 100; }, 10000));
    vt_gui::PumpUntil([&] { return !w.Viewer().Controller().Loading(); }, 5000);

    wxTreeCtrl* tree = w.Viewer().Tree();
    EXPECT_EQ(tree->GetCount(), 4u);
    std::vector<std::wstring> labels;
    wxTreeItemIdValue cookie;
    // Walks two levels below the tree's root item. Projects is one level deeper, so it is missing
    // from these labels and is checked by its folder index afterwards.
    for (wxTreeItemId top = tree->GetFirstChild(tree->GetRootItem(), cookie); top.IsOk(); top = tree->GetNextSibling(top)) {
        labels.push_back(tree->GetItemText(top).ToStdWstring());
        wxTreeItemIdValue c2;
        for (wxTreeItemId ch = tree->GetFirstChild(top, c2); ch.IsOk(); ch = tree->GetNextSibling(ch))
            labels.push_back(tree->GetItemText(ch).ToStdWstring());
    }
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"Top of Personal Folders (0)", L"Inbox (250)", L"Sent Items (3)"}));
    EXPECT_EQ(w.ItemText(3), L"Projects (0)");
    EXPECT_EQ(tree->GetItemState(tree->GetSelection()), 1);  // ticked
    EXPECT_EQ(w.dlg->MessageList()->CellText(0, 0), L"Message 1/0");
    EXPECT_EQ(w.dlg->MessageList()->CellText(0, 1), L"Sender 0 <s0@example.org>");
    EXPECT_EQ(w.dlg->MessageList()->CellText(0, 4), L"1000 B");

    w.dlg->MessageList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Selecting a row starts a render in the background; a non-empty folder tells that its page
    // has arrived and is shown.
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return !w.Viewer().Controller().ShownPreviewFolder().empty(); }, 5000));
    vt_gui::Pump(800);
    EXPECT_TRUE(w.boxes.empty());
    vt_gui::Screenshot(VT_BINARY_DIR "/viewer_panel.png");

    // The filter bar: a text in the subject, applied by its button.
    static_cast<wxTextCtrl*>(w.dlg->Control(kIdFilterText))->SetValue("1/9");
    // The click is built by hand and given straight to the button's handler. ProcessEvent returns
    // after the handler has run, so the filtered row count can be checked without pumping.
    wxCommandEvent click(wxEVT_BUTTON, kIdSearch);
    click.SetEventObject(w.dlg->Control(kIdSearch));
    w.dlg->Control(kIdSearch)->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(w.dlg->MessageList()->RowCount(), 11);  // 9 and 90..99

    // Closing the archive empties everything and deletes the shown page.
    const std::wstring shown = w.Viewer().Controller().ShownPreviewFolder();
    w.Viewer().Controller().CloseArchive();
    EXPECT_EQ(w.dlg->MessageList()->RowCount(), 0);
    EXPECT_EQ(tree->GetCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(shown)));
}

TEST(ViewerPanelGui, ViewerLayoutAtMinimumAndLargeSizes) {
    Isolated env;
    Window w(env, Tree());
    for (wxSize size : {wxSize(1200, 520), wxSize(1920, 1080)}) {
        w.dlg->SetSize(0, 0, size.x, size.y);
        vt_gui::Pump(300);
        const ViewerLayout& l = w.Viewer().LastLayout();
        SCOPED_TRACE(size.x);
        // Compares the controls as they really stand with the computed layout, so a rectangle that
        // is computed but not applied to its control fails here.
        EXPECT_EQ(w.dlg->ControlRect(kIdFolderTree), l.tree);
        EXPECT_EQ(w.dlg->ControlRect(kIdMessageList), l.list);
        EXPECT_EQ(w.dlg->ControlRect(kIdMessageList).Right(), w.dlg->GetClientSize().x - 5);
        EXPECT_EQ(l.list.y, MainDialogTemplate().rects.at(kIdMessageList).y);
        EXPECT_EQ(l.list.Bottom(), w.dlg->ControlRect(kIdAddFiles).y - 4);
        EXPECT_EQ(w.dlg->ControlRect(kIdSearch).x, l.bar.search.x);
        EXPECT_GE(l.bar.search.x, w.dlg->ControlRect(kIdAddFiles).Right());
        EXPECT_EQ(w.dlg->Control(kIdDateFrom)->IsShown(), l.bar.dateShown);
    }
    EXPECT_TRUE(w.Viewer().LastLayout().bar.dateShown);
    // The splitter keeps the tree between its limits.
    w.Viewer().BeginSplitterDrag(605);
    // The drag was begun at 605, the splitter's left edge for a tree 600 wide at x 5. Both moves
    // go far past a limit to show that the width stops there.
    w.Viewer().DragSplitter(-500);
    EXPECT_EQ(w.Viewer().TreeWidth(), kMinTreeWidth);
    w.Viewer().DragSplitter(5000);
    EXPECT_EQ(w.Viewer().TreeWidth(), kMaxTreeWidth);
    EXPECT_GE(w.Viewer().LastLayout().list.w, 120);
    w.Viewer().EndSplitterDrag();
}

TEST(ViewerPanelGui, ClosingTheWindowDuringALoadEndsEveryThread) {
    Isolated env;
    // The delay of 200 ms per page keeps the load running long enough for the close to fall into
    // it.
    Window w(env, Tree(), 200);
    w.dlg->OpenArchive(L"/archives/mail.pst");
    vt_gui::PumpUntil([&] { return w.Viewer().Controller().Loading(); }, 5000);
    w.dlg->Close(true);
    vt_gui::Pump(50);
    // Without this, the destructor of w would call Close on a dialog that no longer exists.
    w.dlg = nullptr;  // destroyed: the workers were joined on the way
}

TEST(ViewerPanelGui, ScannedFolderAndHandedOverPathsBecomeRows) {
    Isolated env;
    std::filesystem::create_directories(env.dir / "mail/sub");
    // The upper-case extension shows that case is ignored, the nested b.ost that subfolders are
    // searched, and c.txt that other files are left out.
    vt_test::WriteFile(env.dir / "mail/a.PST", "x");
    vt_test::WriteFile(env.dir / "mail/sub/b.ost", "x");
    vt_test::WriteFile(env.dir / "mail/c.txt", "x");
    // The link leads back to its own ancestor. A scan that followed it would find the same files
    // again under longer paths, or not end.
    std::filesystem::create_directory_symlink(env.dir / "mail", env.dir / "mail/sub/loop");
    Window w(env, Tree());
    ASSERT_TRUE(HandOverPath((env.dir / "mail").wstring(), {std::chrono::milliseconds(0), std::chrono::milliseconds(20), 20}));
    // Two rows alone would not prove the scan is over, so the running scans must also be zero. The
    // short pump afterwards gives an unexpected extra row time to appear.
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->MessageList()->RowCount() == 2 && w.dlg->RunningScans() == 0; }, 10000));
    vt_gui::Pump(100);
    auto files = w.dlg->MessageList()->Files();
    // The order in which a scan finds files is not fixed, so both sides are compared sorted.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::wstring>{(env.dir / "mail/a.PST").wstring(), (env.dir / "mail/sub/b.ost").wstring()}));
}

}  // namespace

namespace {

// A window ready for the message commands: archive open, first run loaded, row 3 selected and
// focused, and its preview shown. Row 3 holds "Message 1/3", which the command tests expect in
// their output.
struct CommandWindow : Window {
    explicit CommandWindow(const Isolated& env) : Window(env, Tree()) {
        dlg->OpenArchive(L"/archives/mail.pst");
        EXPECT_TRUE(vt_gui::PumpUntil([&] { return dlg->MessageList()->RowCount() == 100; }, 10000));
        vt_gui::PumpUntil([&] { return !Viewer().Controller().Loading(); }, 5000);
        dlg->MessageList()->SetItemState(3, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        EXPECT_TRUE(vt_gui::PumpUntil([&] { return !Viewer().Controller().ShownPreviewFolder().empty(); }, 5000));
    }
    // Runs before the base destructor closes the dialog. The hooks refer to local variables of the
    // test and must not stay installed for the next one.
    ~CommandWindow() { platform_ui::SetDialogHooks({}); }
};

TEST(MessageCommandsGui, SaveAsEachFormatThroughTheCommand) {
    Isolated env;
    vt_test::ScopedEnv tmp("TMPDIR", env.dir.path().string());
    CommandWindow w(env);
    ASSERT_EQ(w.dlg->GetSelectedMessageIndex(), 3);
    std::wstring asked;
    platform_ui::DialogHooks hooks;
    std::optional<platform_ui::SaveChoice> next;
    // Both variables are captured by reference: each step sets next to change the answer without
    // installing the hooks again, and asked keeps the proposed name.
    hooks.savePath = [&](const std::wstring& name) {
        asked = name;
        return next;
    };
    hooks.yesNo = [](const std::wstring&) { return true; };
    platform_ui::SetDialogHooks(hooks);

    const std::filesystem::path out = env.dir / "out";
    std::filesystem::create_directories(out);
    next = platform_ui::SaveChoice{(out / "letter").wstring(), 1};
    w.dlg->OnViewerSaveAs();
    // A slash cannot be part of a file name, so the subject "Message 1/3" is proposed with an
    // underscore.
    EXPECT_EQ(asked, L"Message 1_3");
    EXPECT_NE(vt_test::ReadFile(out / "letter.eml").find("Subject: Message 1/3"), std::string::npos);
    // The name already has its extension and must be kept as it is, while the names without one
    // get .eml for choice 1 and .html for choice 4.
    next = platform_ui::SaveChoice{(out / "letter.msg").wstring(), 3};
    w.dlg->OnViewerSaveAs();
    EXPECT_TRUE(std::filesystem::exists(out / "letter.msg"));
    next = platform_ui::SaveChoice{(out / "letter").wstring(), 4};
    w.dlg->OnViewerSaveAs();
    EXPECT_NE(vt_test::ReadFile(out / "letter.html").find("Message 1/3"), std::string::npos);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(w.boxes.empty()) << std::string(w.boxes.front().begin(), w.boxes.front().end());
    next.reset();  // cancelled
    w.dlg->OnViewerSaveAs();
    EXPECT_TRUE(w.boxes.empty());
}

TEST(MessageCommandsGui, AttachmentsIntoAChosenFolder) {
    Isolated env;
    CommandWindow w(env);
    const std::filesystem::path folder = env.dir / "attachments";
    std::filesystem::create_directories(folder);
    platform_ui::DialogHooks hooks;
    hooks.pickFolder = [&] { return std::optional<std::wstring>(folder.wstring()); };
    platform_ui::SetDialogHooks(hooks);
    w.dlg->OnViewerSaveAttachments();
    EXPECT_EQ(vt_test::ReadFile(folder / "notes.txt"), "notes of Message 1/3");
    // The message has two attachments with the same name; the second gets a number instead of
    // overwriting the first.
    EXPECT_EQ(vt_test::ReadFile(folder / "notes (2).txt"), "notes of Message 1/3");
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0], L"Saved 2 attachment(s) to:\n" + folder.wstring());
}

TEST(MessageCommandsGui, PrintingIntoAPdfFile) {
    Isolated env;
    CommandWindow w(env);
    vt_gui::Pump(500);
    const std::filesystem::path pdf = env.dir / "printed.pdf";
    ASSERT_TRUE(w.dlg->PrintPreviewToFile(pdf.wstring()));
    // The call above returns before the file is complete. A PDF closes with %%EOF, so finding that
    // marker tells a finished file from one still being written. The error code keeps a file that
    // does not exist yet from throwing.
    EXPECT_TRUE(vt_gui::PumpUntil([&] {
        std::error_code ec;
        return std::filesystem::file_size(pdf, ec) > 100 && vt_test::ReadFile(pdf).find("%%EOF") != std::string::npos;
    }, 15000));
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(vt_test::ReadFile(pdf).rfind("%PDF", 0), 0u);
}

TEST(MessageCommandsGui, NoSelectionSaysSo) {
    Isolated env;
    Window w(env, Tree());
    // No archive is open and no dialog hooks are set, so each command has to stop at its message
    // before it asks for a path.
    w.dlg->OnViewerSaveAs();
    w.dlg->OnViewerPrint();
    w.dlg->OnViewerSaveAttachments();
    ASSERT_EQ(w.boxes.size(), 3u);
    for (const auto& b : w.boxes) EXPECT_EQ(b, L"Select a message in the list first.");
}

}  // namespace

namespace {

// A second copy of the program, run as its own process without a display,
// hands its quoted path over to this window.
TEST(TwoCopiesGui, SecondCopyPathsArriveAsRows) {
    Isolated env;
    std::filesystem::create_directories(env.dir / "scan/Deep");
    vt_test::WriteFile(env.dir / "scan/One.PsT", "x");
    vt_test::WriteFile(env.dir / "scan/Deep/two.OST", "x");
    vt_test::WriteFile(env.dir / "scan/Deep/readme.md", "x");
    std::filesystem::create_directory_symlink(env.dir / "scan", env.dir / "scan/Deep/again");
    vt_test::WriteFile(env.dir / "single.pst", "x");
    Window w(env, Tree());
    // The window was created directly and not by the program's start-up, so the test takes the
    // lock itself. The started copies then find it held and hand their path over.
    InstanceLock first;
    ASSERT_TRUE(first.Acquire());
    const std::string exe = VT_BINARY_DIR "/ui/Vellumtide";
    // Without display variables the copy cannot open a window, so it succeeds only by handing
    // over. Both directories must match this process, or the copy would not meet the lock taken
    // here.
    const std::string envs = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR='" + env.dir.path().string() +
                             "' XDG_CONFIG_HOME='" + (env.dir / "cfg").string() + "' ";
    for (const char* arg : {"single.pst", "scan"}) {
        const std::string cmd = envs + "'" + exe + "' '" + (env.dir / arg).string() + "' >/dev/null 2>&1";
        // The call waits for the copy to end, and exit code 0 means that the path was accepted.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // One row comes from the single file and two from the scanned folder; the text file and the
    // link back to the folder add none.
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->MessageList()->RowCount() == 3 && w.dlg->RunningScans() == 0; }, 15000));
    vt_gui::Pump(100);
    auto files = w.dlg->MessageList()->Files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::wstring>{(env.dir / "scan/Deep/two.OST").wstring(), (env.dir / "scan/One.PsT").wstring(),
                                                 (env.dir / "single.pst").wstring()}));
}

}  // namespace

#include <wx/choice.h>
#include <wx/datectrl.h>

namespace {

TEST(ViewerPanelGui, DatePresetsWriteThePickersAndEditingSwitchesToCustom) {
    Isolated env;
    Window w(env, Tree());
    auto* preset = static_cast<wxChoice*>(w.dlg->Control(kIdDatePreset));
    auto* from = static_cast<wxDatePickerCtrl*>(w.dlg->Control(kIdDateFrom));
    auto* to = static_cast<wxDatePickerCtrl*>(w.dlg->Control(kIdDateTo));
    EXPECT_FALSE(from->GetValue().IsValid());  // no bound at first
    // Setting the selection from code sends no event, so the panel's handler is called by hand
    // afterwards.
    preset->SetSelection(1);
    w.Viewer().OnDatePresetChanged();
    const wxDateTime today = wxDateTime::Today();
    EXPECT_TRUE(to->GetValue().IsSameDate(today));
    // The preset covers seven days with today included, hence 6 and not 7: on the 10th it starts
    // on the 4th.
    EXPECT_TRUE(from->GetValue().IsSameDate(today - wxDateSpan::Days(6)));
    const FilterCriteria c = w.Viewer().CurrentFilter();
    ASSERT_TRUE(c.from && c.to);
    EXPECT_EQ(c.to->day, today.GetDay());
    // Editing a picker makes the preset Custom; Custom itself changes nothing.
    from->SetValue(today - wxDateSpan::Days(2));
    w.Viewer().OnDateRangeEdited();
    EXPECT_EQ(preset->GetSelection(), 4);
    w.Viewer().OnDatePresetChanged();
    EXPECT_TRUE(from->GetValue().IsSameDate(today - wxDateSpan::Days(2)));
    preset->SetSelection(0);
    w.Viewer().OnDatePresetChanged();
    EXPECT_FALSE(from->GetValue().IsValid());
    EXPECT_FALSE(to->GetValue().IsValid());
}

}  // namespace

namespace {

// The shown message's address in the preview: empty for a blank page.
std::wstring PreviewUrl(CVellumtideDlg* dlg) {
    const std::wstring url = dlg->HtmlPreview()->GetCurrentURL().ToStdWstring();
    return url == L"about:blank" ? std::wstring() : url;
}

TEST(ViewerPanelGui, FilterThatHidesThePreviewedMessageClearsThePreview) {
    Isolated env;
    Window w(env, Tree());
    w.dlg->OpenArchive(L"/archives/mail.pst");
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->MessageList()->RowCount() == 100 && !w.Viewer().Controller().Loading(); }, 10000));
    w.dlg->MessageList()->SetItemState(3, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // The controller knows its folder before the web view has finished going to the page, so both
    // are awaited.
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return !w.Viewer().Controller().ShownPreviewFolder().empty() && !PreviewUrl(w.dlg).empty(); }, 5000));
    // Kept because the controller forgets the path once the preview is cleared, and the deletion
    // is checked afterwards.
    const std::filesystem::path shown = w.Viewer().Controller().ShownPreviewFolder();
    vt_gui::Pump(500);
    vt_gui::Screenshot(vt_gui::ShotPath("preview_before_filter.png"));

    auto search = [&](const char* text) {
        static_cast<wxTextCtrl*>(w.dlg->Control(kIdFilterText))->SetValue(text);
        wxCommandEvent click(wxEVT_BUTTON, kIdSearch);
        click.SetEventObject(w.dlg->Control(kIdSearch));
        w.dlg->Control(kIdSearch)->GetEventHandler()->ProcessEvent(click);
    };
    search("1/9");  // the shown "Message 1/3" is filtered out
    EXPECT_EQ(w.dlg->MessageList()->RowCount(), 11);
    // The rows change at once, but the web view reaches its blank page only while events run.
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return PreviewUrl(w.dlg).empty(); }, 5000));
    EXPECT_TRUE(w.Viewer().Controller().ShownPreviewFolder().empty());
    EXPECT_FALSE(std::filesystem::exists(shown));
    vt_gui::Pump(500);
    vt_gui::Screenshot(vt_gui::ShotPath("preview_after_filter.png"));

    // A message shown again, then another folder: cleared as well.
    w.dlg->MessageList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return !PreviewUrl(w.dlg).empty(); }, 5000));
    // Changes the folder through the controller, without a click in the tree, so the clearing
    // cannot depend on tree events.
    w.Viewer().Controller().SelectFolder(2);
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return PreviewUrl(w.dlg).empty(); }, 5000));
    EXPECT_TRUE(w.boxes.empty());
}

}  // namespace
