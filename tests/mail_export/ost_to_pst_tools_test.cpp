// Every fixture archive through the conversion with the real writer, and
// the result read by our engine, by pffexport and by readpst against the
// same readers' view of the source: the same mail folders, the same count
// per folder, and per message the same subject, sender, recipients, date,
// read state, body and file attachments.

#include "mail_export/ost_to_pst.h"

#include "mail_export/batch_export.h"
#include "platform/strings.h"
#include "pst_convert_helpers.h"
#include "platform/gcc_warnings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;

// The comparison table: mail messages each fixture holds (0: the
// conversion reports that there is no mail to convert).
struct FixtureCase {
    const char* file;
    std::size_t messages;
};
const FixtureCase kFixtures[] = {
    {"ansi-32bit.pst", 0},    {"dist-list.pst", 0},         {"empty.pst", 0},          {"four_nesting_levels.pst", 1},
    {"high-encryption.pst", 36}, {"multiple_to_cc.pst", 1}, {"outlook2019.pst", 2},    {"passworded.pst", 0},
    {"submessage.pst", 1},    {"support.pst", 17},          {"test_ansi.pst", 0},      {"test_unicode.pst", 0},
    {"unsent_email.pst", 1},
};

int Shell(const std::string& command) { return std::system(command.c_str()); }

VT_STRING_WARNINGS_OFF
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }
VT_STRING_WARNINGS_ON

int ReadersCheck(const char* reader, const fs::path& source, const fs::path& output) {
    return Shell("/usr/bin/python3 '" VT_SOURCE_DIR "/tests/mail_export/pst_readers_check.py' " + std::string(reader) +
                 " " + Quote(source) + " " + Quote(output));
}

TEST(OstToPstRoundTrip, EveryFixtureReadsTheSameThroughEveryReader) {
    // Every fixture is in the table.
    std::set<std::string> listed;
    for (const FixtureCase& c : kFixtures) listed.insert(c.file);
    for (const auto& e : fs::directory_iterator(fs::path(VT_FIXTURES_DIR) / "pst")) {
        if (e.path().extension() == ".pst" || e.path().extension() == ".ost") {
            EXPECT_EQ(listed.count(e.path().filename().string()), 1u) << e.path().filename() << " is not in the table";
        }
    }

    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.file);
        vt_test::TempDir dir;
        vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
        const fs::path source = fs::path(VT_FIXTURES_DIR) / "pst" / c.file;
        const fs::path out = dir / "converted.pst";
        const bool ok = ConvertOstToPst(source.wstring().c_str(), out.wstring().c_str(),
                                        platform::Utf8ToWide(VT_PST_WRITER_EXE).c_str(),
                                        platform::Utf8ToWide(VT_PST_WRITER_SEED).c_str(), 0, true, nullptr);
        if (c.messages == 0) {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(GetLastErrorText(), "ConvertOstToPst: source has no mail messages to convert.");
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_TRUE(ok) << GetLastErrorText();

        const convert_test::ArchiveView before = convert_test::ReadArchive(source);
        const convert_test::ArchiveView after = convert_test::ReadArchive(out);
        EXPECT_EQ(convert_test::CountMessages(before), c.messages);
        EXPECT_EQ(convert_test::CountMessages(after), c.messages);
        EXPECT_EQ(convert_test::Difference(before, after), "");

        ASSERT_EQ(Shell("cd " + Quote(dir.path()) + " && pffexport -q -f all -t source " + Quote(source) +
                        " >/dev/null 2>&1 && pffexport -q -f all -t converted " + Quote(out) + " >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(ReadersCheck("pffexport", dir / "source.export", dir / "converted.export"), 0);

        // One job at a time: readpst's parallel jobs now and then drop or
        // garble a message.
        fs::create_directories(dir / "readpst-source");
        fs::create_directories(dir / "readpst-converted");
        ASSERT_EQ(Shell("readpst -j 0 -q -e -D -o " + Quote(dir / "readpst-source") + " " + Quote(source) +
                        " >/dev/null 2>&1 && readpst -j 0 -q -e -D -o " + Quote(dir / "readpst-converted") + " " + Quote(out) +
                        " >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(ReadersCheck("readpst", dir / "readpst-source", dir / "readpst-converted"), 0);
    }
}

}  // namespace
}  // namespace tallowgate
