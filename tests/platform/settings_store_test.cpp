/*
 * Drives the settings store against real files in temporary folders. Values are written through
 * one store object and read back through it, through a second object on the same path, or as raw
 * text. Other tests put prepared bytes on disk first and check how they are parsed, which lines
 * are dropped and when the file is refused as a whole. A refused file must keep its bytes, with no
 * temporary file left beside it. The lock time limit is shared by all stores, so the test that
 * shortens it sets a longer one at its end.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/strings.h"
#include "test_support.h"

using platform::RegType;
using platform::RegValue;
using platform::SettingsStore;
namespace fs = std::filesystem;

namespace {
const std::wstring kKey = platform::kSettingsKey;

std::string Utf16(const std::string& utf8, bool bigEndian) {
    // The byte-order mark comes first: FE FF for big endian, FF FE for little endian. A caller
    // that wants text without a mark cuts off these two bytes.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::uint8_t b : platform::WideToUtf16Le(platform::Utf8ToWide(utf8), false)) out.push_back(static_cast<char>(b));
    // The mark is already in the right order, so swapping starts at byte 2. The letter W, stored
    // as 57 00, becomes 00 57.
    if (bigEndian)
        for (std::size_t i = 2; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

// Permission bits of the entry itself; a link is not followed. A failed lstat gives 0 as well,
// just like mode 000, so a caller that expects 0 must show in another way that the file exists.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sample with a string, a dword (2a is 42) and a hex list wrapped over two lines. The letter after
// the cedilla is written as \x61 because a hex escape takes in every hex digit that follows it,
// and a plain a is one.
const std::string kRegText =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]\r\n"
    "\"Locale\"=\"Fran\xC3\xA7\x61is \xE4\xB8\xAD\"\r\n"
    "\"n\"=dword:0000002a\r\n"
    "\"bin\"=hex:01,02,\\\r\n  03\r\n";
}  // namespace

TEST(SettingsStore, TypedValuesRoundTripThroughTheFile) {
    vt_test::TempDir tmp;
    SettingsStore store(tmp / "s" / "Harrowmere.reg");
    // Neither the file nor its folder exists yet. That reads as an empty store, and the first
    // write has to make both.
    EXPECT_FALSE(store.KeyExists(kKey));
    const std::uint8_t bin[] = {0, 1, 0xFE, 0xFF};
    std::wstring odd = L"quote\" back\\slash \u00e9 \u4e2d";
    // Quotes and backslashes need escaping in the file, and the line feed in the last value must
    // survive in a format that is made of lines.
    ASSERT_TRUE(store.SetValues(kKey, {{L"text", RegValue::FromString(odd)},
                                       {L"num", RegValue::FromDword(0xDEADBEEF)},
                                       {L"big", RegValue::FromQword(0x0102030405060708ULL)},
                                       {L"bin", RegValue::FromBinary(bin, sizeof bin)},
                                       {L"multi", RegValue::FromString(L"line1\nline2")}}));
    EXPECT_TRUE(store.KeyExists(kKey));

    // A second object on the same path, so the values cannot come from state held in the first
    // one.
    SettingsStore again(store.File());
    EXPECT_EQ(again.QueryValue(kKey, L"TEXT"), RegValue::FromString(odd));  // names ignore case
    EXPECT_EQ(again.QueryValue(kKey, L"num"), RegValue::FromDword(0xDEADBEEF));
    EXPECT_EQ(again.QueryValue(kKey, L"big"), RegValue::FromQword(0x0102030405060708ULL));
    EXPECT_EQ(again.QueryValue(kKey, L"bin"), RegValue::FromBinary(bin, sizeof bin));
    EXPECT_EQ(again.QueryValue(kKey, L"multi"), RegValue::FromString(L"line1\nline2"));
    EXPECT_FALSE(again.QueryValue(kKey, L"missing"));
    EXPECT_FALSE(again.QueryValue(L"Software\\other", L"num"));

    const std::string text = vt_test::ReadFile(store.File());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]"), std::string::npos);
    EXPECT_NE(text.find("\"num\"=dword:deadbeef"), std::string::npos);
    EXPECT_NE(text.find("\"bin\"=hex:00,01,fe,ff"), std::string::npos);
    // A qword is listed as bytes with the lowest first, so 08 leads. The dword above is written as
    // one number with its highest digits first.
    EXPECT_NE(text.find("\"big\"=hex(b):08,07,06,05,04,03,02,01"), std::string::npos);
}

TEST(SettingsStore, DamagedLinesAreSkippedAndTheRestIsKept) {
    vt_test::TempDir tmp;
    const auto file = tmp / "Harrowmere.reg";
    // Each bad line breaks one rule: orphan comes before any key header, bad1 and bad2 hold
    // characters that are not hex digits, bad3 has no closing quote, and trunc ends in the middle
    // of a byte. Good values stand between them, so a parser that gave up at the first error would
    // fail here.
    vt_test::WriteFile(file,
                       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                       "\"orphan\"=dword:00000001\r\n"
                       "[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]\r\n"
                       "\"good\"=dword:00000002\r\n"
                       "\"bad1\"=dword:zz\r\n"
                       "\"bad2\"=hex:0g,00\r\n"
                       "\"bad3\"=\"unterminated\r\n"
                       "garbage \x01\x02 line\r\n"
                       "\"wrapped\"=hex:01,02,\\\r\n  03\r\n"
                       "\"last\"=\"ok\"\r\n"
                       "\"trunc\"=hex:0");
    SettingsStore store(file);
    EXPECT_EQ(store.QueryValue(kKey, L"good"), RegValue::FromDword(2));
    EXPECT_EQ(store.QueryValue(kKey, L"last"), RegValue::FromString(L"ok"));
    const std::uint8_t wrapped[] = {1, 2, 3};
    EXPECT_EQ(store.QueryValue(kKey, L"wrapped"), RegValue::FromBinary(wrapped, 3));
    for (const wchar_t* n : {L"orphan", L"bad1", L"bad2", L"bad3", L"trunc"}) EXPECT_FALSE(store.QueryValue(kKey, n)) << n;
}

TEST(SettingsStore, DeleteValueAndKey) {
    vt_test::TempDir tmp;
    SettingsStore store(tmp / "Harrowmere.reg");
    ASSERT_TRUE(store.SetValue(kKey, L"a", RegValue::FromDword(1)));
    ASSERT_TRUE(store.SetValue(L"Software\\quillmarsh\\Harrowmere\\PaintManager", L"b", RegValue::FromDword(2)));
    EXPECT_TRUE(store.DeleteValue(kKey, L"a"));
    EXPECT_FALSE(store.QueryValue(kKey, L"a"));
    EXPECT_TRUE(store.DeleteKey(kKey));
    EXPECT_FALSE(store.KeyExists(kKey));
    // Deleting a key does not reach the keys below it: PaintManager lies under kKey by name and
    // keeps its value.
    EXPECT_TRUE(store.QueryValue(L"Software\\quillmarsh\\Harrowmere\\PaintManager", L"b"));
}

TEST(SettingsStore, ConcurrentWritersLoseNoValue) {
    vt_test::TempDir tmp;
    SettingsStore store(tmp / "Harrowmere.reg");
    std::vector<std::thread> threads;
    // Four threads share one store and write 50 different names each, 200 in all. If two rounds of
    // reading, changing and writing overlapped, the later one would drop the value of the earlier,
    // and the lookups after the join would miss it.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 50; ++i)
                store.SetValue(kKey, L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i), RegValue::FromDword(i));
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(store.QueryValue(kKey, L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i)),
                      RegValue::FromDword(static_cast<std::uint32_t>(i)));
}

TEST(SettingsStore, UnwritableFolderReportsFailure) {
    // Not even root can make a folder under /proc, so this also fails as wanted when the tests run
    // as root.
    SettingsStore store("/proc/vellumtide-cannot/Harrowmere.reg");
    EXPECT_FALSE(store.SetValue(kKey, L"a", RegValue::FromDword(1)));
    EXPECT_FALSE(store.CreateKey(kKey));
}

TEST(SettingsStore, ReadsUtf8AndUtf16FilesAndRewritesThemWhole) {
    // The same three values in each encoding. The last row breaks its hex list after 01 instead of
    // after 02, which must not change the resulting bytes 1, 2, 3.
    const struct {
        const char* what;
        std::string bytes;
    } kinds[] = {
        {"UTF-8", kRegText},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + kRegText},
        {"UTF-16LE with a byte-order mark", Utf16(kRegText, false)},
        {"UTF-16BE with a byte-order mark", Utf16(kRegText, true)},
        {"REGEDIT4 header, LF line ends", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]\n"
                                          "\"Locale\"=\"Fran\xC3\xA7" "ais \xE4\xB8\xAD\"\n\"n\"=dword:0000002a\n"
                                          "\"bin\"=hex:01,\\\n 02,03\n"},
    };
    const std::uint8_t bin[] = {1, 2, 3};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        vt_test::TempDir tmp;
        // The store is built before its file is written, so the bytes must be picked up by the
        // read and not at construction.
        SettingsStore store(tmp / "Harrowmere.reg");
        vt_test::WriteFile(store.File(), k.bytes);
        const platform::SettingsSnapshot read = store.Read();
        EXPECT_EQ(read.Problem(), "");
        EXPECT_EQ(read.QueryValue(kKey, L"Locale"), RegValue::FromString(L"Fran\u00e7ais \u4e2d"));
        EXPECT_EQ(read.QueryValue(kKey, L"n"), RegValue::FromDword(42));
        EXPECT_EQ(read.QueryValue(kKey, L"bin"), RegValue::FromBinary(bin, 3));
        // A change keeps every other value.
        ASSERT_TRUE(store.SetValue(kKey, L"added", RegValue::FromDword(1)));
        EXPECT_EQ(store.QueryValue(kKey, L"Locale"), RegValue::FromString(L"Fran\u00e7ais \u4e2d"));
        EXPECT_EQ(store.QueryValue(kKey, L"bin"), RegValue::FromBinary(bin, 3));
        EXPECT_EQ(store.QueryValue(kKey, L"added"), RegValue::FromDword(1));
    }
}

TEST(SettingsStore, HexListsContinueUpToTheEndOfTheFile) {
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]\n";
    // Each tail must give the bytes 1 and 2. A final comma and backslash announce more bytes, but
    // when the file ends there, or only blanks follow, what was read so far still counts.
    const struct {
        const char* what;
        std::string tail;
    } cases[] = {
        {"backslash on the last line, no line end", "\"x\"=hex:01,02,\\"},
        {"backslash on the last line, then a line end", "\"x\"=hex:01,02,\\\n"},
        {"backslash and CRLF on the last line", "\"x\"=hex:01,02,\\\r\n"},
        {"continuation is the last line, no line end", "\"x\"=hex:01,\\\n  02"},
        {"continued twice, ends in a backslash", "\"x\"=hex:01,\\\n  02,\\\n"},
        {"continued by a blank last line", "\"x\"=hex:01,02,\\\n   "},
    };
    const std::uint8_t expected[] = {1, 2};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt_test::TempDir tmp;
        vt_test::WriteFile(tmp / "Harrowmere.reg", head + c.tail);
        EXPECT_EQ(SettingsStore(tmp / "Harrowmere.reg").QueryValue(kKey, L"x"), RegValue::FromBinary(expected, 2));
    }
}

// A file that exists but cannot be used gives an empty store with a reason,
// and no write of this process ever replaces it, not even after it became
// readable again (whatever was read in its place were defaults).
TEST(SettingsStore, UnusableFilesAreKeptAsTheyAre) {
    // The bytes start with a NUL, so the length comes from the array size, less 1 for the
    // terminator of the literal. Taken as a C string the text would be empty.
    static const char kGarbage[] = "\x00\xFF garbage \x01\n[HKEY_CURRENT_USER\\x]\n\"a\"=dword:1\n";
    const std::string garbage(kGarbage, sizeof kGarbage - 1);
    // Each row puts something unusable at the path and names a part of the expected reason. A
    // plain blocking open of the pipe would hang, since nobody writes to it; the link points at
    // its own name and so can never be resolved.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    } kinds[] = {
        {"garbage", [&](const fs::path& f) { vt_test::WriteFile(f, garbage); }, "not REGEDIT text"},
        {"UTF-16 without a byte-order mark",
         [&](const fs::path& f) { vt_test::WriteFile(f, Utf16(kRegText, false).substr(2)); }, "not REGEDIT text"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "not a regular file"},
        {"a pipe that nobody writes", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }, "not a regular file"},
        {"a link that loops", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }, "cannot be read"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        vt_test::TempDir tmp;
        const fs::path file = tmp / "Harrowmere.reg";
        k.make(file);
        SettingsStore store(file);
        const platform::SettingsSnapshot read = store.Read();
        EXPECT_NE(read.Problem().find(k.reason), std::string::npos) << read.Problem();
        EXPECT_NE(read.Problem().find(file.string()), std::string::npos);
        EXPECT_FALSE(read.KeyExists(kKey));
        std::string why;
        EXPECT_FALSE(store.SetValue(kKey, L"a", RegValue::FromDword(2), &why));
        EXPECT_NE(why.find("left as it is"), std::string::npos) << why;
        EXPECT_FALSE(store.CreateKey(kKey));
        // The status is that of the entry itself, so only the garbage and UTF-16 rows get in here;
        // the folder, the pipe and the looping link have no bytes to compare.
        if (fs::is_regular_file(fs::symlink_status(file))) {
            EXPECT_EQ(vt_test::ReadFile(file), k.what == std::string("garbage") ? garbage : Utf16(kRegText, false).substr(2));
            // Made whole by someone else: still never overwritten by this process.
            vt_test::WriteFile(file, kRegText);
            EXPECT_FALSE(store.SetValue(kKey, L"a", RegValue::FromDword(2)));
            EXPECT_EQ(vt_test::ReadFile(file), kRegText);
        }
        // A lock file may stay beside the settings file, so only names with the temporary mark
        // count as leftovers.
        for (const auto& e : fs::directory_iterator(tmp.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

// Mode 000 and a file of another user: unreadable for this user, so kept.
// As root the user is simulated by a child process that runs as another
// user; otherwise mode 000 is tried directly and the other owner skipped.
TEST(SettingsStore, UnreadableFilesAreKeptAsTheyAre) {
    vt_test::TempDir tmp;
    const fs::path folder = tmp / "cfg";
    fs::create_directory(folder);
    const fs::path mode000 = folder / "mode000.reg";
    const fs::path foreign = folder / "foreign.reg";
    vt_test::WriteFile(mode000, kRegText);
    vt_test::WriteFile(foreign, kRegText);
    ::chmod(mode000.c_str(), 0);
    ::chmod(foreign.c_str(), 0600);
    // 0 when the file reads as unusable and every write is refused.
    auto tryStore = [](const fs::path& file) {
        // The outcome is a number and not an EXPECT because this may run in a child process, whose
        // test failures would not reach the parent. 1 means the file did not read as unusable, 2
        // means a write went through.
        SettingsStore store(file);
        const platform::SettingsSnapshot read = store.Read();
        if (read.Problem().find("cannot be read") == std::string::npos || read.KeyExists(kKey)) return 1;
        if (store.SetValue(kKey, L"a", RegValue::FromDword(2)) || store.CreateKey(kKey)) return 2;
        return 0;
    };
    // Root can read a file whatever its mode, so the attempt has to run as another user. The outer
    // folder is opened to 0755 to let that user through to cfg.
    if (vt_test::CanSimulateOtherUser()) {
        ::chmod(tmp.path().c_str(), 0755);
        // The other user also gets the folder, so that creating files there is allowed. A refusal
        // then comes from the unreadable file and not from the folder.
        ASSERT_EQ(::chown(folder.c_str(), vt_test::kOtherUid, vt_test::kOtherUid), 0);
        ASSERT_EQ(::chown(mode000.c_str(), vt_test::kOtherUid, vt_test::kOtherUid), 0);
        EXPECT_EQ(vt_test::RunAsOtherUser([&] { return tryStore(mode000); }), 0);
        EXPECT_EQ(vt_test::RunAsOtherUser([&] { return tryStore(foreign); }), 0);  // root's file
    } else {
        EXPECT_EQ(tryStore(mode000), 0);
    }
    // The modes are checked before the chmod below, which gives the owner back the right to read.
    EXPECT_EQ(ModeOf(mode000), 0u);
    EXPECT_EQ(ModeOf(foreign), 0600u);
    ::chmod(mode000.c_str(), 0600);
    EXPECT_EQ(vt_test::ReadFile(mode000), kRegText);
    EXPECT_EQ(vt_test::ReadFile(foreign), kRegText);
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    // The skip comes last, so the mode 000 checks have already counted.
    if (!vt_test::CanSimulateOtherUser()) GTEST_SKIP() << "a file of another user needs root to simulate";
}

TEST(SettingsStore, ReplacingKeepsTheModeAndWritesThroughLinks) {
    vt_test::TempDir tmp;
    fs::create_directories(tmp / "real");
    const fs::path target = tmp / "real" / "settings.reg";
    vt_test::WriteFile(target, kRegText);
    ::chmod(target.c_str(), 0640);
    const fs::path link = tmp / "Harrowmere.reg";
    // A relative target counts from the folder of the link. Resolved from the working folder it
    // would name another file, and the checks on the target would fail.
    fs::create_symlink("real/settings.reg", link);

    SettingsStore store(link);
    ASSERT_TRUE(store.SetValue(kKey, L"added", RegValue::FromDword(7)));
    // Renaming a new file onto the path of the link would have replaced the link itself.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "real/settings.reg");
    // A new file gets 0600, as shown further down, so 0640 tells that the old mode was carried
    // over.
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(SettingsStore(target).QueryValue(kKey, L"added"), RegValue::FromDword(7));
    EXPECT_EQ(SettingsStore(target).QueryValue(kKey, L"n"), RegValue::FromDword(42));

    // A link whose target is not there yet makes that target, private.
    const fs::path dangling = tmp / "other.reg";
    fs::create_symlink(tmp / "real" / "new.reg", dangling);
    ASSERT_TRUE(SettingsStore(dangling).SetValue(kKey, L"a", RegValue::FromDword(1)));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(ModeOf(tmp / "real" / "new.reg"), 0600u);

    // A plain file keeps its mode too.
    const fs::path plain = tmp / "plain.reg";
    vt_test::WriteFile(plain, kRegText);
    ::chmod(plain.c_str(), 0604);
    ASSERT_TRUE(SettingsStore(plain).SetValue(kKey, L"a", RegValue::FromDword(1)));
    EXPECT_EQ(ModeOf(plain), 0604u);
}

// A lock held by another program past the time limit: the write is given
// up with a reason, the file stays as it was, and later writes work again.
TEST(SettingsStore, TheLockWaitHasATimeLimit) {
    vt_test::TempDir tmp;
    SettingsStore store(tmp / "Harrowmere.reg");
    // This write also makes the lock file, which is opened below without O_CREAT.
    ASSERT_TRUE(store.SetValue(kKey, L"a", RegValue::FromDword(1)));
    // The limit is static and so holds for later tests too, which is why the last line sets 5000
    // ms.
    SettingsStore::SetLockTimeout(std::chrono::milliseconds(200));
    const int other = ::open((store.File().string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A flock lock belongs to the open file and not to the process, so a separately opened
    // descriptor blocks the store just as another program would.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_FALSE(store.SetValue(kKey, L"a", RegValue::FromDword(2), &why));
    // Far above the 200 ms limit, so that a slow machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // it returns at all
    EXPECT_NE(why.find("lock"), std::string::npos) << why;
    EXPECT_EQ(store.QueryValue(kKey, L"a"), RegValue::FromDword(1));  // reads need no lock
    ::close(other);
    // Closing the descriptor released the lock. Unlike an unusable file, a lock timeout does not
    // make the store refuse later writes.
    EXPECT_TRUE(store.SetValue(kKey, L"a", RegValue::FromDword(3)));
    EXPECT_EQ(store.QueryValue(kKey, L"a"), RegValue::FromDword(3));
    SettingsStore::SetLockTimeout(std::chrono::milliseconds(5000));
}
