// Save message as, through the real GTK save dialog: the subject is proposed
// without an extension, the chosen filter decides the type unless a known
// extension was typed, and each written file is checked by outside readers.

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <cstdio>
#include <filesystem>

#include "gui_helpers.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "test_support.h"
#include "ui/main_dialog.h"
#include "ui/message_save.h"
#include "ui/thumbs_list.h"
#include "ui/viewer_panel.h"
#include "platform/gcc_warnings.h"

namespace {

namespace fs = std::filesystem;

using vt_gui::Shell;

// Saves one message ten times through the save dialog, once for each Row, and checks every result
// in three ways: the file name, what file(1) reports, and the text an outside reader extracts. A
// Row pairs the filter and the typed name with the expected outcome. The test opens the archive
// and selects the first message, then for each row sets up the chooser callback, calls
// OnViewerSaveAs and passes the written file to ReadWithOutsideReader. The results are also
// gathered into a table, which is printed and stored beside the screenshots.
struct Row {
    int filter;              // 1 EML, 2 MSG, 3 PDF, 4 HTML, as the dialog lists them
    const char* typed;       // null: the proposed name as it stands
    const char* written;     // the file expected (null: the proposed name + extension)
    const char* fileSays;    // what file(1) says of it
    const char* kind;        // which outside reader checks it
};

// Whether an outside reader takes the file for what it should be.
std::string ReadWithOutsideReader(const std::string& kind, const fs::path& file, const fs::path& work) {
    VT_STRING_WARNINGS_OFF
    const std::string q = "'" + file.string() + "'";
    VT_STRING_WARNINGS_ON
    if (kind == "eml")
        return Shell("python3 -c \"import email,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb')); "
                     "print(m['Subject'])\" " + q);
    // Takes two steps: msgconvert turns the message into conv.eml, then the Python mail parser
    // prints its subject. The work folder must exist first, since a failed cd would skip the
    // conversion.
    if (kind == "msg") {
        fs::create_directories(work);
        Shell("cd '" + work.string() + "' && msgconvert --outfile conv.eml " + q);
        return Shell("python3 -c \"import email,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb')); "
                     "print(m['Subject'])\" '" + (work / "conv.eml").string() + "'");
    }
    // The closing "-" sends the text to standard output, where Shell can return it.
    if (kind == "pdf") return Shell("pdftotext " + q + " -");
    // Handles "html" and any other kind. Only text between tags is printed, so a word found just
    // in an attribute does not count, and undecodable bytes are replaced instead of stopping the
    // reader.
    return Shell("python3 -c \"import html.parser,sys\n"
                 "class P(html.parser.HTMLParser):\n"
                 "  def handle_data(self, d): print(d, end='')\n"
                 "P().feed(open(sys.argv[1], encoding='utf-8', errors='replace').read())\" " + q);
}

TEST(SaveDialogGui, ChosenFilterDecidesUnlessAKnownExtensionIsTyped) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    std::vector<std::wstring> boxes;
    CVellumtideDlg* dlg = vt_gui::ShowMainWindow(1280, 900, &boxes);
    ASSERT_TRUE(vt_gui::OpenAndWaitForRows(dlg, (fs::path(VT_FIXTURES_DIR) / "pst/outlook2019.pst").wstring()));
    // Row 0 is selected because its first cell supplies the subject used below.
    dlg->MessageList()->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    vt_gui::Pump(300);
    const std::wstring subject = dlg->MessageList()->CellText(0, 0);
    const std::string proposed = platform::WideToUtf8(vt_ui::MakeSaveFileName(subject));
    ASSERT_FALSE(proposed.empty());
    // A word of the subject that every reader's text must hold.
    const std::string word = platform::WideToUtf8(subject.substr(0, subject.find(L' ')));

    // The first four rows type no extension, so the filter adds it. The fifth keeps the proposed
    // name. In the next four a known extension beats the filter: filter 3 with "typed.eml" gives
    // mail, and "typed.PDF" keeps its capitals. In the last, ".txt" is not a known type, so filter
    // 1 turns "notes.txt" into "notes.txt.eml".
    const Row rows[] = {
        {1, "letter", "letter.eml", "mail", "eml"},
        {2, "letter", "letter.msg", "CDFV2", "msg"},
        {3, "letter", "letter.pdf", "PDF document", "pdf"},
        {4, "letter", "letter.html", "HTML document", "html"},
        {3, nullptr, nullptr, "PDF document", "pdf"},
        {3, "typed.eml", "typed.eml", "mail", "eml"},
        {1, "typed.PDF", "typed.PDF", "PDF document", "pdf"},
        {4, "typed.msg", "typed.msg", "CDFV2", "msg"},
        {2, "page.htm", "page.htm", "HTML document", "html"},
        {1, "notes.txt", "notes.txt.eml", "mail", "eml"},
    };
    const fs::path out = dir / "out";
    fs::create_directories(out);
    std::string table = "filter | typed | written | file says\n";
    int n = 0;
    for (const Row& r : rows) {
        const std::string typed = r.typed != nullptr ? r.typed : proposed;
        // The fixed ".pdf" fits the one row without a written name, which uses filter 3. A further
        // such row with another filter would need its own ending.
        const std::string written = r.written != nullptr ? r.written : proposed + ".pdf";
        SCOPED_TRACE("filter " + std::to_string(r.filter) + ", typed " + typed);
        std::string shownName, filterName;
        bool folderSet = false, timedOut = false;
        const std::string shot = "save_dialog_" + std::to_string(++n) + ".png";
        vt_gui::DriveNextFileChooser([&](void* chooser) {
            if (!folderSet) {
                // Read before SetName is called, so this is the program's own proposal.
                shownName = vt_gui::chooser::CurrentName(chooser);
                folderSet = vt_gui::chooser::SetFolder(chooser, out.string());
                return false;
            }
            // Rows count filters from 1 and the chooser from 0, so filter 3 is index 2.
            vt_gui::chooser::SelectFilter(chooser, r.filter - 1);
            filterName = vt_gui::chooser::FilterNames(chooser)[static_cast<std::size_t>(r.filter - 1)];
            if (r.typed != nullptr) vt_gui::chooser::SetName(chooser, r.typed);
            vt_gui::Pump(100);
            vt_gui::Screenshot(vt_gui::ShotPath(shot));
            vt_gui::chooser::Accept(chooser);
            return true;
        }, 20000, &timedOut);
        // Returns after the dialog has closed and the file is written, so the checks below need no
        // waiting.
        dlg->OnViewerSaveAs();
        EXPECT_FALSE(timedOut);
        // The subject is proposed as it stands, with no extension.
        EXPECT_EQ(shownName, proposed);
        const fs::path file = out / written;
        // Stops the test here, as the readers below need the file. The folder listing in the
        // message shows which name was written instead.
        ASSERT_TRUE(fs::exists(file)) << Shell("ls -la '" + out.string() + "'");
        const std::string says = Shell("file -b '" + file.string() + "'");
        EXPECT_NE(says.find(r.fileSays), std::string::npos) << says;
        const std::string read = ReadWithOutsideReader(r.kind, file, dir / ("work" + std::to_string(n)));
        // `word` is the subject up to its first space, or the whole subject if it has none.
        EXPECT_NE(read.find(word), std::string::npos) << r.kind << ": " << read.substr(0, 300);
        // Cuts the file(1) answer at its first line break, so each row stays on one line of the
        // table.
        table += filterName + " | " + typed + " | " + written + " | " + says.substr(0, says.find('\n')) + "\n";
    }
    std::printf("%s", table.c_str());
    vt_test::WriteFile(vt_gui::ShotPath("save_dialog_table.txt"), table);
    EXPECT_TRUE(boxes.empty()) << platform::WideToUtf8(boxes.empty() ? L"" : boxes[0]);
    dlg->Close(true);
    vt_gui::Pump(50);
    // The window was given the address of the local `boxes`, so the hook is removed before that
    // vector goes out of scope.
    platform_ui::SetMessageBoxHook({});
}

}  // namespace
