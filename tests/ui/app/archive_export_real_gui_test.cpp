// The archive export on a real archive, its files checked with outside
// readers: ticked folders to PDF, selected messages to HTML and to text,
// one merged PDF, the archive's own folder, and destinations that are
// missing or cannot be written.

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <filesystem>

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
using vt_gui::Shell;

// These tests export a real two-message archive through the main dialog and check the files on
// disk with outside readers. RealExport opens the archive and waits for both messages, Choose sets
// the format, the mode and the merge, and Start exports into a folder and returns the single
// message shown. The results are then gathered with FilesIn and searched for the two subjects
// listed here. The outside commands qpdf, pdftotext and python3 must be installed. The message box
// hook and g_settings are shared by the process and are reset after each window.
const char* const kSubjects[] = {"Today at UAlbany - Focus on Research", "Good Morning - Today at UAlbany"};

struct RealExport : vt_gui::UserFolders {
    std::vector<std::wstring> boxes;
    CVellumtideDlg* dlg = nullptr;

    explicit RealExport(const fs::path& archive) {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        // The settings go back to their defaults before the dialog is created, so choices of an
        // earlier test do not carry over.
        g_settings = CConverterSettings();
        platform_ui::SetMessageBoxHook([this](const std::wstring& t, const std::wstring&, platform_ui::BoxKind) { boxes.push_back(t); });
        dlg = new CVellumtideDlg();
        dlg->Show();
        dlg->OpenArchive(archive.wstring());
        // Both messages counted in the ticked folders, and a folder shown.
        EXPECT_TRUE(vt_gui::PumpUntil([&] {
            // The count can be right while the list is still empty or loading, so the wait, 20
            // seconds at most, asks for all three. Tests that select rows depend on this.
            return dlg->Viewer()->Controller().CountSelectedMessages() == 2 && dlg->MessageList()->RowCount() > 0 &&
                   !dlg->Viewer()->Controller().Loading();
        }, 20000));
    }
    ~RealExport() {
        // The window is deleted while events are pumped, and only then is the hook removed,
        // because it captures this object.
        dlg->Close(true);
        vt_gui::Pump(50);
        platform_ui::SetMessageBoxHook({});
        g_settings = CConverterSettings();
    }
    // The format is a position in the list: 0 gives PDF, 1 HTML and 2 text. The merge box is
    // clicked only when its state differs, since a click flips it.
    void Choose(int format, bool messages, bool merge) {
        CPageConvert* page = dlg->ConvertPage();
        vt_gui::Choose(page->FormatCombo(), format);
        vt_gui::Click(ChildById(page, messages ? kIdExportMessages : kIdExportFolders));
        if (static_cast<wxCheckBox*>(ChildById(page, kIdMergeSingle))->GetValue() != merge)
            vt_gui::Click(ChildById(page, kIdMergeSingle));
    }
    // Starts the export into `out`; the one message it gave.
    std::wstring Start(const fs::path& out) {
        static_cast<wxComboBox*>(dlg->Control(kIdDestination))->SetValue(out.string());
        // Clearing first ties the count of one to this start. The progress bar and the status text
        // must be back at rest after a refusal as well as after an export.
        boxes.clear();
        dlg->OnStart();
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(dlg->Control(kIdProgress)->IsShown());
        EXPECT_EQ(dlg->Control(kIdStatus)->GetLabel(), "");
        return boxes.empty() ? L"" : boxes.back();
    }
    void SelectAllRows() {
        CThumbsListCtrl* list = dlg->MessageList();
        // This only adds to the selection, which is enough because it ends with every row
        // selected.
        for (long r = 0; r < list->RowCount(); ++r) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
};

// A folder that is missing or cannot be read gives an empty or shorter list and no exception,
// because errors go into ec and end the loop. Sorting makes the order independent of the file
// system.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// Takes the folder without its closing slash and adds it, since the shown text has one.
std::wstring Done(const wchar_t* key, int count, const fs::path& folder) {
    return FillText(KeyText(key), {std::to_wstring(count), platform::Utf8ToWide(folder.string()) + L"/"});
}

// A PDF that an outside checker takes as sound; its text.
std::string CheckedPdfText(const fs::path& pdf) {
    // Shell returns only the text, so the exit status is echoed into it. The rc=0 test also
    // rejects a file that qpdf accepts with warnings, for which it exits with another status.
    const std::string check = Shell("qpdf --check '" + pdf.string() + "'; echo rc=$?");
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
    return Shell("pdftotext -layout '" + pdf.string() + "' -");
}

std::string FixturePath() { return (fs::path(VT_FIXTURES_DIR) / "pst" / "outlook2019.pst").string(); }

TEST(ArchiveExportRealGui, TickedFoldersToPdfInTheArchivesFolders) {
    RealExport w(FixturePath());
    w.Choose(0, false, false);
    const fs::path out = w.dir / "pdf";
    fs::create_directories(out);
    const std::string logBefore = vt_test::ReadFile(fs::path(platform::WideToUtf8(QmLogReport::GetLogFilePath())));
    EXPECT_EQ(w.Start(out), Done(L"PST_EXPORT_DONE", 2, out));
    const auto files = FilesIn(out);
    ASSERT_EQ(files.size(), 2u);
    std::string all;
    for (const fs::path& f : files) {
        // Each message has to become a PDF of its own, because the merge is off.
        EXPECT_EQ(f.extension(), ".pdf");
        // In a subfolder that follows the archive's folders.
        EXPECT_NE(f.parent_path(), out);
        all += CheckedPdfText(f);
    }
    for (const char* subject : kSubjects) EXPECT_NE(all.find(subject), std::string::npos) << subject;
    const std::string log = vt_test::ReadFile(fs::path(platform::WideToUtf8(QmLogReport::GetLogFilePath())));
    // The part before this export is cut off by its length, so lines of earlier exports cannot
    // satisfy the searches.
    const std::string added = log.substr(logBefore.size());
    EXPECT_NE(added.find("pst.export.start | messages=2 format=0 merge=0 folders_mode=1 flat=0"), std::string::npos) << added;
    EXPECT_NE(added.find("pst.export.done | ok=1 messages=2"), std::string::npos) << added;
}

TEST(ArchiveExportRealGui, SelectedMessagesToHtmlAndToText) {
    // Both messages must be in the folder on show, or SelectAllRows would select fewer than the
    // two files expected later.
    RealExport w(FixturePath());
    // The folder that holds both messages.
    ASSERT_EQ(w.dlg->MessageList()->RowCount(), 2);
    w.SelectAllRows();

    w.Choose(1, true, true);  // a merge is for PDF only
    const fs::path html = w.dir / "html";
    fs::create_directories(html);
    // The merge box is ticked, yet two separate files and the text of a flat export are expected.
    EXPECT_EQ(w.Start(html), Done(L"PST_EXPORT_DONE_FLAT", 2, html));
    auto files = FilesIn(html);
    ASSERT_EQ(files.size(), 2u);
    std::string texts;
    for (const fs::path& f : files) {
        EXPECT_EQ(f.parent_path(), html);
        EXPECT_EQ(f.extension(), ".html");
        // The page parses as HTML; its text is kept for the subjects.
        texts += Shell("python3 -c \"import sys,html.parser\n"
                       "class P(html.parser.HTMLParser):\n"
                       "  t=[]\n"
                       "  def handle_data(self,d): self.t.append(d)\n"
                       "p=P(); p.feed(open(sys.argv[1],encoding='utf-8').read()); p.close(); print(' '.join(p.t)); print('parsed-ok')\" '" +
                       f.string() + "'");
    }
    EXPECT_NE(texts.find("parsed-ok"), std::string::npos) << texts.substr(0, 400);
    for (const char* subject : kSubjects) EXPECT_NE(texts.find(subject), std::string::npos) << subject;

    // Only the format and the merge change here; the rows selected for the HTML export are still
    // selected and are used again.
    w.Choose(2, true, false);
    const fs::path text = w.dir / "text";
    fs::create_directories(text);
    EXPECT_EQ(w.Start(text), Done(L"PST_EXPORT_DONE_FLAT", 2, text));
    files = FilesIn(text);
    ASSERT_EQ(files.size(), 2u);
    std::string plain;
    for (const fs::path& f : files) {
        EXPECT_EQ(f.extension(), ".txt");
        plain += vt_test::ReadFile(f);
    }
    // Text, not markup.
    for (const char* tag : {"<html", "<body", "<div", "</", "<br"})
        EXPECT_EQ(platform::AsciiLower(plain).find(tag), std::string::npos) << tag << ": " << plain.substr(0, 300);
    // The word is part of both subjects, so it shows that real message text was written.
    EXPECT_NE(plain.find("UAlbany"), std::string::npos);
}

TEST(ArchiveExportRealGui, OneMergedPdfIntoTheArchivesOwnFolder) {
    // The archive's own folder is a copy's, so that nothing is written beside the fixture.
    vt_test::TempDir copy;
    const fs::path archive = copy / "outlook2019.pst";
    // The copy is declared before the window, so its folder still exists while the window closes.
    fs::copy_file(FixturePath(), archive);
    RealExport w(archive);
    w.Choose(0, false, true);
    // Entry 0 means the archive's own folder. Start is not used here because it would type a path
    // over this choice.
    static_cast<wxComboBox*>(w.dlg->Control(kIdDestination))->SetSelection(0);
    w.boxes.clear();
    w.dlg->OnStart();
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0], Done(L"PST_MERGE_DONE", 2, copy.path()));
    const fs::path merged = copy / "combined.pdf";
    ASSERT_TRUE(fs::exists(merged));
    const std::string text = CheckedPdfText(merged);
    for (const char* subject : kSubjects) EXPECT_NE(text.find(subject), std::string::npos) << subject;
    // Two files in all also shows that no separate PDF of a message was left beside the merged
    // one.
    EXPECT_EQ(FilesIn(copy.path()).size(), 2u);  // the archive and the merged file
}

TEST(ArchiveExportRealGui, AMissingOrUnwritableDestinationSaysSoAndWritesNothing) {
    RealExport w(FixturePath());
    w.Choose(1, false, false);
    // The list is taken before a-file is written, so that file has to be taken out of the later
    // list by name.
    const auto before = FilesIn(w.dir.path());
    vt_test::WriteFile(w.dir / "a-file", "kept");
    struct Case {
        const char* what;
        fs::path destination;
        std::wstring startsWith;
        bool logHint;
    };
    // The first two are refused by the check of the destination. The third is an existing folder
    // in which no file can be created, even by root, so it passes that check and the export itself
    // fails.
    const Case cases[] = {
        {"missing", w.dir / "missing" / "deeper", KeyText(L"ERR_NODEST"), false},
        {"a file", w.dir / "a-file", KeyText(L"ERR_NODEST"), false},
        {"a folder nothing can be written to", "/proc/self", L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring box = w.Start(c.destination);
        // The third case leaves this text empty because its exact wording is not compared; only
        // the log hint and the missing success text are.
        if (!c.startsWith.empty()) {
            EXPECT_EQ(box, c.startsWith);
        }
        if (c.logHint) {
            EXPECT_NE(box.find(KeyText(L"PST_LOG_HINT") + tallowgate::GetLogFilePath()), std::wstring::npos)
                << platform::WideToUtf8(box);
            EXPECT_EQ(box.find(L"Exported"), std::wstring::npos);
        }
    }
    auto after = FilesIn(w.dir.path());
    after.erase(std::remove(after.begin(), after.end(), w.dir / "a-file"), after.end());
    // Only the settings and the logs of the run itself may have changed.
    const auto notOurs = [](const fs::path& p) {
        const std::string s = p.string();
        return s.find("/cfg/") != std::string::npos || s.find("Quillmarsh") != std::string::npos ||
               s.find(".log") != std::string::npos;
    };
    std::vector<fs::path> made;
    for (const fs::path& p : after)
        if (!notOurs(p) && std::find(before.begin(), before.end(), p) == before.end()) made.push_back(p);
    // The message is evaluated only when the expectation fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(made.empty()) << made.front().string();
    EXPECT_EQ(vt_test::ReadFile(w.dir / "a-file"), "kept");
    // The missing folder must not have been created on the way to the refusal.
    EXPECT_FALSE(fs::exists(w.dir / "missing"));
}

}  // namespace
