// Written MSG files read back by independent readers: python3-olefile for
// the compound-file layout and msgconvert for the message it holds
// (tests/mail_export/msg_independent_check.py).

#include "mail_export/msg_writer.h"

#include "eml_cases.h"
#include "mail_engine/records.h"
#include "mail_test_helpers.h"
#include "platform/strings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;
using mail_test::JsonString;

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
    return out + "]";
}

// Writes NAME.msg and the NAME.json that says what a reader must find.
void WriteCase(const fs::path& dir, const std::string& name, const PstMessage& m) {
    MsgWriteOptions options;
    std::string error;
    ASSERT_TRUE(WriteMsgFile(m, platform::Utf8ToWide((dir / (name + ".msg")).string()), &options, nullptr, &error))
        << error;
    // The addresses a reader must find: the SMTP ones written (an Exchange
    // name has no place in an address header); Bcc is not shown.
    auto smtp = [](const std::string& a) {
        return a.find('@') != std::string::npos && a.find_first_of(" :/") == std::string::npos ? a : std::string();
    };
    std::vector<std::string> to, cc;
    for (const PstRecipient& r : m.recipients) {
        const std::string address = smtp(r.smtpAddress.empty() ? r.emailAddress : r.smtpAddress);
        if (address.empty() || r.recipientType == 3) continue;
        (r.recipientType == 2 ? cc : to).push_back(address);
    }
    // A converter takes the subject from stored transport headers when there are any.
    const bool subjectKnown = m.transportHeaders.empty() && mail_test::IsValidUtf8(m.subject);
    std::string json = "{\"subject\": " + (subjectKnown ? JsonString(m.subject) : std::string("null"));
    json += ", \"sender\": " + JsonString(smtp(m.senderSmtpAddress.empty() ? m.senderAddress : m.senderSmtpAddress));
    json += ", \"to\": " + JsonList(to) + ", \"cc\": " + JsonList(cc);
    json += ", \"recipients\": " + std::to_string(m.recipients.size());
    json += ", \"attachments\": " + mail_test::MsgAttachmentsJson(m) + "}";
    vt_test::WriteFile(dir / (name + ".json"), json);
}

int RunChecker(const fs::path& dir) {
    const std::string command = "/usr/bin/python3 '" VT_SOURCE_DIR "/tests/mail_export/msg_independent_check.py' '" +
                                dir.string() + "'";
    return std::system(command.c_str());
}

TEST(MsgIndependentCheck, WrittenCasesReadBack) {
    vt_test::TempDir dir;
    for (const mail_test::GoldenCase& c : mail_test::GoldenCases()) WriteCase(dir.path(), c.name, c.make());
    EXPECT_EQ(RunChecker(dir.path()), 0);
}

// Subjects and attachment names in many scripts (characters outside the
// basic plane too) survive the UTF-16 streams.
TEST(MsgIndependentCheck, RandomNamesReadBack) {
    const std::vector<std::string> pieces = {"a", "Z", " ", "-", ".", "'", "\xC3\xA9", "\xD0\x96", "\xD7\x90",
                                             "\xE0\xA4\x95", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "word"};
    std::mt19937 rng(777);
    auto text = [&](int n) {
        std::string t = "x";
        for (int i = 0; i < n; ++i) t += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        return t + "y";
    };
    vt_test::TempDir dir;
    for (int i = 0; i < 12; ++i) {
        PstMessage m = mail_test::BaseMessage();
        m.subject = text(30);
        m.plainBody = text(40);
        for (int k = 0; k < 2; ++k) {
            std::string data(static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 5000)(rng)), '\0');
            for (char& c : data) c = static_cast<char>(rng() & 0xFF);
            m.attachments.push_back(mail_test::Attachment(text(12) + ".dat", "application/octet-stream", data));
        }
        WriteCase(dir.path(), "random" + std::to_string(i), m);
    }
    EXPECT_EQ(RunChecker(dir.path()), 0);
}

// The checker itself must notice a wrong attachment and a wrong count.
TEST(MsgIndependentCheck, CheckerRejectsDamage) {
    vt_test::TempDir dir;
    WriteCase(dir.path(), "inline", mail_test::InlineImage());
    std::string json = vt_test::ReadFile(dir / "inline.json");
    json.replace(json.find("\"recipients\": 2"), 15, "\"recipients\": 3");
    vt_test::WriteFile(dir / "inline.json", json);
    EXPECT_NE(RunChecker(dir.path()), 0);

    vt_test::TempDir other;
    WriteCase(other.path(), "inline", mail_test::InlineImage());
    json = vt_test::ReadFile(other / "inline.json");
    json.replace(json.rfind("\"data\": \"") + 9, 4, "AAAA");
    vt_test::WriteFile(other / "inline.json", json);
    EXPECT_NE(RunChecker(other.path()), 0);
}

}  // namespace
}  // namespace tallowgate
