// Messages attached to messages in the real fixtures reach every output:
// the EML save and the MSG save carry them as mail files of their own
// (read back by Python's email package and python3-olefile), and the
// batch export's pages list them. pffexport on the same archive says which
// attached messages there are.

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/partial.h"
#include "mail_export/batch_export.h"
#include "mail_export/eml_writer.h"
#include "mail_export/msg_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;

using Found = std::multiset<std::pair<int, std::string>>;  // (nesting depth, subject)

// The attached messages pffexport exports: every OutlookHeaders.txt below
// an "Attachments" folder, as deep as the number of those folders.
Found AttachedPerPffexport(const fs::path& pst, const fs::path& work) {
    // The shell changes to work first because the target name is relative: the tree then lands in
    // work/peer.export, where the loop below looks for it.
    const std::string command = "cd '" + work.string() + "' && pffexport -q -m items -t peer '" + pst.string() +
                                "' >/dev/null 2>&1";
    // ASSERT macros work only in functions returning void, so a failed run is noted here. If it
    // left no folder, the iterator below throws and the test ends there.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Found found;
    for (const auto& e : fs::recursive_directory_iterator(work / "peer.export")) {
        const std::string path = e.path().string();
        if (e.path().filename() != "OutlookHeaders.txt" || path.find("/Attachments/") == std::string::npos) continue;
        int depth = 0;
        // Going on from at + 1 finds each "/Attachments/" once. A path with two of them belongs to
        // a message attached to an attached message, so its depth is 2.
        for (auto at = path.find("/Attachments/"); at != std::string::npos; at = path.find("/Attachments/", at + 1)) {
            ++depth;
        }
        std::istringstream in(vt_test::ReadFile(e.path()));
        std::string line;
        while (std::getline(in, line)) {
            // Position 8 is just past "Subject:", and the tabs that pad the field are skipped to
            // reach the value.
            if (line.rfind("Subject:", 0) == 0) found.insert({depth, line.substr(line.find_first_not_of('\t', 8))});
        }
    }
    return found;
}

// What attached_message_check.py finds in the files.
Found AttachedInFiles(const std::vector<fs::path>& files) {
    // VT_SOURCE_DIR has to be a string literal, since the compiler joins it with its neighbours.
    std::string command = "/usr/bin/python3 '" VT_SOURCE_DIR "/tests/mail_export/attached_message_check.py'";
    for (const fs::path& f : files) command += " '" + f.string() + "'";
    Found found;
    std::istringstream in(vt_test::CommandOutput(command));
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        const auto tab2 = line.find('\t', tab + 1);
        // A line counts only with two tabs: the number between them is the depth and the rest is
        // the subject, so "x", tab, "2", tab, "Hello" gives (2, "Hello"). The first field is not
        // used.
        if (tab == std::string::npos || tab2 == std::string::npos) continue;
        found.insert({std::stoi(line.substr(tab + 1, tab2 - tab - 1)), line.substr(tab2 + 1)});
    }
    return found;
}

}  // namespace

TEST(AttachedMessages, ReachTheEmlAndMsgSavesAndTheBatchExport) {
    vt_test::TempDir dir;
    // Locals are destroyed in reverse order, so dir outlives the variable that points into it.
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
    for (const char* name : {"submessage.pst", "four_nesting_levels.pst"}) {
        SCOPED_TRACE(name);
        const fs::path pst = fs::path(VT_FIXTURES_DIR) / "pst" / name;
        const fs::path work = dir.path() / fs::path(name).stem();
        fs::create_directories(work);
        const Found expected = AttachedPerPffexport(pst, work);
        // An empty expectation would equal an empty result below and prove nothing.
        ASSERT_FALSE(expected.empty());

        PstArchive archive;
        std::string error;
        ASSERT_TRUE(archive.Open(pst.wstring().c_str(), error, true)) << error;
        // Each folder is loaded before archive.messages is walked, so that the saves and the index
        // list cover the messages of all folders.
        for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
            ASSERT_TRUE(archive.LoadAllFolderMessages(f, error)) << error;
        }
        std::vector<fs::path> emlFiles, msgFiles;
        std::set<std::string> listed;  // the attached messages each page should list
        std::vector<int> indices;
        for (int i = 0; i < static_cast<int>(archive.messages.size()); ++i) {
            PstMessage m;
            ASSERT_TRUE(archive.ReadMessage(archive.messages[static_cast<std::size_t>(i)], m, error)) << error;
            EXPECT_EQ(m.damageFlags, 0u) << m.subject;
            // Each message goes into the batch export, also one with nothing attached, while the
            // EML and MSG saves below are made just for messages that hold another one.
            indices.push_back(i);
            bool holds = false;
            for (const XfaAttachment& a : m.attachments) {
                // An attached message is told from a file by its MIME type, and its fileName is
                // the text the exported pages have to show.
                if (a.mimeType != "message/rfc822") continue;
                holds = true;
                listed.insert(a.fileName);
            }
            if (!holds) continue;
            // As the window saves it.
            MarkPartialMessage(m);
            std::string eml;
            EmlBuildStats stats;
            ASSERT_TRUE(BuildEml(m, {}, eml, stats, error));
            // The index names the files, so two messages with the same subject do not overwrite
            // each other.
            const fs::path stem = work / std::to_string(i);
            emlFiles.push_back(fs::path(stem).replace_extension(".eml"));
            vt_test::WriteFile(emlFiles.back(), eml);
            msgFiles.push_back(fs::path(stem).replace_extension(".msg"));
            MsgWriteOptions options;
            MsgWriteStats msgStats;
            ASSERT_TRUE(WriteMsgFile(m, msgFiles.back().wstring(), &options, &msgStats, &error)) << error;
        }
        // Both formats are held to the one set from pffexport. As a multiset it also counts
        // repeats: two attached messages with equal depth and subject must both be found.
        EXPECT_EQ(AttachedInFiles(emlFiles), expected);
        EXPECT_EQ(AttachedInFiles(msgFiles), expected);

        // The batch export's pages, as HTML and as text, name each one.
        for (const ExportFormat format : {ExportFormat::Html, ExportFormat::Text}) {
            const fs::path out = work / (format == ExportFormat::Html ? "html" : "text");
            BatchExportOptions o;
            o.format = format;
            o.indices = &indices;
            // Flat output lies directly in out, where directory_iterator, which does not enter
            // sub-folders, finds it.
            o.flat = true;
            ASSERT_TRUE(ExportMessages(&archive, Utf8ToWide(out.string()).c_str(), &o)) << GetLastErrorText();
            std::string pages;
            // The pages are searched as one text, so the check shows that a name is on some page,
            // not on which one.
            for (const auto& e : fs::directory_iterator(out)) pages += vt_test::ReadFile(e.path());
            for (const std::string& file : listed) {
                const std::string line = format == ExportFormat::Html ? "<b>Attached message:</b> " + file
                                                                      : "Attached message: " + file;
                EXPECT_NE(pages.find(line), std::string::npos) << line << "\n" << pages.substr(0, 2000);
            }
        }
    }
}

}  // namespace tallowgate
