// The attachment export's report quoting, extension rule and free names.
#include "mail_export/attachment_export.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

// A first character of =, +, -, @, tab or carriage return gets an apostrophe before it, inside the
// quotes, so that a spreadsheet does not run it as a formula. Quotes within the text are doubled.
TEST(AttachmentReport, FieldsAreQuotedAndFormulasShowAsText) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"say \"hi\", then\r\nleave", "\"say \"\"hi\"\", then\r\nleave\""},
        {"=1+2", "\"'=1+2\""},
        {"+1", "\"'+1\""},
        {"-1", "\"'-1\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"\"=x", "\"\"\"=x\""},  // only the first character counts
        {"a=b", "\"a=b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(tallowgate::QuoteCsvField(c.in), c.out) << c.in;
}

// The extension starts at the last dot, but a dot before a slash or backslash belongs to a folder
// name, and a dot at the end gives none. Lowering touches ASCII letters and leaves the accented
// one as it is.
TEST(AttachmentNames, ExtensionRule) {
    const struct {
        std::wstring in, out;
    } cases[] = {
        {L"report.PDF", L".pdf"}, {L"a.tar.GZ", L".gz"}, {L"noext", L""},   {L"ends.", L""},
        {L".hidden", L".hidden"}, {L"dir.x/name", L""},  {L"dir.x\\name", L""}, {L"\x00C9T\x00C9.\x00C9", L".\x00C9"},
    };
    for (const auto& c : cases) EXPECT_EQ(tallowgate::GetLowerExtension(c.in), c.out);
}

TEST(AttachmentNames, TakenNamesAreNumberedBetweenStemAndExtension) {
    vt_test::TempDir tmp;
    const std::wstring folder = tmp.path().wstring();
    // Starts as true so that the first call has to set it to false itself.
    bool numbered = true;
    EXPECT_EQ(tallowgate::MakeAttachmentOutputPath(folder, L"a.tar.gz", false, numbered), folder + L"/a.tar.gz");
    EXPECT_FALSE(numbered);
    // With a.tar.gz and a.tar_1.gz both taken, the count has to go on to a.tar_2.gz.
    for (const char* name : {"a.tar.gz", "a.tar_1.gz", ".hidden", "plain"}) vt_test::WriteFile(tmp / name, "x");
    fs::create_directory(tmp / "folder.d");
    // A link to nothing still takes its name, though an existence test that follows links would
    // call it free.
    fs::create_symlink(tmp / "nowhere", tmp / "link.txt");
    const struct {
        std::wstring name, path;
    } cases[] = {
        {L"a.tar.gz", L"a.tar_2.gz"}, {L".hidden", L".hidden_1"}, {L"plain", L"plain_1"},
        {L"folder.d", L"folder_1.d"}, {L"link.txt", L"link_1.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tallowgate::MakeAttachmentOutputPath(folder, c.name, false, numbered), folder + L"/" + c.path);
        EXPECT_TRUE(numbered);
        // With overwrite the name itself, unless it is the reserved one.
        EXPECT_EQ(tallowgate::MakeAttachmentOutputPath(folder, c.name, true, numbered), folder + L"/" + c.name);
        EXPECT_FALSE(numbered);
    }
    // No such file is in the folder: the name is numbered because it is the reserved one, even
    // with overwrite on.
    EXPECT_EQ(tallowgate::MakeAttachmentOutputPath(folder, L"attachments-report.csv", true, numbered,
                                                   tallowgate::kAttachmentReportName),
              folder + L"/attachments-report_1.csv");
    EXPECT_TRUE(numbered);
}
