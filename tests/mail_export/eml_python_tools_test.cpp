// The EML writer's output read back by an independent reader: Python's
// standard email package (tests/mail_export/eml_python_check.py).

#include "mail_export/eml_writer.h"

#include "eml_cases.h"
#include "mail_engine/records.h"
#include "mail_test_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;

// Writes NAME.eml and the NAME.json that says what a reader must find.
void WriteCase(const fs::path& dir, const std::string& name, const PstMessage& m, const EmlBuildOptions& options) {
    std::string eml, error;
    EmlBuildStats stats;
    ASSERT_TRUE(BuildEml(m, options, eml, stats, error));
    vt_test::WriteFile(dir / (name + ".eml"), eml);
    std::string json = "{\"subject\": ";
    // Stored headers carry their own Subject; only a made-up one is known here.
    json += m.transportHeaders.empty() && !m.subject.empty() && mail_test::IsValidUtf8(m.subject)
                ? mail_test::JsonString(m.subject)
                : std::string("null");
    json += ", \"attachments\": [";
    bool first = true;
    for (const XfaAttachment& a : m.attachments) {
        if (options.inlineAttachmentsOnly) continue;
        if (!first) json += ", ";
        first = false;
        const std::size_t index = static_cast<std::size_t>(&a - m.attachments.data());
        std::string shown = a.fileName;
        if (shown.find_first_not_of(" \t\r\n") == std::string::npos) shown = "attachment" + std::to_string(index + 1) + ".bin";
        json += "{\"name\": " + mail_test::JsonString(shown) + ", \"data\": \"" + mail_test::Base64OneLine(a.data) + "\"}";
    }
    json += "]}";
    vt_test::WriteFile(dir / (name + ".json"), json);
}

int RunChecker(const fs::path& dir) {
    const std::string command = "/usr/bin/python3 '" VT_SOURCE_DIR "/tests/mail_export/eml_python_check.py' '" +
                                dir.string() + "'";
    return std::system(command.c_str());
}

TEST(EmlPythonCheck, GoldenCasesReadBack) {
    vt_test::TempDir dir;
    for (const mail_test::GoldenCase& c : mail_test::GoldenCases()) WriteCase(dir.path(), c.name, c.make(), {});
    EXPECT_EQ(RunChecker(dir.path()), 0);
}

// The checker itself must notice a changed attachment and a broken body.
TEST(EmlPythonCheck, CheckerRejectsDamage) {
    vt_test::TempDir dir;
    WriteCase(dir.path(), "inline", mail_test::InlineImage(), {});
    std::string json = vt_test::ReadFile(dir / "inline.json");
    json.replace(json.find("cSx2YWx1ZQ0KMSwxMA0K"), 4, "AAAA");
    vt_test::WriteFile(dir / "inline.json", json);
    EXPECT_NE(RunChecker(dir.path()), 0);

    vt_test::TempDir cut;
    WriteCase(cut.path(), "cut", mail_test::InlineImage(), {});
    std::string eml = vt_test::ReadFile(cut / "cut.eml");
    eml.resize(eml.rfind("------=_DNMW_"));
    vt_test::WriteFile(cut / "cut.eml", eml);
    EXPECT_NE(RunChecker(cut.path()), 0);
}

}  // namespace
}  // namespace tallowgate
