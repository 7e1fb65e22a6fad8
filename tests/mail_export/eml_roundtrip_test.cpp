// What the EML writer makes, the reader reads back: subject, sender,
// recipients, date, bodies and attachments.

#include <gtest/gtest.h>

#include <filesystem>

#include "eml_cases.h"
#include "eml_roundtrip.h"
#include "mail_engine/archive.h"

namespace fs = std::filesystem;

namespace {

// Each case is built afresh by make(), and its name marks the failures that belong to it.
TEST(EmlRoundTrip, WriterCasesReadBackWhole) {
    for (const auto& c : mail_test::GoldenCases()) mail_test::CheckEmlRoundTrip(c.make(), c.name);
}

TEST(EmlRoundTrip, EveryMessageOfTheRealArchives) {
    int messages = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(VT_FIXTURES_DIR) / "pst")) {
        if (entry.path().extension() != ".pst") continue;
        SCOPED_TRACE(entry.path().filename().string());
        tallowgate::PstArchive archive;
        std::string error;
        if (!archive.Open(entry.path().wstring().c_str(), error, true)) continue;  // e.g. a protected store
        // Every folder is loaded before the message list is walked, so the list covers the whole
        // archive.
        for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) archive.LoadAllFolderMessages(f, error);
        // Runs over a copy, so the loop stays valid even if reading a message changes
        // archive.messages.
        for (const auto& info : std::vector<tallowgate::PstMessageInfo>(archive.messages)) {
            tallowgate::PstMessage m;
            if (!archive.ReadMessage(info, m, error)) continue;
            mail_test::CheckEmlRoundTrip(m, entry.path().filename().string() + ": " + m.subject);
            ++messages;
        }
    }
    // Archives that do not open and messages that cannot be read are skipped without a failure.
    // This lower bound keeps the test from passing when nearly everything was skipped.
    EXPECT_GT(messages, 40);
}

}  // namespace
