// The window over real archives: tree and counts, the list, the preview,
// and the save commands checked with outside readers.

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "gui_helpers.h"
#include "platform_ui/prompter.h"
#include "test_support.h"
#include "ui/main_dialog.h"
#include "ui/thumbs_list.h"
#include "ui/viewer_panel.h"

namespace {

namespace fs = std::filesystem;

using vt_gui::Shell;

// The folder is declared first because the variables below point into it. They are set before the
// constructor body opens the window, so its settings and temporary files stay out of the user's
// own folders.
struct RealWindow {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    vt_test::ScopedEnv data{"XDG_DATA_HOME", dir.path().string()};
    // Collects the texts of message boxes during the test. ShowMainWindow gets its address, so it
    // has to outlive the window.
    std::vector<std::wstring> boxes;
    CVellumtideDlg* dlg = nullptr;

    // A constructor cannot use the ASSERT macros, which return from the function, so failures are
    // recorded with EXPECT and the test runs on.
    explicit RealWindow(const char* archive) {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        dlg = vt_gui::ShowMainWindow(1280, 900, &boxes);
        EXPECT_TRUE(vt_gui::OpenAndWaitForRows(dlg, (fs::path(VT_FIXTURES_DIR) / "pst" / archive).wstring()));
    }
    ~RealWindow() {
        // The forced close cannot be refused, and the pump then lets the window go. The hooks are
        // cleared last, since they can refer to boxes and to locals of the test.
        dlg->Close(true);
        vt_gui::Pump(50);
        platform_ui::SetMessageBoxHook({});
        platform_ui::SetDialogHooks({});
    }
    std::vector<std::wstring> TreeLabels() {
        std::vector<std::wstring> out;
        wxTreeCtrl* tree = dlg->Viewer()->Tree();
        // Goes depth first and lists each parent before its children. The root's own label is left
        // out.
        std::function<void(wxTreeItemId)> walk = [&](wxTreeItemId parent) {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextSibling(c)) {
                out.push_back(tree->GetItemText(c).ToStdWstring());
                walk(c);
            }
        };
        walk(tree->GetRootItem());
        return out;
    }
    void Select(long row) {
        // Changing the item state selects the row as a user would. The preview follows in the
        // event loop, so the next line waits until a preview folder is set.
        dlg->MessageList()->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        EXPECT_TRUE(vt_gui::PumpUntil([&] { return !dlg->Viewer()->Controller().ShownPreviewFolder().empty(); }, 10000));
    }
};

TEST(RealArchiveGui, Outlook2019TreeListPreviewAndSaves) {
    RealWindow w("outlook2019.pst");
    // The opening parenthesis after the name means that the count has been added to the label. A
    // timeout is not reported here; the checks below fail and print the labels.
    vt_gui::PumpUntil([&] {
        for (const auto& l : w.TreeLabels()) if (l.find(L"Today at UAlbany (") != std::wstring::npos) return true;
        return false;
    }, 10000);
    const auto labels = w.TreeLabels();
    std::wstring all;
    for (const auto& l : labels) all += l + L"\n";
    EXPECT_NE(all.find(L"Inbox ("), std::wstring::npos) << std::string(all.begin(), all.end());
    EXPECT_NE(all.find(L"Today at UAlbany ("), std::wstring::npos) << std::string(all.begin(), all.end());
    // Opening the archive must not raise any message box, and the text of each one that did appear
    // is reported.
    for (const auto& b : w.boxes) ADD_FAILURE() << "box: " << std::string(b.begin(), b.end());

    // The list shows the chosen folder's messages.
    bool found = false;
    // One matching row is enough, by its first column or its second.
    for (long r = 0; r < w.dlg->MessageList()->RowCount(); ++r)
        found |= w.dlg->MessageList()->CellText(r, 0).find(L"Today at UAlbany") != std::wstring::npos ||
                 w.dlg->MessageList()->CellText(r, 1).find(L"tau@albany.edu") != std::wstring::npos;
    EXPECT_TRUE(found);
    w.Select(0);
    vt_gui::Pump(1500);
    vt_gui::Screenshot(VT_BINARY_DIR "/real_archive_outlook2019.png");

    const fs::path out = w.dir / "out";
    fs::create_directories(out);
    std::optional<platform_ui::SaveChoice> next;
    platform_ui::DialogHooks hooks;
    // The hook reads next when it is called, so each save below only has to set next first.
    hooks.savePath = [&](const std::wstring&) { return next; };
    hooks.yesNo = [](const std::wstring&) { return true; };
    platform_ui::SetDialogHooks(hooks);
    const std::wstring subject = w.dlg->MessageList()->CellText(0, 0);

    // The path has no extension, so the filter picks the type and the ending: 1 gives m.eml, and
    // 2, 3 and 4 below give m.msg, m.pdf and m.html.
    next = platform_ui::SaveChoice{(out / "m").wstring(), 1};
    w.dlg->OnViewerSaveAs();
    const std::string parsed = Shell("python3 -c \"import email,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb')); "
                                     "print(m['Subject']); print(m.get_content_type())\" '" + (out / "m.eml").string() + "'");
    EXPECT_NE(parsed.find("multipart"), std::string::npos) << parsed;

    next = platform_ui::SaveChoice{(out / "m").wstring(), 2};
    w.dlg->OnViewerSaveAs();
    // conv.eml can come only from msgconvert, so finding it shows that the tool could read m.msg.
    Shell("cd '" + out.string() + "' && msgconvert --outfile conv.eml m.msg");
    EXPECT_TRUE(fs::exists(out / "conv.eml"));

    next = platform_ui::SaveChoice{(out / "m").wstring(), 3};
    w.dlg->OnViewerSaveAs();
    const std::string text = Shell("pdftotext '" + (out / "m.pdf").string() + "' -");
    EXPECT_NE(text.find("UAlbany"), std::string::npos) << text.substr(0, 300);

    next = platform_ui::SaveChoice{(out / "m").wstring(), 4};
    w.dlg->OnViewerSaveAs();
    EXPECT_TRUE(fs::exists(out / "m.html"));
    // The text after << is evaluated only when the check fails. The list then has an entry, so
    // front() is valid.
    EXPECT_TRUE(w.boxes.empty()) << std::string(w.boxes.front().begin(), w.boxes.front().end());
}

TEST(RealArchiveGui, SubmessageAttachmentsMatchAnOutsideReader) {
    RealWindow w("submessage.pst");
    w.Select(0);
    vt_gui::Pump(1000);
    const fs::path folder = w.dir / "att";
    fs::create_directories(folder);
    platform_ui::DialogHooks hooks;
    hooks.pickFolder = [&] { return std::optional<std::wstring>(folder.wstring()); };
    platform_ui::SetDialogHooks(hooks);
    w.dlg->OnViewerSaveAttachments();
    // Exactly one box is expected in the whole test, so a box raised while opening would fail here
    // too.
    ASSERT_EQ(w.boxes.size(), 1u);
    std::vector<fs::path> saved;
    for (auto& e : fs::directory_iterator(folder)) saved.push_back(e.path());
    // readpst -e writes each mail as an EML file and each attachment as a
    // file of its own: the files saved here are exactly its attachment files.
    const fs::path ref = w.dir / "readpst";
    fs::create_directories(ref);
    Shell("readpst -j 0 -e -q -o '" + ref.string() + "' '" + (fs::path(VT_FIXTURES_DIR) / "pst/submessage.pst").string() + "'");
    // Contents are compared and not names, since the two programs may name files differently.
    // Sorting both lists removes the folder order and still keeps duplicates.
    std::vector<std::string> expected;
    for (auto& e : fs::recursive_directory_iterator(ref))
        if (e.is_regular_file() && e.path().extension() != ".eml") expected.push_back(vt_test::ReadFile(e.path()));
    // The attached message is saved as a mail file of its own; readpst
    // keeps it inside the mail that holds it.
    std::vector<std::string> got;
    std::vector<std::string> attachedSubjects;
    for (const fs::path& p : saved) {
        // The one kind of file that readpst does not write separately is set aside and checked by
        // its subject.
        if (p.extension() != ".eml") {
            got.push_back(vt_test::ReadFile(p));
            continue;
        }
        attachedSubjects.push_back(Shell("python3 -c \"import email,sys; "
                                         "print(email.message_from_binary_file(open(sys.argv[1],'rb'))['Subject'])\" '" +
                                         p.string() + "'"));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    // The newline comes from Python's print.
    EXPECT_EQ(attachedSubjects, std::vector<std::string>{"This is an embedded message\n"});
    // Every saved file is either in got or a mail file, so this allows exactly one attached
    // message.
    EXPECT_EQ(saved.size(), got.size() + 1);
}

}  // namespace

namespace {

TEST(RealArchiveGui, ArchiveNamedOnTheCommandLineOpens) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    // The path is passed below in quotes, in the form of a command line.
    const std::wstring path = (fs::path(VT_FIXTURES_DIR) / "pst/four_nesting_levels.pst").wstring();
    // The window is built directly from the command line here, without OpenAndWaitForRows, so the
    // opening has to start from that argument.
    auto* dlg = new CVellumtideDlg(L"\"" + path + L"\"");
    dlg->Show();
    // Both conditions are needed: more than three tree items show that folders arrived, and
    // Opening() turning false shows that the work is finished before the window is closed.
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return dlg->Viewer()->Tree()->GetCount() > 3 && !dlg->Viewer()->Controller().Opening(); }, 20000));
    dlg->Close(true);
    vt_gui::Pump(50);
}

}  // namespace
