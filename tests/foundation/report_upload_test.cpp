/*
 * Sends problem reports through SendReport to a loopback HTTP server and checks the multipart body
 * that arrives, the result and the error text. Most tests build a private environment, start a
 * server and store its address in the settings before they send, because SendReport takes its
 * address from there and not from its arguments. The received request is then split into parts,
 * which are checked by position. The remaining tests call the building blocks directly: the
 * limited file read, the boundary choice, the part formatting, the choice of dumps and the masking
 * of paths.
 */
#include "foundation/report_upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "report_test_helpers.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "test_support.h"

namespace fs = std::filesystem;
using QmLogReport::SendReport;
using testing::ElementsAre;
using testing::StartsWith;

namespace {

using ReportEnvironment = vt_test::ReportTestEnvironment;

// Keeps the order of the parts and any repeated names, so comparing the result with ElementsAre
// checks order and number as well as presence.
std::vector<std::string> NamesOf(const std::vector<vt_test::ReceivedPart>& parts) {
    std::vector<std::string> names;
    for (const auto& p : parts) names.push_back(p.name);
    return names;
}

// A log and a dump both exist here, yet diagnostics are off, so either of them turning up would
// break the count of eight.
TEST(ReportUpload, PlainReportHasExactlyTheEightFields) {
    ReportEnvironment env;
    vt_test::WriteFile(env.log, "log text");
    vt_test::LoopbackHttpServer server(200);
    env.SetReportAddress(server.Url());
    std::wstring error;
    const std::wstring dump = env.Dump("crash-20250101-000000.dmp", "dump");
    // The note mixes a non-ASCII letter with a CRLF: it must arrive as UTF-8 with the line break
    // unchanged.
    ASSERT_TRUE(SendReport(false, {dump}, L"Es stürzte ab\r\nzweite Zeile", L"user@example.org", error))
        << platform::WideToUtf8(error);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/qmcrm/api/uploadlog.php");
    EXPECT_EQ(request.headers.at("user-agent"), "Quillmarsh foundation_tests/3.2");
    // Only the fixed start is compared, since ChooseBoundary adds a generated tail.
    EXPECT_THAT(request.headers.at("content-type"), StartsWith("multipart/form-data; boundary=----QuillmarshLogBoundary"));
    const auto parts = vt_test::ParseMultipart(request);
    EXPECT_THAT(NamesOf(parts), ElementsAre("product", "sku", "version", "os", "hid", "note", "email", "dumps_found"));
    // Stops the test before the indexing below; the check of the names only records a failure and
    // goes on.
    ASSERT_EQ(parts.size(), 8u);
    EXPECT_EQ(parts[0].content, "Harrowmere");
    EXPECT_EQ(parts[1].content, "foundation_tests");
    EXPECT_EQ(parts[2].content, "3.2");
    EXPECT_THAT(parts[3].content, testing::HasSubstr(" ("));
    // The value is not compared, only its length of 16 characters.
    EXPECT_EQ(parts[4].content.size(), 16u);
    EXPECT_EQ(parts[5].content, "Es stürzte ab\r\nzweite Zeile");
    EXPECT_EQ(parts[6].content, "user@example.org");
    EXPECT_EQ(parts[7].content, "0");  // no dumps go without diagnostics, so none are counted
    for (const auto& p : parts) EXPECT_TRUE(p.fileName.empty());
}

TEST(ReportUpload, DiagnosticsCarryTheLogAndChosenDumps) {
    ReportEnvironment env;
    vt_test::WriteFile(env.log, "the log\r\n");
    vt_test::LoopbackHttpServer server(200);
    env.SetReportAddress(server.Url());
    // Newest first: the first and the three oldest go, in that order.
    std::vector<std::wstring> dumps;
    // Name and content carry the same number, so each received part shows which file it came from.
    for (int i = 1; i <= 6; ++i) dumps.push_back(env.Dump("crash-" + std::to_string(i) + ".dmp", "dump " + std::to_string(i)));
    std::wstring error;
    ASSERT_TRUE(SendReport(true, dumps, L"", L"", error)) << platform::WideToUtf8(error);

    auto parts = vt_test::ParseMultipart(server.Requests().at(0));
    // Eight fields, one log and four dumps make 13.
    ASSERT_EQ(parts.size(), 13u);
    // Counts the dumps handed in, not the four that are attached.
    EXPECT_EQ(parts[7].content, "6");
    EXPECT_EQ(parts[8].name, "log");
    EXPECT_EQ(parts[8].fileName, "quillmarsh.log");
    EXPECT_EQ(parts[8].contentType, "text/plain");
    EXPECT_EQ(parts[8].content, "the log\r\n");
    // Of the indexes 0 to 5, the ones sent are 0, 3, 4 and 5. Field names are numbered by position
    // among the sent dumps: "dump", then "dump2" and so on, whatever the file is called.
    const char* expected[][3] = {{"dump", "crash-1.dmp", "dump 1"},
                                 {"dump2", "crash-4.dmp", "dump 4"},
                                 {"dump3", "crash-5.dmp", "dump 5"},
                                 {"dump4", "crash-6.dmp", "dump 6"}};
    // The dumps start at index 9, after the eight fields and the log.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[9 + i].name, expected[i][0]);
        EXPECT_EQ(parts[9 + i].fileName, expected[i][1]);
        EXPECT_EQ(parts[9 + i].contentType, "application/octet-stream");
        EXPECT_EQ(parts[9 + i].content, expected[i][2]);
    }
}

TEST(ReportUpload, UnreadableAndOversizedDumpsAreLeftOut) {
    ReportEnvironment env;
    vt_test::LoopbackHttpServer server(200);
    env.SetReportAddress(server.Url());
    // No log file; the second dump is missing, so the third becomes "dump2".
    const std::vector<std::wstring> dumps = {env.Dump("a.dmp", "A"), platform::Utf8ToWide((env.dir / "gone.dmp").string()),
                                             env.Dump("c.dmp", "C")};
    std::wstring error;
    ASSERT_TRUE(SendReport(true, dumps, L"", L"", error));
    auto parts = vt_test::ParseMultipart(server.Requests().at(0));
    EXPECT_THAT(NamesOf(parts), ElementsAre("product", "sku", "version", "os", "hid", "note", "email", "dumps_found",
                                            "dump", "dump2"));
    // The content proves that "dump2" is the third file: a file that can't be read uses up no
    // number.
    EXPECT_EQ(parts.back().content, "C");

    // Two 30 MiB dumps: the second passes the total and ends the attaching.
    vt_test::LoopbackHttpServer big(200);
    // The environment is reused and only its address replaced, so the next report is the first
    // request of the second server.
    env.SetReportAddress(big.Url());
    std::vector<std::wstring> large;
    for (const char* name : {"big1.dmp", "big2.dmp", "small.dmp"}) {
        const fs::path path = env.dir / name;
        vt_test::WriteFile(path, "x");
        // Growing a one-byte file to 31,457,280 bytes avoids building the content in memory.
        // "small.dmp" stays at one byte and would still fit under the total, so its absence shows
        // that attaching ends at the first dump that doesn't fit instead of skipping it.
        if (std::string(name) != "small.dmp") fs::resize_file(path, 30u << 20);
        large.push_back(platform::Utf8ToWide(path.string()));
    }
    ASSERT_TRUE(SendReport(true, large, L"", L"", error));
    parts = vt_test::ParseMultipart(big.Requests().at(0));
    // Eight fields and "big1.dmp"; there is still no log file.
    ASSERT_EQ(parts.size(), 9u);
    EXPECT_EQ(parts[8].fileName, "big1.dmp");
    EXPECT_EQ(parts[8].content.size(), 30u << 20);
}

TEST(ReportUpload, ReadFileLimitedRefusesWhatIsTooLarge) {
    vt_test::TempDir dir;
    struct Case {
        const char* name;
        std::uintmax_t size;  // 0: an empty file
        std::uint32_t limit;
        bool read;
    };
    const Case cases[] = {
        {"exact.dmp", 0x2800000, 0x2800000, true},   {"over.dmp", 0x2800001, 0x2800000, false},
        {"log", 0x200000, 0x200000, true},           {"biglog", 0x200001, 0x200000, false},
        {"empty", 0, 100, false},
    };
    // The limit is inclusive: 0x200000 bytes are read with a limit of 0x200000, one byte more is
    // refused. An empty file is refused too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // resize_file needs an existing file, so it is created empty first.
        vt_test::WriteFile(dir / c.name, "");
        if (c.size) fs::resize_file(dir / c.name, c.size);
        // Leftover bytes show that a refused read empties the buffer rather than leaving old
        // content in it.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        EXPECT_EQ(QmLogReport::ReadFileLimited(platform::Utf8ToWide((dir / c.name).string()), bytes, c.limit), c.read);
        EXPECT_EQ(bytes.size(), c.read ? c.size : 0u);
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(QmLogReport::ReadFileLimited(platform::Utf8ToWide((dir / "missing").string()), bytes, 100));
    EXPECT_FALSE(QmLogReport::ReadFileLimited(platform::Utf8ToWide(dir.path().string()), bytes, 100));
    // A pipe named like a dump is refused at once, not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.dmp").c_str(), 0600), 0);
    // Nobody opens the pipe for writing, so an ordinary blocking open would hang the test here.
    EXPECT_FALSE(QmLogReport::ReadFileLimited(platform::Utf8ToWide((dir / "pipe.dmp").string()), bytes, 100));
}

TEST(ReportUpload, OnlyTwoHundredsAreSuccess) {
    struct Case {
        int status;  // 0: the server drops the connection
        bool sent;
        const wchar_t* error;
    };
    const Case cases[] = {{200, true, L""},          {204, true, L""},          {302, false, L"HTTP 302"},
                          {404, false, L"HTTP 404"}, {500, false, L"HTTP 500"}, {0, false, L"Network error (52)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ReportEnvironment env;
        vt_test::LoopbackHttpServer server(c.status);
        env.SetReportAddress(server.Url());
        std::wstring error = L"stale";
        EXPECT_EQ(SendReport(false, {}, L"note", L"", error), c.sent);
        // The error text is part of the check only after a failure; what becomes of "stale" on
        // success is left open.
        if (!c.sent) {
            EXPECT_EQ(error, c.error);
        }
        // One request even for 302 and the failures: the report is not sent a second time.
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST(ReportUpload, AddressErrors) {
    ReportEnvironment env;
    std::wstring error;
    // Nothing has been stored yet, and an unset address has a message of its own, distinct from a
    // malformed one.
    EXPECT_FALSE(SendReport(false, {}, L"", L"", error));
    EXPECT_EQ(error, L"No report address is set");

    // Two of these are well-formed but have a scheme other than HTTP, and the last one has no
    // host.
    for (const char* bad : {"not a url", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://"}) {
        SCOPED_TRACE(bad);
        env.SetReportAddress(bad);
        EXPECT_FALSE(SendReport(false, {}, L"", L"", error));
        EXPECT_EQ(error, L"Bad URL");
    }
    // A port where nobody listens.
    int port;
    {
        // The server only serves to find a free port; the end of the block closes it before the
        // port is used.
        vt_test::LoopbackHttpServer closed(200);
        port = std::stoi(closed.Url().substr(17));
    }
    env.SetReportAddress("http://127.0.0.1:" + std::to_string(port) + "/x");
    EXPECT_FALSE(SendReport(false, {}, L"", L"", error));
    EXPECT_EQ(error, L"Network error (7)");
}

TEST(ReportUpload, NoteCannotForgeParts) {
    ReportEnvironment env;
    vt_test::LoopbackHttpServer server(200);
    env.SetReportAddress(server.Url());
    // The text imitates a delimiter line and the header of a second "email" part; it must stay
    // plain content of the note.
    const std::wstring note =
        L"before\r\n------QuillmarshLogBoundary8f21ac\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\n"
        L"forged@example.org\r\n------QuillmarshLogBoundary\r\nafter\"quote";
    std::wstring error;
    ASSERT_TRUE(SendReport(false, {}, note, L"real@example.org", error));
    const auto parts = vt_test::ParseMultipart(server.Requests().at(0));
    ASSERT_EQ(parts.size(), 8u);
    EXPECT_EQ(parts[5].content, platform::WideToUtf8(note));
    EXPECT_EQ(parts[6].content, "real@example.org");

    // A random tail that occurs in a part is never taken.
    std::vector<QmLogReport::FormPart> formParts(1);
    formParts[0].name = "note";
    formParts[0].value = "x----QuillmarshLogBoundaryAAAA";
    int calls = 0;
    // The first tail, "AAAA", would give a boundary that the value contains, so a second one is
    // drawn.
    const std::string boundary =
        QmLogReport::detail::ChooseBoundary(formParts, [&] { return ++calls == 1 ? std::string("AAAA") : "BBBB"; });
    EXPECT_EQ(boundary, "----QuillmarshLogBoundaryBBBB");
    std::string body;
    QmLogReport::FormPart named;
    // Quotes and line breaks are dropped from names, as they could end the quoted value or the
    // header line.
    named.name = "a\"b\r\nc";
    named.fileName = "f\"\n.dmp";
    named.data = {'z'};
    QmLogReport::AppendFormPart(body, "B", named);
    // With no content type set, that header is left out.
    EXPECT_EQ(body, "--B\r\nContent-Disposition: form-data; name=\"abc\"; filename=\"f.dmp\"\r\n\r\nz\r\n");
}

TEST(ReportUpload, AnswerIsKeptUpToItsLimit) {
    ReportEnvironment env;
    vt_test::LoopbackHttpServer server(200, std::string(1u << 20, 'r'));
    std::string response;
    std::wstring error;
    // The server answers with 1 MiB. Reaching the limit is no error: the call succeeds and keeps
    // exactly the permitted number of bytes.
    EXPECT_TRUE(QmLogReport::PostMultipart(platform::Utf8ToWide(server.Url()), {}, response, error, L"agent"));
    EXPECT_EQ(response.size(), QmLogReport::kReportResponseLimit);
}

TEST(ReportUpload, DumpSelectionAndPathMasking) {
    using QmLogReport::detail::ChooseDumps;
    const std::vector<std::wstring> four = {L"1", L"2", L"3", L"4"};
    EXPECT_EQ(ChooseDumps(four), four);
    // Up to four dumps are all kept; of five, the first and the last three remain, so only the
    // second is dropped.
    EXPECT_EQ(ChooseDumps({L"1", L"2", L"3", L"4", L"5"}), (std::vector<std::wstring>{L"1", L"3", L"4", L"5"}));
    EXPECT_TRUE(ChooseDumps({}).empty());

    vt_test::ScopedEnv home("HOME", std::string("/home/Anna"));
    // The home directory is matched without regard to case.
    EXPECT_EQ(QmLogReport::MaskUserProfilePath(L"/HOME/anna/logs/x.log"), L"%USER%/logs/x.log");
    // Another user's directory is masked as well, and whatever stands before "/home/" goes with
    // it.
    EXPECT_EQ(QmLogReport::MaskUserProfilePath(L"/mnt/home/bob/y"), L"%USER%/y");
    EXPECT_EQ(QmLogReport::MaskUserProfilePath(L"/var/log/z"), L"/var/log/z");
    EXPECT_EQ(QmLogReport::MaskUserProfilePath(L""), L"");
}

}  // namespace
