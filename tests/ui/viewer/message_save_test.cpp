/*
 * Turns messages and attachments into files and checks the names, paths and contents that result.
 * The table tests call the pure naming and path functions, and the others write into temporary
 * folders and read the disk back. SaveAttachments takes a reader, a lambda here, which pushes
 * attachments one at a time into a sink, so no archive is needed. Failures are provoked with a
 * lowered file-size limit, a folder standing where a page should go, or a reader that returns
 * false. After a failed write the tests look at what is left on disk as well as at the return
 * value.
 */
#include "ui/message_save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "mail_engine/records.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vt_ui;

TEST(MessageSave, NameRules) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    // A device name gets a leading '_' even with an extension, but only when it is the whole stem:
    // "con.txt" changes and "console.txt" does not. Separators, wildcards and control characters
    // become '_' one for one, while outer spaces and trailing dots are dropped. A name made only
    // of dots ends up empty, so the caller must supply a name itself.
    const Case attachment[] = {
        {L"a.txt", L"a.txt"}, {L"con.txt", L"_con.txt"}, {L"  report..  ", L"report"}, {L"a/b:c*?.doc", L"a_b_c__.doc"},
        {L"LPT9", L"_LPT9"}, {L"console.txt", L"console.txt"}, {L"tab\there", L"tab_here"}, {L"...", L""},
    };
    for (const Case& c : attachment) EXPECT_EQ(SanitizeAttachmentFileName(c.in), c.out);
    // 200 one-byte characters are cut to the 150-byte limit for attachment names.
    EXPECT_EQ(SanitizeAttachmentFileName(std::wstring(200, L'x')).size(), 150u);

    // Names for saved messages also give up '%', '#', '+' and '&'. Each is replaced on its own and
    // the spaces inside stay, so "#1" becomes "_1".
    EXPECT_EQ(MakeSaveFileName(L"Re: 50% off #1"), L"Re_ 50_ off _1");
    EXPECT_EQ(MakeSaveFileName(L" a+b&c. "), L"a_b_c");
    EXPECT_EQ(MakeSaveFileName(std::wstring(120, L'y')).size(), 96u);

    // The extension comes back in lower case with its dot. Only a dot after the last slash counts,
    // so "/x.d/letter" has none.
    EXPECT_EQ(GetLowerExtension(L"/x/Letter.HTM"), L".htm");
    EXPECT_EQ(GetLowerExtension(L"/x.d/letter"), L"");
    EXPECT_EQ(GetLowerExtension(L"letter"), L"");
}

// Names are cut by their UTF-8 bytes (file names are limited to 255 bytes),
// between characters, and text-direction controls show as '_'.
TEST(MessageSave, NamesTableBytesAndDirectionControls) {
    const std::wstring e200(200, L'\u00e9');  // 2 bytes each
    // One wchar_t holds this character whole only where wchar_t has 32 bits, as on Linux. The
    // lengths in the table below count on that.
    const std::wstring emoji50(50, static_cast<wchar_t>(0x1F600));  // 4 bytes each
    struct Case {
        std::wstring in;
        std::wstring attachment;  // SanitizeAttachmentFileName, at most 150 bytes
        std::wstring save;        // MakeSaveFileName, at most 96 bytes
    };
    // The limits are in bytes: 150 / 2 gives 75 accented letters and 96 / 2 gives 48. In the third
    // row 149 + 2 would be 151 bytes, so the last letter goes whole instead of being split. For
    // the 4-byte characters 37 * 4 = 148 fits and a 38th would need 152, while 24 * 4 fills the 96
    // exactly.
    const Case cases[] = {
        {e200, std::wstring(75, L'\u00e9'), std::wstring(48, L'\u00e9')},
        {std::wstring(200, L'a'), std::wstring(150, L'a'), std::wstring(96, L'a')},
        {std::wstring(149, L'x') + L"\u00e9", std::wstring(149, L'x'), std::wstring(96, L'x')},
        {emoji50, std::wstring(37, static_cast<wchar_t>(0x1F600)), std::wstring(24, static_cast<wchar_t>(0x1F600))},
        {L"\u6f22\u5b57.txt", L"\u6f22\u5b57.txt", L"\u6f22\u5b57.txt"},
        {L"invoice\u202egpj.exe", L"invoice_gpj.exe", L"invoice_gpj.exe"},
        {L"\u2066a\u2067b\u2068c\u2069", L"_a_b_c_", L"_a_b_c_"},
        {L"x\u200ey\u200fz\u061c", L"x_y_z_", L"x_y_z_"},
        {L"\u202a\u202b\u202c\u202d.doc", L"____.doc", L"____.doc"},
        {L"Gr\u00fc\u00dfe", L"Gr\u00fc\u00dfe", L"Gr\u00fc\u00dfe"},  // other letters stay
    };
    for (const Case& c : cases) {
        // This narrows each wide character to a char, which is good enough for a label. It names
        // the failing row by at most its first 20 characters.
        SCOPED_TRACE(std::string(c.in.begin(), c.in.begin() + std::min<std::size_t>(c.in.size(), 20)));
        EXPECT_EQ(SanitizeAttachmentFileName(c.in), c.attachment);
        EXPECT_EQ(MakeSaveFileName(c.in), c.save);
    }
}

TEST(MessageSave, OneFailedAttachmentDoesNotStopTheOthers) {
    vt_test::TempDir dir;
    auto reader = [](const std::function<void(const tallowgate::XfaAttachment&)>& sink, std::string&) {
        auto make = [](std::string name, std::string data) {
            tallowgate::XfaAttachment a;
            a.fileName = std::move(name);
            a.data = std::move(data);
            return a;
        };
        sink(make("a.txt", "one"));
        // The failing item sits between good ones, so the two after it show that the loop went on.
        sink(make("big.bin", std::string(100000, 'x')));  // past the file-size limit below
        std::string longName;
        for (int i = 0; i < 200; ++i) longName += "\xc3\xa9";
        sink(make(longName + ".txt", "long"));
        sink(make("c.txt", "three"));
        return true;
    };
    ::signal(SIGXFSZ, SIG_IGN);
    // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write call fails instead, and the code under test sees an ordinary error.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit drops. The hard limit stays as it was, so the old value can be put back
    // right after the save.
    rlimit limit{4096, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    int saved = 0;
    std::string error;
    const bool ok = SaveAttachments(reader, dir.path().wstring(), saved, error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    // The count covers a.txt, the long name and c.txt. The result is still false, because one
    // failure is enough for that.
    EXPECT_EQ(saved, 3);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind("big.bin: Cannot write the file", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);  // one line: one failure
    EXPECT_EQ(vt_test::ReadFile(dir / "a.txt"), "one");
    EXPECT_EQ(vt_test::ReadFile(dir / "c.txt"), "three");
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
    std::string cut;
    for (int i = 0; i < 75; ++i) cut += "\xc3\xa9";  // 200 of them made 400 bytes
    // 75 letters of 2 bytes fill the 150 bytes, so the ".txt" at the end of the long name is cut
    // off as well and the file has no extension.
    EXPECT_EQ(vt_test::ReadFile(dir / cut), "long");
}

TEST(MessageSave, SaveTargetTable) {
    struct Case {
        const wchar_t* chosen;
        int filter;
        SaveType type;
        const wchar_t* path;
        bool appended;
    };
    // A known extension in the chosen path decides the type, whatever its case and whatever the
    // filter says: "/d/a.htm" with filter 2 is still Html. Otherwise the filter decides, counted
    // from 1 as Eml, Msg, Pdf, Html, and its extension is added, even after an unknown one:
    // "notes.txt" becomes "notes.txt.eml". A filter out of range, such as 9, falls back to Eml.
    const Case cases[] = {
        {L"/d/letter", 4, SaveType::Html, L"/d/letter.html", true},
        {L"/d/letter.eml", 3, SaveType::Eml, L"/d/letter.eml", false},
        {L"/d/notes.txt", 1, SaveType::Eml, L"/d/notes.txt.eml", true},
        {L"/d/a.MSG", 1, SaveType::Msg, L"/d/a.MSG", false},
        {L"/d/a.htm", 2, SaveType::Html, L"/d/a.htm", false},
        {L"/d/a", 3, SaveType::Pdf, L"/d/a.pdf", true},
        {L"/d/a", 9, SaveType::Eml, L"/d/a.eml", true},
    };
    for (const Case& c : cases) {
        std::wstring path;
        bool appended = false;
        EXPECT_EQ(ResolveSaveTarget(c.chosen, c.filter, path, appended), c.type);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(appended, c.appended);
    }
}

TEST(MessageSave, UniquePathsNeverReuseAnExistingFile) {
    vt_test::TempDir dir;
    // The folder is passed with its trailing slash, and the result begins with it unchanged.
    const std::wstring folder = dir.path().wstring() + L"/";
    EXPECT_EQ(MakeUniqueAttachmentPath(folder, L"a.txt"), folder + L"a.txt");
    vt_test::WriteFile(dir / "a.txt", "1");
    // Numbering starts at 2 and goes before the extension, so the file keeps its type.
    EXPECT_EQ(MakeUniqueAttachmentPath(folder, L"a.txt"), folder + L"a (2).txt");
    vt_test::WriteFile(dir / ".profile", "1");
    // A leading dot does not start an extension. The whole name is the stem and the number goes to
    // the end.
    EXPECT_EQ(MakeUniqueAttachmentPath(folder, L".profile"), folder + L".profile (2)");
    // Past the numbered forms up to 999 the next free name is found by a test.
    for (int n = 2; n <= 999; ++n) vt_test::WriteFile(dir / ("a (" + std::to_string(n) + ").txt"), "old");
    EXPECT_EQ(MakeUniqueAttachmentPath(folder, L"a.txt"), folder + L"a (1000).txt");
}

TEST(MessageSave, AttachmentsAreNamedNumberedAndInlineOnesSkipped) {
    vt_test::TempDir dir;
    auto reader = [](const std::function<void(const tallowgate::XfaAttachment&)>& sink, std::string&) {
        auto make = [](std::string name, std::string data, bool isInline) {
            tallowgate::XfaAttachment a;
            a.fileName = std::move(name);
            a.data = std::move(data);
            a.isInline = isInline;
            return a;
        };
        sink(make("a.txt", "one", false));
        sink(make("a.txt", "two", false));
        // An inline picture is neither written nor counted.
        sink(make("logo.png", "png", true));
        // Attachments without a name are numbered among themselves and not by their place in the
        // message: this fourth one becomes attachment_1.dat and the fifth attachment_2.dat.
        sink(make("", "u1", false));
        // Empty data still makes a file, of zero bytes, and adds to the count.
        sink(make("", "", false));
        sink(make("con.txt", "c", false));
        // The literal is split because 'b' is a hex digit and would otherwise be read as part of
        // the \xbc escape.
        sink(make("\xc3\xbc" "ber.txt", "u", false));
        return true;
    };
    int saved = 0;
    std::string error;
    ASSERT_TRUE(SaveAttachments(reader, dir.path().wstring(), saved, error)) << error;
    // Seven were handed over and one of them was inline.
    EXPECT_EQ(saved, 6);
    EXPECT_EQ(vt_test::ReadFile(dir / "a.txt"), "one");
    EXPECT_EQ(vt_test::ReadFile(dir / "a (2).txt"), "two");
    EXPECT_EQ(vt_test::ReadFile(dir / "attachment_1.dat"), "u1");
    EXPECT_TRUE(fs::exists(dir / "attachment_2.dat"));
    EXPECT_EQ(fs::file_size(dir / "attachment_2.dat"), 0u);
    EXPECT_EQ(vt_test::ReadFile(dir / "_con.txt"), "c");
    EXPECT_EQ(vt_test::ReadFile(dir / "\xc3\xbc" "ber.txt"), "u");
    EXPECT_FALSE(fs::exists(dir / "logo.png"));

    // A failed read reports the engine's text, or the fixed one.
    auto failing = [](const std::function<void(const tallowgate::XfaAttachment&)>&, std::string& e) {
        // An empty error text from the reader makes SaveAttachments use its fixed sentence.
        e.clear();
        return false;
    };
    EXPECT_FALSE(SaveAttachments(failing, dir.path().wstring(), saved, error));
    EXPECT_EQ(error, "The attachments could not be read from the archive.");
}

TEST(MessageSave, FailedWriteLeavesNothingBehind) {
    vt_test::TempDir dir;
    ::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes still fit, so a 100000-byte write fails on the file size and not on opening the
    // file.
    rlimit limit{4096, 4096};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string error;
    const std::string big(100000, 'x');
    EXPECT_FALSE(WriteBytesToFile((dir / "new.bin").wstring(), big, error));
    EXPECT_FALSE(fs::exists(dir / "new.bin"));
    EXPECT_NE(error.find("Cannot write the file"), std::string::npos);
    // Replacing an existing file keeps the old one whole when the write fails.
    vt_test::WriteFile(dir / "old.bin", "old");
    // The old content can be whole afterwards only if the new bytes do not go straight over it.
    EXPECT_FALSE(WriteBytesToFile((dir / "old.bin").wstring(), big, error));
    EXPECT_EQ(vt_test::ReadFile(dir / "old.bin"), "old");
    EXPECT_FALSE(WriteBytesToFile((dir / "att.bin").wstring(), big, error, true));
    EXPECT_FALSE(fs::exists(dir / "att.bin"));
    std::size_t left = 0;
    // Everything except old.bin is counted, so a leftover temporary file fails the test under
    // whatever name it has.
    for (auto& e : fs::directory_iterator(dir.path())) left += e.path().filename() != "old.bin";
    EXPECT_EQ(left, 0u);
}

TEST(MessageSave, OnlyLinksIntoTheAssetsFolderAreRewritten) {
    // The links come double-quoted, single-quoted, unquoted and inside url(). The plain text
    // "assets/" and the longer word "myassets/" must both stay as they are.
    const std::string page =
        "<img src=\"assets/a.png\"><p>see assets/ in the text</p><a href='assets/b.pdf'>b</a>"
        "<div style=\"background:url(assets/c.gif)\"></div><img src=assets/d.png><p>myassets/x</p>";
    EXPECT_EQ(RewriteAssetLinks(page, "letter_files"),
              "<img src=\"letter_files/a.png\"><p>see assets/ in the text</p><a href='letter_files/b.pdf'>b</a>"
              "<div style=\"background:url(letter_files/c.gif)\"></div><img src=letter_files/d.png><p>myassets/x</p>");
}

TEST(MessageSave, RenderedPageGetsItsFilesFolderAndAFailureKeepsWhatWasThere) {
    vt_test::TempDir dir;
    const fs::path render = dir / "render";
    fs::create_directories(render / "assets");
    vt_test::WriteFile(render / "page.html", "<img src=\"assets/a.png\"> assets/ stays");
    vt_test::WriteFile(render / "assets" / "a.png", "PNG");
    const fs::path out = dir / "out";
    fs::create_directories(out);
    std::string error;
    // The folder beside the page takes its name from the target's stem: letter.html gets
    // letter_files, and the links in the page are changed to match.
    ASSERT_TRUE(SaveRenderedHtml((render / "page.html").wstring(), render.wstring(), (out / "letter.html").wstring(), error))
        << error;
    EXPECT_EQ(vt_test::ReadFile(out / "letter.html"), "<img src=\"letter_files/a.png\"> assets/ stays");
    EXPECT_EQ(vt_test::ReadFile(out / "letter_files" / "a.png"), "PNG");

    // The page cannot be written (its name is taken by a folder): a "_files"
    // folder that was there before keeps its own files, and nothing else is left.
    fs::create_directories(out / "memo.html");
    fs::create_directories(out / "memo_files");
    vt_test::WriteFile(out / "memo_files" / "keep.txt", "mine");
    EXPECT_FALSE(SaveRenderedHtml((render / "page.html").wstring(), render.wstring(), (out / "memo.html").wstring(), error));
    EXPECT_NE(error.find("Cannot write the page"), std::string::npos) << error;
    EXPECT_EQ(vt_test::ReadFile(out / "memo_files" / "keep.txt"), "mine");
    // The picture must not stay behind in a folder the user already had, so undoing the save has
    // to work on single files and not on the whole folder.
    EXPECT_FALSE(fs::exists(out / "memo_files" / "a.png"));
    // A "_files" folder made by the failed save goes again.
    fs::create_directories(out / "note.html");
    EXPECT_FALSE(SaveRenderedHtml((render / "page.html").wstring(), render.wstring(), (out / "note.html").wstring(), error));
    EXPECT_FALSE(fs::exists(out / "note_files"));
    std::size_t entries = 0;
    for (auto& e : fs::directory_iterator(out)) entries += e.path().extension() == ".vtv-part";
    EXPECT_EQ(entries, 0u);
}

TEST(MessageSave, TemporaryEmlPathIsPrivateAndFree) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    const std::wstring a = MakeTempEmlPath(), b = MakeTempEmlPath();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    const fs::path p(a);
    EXPECT_EQ(p.extension(), ".eml");
    EXPECT_EQ(p.filename().string().rfind("vtv", 0), 0u);
    // Only the folder exists at this point. The caller creates the file.
    EXPECT_FALSE(fs::exists(p));
    // The mask keeps just the nine permission bits, which must be 0700: full access for the owner
    // and none for anyone else.
    EXPECT_EQ(fs::status(p.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
