// The EML writer's output read back by an independent reader: Python's
// standard email package (tests/mail_export/eml_python_check.py).

#include "mail_export/eml_writer.h"

#include "eml_cases.h"
#include "mail_engine/records.h"
#include "mail_test_helpers.h"
#include "test_support.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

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
    json += ", \"attachments\": " + (options.inlineAttachmentsOnly ? std::string("[]") : mail_test::EmlAttachmentsJson(m));
    json += "}";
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

// Random messages: subjects and names in many scripts, with specials and
// long words, attachments with awkward names and arbitrary bytes.
TEST(EmlPythonCheck, RandomMessagesReadBack) {
    const std::vector<std::string> pieces = {
        "a", "Z", "9", " ", "-", ".", ",", ":", ";", "\"", "\\", "(", ")", "<", ">", "@", "[", "]", "=?", "?=", "%",
        "'", "*", "\xC3\xA9", "\xD0\x96", "\xD7\x90", "\xD8\xB9", "\xE0\xA4\x95", "\xE3\x81\x82",
        "\xE6\x97\xA5", "\xEA\xB0\x80", "\xF0\x9F\x98\x80", "longwordwithoutanyblanksatallinsideit"};
    std::mt19937 rng(424242);
    auto text = [&](int maxPieces) {
        std::string t;
        const int n = std::uniform_int_distribution<int>(1, maxPieces)(rng);
        for (int i = 0; i < n; ++i) t += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        // Readers drop blanks at the ends of a header value.
        const std::size_t b = t.find_first_not_of(' ');
        const std::size_t e = t.find_last_not_of(' ');
        return b == std::string::npos ? std::string("x") : t.substr(b, e - b + 1);
    };
    vt_test::TempDir dir;
    for (int i = 0; i < 150; ++i) {
        PstMessage m = mail_test::BaseMessage();
        m.subject = text(i % 3 == 0 ? 200 : 20);
        m.senderName = text(8);
        // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
        VT_STRING_WARNINGS_OFF
        m.recipients = {mail_test::Recipient(text(6), "SMTP", "r" + std::to_string(i) + "@example.com", "", 1 + i % 3)};
        VT_STRING_WARNINGS_ON
        m.plainBody = text(50);
        if (i % 2) m.htmlBody = "<p>" + text(50) + "</p>";
        const int attachments = i % 4;
        for (int k = 0; k < attachments; ++k) {
            std::string data;
            const int size = std::uniform_int_distribution<int>(0, 3000)(rng);
            for (int b = 0; b < size; ++b) data += static_cast<char>(rng() & 0xFF);
            m.attachments.push_back(mail_test::Attachment(k == 1 ? std::string() : text(i % 5 == 0 ? 150 : 10) + ".bin",
                                                          "", data, k == 2 && i % 2 ? "cid" + std::to_string(k) : ""));
        }
        const std::string name = "random" + std::to_string(i);
        WriteCase(dir.path(), name, m, {});
        // The names must come back as written, through quoting or encoding.
        std::string json = vt_test::ReadFile(dir / (name + ".json"));
        json.pop_back();
        const std::string pair = "[[" + mail_test::JsonString(m.recipients[0].displayName) + ", " +
                                 mail_test::JsonString(m.recipients[0].emailAddress) + "]]";
        json += ", \"from\": [[" + mail_test::JsonString(m.senderName) + ", " + mail_test::JsonString(m.senderAddress) +
                "]], \"" + (i % 3 == 1 ? "cc" : "to") + "\": " + (i % 3 == 2 ? std::string("[]") : pair) + "}";
        vt_test::WriteFile(dir / (name + ".json"), json);
    }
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
