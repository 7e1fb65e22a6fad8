/*
 * Tries the mail engine's folder, file, text, date and log helpers against the real file system
 * and environment. The folder tests first point TMPDIR at a fresh temporary folder, because
 * GetWorkFolder builds its path below it, one tree per user with one folder per process. That work
 * folder is also the boundary for DeleteFolderTree, which removes only what lies inside it. Log
 * lines are caught by a sink that stores the last one in globals.
 */
#include "mail_engine/mail_utils.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace tallowgate;
namespace fs = std::filesystem;

namespace {
// The sink has no context argument, so it leaves the last tag and line in these globals for the
// test to read.
std::wstring g_pdfLine;
std::wstring g_pdfTag;
void PdfSink(const wchar_t* tag, const wchar_t* line) {
    g_pdfTag = tag;
    g_pdfLine = line;
}
}  // namespace

// The effective user id is part of the name, so users who share a temporary folder get separate
// trees; user 1000 gets "vellumtide-1000".
fs::path PrivateBase(const fs::path& tmp) { return tmp / ("vellumtide-" + std::to_string(::geteuid())); }

TEST(MailUtils, WorkFolderIsPrivateAndPerProcess) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    const std::wstring work = GetWorkFolder();
    const fs::path base = PrivateBase(dir.path());
    const fs::path expected = base / "Quillmarsh" / "Quorvane" / std::to_string(::getpid());
    EXPECT_EQ(work, expected.wstring() + L"/");
    // Every level is checked, because write access to a parent would be enough to replace the
    // folders below it. lstat does not follow links, so a link in place of a folder would show up
    // with its own mode.
    for (const fs::path& p : {base, base / "Quillmarsh", base / "Quillmarsh" / "Quorvane", expected}) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
        EXPECT_EQ(st.st_uid, ::geteuid()) << p;
    }
    // A second call accepts the folders that now exist and returns the same path.
    EXPECT_EQ(GetWorkFolder(), work);
}

TEST(MailUtils, WorkFolderRefusesPlantedLinks) {
    // Each pass puts a link at one level of the path, in a new temporary folder so that no pass
    // sees the folders of another.
    for (const char* level : {"private", "Quillmarsh", "Quillmarsh/Quorvane", "pid"}) {
        vt_test::TempDir dir;
        vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
        fs::create_directories(dir.path() / "elsewhere");
        const fs::path base = PrivateBase(dir.path());
        const std::string l = level;
        // "private" stands for the top folder and "pid" for the last one; the other names are
        // taken relative to the top, so "Quillmarsh" becomes base/Quillmarsh.
        const fs::path at = l == "private" ? base
                            : l == "pid"   ? base / "Quillmarsh" / "Quorvane" / std::to_string(::getpid())
                                           : base / level;
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(dir.path() / "elsewhere", at);
        // Refusal is an empty string, and the empty target folder shows that nothing was created
        // through the link.
        EXPECT_EQ(GetWorkFolder(), L"") << level;
        EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
    }
}

// A second user is simulated by folders owned by another uid (root only).
TEST(MailUtils, WorkFolderIsPerUser) {
    if (!vt_test::CanSimulateOtherUser()) GTEST_SKIP() << "folders of another user need root to make";
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    // What another user's run leaves in the shared temporary folder does not
    // stand in the way of this user's work folder.
    for (const fs::path& p : {dir.path() / "Quillmarsh", dir.path() / "Quillmarsh" / "Quorvane"}) {
        // These folders lie directly in the temporary folder, beside the user's own tree and not
        // in it.
        fs::create_directory(p);
        ::chmod(p.c_str(), 0700);
        ASSERT_EQ(::chown(p.c_str(), vt_test::kOtherUid, vt_test::kOtherUid), 0);
    }
    const std::wstring work = GetWorkFolder();
    EXPECT_EQ(work, (PrivateBase(dir.path()) / "Quillmarsh" / "Quorvane" / std::to_string(::getpid())).wstring() + L"/");
    EXPECT_TRUE(fs::is_directory(work));

    // A folder of another user at any level of this user's own path is refused.
    for (const char* level : {"private", "Quillmarsh", "Quillmarsh/Quorvane", "pid"}) {
        vt_test::TempDir other;
        vt_test::ScopedEnv otherTmp("TMPDIR", other.path().string());
        const fs::path base = PrivateBase(other.path());
        const std::string l = level;
        const fs::path at = l == "private" ? base
                            : l == "pid"   ? base / "Quillmarsh" / "Quorvane" / std::to_string(::getpid())
                                           : base / level;
        // The parents are created by this user and only the last folder changes hands below, so
        // each pass has exactly one level with a foreign owner.
        fs::create_directories(at);
        ::chmod(at.c_str(), 0700);
        ASSERT_EQ(::chown(at.c_str(), vt_test::kOtherUid, vt_test::kOtherUid), 0);
        EXPECT_EQ(GetWorkFolder(), L"") << level;
    }
}

TEST(MailUtils, EnsureFolderAndFileHelpers) {
    vt_test::TempDir dir;
    const std::wstring file = (dir.path() / "f.bin").wstring();
    EXPECT_FALSE(EnsureFolder(L""));
    EXPECT_TRUE(EnsureFolder((dir.path() / "a" / "b").wstring()));
    // A folder that already exists counts as success.
    EXPECT_TRUE(EnsureFolder((dir.path() / "a" / "b").wstring()));
    std::string bytes = "keep";
    // A failed read leaves the caller's buffer alone, so "keep" survives.
    EXPECT_FALSE(ReadFileBytes(file, bytes));
    EXPECT_EQ(bytes, "keep");
    EXPECT_FALSE(CanReadFile(file));
    // An empty file is a valid result: it is written, counts as readable and replaces the buffer
    // with an empty string.
    EXPECT_TRUE(WriteFileBytes(file, std::string()));
    EXPECT_TRUE(CanReadFile(file));
    EXPECT_TRUE(ReadFileBytes(file, bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(EnsureFolder(file));  // a file is not a folder
    // The length of 5 is given because the text holds a zero byte, at which the string would
    // otherwise end. Together with the line end it shows that bytes are written and read without
    // any translation.
    const std::string binary("a\0b\r\n", 5);
    EXPECT_TRUE(WriteFileBytes(file, binary));
    const std::wstring copy = (dir.path() / "a" / "copy.bin").wstring();
    EXPECT_TRUE(CopyFileOverwrite(file, copy));
    // The second copy finds its target already there and has to replace it.
    EXPECT_TRUE(CopyFileOverwrite(file, copy));
    EXPECT_TRUE(ReadFileBytes(copy, bytes));
    EXPECT_EQ(bytes, binary);
    // The missing parent folder is not created, so the write fails.
    EXPECT_FALSE(WriteFileBytes((dir.path() / "none" / "x").wstring(), "x"));
}

TEST(MailUtils, DeleteFolderTreeStaysInsideItsRoot) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    const fs::path work(GetWorkFolder());
    const fs::path victim = dir.path() / "victim";
    fs::create_directories(victim);
    vt_test::WriteFile(victim / "precious", "x");
    fs::create_directories(work / "pst_preview" / "0" / "deep");
    vt_test::WriteFile(work / "pst_preview" / "0" / "deep" / "f", "x");
    // This link leads out of the tree that is deleted later; following it would destroy the file
    // in victim.
    fs::create_directory_symlink(victim, work / "pst_preview" / "0" / "link");

    // The last path starts with the work folder but climbs two levels, to the parent of the work
    // folder, so comparing the beginning of the text would not be enough. The work folder itself
    // is refused as well.
    for (const fs::path& refused : {fs::path(), fs::path("/"), victim, work, work / "pst_preview" / ".." / ".."}) {
        DeleteFolderTree(refused.wstring());
    }
    EXPECT_TRUE(fs::exists(victim / "precious"));
    EXPECT_TRUE(fs::exists(work / "pst_preview" / "0" / "deep" / "f"));

    // A trailing slash is accepted, and the folder goes with all its contents.
    DeleteFolderTree((work / "pst_preview" / "0").wstring() + L"/");
    EXPECT_FALSE(fs::exists(work / "pst_preview" / "0"));
    EXPECT_TRUE(fs::exists(victim / "precious"));  // the link went, not its target
    EXPECT_TRUE(fs::exists(work));
}

TEST(MailUtils, TextHelpersTable) {
    // Both kinds of slash are removed, in any mix; text made only of slashes ends up empty.
    EXPECT_EQ(TrimTrailingSlashes(L"C:\\a\\/\\"), L"C:\\a");
    EXPECT_EQ(TrimTrailingSlashes(L"\\\\"), L"");
    EXPECT_EQ(TrimTrailingSlashes(L"/tmp/x//"), L"/tmp/x");

    // Quotes are added when the argument holds a blank, a tab or a double quote, and an inner
    // quote gets a backslash. A path with none of these comes back unchanged.
    EXPECT_EQ(QuoteCommandArgument(L"C:\\my files\\a.html"), L"\"C:\\my files\\a.html\"");
    EXPECT_EQ(QuoteCommandArgument(L"say \"hi\""), L"\"say \\\"hi\\\"\"");
    EXPECT_EQ(QuoteCommandArgument(L"C:\\files\\a.html"), L"C:\\files\\a.html");
    EXPECT_EQ(QuoteCommandArgument(L""), L"");
    EXPECT_EQ(QuoteCommandArgument(L"C:\\my files\\"), L"\"C:\\my files\\\"");
    EXPECT_EQ(QuoteCommandArgument(L"a\tb"), L"\"a\tb\"");

    // The literal is split before the "e" because a hex escape takes every hex digit that follows,
    // and \x9fe would be a different character.
    EXPECT_EQ(Utf8ToWide("Gr\xc3\xbc\xc3\x9f" "e"), L"Gr\u00fc\u00dfe");
    EXPECT_EQ(WideToUtf8(L"\u65e5\u672c"), "\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(WideFromCString(nullptr), L"");
    EXPECT_TRUE(HasNonAsciiW(L"a\u00e9"));
    EXPECT_FALSE(HasNonAsciiW(L"abc"));
    EXPECT_FALSE(HasNonAsciiW(nullptr));
    // 0x80 is the first value outside ASCII and 0x7f the last one inside, so this pair pins down
    // the limit.
    EXPECT_TRUE(HasNonAscii(std::wstring(L"x\u0080")));
    EXPECT_FALSE(HasNonAscii(std::wstring(L"\x7f")));
}

TEST(MailUtils, Rfc5322DateIsUtc) {
    // 2019-03-05 14:07:09 UTC as FILETIME.
    const std::uint64_t ft = (1551794829ULL + 11644473600ULL) * 10000000ULL;
    // Tokyo is nine hours ahead, so a date made from local time would show 23:07:09 instead of
    // 14:07:09.
    vt_test::ScopedEnv tz("TZ", std::string("Asia/Tokyo"));
    // The value starts as Unix seconds, is moved to the 1601 epoch by adding 11644473600, and
    // becomes 100-nanosecond ticks when multiplied by 10000000.
    EXPECT_EQ(FormatRfc5322Date(ft), "Tue, 05 Mar 2019 14:07:09 +0000");
    // Zero means no date and gives empty text, as does a value too large to convert, while a
    // single tick is already a valid date in 1601.
    EXPECT_EQ(FormatRfc5322Date(0), "");
    EXPECT_EQ(FormatRfc5322Date(0xFFFFFFFFFFFFFFFFULL), "");
    EXPECT_EQ(FormatRfc5322Date(1), "Mon, 01 Jan 1601 00:00:00 +0000");
}

TEST(MailUtils, MailPdfLogGoesOnlyToItsSinkCutAt1022Bytes) {
    g_pdfLine.clear();
    // Without a sink the line is dropped and not kept for later, so the global stays empty.
    LogMailPdf("no sink %d", 1);
    EXPECT_EQ(g_pdfLine, L"");
    SetMailPdfLogSink(PdfSink);
    LogMailPdf("job %s took %d ms", "x", 12);
    EXPECT_EQ(g_pdfTag, L"quorvane");
    EXPECT_EQ(g_pdfLine, L"job x took 12 ms");
    // Of the 2000 characters 1022 arrive; the rest is cut without a mark.
    LogMailPdf("%s", std::string(2000, 'a').c_str());
    EXPECT_EQ(g_pdfLine, std::wstring(1022, L'a'));
    // A null sink switches the log off again, so the global still holds the cut line after the
    // next call.
    SetMailPdfLogSink(nullptr);
    LogMailPdf("after");
    EXPECT_EQ(g_pdfLine, std::wstring(1022, L'a'));
}
