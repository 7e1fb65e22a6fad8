// Every message of the real fixtures, as the archive reader gives it, written
// as EML and as MSG and read back by the independent checks.

#include "mail_engine/archive.h"
#include "mail_engine/records.h"
#include "mail_export/eml_writer.h"
#include "mail_export/msg_writer.h"
#include "eml_cases.h"
#include "mail_test_helpers.h"
#include "platform/strings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;
using mail_test::JsonString;

struct FixtureMessage {
    // The number runs through all folders of one archive and starts again at 0 for the next:
    // support_0, support_1. The tests write a message and its JSON under this same stem.
    std::string name;  ///< file-name stem: archive, folder and position
    PstMessage message;
};

// Reads every message of every archive in the fixtures folder.
std::vector<FixtureMessage> ReadFixtureMessages() {
    // Opening an archive leaves a timing log in the temporary folder.
    vt_test::TempDir work;
    // Both variables are restored before the folder is deleted, because locals are destroyed in
    // reverse order.
    vt_test::ScopedEnv tmp("TMPDIR", work.path().string());
    vt_test::ScopedEnv data("XDG_DATA_HOME", work.path().string());
    std::vector<FixtureMessage> out;
    std::vector<fs::path> archives;
    for (const auto& e : fs::directory_iterator(fs::path(VT_FIXTURES_DIR) / "pst")) {
        if (e.path().extension() == ".pst" || e.path().extension() == ".ost") archives.push_back(e.path());
    }
    // A directory is listed in no fixed order; sorting keeps the order of the messages the same
    // from run to run.
    std::sort(archives.begin(), archives.end());
    // Without this check, a folder with no archives would give an empty list and no reason for it.
    EXPECT_FALSE(archives.empty());
    for (const fs::path& path : archives) {
        SCOPED_TRACE(path.filename().string());
        PstArchive archive;
        std::string error;
        if (!archive.Open(path.wstring().c_str(), error, true)) {
            // Recorded without stopping, so one unreadable archive does not hide the results of
            // the others.
            ADD_FAILURE() << error;
            continue;
        }
        for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
            // Has to come before the loop below, which works from the message list of the archive.
            EXPECT_TRUE(archive.LoadAllFolderMessages(f, error)) << error;
        }
        int n = 0;
        // The loop runs over a copy, so nothing that happens to the archive's own list while
        // reading can upset it.
        for (const PstMessageInfo& info : std::vector<PstMessageInfo>(archive.messages)) {
            PstMessage m;
            if (!archive.ReadMessage(info, m, error)) {
                ADD_FAILURE() << error;
                continue;
            }
            // The number advances only for messages that could be read, so the names have no gaps.
            out.push_back({path.stem().string() + "_" + std::to_string(n++), std::move(m)});
        }
    }
    return out;
}

int RunScript(const char* script, const fs::path& dir) {
    const std::string command =
        std::string("/usr/bin/python3 '" VT_SOURCE_DIR "/tests/mail_export/") + script + "' '" + dir.string() + "'";
    // The result is the raw status of the shell command; the tests rely only on 0 meaning that the
    // script ran and succeeded.
    return std::system(command.c_str());
}

TEST(FixtureArchives, EveryMessageAsEmlReadsBack) {
    const auto messages = ReadFixtureMessages();
    ASSERT_FALSE(messages.empty());
    vt_test::TempDir dir;
    std::size_t attachments = 0;
    std::size_t senders = 0;
    for (const FixtureMessage& fm : messages) {
        std::string eml, error;
        EmlBuildStats stats;
        ASSERT_TRUE(BuildEml(fm.message, {}, eml, stats, error));
        EXPECT_EQ(stats.attachments, fm.message.attachments.size());
        attachments += fm.message.attachments.size();
        vt_test::WriteFile(dir / (fm.name + ".eml"), eml);
        // A subject is stated only for a message without transport headers whose subject is valid
        // UTF-8 and not empty; otherwise the JSON says null.
        const bool subjectKnown = fm.message.transportHeaders.empty() && !fm.message.subject.empty() &&
                                  mail_test::IsValidUtf8(fm.message.subject);
        const PstMessage& m = fm.message;
        // One filled field out of the six is enough to require a From line.
        const bool senderKnown = !(m.senderName + m.senderAddress + m.senderSmtpAddress + m.sentRepresentingName +
                                   m.sentRepresentingAddress + m.sentRepresentingSmtpAddress)
                                      .empty();
        senders += senderKnown;
        vt_test::WriteFile(dir / (fm.name + ".json"),
                           "{\"subject\": " + (subjectKnown ? JsonString(fm.message.subject) : std::string("null")) +
                               ", \"from_required\": " + (senderKnown ? "true" : "false") +
                               ", \"attachments\": " + mail_test::EmlAttachmentsJson(fm.message) + "}");
    }
    // The totals make sure that the fixtures exercise attachments and senders at all; otherwise
    // the checks above could pass on nothing.
    EXPECT_GT(attachments, 0u);
    EXPECT_GT(senders, 0u);
    // Runs once, after the loop, because the script gets the whole folder and needs each message
    // and its JSON in place.
    EXPECT_EQ(RunScript("eml_python_check.py", dir.path()), 0);
}

TEST(FixtureArchives, EveryMessageAsMsgReadsBack) {
    const auto messages = ReadFixtureMessages();
    ASSERT_FALSE(messages.empty());
    vt_test::TempDir dir;
    int exchangeWithSmtp = 0;
    auto smtp = [](const std::string& a) {
        return a.find('@') != std::string::npos && a.find_first_of(" :/") == std::string::npos ? a : std::string();
    };
    for (const FixtureMessage& fm : messages) {
        const PstMessage& m = fm.message;
        MsgWriteOptions options;
        MsgWriteStats stats;
        std::string error;
        ASSERT_TRUE(WriteMsgFile(m, (dir.path() / (fm.name + ".msg")).wstring(), &options, &stats, &error)) << error;
        EXPECT_EQ(stats.recipientsWritten, m.recipients.size());
        EXPECT_EQ(stats.attachmentsWritten, m.attachments.size());
        // Each list starts with its bracket, so a size above 1 means that an entry is there and a
        // comma is due.
        std::string to = "[", cc = "[", smtpList = "[";
        for (const PstRecipient& r : m.recipients) {
            // The SMTP address the archive holds: the SMTP property, an
            // SMTP email address, or a display name that is an address.
            std::string held = smtp(r.smtpAddress);
            if (held.empty() && r.emailAddress.rfind('/', 0) != 0) held = smtp(r.emailAddress);
            if (held.empty()) held = smtp(r.displayName);
            // Every recipient adds one entry, null when no address is held, so the list keeps the
            // recipients' order and count.
            smtpList += (smtpList.size() > 1 ? ", " : "") + (held.empty() ? std::string("null") : JsonString(held));
            // Adds 1 for a recipient of type "EX", in either case, for which an address was found.
            exchangeWithSmtp += platform::AsciiLower(r.addressType) == "ex" && !held.empty();
            // Narrower than the search above: the display name is not tried, so a recipient known
            // only by it appears in the SMTP list but in neither To nor Cc.
            const std::string address = smtp(r.smtpAddress.empty() ? r.emailAddress : r.smtpAddress);
            // Type 3 is Bcc, which goes into neither list.
            if (address.empty() || r.recipientType == 3) continue;
            // Type 2 is Cc; whatever other type is left counts as To.
            std::string& list = r.recipientType == 2 ? cc : to;
            list += (list.size() > 1 ? ", " : "") + JsonString(address);
        }
        // Unlike in the EML test, an empty subject is stated here too and must come back empty.
        const bool subjectKnown = m.transportHeaders.empty() && mail_test::IsValidUtf8(m.subject);
        std::string json = "{\"subject\": " + (subjectKnown ? JsonString(m.subject) : std::string("null"));
        // Without a usable sender address this is an empty string, not null.
        json += ", \"sender\": " + JsonString(smtp(m.senderSmtpAddress.empty() ? m.senderAddress : m.senderSmtpAddress));
        json += ", \"to\": " + to + "], \"cc\": " + cc + "], \"smtp\": " + smtpList +
                "], \"recipients\": " + std::to_string(m.recipients.size());
        json += ", \"attachments\": " + mail_test::MsgAttachmentsJson(m) + "}";
        vt_test::WriteFile(dir / (fm.name + ".json"), json);
    }
    EXPECT_GT(exchangeWithSmtp, 0);  // the fixtures hold Exchange recipients with SMTP addresses
    EXPECT_EQ(RunScript("msg_independent_check.py", dir.path()), 0);
}

}  // namespace
}  // namespace tallowgate
