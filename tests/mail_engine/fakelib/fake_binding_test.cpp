// The loader against the fake library beside this test program.
#include "fake_helpers.h"

#include "mail_engine/engine_log.h"
#include "mail_engine/guard.h"
#include "mail_engine/libpff_api.h"
#include "mail_engine/mail_utils.h"

#include "platform/fault_dispatch.h"

#include "test_support.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace tallowgate;

namespace {

// Checks the binding to the loaded library and what happens when a library call crashes. The first
// test loads the library and demands a filled entry for each slot. The other two plant a crash on
// the sub-folder lookup and reach it through the same helper, which gets its arguments and hands
// back its result through this record. Run under the guard, the crash comes back as a code and is
// logged; run bare, it must end the process by way of the crash handler.
struct CrashCall {
    fakepff::Archive* archive;
    int result;
};

// Calls into the library with a crash planted on the sub-folder lookup.
void CallCrashingFunction(void* context) {
    auto* call = static_cast<CrashCall*>(context);
    const LibpffApi& api = GetLibpffApi();
    LibpffFile* file = nullptr;
    LibpffItem* root = nullptr;
    LibpffItem* sub = nullptr;
    api.file_initialize(&file, nullptr);
    api.file_open(file, "x", api.get_access_flags_read(), nullptr);
    api.file_get_root_folder(file, &root, nullptr);
    // The assignment happens only if the lookup returns, so after a crash the caller still finds
    // the value it put in result beforehand.
    call->result = api.folder_get_sub_folder(root, 0, &sub, nullptr);
}

// Stands in for the program's crash handler.
void MarkCrashHandler(int, siginfo_t*, void*) {
    // This runs inside a signal handler, so it uses write, which is async-signal-safe, and not
    // stdio. Descriptor 2 is the stream the death test matches against, and the -1 leaves out the
    // terminating null.
    static const char kText[] = "crash handler reached\n";
    const ssize_t n = ::write(2, kText, sizeof kText - 1);
    (void)n;
}

}  // namespace

TEST(FakeLibraryBinding, ProgramFolderWinsOverSystemLibrary) {
    std::wstring path;
    std::string error;
    ASSERT_TRUE(LoadLibpff(path, error)) << error;
    EXPECT_EQ(std::filesystem::path(WideToUtf8(path)).parent_path(),
              std::filesystem::path(WideToUtf8(GetExeFolder())));
    const LibpffApi& api = GetLibpffApi();
    for (int slot = 0; slot < kLibpffSlotCount; ++slot) {
        EXPECT_NE(GetLibpffSlot(api, slot), nullptr) << GetLibpffSlotInfo(slot).names[0];
    }
}

TEST(FakeLibraryBinding, FaultInsideLibraryCallComesBackAndIsLoggedOnce) {
    vt_test::TempDir dir;
    detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
    fakepff::Archive archive;
    archive.root = fake_test::Folder("Top", 0x122);
    archive.root.folders.push_back(fake_test::Folder("Inbox", 0x8022));
    archive.root.faults["folder_get_sub_folder"] = fakepff::Fault::kCrash;
    fake_test::InstallArchive(&archive);

    // Two rounds, because one report could not show that a repeated fault in the same place is
    // logged a single time.
    for (int i = 0; i < 2; ++i) {
        CrashCall call{&archive, 99};
        std::uint32_t code = 0;
        EXPECT_FALSE(RunGuarded(CallCrashingFunction, &call, &code));
        EXPECT_EQ(code, 0xC0000005u);
        EXPECT_EQ(call.result, 99);  // the call never returned
        ReportStructuredException("tree_walk", code);
    }
    const std::string log = vt_test::ReadFile(dir.path() / "tallowgate.log");
    // Equal first and last positions mean one occurrence, but they are also equal when the text is
    // absent (both npos), so the next check is needed as well.
    EXPECT_EQ(log.find("seh | survived a structural exception 0xc0000005 in tree_walk"),
              log.rfind("seh | survived a structural exception 0xc0000005 in tree_walk"));
    EXPECT_NE(log.find("0xc0000005 in tree_walk"), std::string::npos);
}

TEST(FakeLibraryBinding, SameFaultOutsideAnyGuardReachesTheCrashPath) {
    // In this style the child process runs the test again from its start up to the death
    // statement, so the archive, the warm-up call and the handler are all set up there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fakepff::Archive archive;
    archive.root = fake_test::Folder("Top", 0x122);
    archive.root.folders.push_back(fake_test::Folder("Inbox", 0x8022));
    archive.root.faults["folder_get_sub_folder"] = fakepff::Fault::kCrash;
    fake_test::InstallArchive(&archive);
    std::uint32_t code = 0;
    CrashCall warm{&archive, 0};
    RunGuarded(CallCrashingFunction, &warm, &code);  // dispatcher in place
    platform::SetUnclaimedFaultHandler(MarkCrashHandler);
    CrashCall call{&archive, 0};
    EXPECT_EXIT(CallCrashingFunction(&call), ::testing::KilledBySignal(SIGSEGV), "crash handler reached");
}
