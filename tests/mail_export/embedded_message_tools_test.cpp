// A message attached to a message in a real archive (submessage.pst)
// leaves the archive as an EML attachment of its own that Python's email
// package reads back with the inner message's subject and body, as
// pffexport exports that inner message.
#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;

// Turns each run of whitespace into one space and drops it at both ends, so "a\r\n  b\n" becomes
// "a b". Bodies that differ only in line wrapping then compare equal and fit on a single line.
std::string Collapse(const std::string& text) {
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

// Subject and body text of the message pffexport writes inside the first
// attachment of the first message.
std::pair<std::string, std::string> PeerInnerMessage(const fs::path& pst, const fs::path& work) {
    // The cd makes the relative target name peer land in the work folder, where the export appears
    // as peer.export.
    const std::string command =
        "cd '" + work.string() + "' && pffexport -q -t peer '" + pst.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& e : fs::recursive_directory_iterator(work / "peer.export")) {
        // The outer message has an OutlookHeaders.txt as well; only the Attachments part of the
        // path tells the inner one apart.
        if (e.path().filename() != "OutlookHeaders.txt" ||
            e.path().string().find("/Attachments/") == std::string::npos) {
            continue;
        }
        std::string subject;
        std::istringstream in(vt_test::ReadFile(e.path()));
        std::string line;
        while (std::getline(in, line)) {
            // The label is 8 characters long, so the search for the value starts at 8 and skips
            // the tabs that pad it.
            if (line.rfind("Subject:", 0) == 0) subject = line.substr(line.find_first_not_of('\t', 8));
        }
        return {subject, Collapse(vt_test::ReadFile(e.path().parent_path() / "Message.txt"))};
    }
    // The empty pair makes the caller's ASSERT_FALSE checks stop the test.
    ADD_FAILURE() << "pffexport wrote no attached message";
    return {};
}

}  // namespace

TEST(EmbeddedMessageEml, PythonReadsTheInnerSubjectAndBody) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
    const fs::path pst = fs::path(VT_FIXTURES_DIR) / "pst" / "submessage.pst";
    const auto [peerSubject, peerBody] = PeerInnerMessage(pst, dir.path());
    ASSERT_FALSE(peerSubject.empty());
    ASSERT_FALSE(peerBody.empty());

    PstArchive archive;
    // Set ahead of Open, so it is in force for every archive call below.
    archive.embeddedMessagesAsEml = true;
    std::string error;
    ASSERT_TRUE(archive.Open(pst.wstring().c_str(), error, true)) << error;
    std::vector<XfaAttachment> attached;
    // All folders are loaded before the walk over archive.messages, so the list is complete and
    // does not grow during that loop.
    for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
        ASSERT_TRUE(archive.LoadAllFolderMessages(f, error)) << error;
    }
    // Copies matching attachments into attached, which outlives the callback; ordinary files are
    // passed over.
    const auto keep = [&attached](const XfaAttachment& a) {
        if (a.mimeType == "message/rfc822") attached.push_back(a);
    };
    for (const PstMessageInfo& m : archive.messages) {
        ASSERT_TRUE(archive.ReadAttachments(m, keep, error)) << error;
    }
    // Has to be an ASSERT, since the next line takes element 0.
    ASSERT_EQ(attached.size(), 1u);
    const XfaAttachment& eml = attached[0];
    EXPECT_EQ(eml.fileName, peerSubject + ".eml");
    // No content ID and not inline: the message counts as a plain attachment, not as a part the
    // body refers to.
    EXPECT_TRUE(eml.contentId.empty());
    EXPECT_FALSE(eml.isInline);

    const fs::path file = dir.path() / "attached.eml";
    vt_test::WriteFile(file, eml.data);
    std::istringstream read(vt_test::CommandOutput(
        "/usr/bin/python3 '" VT_SOURCE_DIR "/tests/mail_export/eml_subject_body.py' '" + file.string() + "'"));
    // The script's output is read by position: defect count, subject, then the body on one line,
    // which is why the peer body went through Collapse. A missing line leaves its string empty and
    // fails the comparison.
    std::string defects, subject, body;
    std::getline(read, defects);
    std::getline(read, subject);
    std::getline(read, body);
    EXPECT_EQ(defects, "0");
    EXPECT_EQ(subject, peerSubject);
    EXPECT_EQ(body, peerBody);
}

}  // namespace tallowgate
