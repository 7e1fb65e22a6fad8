// What the desktop launch hands on: web addresses, encoded mail addresses
// and existing files only.

#include "platform_ui/browser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "test_support.h"

namespace {

// The hook holds `this`, so a Caught must stay where it was built, and its destructor installs an
// empty hook so that no later launch reaches a dead object. The hook reports each launch as done,
// so a false result in these tests comes from the check of the address or file.
struct Caught {
    std::vector<std::wstring> targets;
    Caught() {
        platform_ui::SetBrowserHook([this](const std::wstring& t) {
            targets.push_back(t);
            return true;
        });
    }
    ~Caught() { platform_ui::SetBrowserHook({}); }
};

TEST(DesktopLaunch, OnlyEncodedMailAddressesGoToTheMailProgram) {
    const struct {
        const wchar_t* address;
        bool handed;
    } cases[] = {
        {L"mailto:help@example.org?Subject=%22Vellumtide%20-%20support%20request%22", true},
        {L"mailto:", true},
        {L"mailto:help@example.org?Subject=two words", false},
        {L"mailto:help@example.org\n", false},
        {L"mailto:h\u00e9lp@example.org", false},
        {L"https://example.org/", false},
        {L"file:///etc/passwd", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        // A new recorder for each row keeps the target of an earlier row out of this comparison.
        Caught caught;
        EXPECT_EQ(platform_ui::OpenMailAddress(c.address), c.handed) << c.address;
        EXPECT_EQ(caught.targets, c.handed ? std::vector<std::wstring>{c.address} : std::vector<std::wstring>{})
            << c.address;
    }
}

TEST(DesktopLaunch, OnlyExistingFilesGoToTheirApplication) {
    vt_test::TempDir dir;
    vt_test::WriteFile(dir / "Help File.chm", "ITSF");
    // A folder with a document's name: existing under the right extension is not enough, it has to
    // be a file.
    std::filesystem::create_directories(dir / "folder.chm");
    const std::wstring file = (dir / "Help File.chm").wstring();
    Caught caught;
    EXPECT_TRUE(platform_ui::OpenDocument(file));
    EXPECT_FALSE(platform_ui::OpenDocument((dir / "missing.chm").wstring()));
    EXPECT_FALSE(platform_ui::OpenDocument((dir / "folder.chm").wstring()));
    EXPECT_FALSE(platform_ui::OpenDocument(L""));
    // One comparison after the four calls also proves that the three refused ones handed nothing
    // on.
    EXPECT_EQ(caught.targets, std::vector<std::wstring>{file});
}

}  // namespace
