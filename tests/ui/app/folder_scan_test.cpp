/*
 * Exercises the folder scan in two forms: ScanFolder, which has reported its paths by the time it
 * returns, and FolderScanner, which runs several scans at once and reports through callbacks. The
 * second test polls atomic counters with a time limit, so a scan that hangs fails a check there
 * instead of blocking the wait.
 */
#include "ui/folder_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "test_support.h"
#include "platform/gcc_warnings.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderScan, MixedCaseTreeWithALinkLoopEnds) {
    vt_test::TempDir dir;
    fs::create_directories(dir / "a/b");
    vt_test::WriteFile(dir / "one.PST", "x");
    vt_test::WriteFile(dir / "a/two.ost", "x");
    vt_test::WriteFile(dir / "a/b/three.Pst", "x");
    vt_test::WriteFile(dir / "a/notes.txt", "x");
    // The link leads from the deepest folder back to the root, so a walk that followed it blindly
    // would keep coming round.
    fs::create_directory_symlink(dir.path(), dir / "a/b/loop");
    std::atomic<bool> stop{false};
    std::set<std::wstring> seen;
    std::vector<std::wstring> all;
    vt_ui::ScanFolder(dir.path(), true, stop, [&](const std::wstring& p) { all.push_back(p); seen.insert(p); },
                      std::chrono::milliseconds(0));
    // The vector keeps repeats and the set drops them, so equal sizes mean no path was reported
    // twice.
    EXPECT_EQ(all.size(), seen.size());
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen.count((dir / "a/b/three.Pst").wstring()));

    seen.clear();
    vt_ui::ScanFolder(dir.path(), false, stop, [&](const std::wstring& p) { seen.insert(p); },
                      std::chrono::milliseconds(0));
    EXPECT_EQ(seen, (std::set<std::wstring>{(dir / "one.PST").wstring()}));

    // A folder that cannot be listed ends quietly.
    vt_ui::ScanFolder(dir / "missing", true, stop, [&](const std::wstring&) { FAIL(); });
}

TEST(FolderScan, ScansRunSideBySideAndStopTogether) {
    vt_test::TempDir dir;
    // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
    VT_STRING_WARNINGS_OFF
    for (int i = 0; i < 40; ++i) vt_test::WriteFile(dir / ("f" + std::to_string(i) + ".pst"), "x");
    VT_STRING_WARNINGS_ON
    vt_ui::FolderScanner scanner;
    std::atomic<int> files{0}, done{0};
    scanner.Start(dir.path(), true, [&](const std::wstring&) { ++files; }, [&] { ++done; });
    scanner.Start(dir.path(), true, [&](const std::wstring&) { ++files; }, [&] { ++done; });
    // Waits at most 400 times 5 ms, about two seconds.
    for (int i = 0; i < 400 && done < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(files.load(), 80);  // neither scan stopped the other
    for (int i = 0; i < 5; ++i) {
        scanner.Start(dir / "none", true, nullptr, nullptr);  // ends at once
        // Each scan has to end before the next Start, or there would be nothing to join.
        for (int w = 0; w < 400 && scanner.Running() > 0; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LE(scanner.Held(), 2u);  // ended scans are joined when the next starts, not kept
    scanner.Start(dir.path(), true, [&](const std::wstring&) { ++files; }, [&] { ++done; });
    // The callbacks refer to counters that are destroyed before the scanner, so the scans must be
    // joined here.
    scanner.StopAll();  // joins, even mid-scan
    // A stopped scan still reports its end; its file count is left unchecked, since it may stop
    // anywhere.
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(scanner.Running(), 0);
}

}  // namespace
