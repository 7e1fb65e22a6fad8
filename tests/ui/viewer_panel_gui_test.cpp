/*
 * Drives the real main dialog over a fake archive and checks what its controls show. Each test
 * makes an Isolated first and a Window second, so the window is gone before its environment and
 * temporary folder are. Loading, previews and scans finish while the event loop runs, so the tests
 * pump events until a condition holds instead of checking at once. A wait wrapped in ASSERT_TRUE
 * ends the test on timeout; the others just go on.
 */
#include "ui/viewer_panel.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/webview.h>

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

// The folder comes first because both variables are initialised from its path. Members are
// destroyed in reverse order, so it also outlives them.
struct Isolated {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
};

// Owns the dialog for one test. The archive factory and the message box hook are process-wide and
// capture this object, so they are set before the dialog is built and cleared in the destructor.
struct Window {
    explicit Window(const Isolated& env, std::vector<vt_fake::FakeFolder> folders, int pageDelayMs = 0) {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        const std::filesystem::path previews = env.dir / "previews";
        // The folders, path and delay are captured by value because the factory runs later, when
        // an archive is opened and the constructor's arguments may be gone.
        CVellumtideDlg::SetArchiveFactory([folders, previews, pageDelayMs, this] {
            auto a = std::make_unique<vt_fake::FakeArchive>(folders, previews);
            a->pageDelayMs = pageDelayMs;
            // Only an observer: the returned unique_ptr gives the archive to the caller, and this
            // pointer is valid no longer than that owner keeps it.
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
        // A test that closed the window itself sets dlg to null, which prevents a second Close on
        // a destroyed object. The pump afterwards lets pending destruction run while the hooks are
        // still in place.
        if (dlg != nullptr) dlg->Close(true);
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

// The first field is the parent's index in this list, -1 for a top folder: Projects names 1 and so
// lies under Inbox. The last field is the message count.
std::vector<vt_fake::FakeFolder> Tree() {
    return {{-1, L"Top of Personal Folders", 0}, {0, L"Inbox", 250}, {0, L"Sent Items", 3}, {1, L"Projects", 0}};
}

TEST(ViewerPanelGui, OpenFillsTreeAndListAndShowsAPreview) {
    Isolated env;
    Window w(env, Tree());
    w.dlg->OpenArchive(L"/archives/mail.pst");
    // The test picks no folder, yet expects 100 rows out of the Inbox's 250 messages.
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->MessageList()->RowCount() == 100; }, 10000));
    vt_gui::PumpUntil([&] { return !w.Viewer().Controller().Loading(); }, 5000);

    wxTreeCtrl* tree = w.Viewer().Tree();
    EXPECT_EQ(tree->GetCount(), 4u);
    std::vector<std::wstring> labels;
    wxTreeItemIdValue cookie;
    // Walks only two levels, so Projects, one level deeper, is counted in the four items above but
    // missing from the labels; it is checked by folder index instead.
    for (wxTreeItemId top = tree->GetFirstChild(tree->GetRootItem(), cookie); top.IsOk(); top = tree->GetNextSibling(top)) {
        labels.push_back(tree->GetItemText(top).ToStdWstring());
        wxTreeItemIdValue c2;
        for (wxTreeItemId ch = tree->GetFirstChild(top, c2); ch.IsOk(); ch = tree->GetNextSibling(ch))
            labels.push_back(tree->GetItemText(ch).ToStdWstring());
    }
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"Top of Personal Folders (0)", L"Inbox (250)", L"Sent Items (3)"}));
    EXPECT_EQ(w.ItemText(3), L"Projects (0)");
    EXPECT_EQ(tree->GetItemState(tree->GetSelection()), 1);  // ticked
    // The subject reads folder index, slash, message index, so "1/0" proves that the row comes
    // from the Inbox.
    EXPECT_EQ(w.dlg->MessageList()->CellText(0, 0), L"Message 1/0");
    EXPECT_EQ(w.dlg->MessageList()->CellText(0, 1), L"Sender 0 <s0@example.org>");
    EXPECT_EQ(w.dlg->MessageList()->CellText(0, 4), L"1000 B");

    w.dlg->MessageList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return !w.Viewer().Controller().ShownPreviewFolder().empty(); }, 5000));
    // Gives the page time to draw before the screenshot, and a late error box time to reach the
    // hook.
    vt_gui::Pump(800);
    EXPECT_TRUE(w.boxes.empty());
    vt_gui::Screenshot(VT_BINARY_DIR "/viewer_panel.png");

    // The filter bar: a text in the subject, applied by its button.
    static_cast<wxTextCtrl*>(w.dlg->Control(kIdFilterText))->SetValue("1/9");
    wxCommandEvent click(wxEVT_BUTTON, kIdSearch);
    click.SetEventObject(w.dlg->Control(kIdSearch));
    // ProcessEvent runs the handler before it returns, so the filtered rows can be counted without
    // pumping.
    w.dlg->Control(kIdSearch)->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(w.dlg->MessageList()->RowCount(), 11);  // 9 and 90..99

    // Closing the archive empties everything and deletes the shown page.
    const std::wstring shown = w.Viewer().Controller().ShownPreviewFolder();
    // The path was copied beforehand, since closing deletes that folder. Rows, tree and folder are
    // checked right after the call, so closing has to finish its work before it returns.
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
        EXPECT_EQ(w.dlg->ControlRect(kIdFolderTree), l.tree);
        EXPECT_EQ(w.dlg->ControlRect(kIdMessageList), l.list);
        // The list stretches with the window and keeps 5 pixels free at the right edge.
        EXPECT_EQ(w.dlg->ControlRect(kIdMessageList).Right(), w.dlg->GetClientSize().x - 5);
        EXPECT_EQ(l.list.y, MainDialogTemplate().rects.at(kIdMessageList).y);
        EXPECT_EQ(l.list.Bottom(), w.dlg->ControlRect(kIdAddFiles).y - 4);
        EXPECT_EQ(w.dlg->ControlRect(kIdSearch).x, l.bar.search.x);
        EXPECT_GE(l.bar.search.x, w.dlg->ControlRect(kIdAddFiles).Right());
        EXPECT_EQ(w.dlg->Control(kIdDateFrom)->IsShown(), l.bar.dateShown);
    }
    // Refers to the last size of the loop, 1920 wide; at 1200 the date field may be hidden, as
    // long as control and layout agree.
    EXPECT_TRUE(w.Viewer().LastLayout().bar.dateShown);
    // The splitter keeps the tree between its limits.
    w.Viewer().BeginSplitterDrag(605);
    // Both drags go far past the limits, so the width must stop at the minimum and then at the
    // maximum.
    w.Viewer().DragSplitter(-500);
    EXPECT_EQ(w.Viewer().TreeWidth(), kMinTreeWidth);
    w.Viewer().DragSplitter(5000);
    EXPECT_EQ(w.Viewer().TreeWidth(), kMaxTreeWidth);
    EXPECT_GE(w.Viewer().LastLayout().list.w, 120);
    w.Viewer().EndSplitterDrag();
}

TEST(ViewerPanelGui, ClosingTheWindowDuringALoadEndsEveryThread) {
    Isolated env;
    // The delay of 200 ms per page keeps the load running long enough for Close to arrive in the
    // middle of it.
    Window w(env, Tree(), 200);
    w.dlg->OpenArchive(L"/archives/mail.pst");
    vt_gui::PumpUntil([&] { return w.Viewer().Controller().Loading(); }, 5000);
    w.dlg->Close(true);
    vt_gui::Pump(50);
    w.dlg = nullptr;  // destroyed: the workers were joined on the way
}

TEST(ViewerPanelGui, ScannedFolderAndHandedOverPathsBecomeRows) {
    Isolated env;
    std::filesystem::create_directories(env.dir / "mail/sub");
    // The upper-case extension must be accepted like the lower-case one, while c.txt must not
    // become a row.
    vt_test::WriteFile(env.dir / "mail/a.PST", "x");
    vt_test::WriteFile(env.dir / "mail/sub/b.ost", "x");
    vt_test::WriteFile(env.dir / "mail/c.txt", "x");
    // The link points back to its own ancestor; a scan that followed it would meet the same files
    // again under longer paths.
    std::filesystem::create_directory_symlink(env.dir / "mail", env.dir / "mail/sub/loop");
    Window w(env, Tree());
    // The window has to exist by now, because its side of the channel receives the path. The
    // timing means no first wait, then up to 20 tries 20 ms apart.
    ASSERT_TRUE(HandOverPath((env.dir / "mail").wstring(), {std::chrono::milliseconds(0), std::chrono::milliseconds(20), 20}));
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->MessageList()->RowCount() == 2 && w.dlg->RunningScans() == 0; }, 10000));
    // A surplus row that arrives late would show up during this pause and fail the comparison.
    vt_gui::Pump(100);
    auto files = w.dlg->MessageList()->Files();
    // Directory iteration has no fixed order, so the paths are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::wstring>{(env.dir / "mail/a.PST").wstring(), (env.dir / "mail/sub/b.ost").wstring()}));
}

}  // namespace
