// The archive export behind the Start button over a scripted archive: the
// checks and their warnings, what is handed to the export (the messages,
// the folder, flat or not, merged or not, the renderer limit), the progress
// bar and counter on the export's calls, the result and failure messages,
// and the log lines.

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include <filesystem>

#include "fake_archive_helpers.h"
#include "foundation/log.h"
#include "gui_helpers.h"
#include "mail_engine/engine_log.h"
#include "pictures/converter_settings.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "test_support.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"
#include "ui/page_convert.h"
#include "ui/text_bindings.h"
#include "ui/thumbs_list.h"
#include "ui/ui_text.h"
#include "ui/viewer_panel.h"

namespace {

namespace fs = std::filesystem;
using namespace vt_ui;

// These tests drive the real main dialog over a fake archive and compare what reaches the export
// with what the user is told. Window installs the archive factory and the message box hook,
// creates the dialog, and offers helpers that tick folders, select rows and press Start. The fake
// records each export call and can be told to fail, while the hook collects the boxes instead of
// showing them. A test normally opens the archive, sets the choices and the destination, starts,
// then reads both records. The hooks and g_settings are shared by the process, so Window resets
// them when it goes.
struct Box {
    std::wstring text, title;
    platform_ui::BoxKind kind = platform_ui::BoxKind::Info;
};

// The archive pointer does not own its object: the factory hands ownership on and keeps only the
// address. It is null until the dialog asks for an archive, so tests that start without opening
// one must check it.
struct Window : vt_gui::UserFolders {
    CVellumtideDlg* dlg = nullptr;
    vt_fake::FakeArchive* archive = nullptr;
    std::vector<Box> boxes;

    Window() {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        g_settings = CConverterSettings();
        // These two values come back in the recorded export calls: merge off, and a renderer limit
        // of 3.
        g_settings.pst_merge_single = 0;
        g_settings.pst_max_renderers = 3;
        fs::create_directories(dir / "arch");
        fs::create_directories(dir / "out");
        CVellumtideDlg::SetArchiveFactory([this] {
            // The tests name a folder by its position in this list. Inbox is 1 with 250 messages
            // and Sent Items is 2 with 3, which gives the 253 expected when everything is ticked.
            auto a = std::make_unique<vt_fake::FakeArchive>(std::vector<vt_fake::FakeFolder>{
                {-1, L"Top of Personal Folders", 0}, {0, L"Inbox", 250}, {0, L"Sent Items", 3}, {1, L"Projects", 0}});
            archive = a.get();
            return a;
        });
        // The hook is in place before the dialog is created, so a box from its construction would
        // also be recorded and not wait for a user.
        platform_ui::SetMessageBoxHook([this](const std::wstring& t, const std::wstring& title, platform_ui::BoxKind k) {
            boxes.push_back({t, title, k});
        });
        dlg = new CVellumtideDlg();
        dlg->Show();
    }
    ~Window() {
        // Close only schedules the deletion of the window, and the pumped events carry it out. The
        // hooks are cleared after that because they capture this object.
        dlg->Close(true);
        vt_gui::Pump(50);
        CVellumtideDlg::SetArchiveFactory({});
        platform_ui::SetMessageBoxHook({});
        g_settings = CConverterSettings();
    }
    CViewerPanel& Viewer() { return *dlg->Viewer(); }
    wxComboBox* Destination() { return static_cast<wxComboBox*>(dlg->Control(kIdDestination)); }
    void Open() {
        dlg->OpenArchive((dir / "arch" / "mail.pst").wstring());
        // Three things must have settled: the count of 250 + 3 messages, the loading, and the list
        // with its first 100 rows. A test that began earlier could act on a half-filled window.
        ASSERT_TRUE(vt_gui::PumpUntil([&] {
            return Viewer().Controller().CountSelectedMessages() == 253 && !Viewer().Controller().Loading() &&
                   dlg->MessageList()->RowCount() == 100;
        }, 10000));
    }
    // Puts the caret on the folder and toggles its tick only when it differs from the wanted
    // state, so repeating a call changes nothing. It then waits for the loading that a tick may
    // start.
    void Tick(int folder, bool on) {
        wxTreeCtrl* tree = Viewer().Tree();
        // A depth-first search by the displayed text. It is a std::function because the lambda has
        // to call itself, and an invalid item means not found.
        std::function<wxTreeItemId(wxTreeItemId)> find = [&](wxTreeItemId parent) -> wxTreeItemId {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextSibling(c)) {
                if (tree->GetItemText(c).ToStdWstring() == Viewer().FolderItemText(folder)) return c;
                if (wxTreeItemId deeper = find(c); deeper.IsOk()) return deeper;
            }
            return {};
        };
        const wxTreeItemId item = find(tree->GetRootItem());
        ASSERT_TRUE(item.IsOk());
        tree->SetFocusedItem(item);
        if (Viewer().FolderTicked(folder) != on) {
            ASSERT_TRUE(Viewer().ToggleCaretTick());
        }
        vt_gui::PumpUntil([&] { return !Viewer().Controller().Loading(); }, 5000);
    }
    void MessageMode() { vt_gui::Click(ChildById(dlg->ConvertPage(), kIdExportMessages)); }
    void Format(int index) { vt_gui::Choose(dlg->ConvertPage()->FormatCombo(), index); }
    void Merge(bool on) {
        wxWindow* box = ChildById(dlg->ConvertPage(), kIdMergeSingle);
        // A click flips the box and runs its handler, so it is sent only when the state differs.
        if (static_cast<wxCheckBox*>(box)->GetValue() != on) vt_gui::Click(box);
    }
    void Select(std::initializer_list<long> rows) {
        CThumbsListCtrl* list = dlg->MessageList();
        // Row -1 addresses all rows at once, which drops the old selection before the new rows are
        // added. An empty list of rows therefore just clears it.
        list->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    // The export and the messages name folders with a closing slash, so the expected value gets
    // one too.
    std::wstring Folder(const fs::path& p) { return platform::Utf8ToWide(p.string()) + L"/"; }
    // Presses Start; the one message box it gave.
    Box StartOnce() {
        // Boxes of earlier presses are dropped, so the count of one belongs to this press. If none
        // came, an empty Box is returned and the caller's comparisons fail without reading past
        // the end.
        boxes.clear();
        dlg->OnStart();
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? Box{} : boxes[0];
    }
};

// Builds the expected result text from the same key and fill function as the user interface, so
// the tests do not depend on the wording.
std::wstring Done(const wchar_t* key, int count, const std::wstring& folder) {
    return FillText(KeyText(key), {std::to_wstring(count), folder});
}

// The hint names the mail engine's log, which is reached through another function than the log
// whose lines the tests read.
std::wstring LogHint() { return L"\r\n\r\n" + KeyText(L"PST_LOG_HINT") + tallowgate::GetLogFilePath(); }

TEST(ArchiveExportGui, EachCheckGivesItsWarningAndExportsNothing) {
    Window w;
    const std::wstring nodest = KeyText(L"ERR_NODEST"), nofiles = KeyText(L"ERR_NOFILES");
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::wstring warning;
    };
    // The cases share one window and build on each other, so their order matters: the first four
    // run without an archive, the fifth opens it and unticks all four folders, and the last ticks
    // Inbox again.
    const Case cases[] = {
        {"no destination", [&] { w.Destination()->SetValue(""); }, nodest},
        {"a destination that is not there", [&] { w.Destination()->SetValue((w.dir / "none" / "x").string()); }, nodest},
        {"no archive", [&] { w.Destination()->SetValue((w.dir / "out").string()); }, nofiles},
        // The overwrite choice needs no folder, but there is nothing to export.
        {"overwrite, no archive", [&] { w.Destination()->SetSelection(0); }, nofiles},
        {"open, nothing ticked",
         [&] {
             w.Open();
             for (int f = 0; f < 4; ++f) w.Tick(f, false);
             w.Destination()->SetValue((w.dir / "out").string());
         },
         nofiles},
        {"open, a file for a folder",
         [&] {
             // With messages to export again, the destination is the only thing left to refuse.
             w.Tick(1, true);
             vt_test::WriteFile(w.dir / "file", "x");
             w.Destination()->SetValue((w.dir / "file").string());
         },
         nodest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        const Box box = w.StartOnce();
        EXPECT_EQ(box.text, c.warning);
        EXPECT_EQ(box.title, KeyText(L"WARING"));
        EXPECT_EQ(box.kind, platform_ui::BoxKind::Warning);
        // No archive has been created in the first four cases.
        if (w.archive != nullptr) {
            EXPECT_TRUE(w.archive->exports.empty());
        }
        EXPECT_FALSE(w.dlg->Control(kIdProgress)->IsShown());
    }
    // The file given as a destination keeps its content, and the valid folder stays empty.
    EXPECT_EQ(vt_test::ReadFile(w.dir / "file"), "x");
    EXPECT_TRUE(fs::is_empty(w.dir / "out"));
}

TEST(ArchiveExportGui, TickedFoldersAreReadWholeAndExportedIntoTheirSubfolders) {
    Window w;
    w.Open();
    // The log may already hold lines of earlier runs. Its length is kept so that the test can look
    // only at what this export adds.
    const std::wstring logBefore = platform::Utf8ToWide(vt_test::ReadFile(fs::path(platform::WideToUtf8(QmLogReport::GetLogFilePath()))));
    w.Destination()->SetValue((w.dir / "out").string());
    w.dlg->OnStart();
    ASSERT_EQ(w.archive->exports.size(), 1u);
    const auto& call = w.archive->exports[0];
    EXPECT_EQ(call.folder, w.Folder(w.dir / "out"));
    ASSERT_EQ(call.indices.size(), 253u);
    // Folder order, each folder whole (the list had shown 100 of the 250).
    EXPECT_EQ(call.subjects.front(), "Message 1/0");
    // Positions 249 and 250 are the seam between the folders: the last of Inbox's 250 messages,
    // then the first of Sent Items.
    EXPECT_EQ(call.subjects[249], "Message 1/249");
    EXPECT_EQ(call.subjects[250], "Message 2/0");
    EXPECT_FALSE(call.flat);
    EXPECT_FALSE(call.merge);
    EXPECT_EQ(call.format, tallowgate::ExportFormat::Pdf);
    EXPECT_EQ(call.maxRenderers, 3);
    // The value is the address of the ViewerHost part of the dialog. The cast to that base must
    // come before the one to an integer, because a base part can have another address than the
    // whole object.
    EXPECT_EQ(call.user, reinterpret_cast<std::intptr_t>(static_cast<ViewerHost*>(w.dlg)));
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, Done(L"PST_EXPORT_DONE", 253, w.Folder(w.dir / "out")));
    EXPECT_EQ(w.boxes[0].title, KeyText(L"APP_NAME"));
    EXPECT_EQ(w.boxes[0].kind, platform_ui::BoxKind::Info);
    // The shown folder now lists every message it holds.
    EXPECT_EQ(w.dlg->MessageList()->RowCount(), 250);
    EXPECT_FALSE(w.dlg->Control(kIdProgress)->IsShown());
    EXPECT_EQ(w.dlg->Control(kIdStatus)->GetLabel(), "");

    const std::string log = vt_test::ReadFile(fs::path(platform::WideToUtf8(QmLogReport::GetLogFilePath())));
    const std::string added = log.substr(platform::WideToUtf8(logBefore).size());
    EXPECT_NE(added.find("pst.export.start | messages=253 format=0 merge=0 folders_mode=1 flat=0"), std::string::npos) << added;
    EXPECT_NE(added.find("pst.export.done | ok=1 messages=253"), std::string::npos) << added;
    // The choices were stored with the window's own values.
    EXPECT_EQ(g_settings.pst_export_mode, 0);
}

TEST(ArchiveExportGui, TheCounterAndTheBarFollowTheExportsCalls) {
    Window w;
    w.Open();
    w.MessageMode();
    w.Select({0, 1, 2});
    w.Destination()->SetValue((w.dir / "out").string());
    std::vector<std::string> counter;
    std::vector<int> bar;
    // The label and the bar are read inside the export, since both are reset by the time OnStart
    // returns. A hidden bar is noted as -1 to tell it from a bar at 0.
    w.archive->afterProgress = [&](int, int) {
        counter.push_back(w.dlg->Control(kIdStatus)->GetLabel().ToStdString());
        auto* gauge = static_cast<wxGauge*>(w.dlg->Control(kIdProgress));
        bar.push_back(gauge->IsShown() ? gauge->GetValue() : -1);
    };
    w.dlg->OnStart();
    // Before and after each message, and once at the end.
    EXPECT_EQ(counter, (std::vector<std::string>{"1 / 3", "2 / 3", "2 / 3", "3 / 3", "3 / 3", "4 / 3", "4 / 3"}));
    // The bar shows whole percent, rounded down: one of three done gives 33 and two give 66. A
    // value appears twice because the call after one message and the call before the next report
    // the same number done.
    EXPECT_EQ(bar, (std::vector<int>{0, 33, 33, 66, 66, 100, 100}));
    EXPECT_EQ(w.dlg->Control(kIdStatus)->GetLabel(), "");
    EXPECT_FALSE(w.dlg->Control(kIdProgress)->IsShown());

    // The progress of no window, or of nothing, changes nothing.
    ExportProgressCallback(0, 1, 3);
    ExportProgressCallback(reinterpret_cast<std::intptr_t>(static_cast<ViewerHost*>(w.dlg)), 1, 0);
    EXPECT_EQ(w.dlg->Control(kIdStatus)->GetLabel(), "");
}

TEST(ArchiveExportGui, SelectedMessagesGoFlatAndTheFocusedRowCountsWithoutASelection) {
    Window w;
    w.Open();
    w.MessageMode();
    w.Format(1);
    w.Merge(true);  // a merge is a PDF's only
    w.Select({4, 7});
    w.Destination()->SetValue((w.dir / "out").string());
    w.dlg->OnStart();
    ASSERT_EQ(w.archive->exports.size(), 1u);
    EXPECT_EQ(w.archive->exports[0].subjects, (std::vector<std::string>{"Message 1/4", "Message 1/7"}));
    EXPECT_TRUE(w.archive->exports[0].flat);
    // The merge choice is handed on even for HTML. The result text is still the one for a flat
    // export, so the wording depends on the format as well.
    EXPECT_TRUE(w.archive->exports[0].merge);
    EXPECT_EQ(w.archive->exports[0].format, tallowgate::ExportFormat::Html);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, Done(L"PST_EXPORT_DONE_FLAT", 2, w.Folder(w.dir / "out")));

    // No selection: the focused row.
    w.Select({});
    // The focus moves without selecting, so the selection stays empty and the single index comes
    // from the focused row.
    w.dlg->MessageList()->SetItemState(9, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    EXPECT_EQ(w.Viewer().GetSelectedMessageIndices().size(), 1u);
    // The merge box is still ticked from above, so going back to PDF makes this a merge, and the
    // expected text changes to the merge one.
    w.Format(0);
    w.boxes.clear();
    w.dlg->OnStart();
    ASSERT_EQ(w.archive->exports.size(), 2u);
    EXPECT_EQ(w.archive->exports[1].subjects, (std::vector<std::string>{"Message 1/9"}));
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, Done(L"PST_MERGE_DONE", 1, w.Folder(w.dir / "out")));
}

TEST(ArchiveExportGui, OverwriteMeansTheArchivesFolderAndARelativeFolderIsMadeFull) {
    Window w;
    w.Open();
    w.Tick(1, false);  // only the three of Sent Items
    // Entry 0 of the list is the overwrite choice. It sends the files flat into the archive's
    // folder although whole folders are being exported.
    w.Destination()->SetSelection(0);
    w.dlg->OnStart();
    ASSERT_EQ(w.archive->exports.size(), 1u);
    EXPECT_EQ(w.archive->exports[0].folder, w.Folder(w.dir / "arch"));
    EXPECT_TRUE(w.archive->exports[0].flat);
    EXPECT_EQ(w.archive->exports[0].indices.size(), 3u);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, Done(L"PST_EXPORT_DONE_FLAT", 3, w.Folder(w.dir / "arch")));

    // The current folder belongs to the whole process. It is put back right after the export and
    // before any ASSERT, which could leave the test early.
    const fs::path cwd = fs::current_path();
    fs::current_path(w.dir.path());
    // The expected folder has neither the relative start nor the detour through "..".
    w.Destination()->SetValue("arch/../out");
    w.dlg->OnStart();
    fs::current_path(cwd);
    ASSERT_EQ(w.archive->exports.size(), 2u);
    EXPECT_EQ(w.archive->exports[1].folder, w.Folder(w.dir / "out"));
    EXPECT_FALSE(w.archive->exports[1].flat);
    EXPECT_EQ(w.boxes.back().text, Done(L"PST_EXPORT_DONE", 3, w.Folder(w.dir / "out")));
}

TEST(ArchiveExportGui, FailuresSayWhyWithTheLogAndNothingIsReportedDoneThatWasNot) {
    Window w;
    w.Open();
    w.Tick(1, false);
    w.Destination()->SetValue((w.dir / "out").string());
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::wstring text;
        platform_ui::BoxKind kind;
        // The number is cumulative. It goes 1, 2 and stays 2, which shows that the third case
        // never reached the export.
        std::size_t exports;  // calls of the export after this case
    };
    const Case cases[] = {
        {"the export fails", [&] { w.archive->exportSucceeds = false; },
         L"Cannot create output folder: /out/\u00e9." + LogHint(), platform_ui::BoxKind::Warning, 1},
        {"one of three written",
         [&] {
             w.archive->exportSucceeds = true;
             // One of the three messages is written, so the box stays an information box with the
             // count 1, followed by the cause and the log.
             w.archive->exportWritesAtMost = 1;
         },
         Done(L"PST_EXPORT_DONE", 1, w.Folder(w.dir / "out")) + L"\r\n\r\nCannot render message: wkhtmltopdf exit code 1." +
             LogHint(),
         platform_ui::BoxKind::Info, 2},
        // A ticked folder that cannot be read whole stops the export before it starts.
        {"a folder not read whole",
         [&] {
             w.archive->exportWritesAtMost = -1;
             // Only part of Inbox has been read so far, so Start must load the rest, and that is
             // the load made to fail. The tick comes first so that its own loading is over by
             // then.
             w.Tick(1, true);
             w.archive->failLoadAllFolder = 1;
         },
         L"Cannot read messages: data block \u00e9 is damaged." + LogHint(), platform_ui::BoxKind::Warning, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        const Box box = w.StartOnce();
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.kind, c.kind);
        EXPECT_EQ(w.archive->exports.size(), c.exports);
    }

    // The export step alone (the batch's end): nothing collected is said,
    // and the Start button is itself again.
    w.archive->failLoadAllFolder = -1;
    for (int f = 0; f < 4; ++f) w.Tick(f, false);
    w.boxes.clear();
    // Calling the step directly skips the checks of OnStart, which would have answered with the
    // warning for no files. It returns 0 and gives its own text instead.
    EXPECT_EQ(w.dlg->RunExport(), 0);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, KeyText(L"PST_SELECT_FOLDER"));
    EXPECT_EQ(w.dlg->Control(kIdStart)->GetLabel().ToStdWstring(), KeyText(L"IDC_START"));
}

TEST(ArchiveExportGui, KeysTickFoldersAndClearTheSelection) {
    Window w;
    w.Open();
    wxTreeCtrl* tree = w.Viewer().Tree();
    // Sent Items is already ticked after Open, so this call only moves the caret there.
    w.Tick(2, true);
    const int before = w.Viewer().Controller().CountSelectedMessages();
    // The space bar on the tree ticks its caret folder, as the box's click does.
    wxTreeEvent space(wxEVT_TREE_KEY_DOWN, tree, tree->GetFocusedItem());
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_SPACE;
    space.SetKeyEvent(key);
    tree->GetEventHandler()->ProcessEvent(space);
    EXPECT_FALSE(w.Viewer().FolderTicked(2));
    // Unticking Sent Items takes its 3 messages off the 253, which leaves 250 here and in the
    // label checked next.
    EXPECT_EQ(w.Viewer().Controller().CountSelectedMessages(), before - 3);
    EXPECT_EQ(static_cast<wxStaticText*>(w.dlg->Control(kIdExportCount))->GetLabel().ToStdWstring(),
              FillText(KeyText(L"PST_EXPORT_COUNT"), {std::to_wstring(before - 3)}));

    // Delete in the list clears the selection of every row.
    w.MessageMode();
    w.Select({0, 1, 2});
    EXPECT_EQ(w.Viewer().Controller().CountSelectedMessages(), 3);
    wxListEvent del(wxEVT_LIST_KEY_DOWN, kIdMessageList);
    // A hand-made event has no sender, so the list is set as its source as in a real key press.
    del.SetEventObject(w.dlg->MessageList());
    del.m_code = WXK_DELETE;
    w.dlg->MessageList()->GetEventHandler()->ProcessEvent(del);
    EXPECT_TRUE(w.dlg->MessageList()->SelectedRows().empty());
    // In message mode the tree has no boxes, and its space bar ticks nothing.
    EXPECT_FALSE(w.Viewer().ToggleCaretTick());
}

}  // namespace
