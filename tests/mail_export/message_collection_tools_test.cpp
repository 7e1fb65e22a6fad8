// The message collection on real archives against pffexport: the same
// mail in the same folders (below the one folder that holds mail), and the
// duplicate groups that the messages' exported subjects, senders and
// bodies make.
#include "mail_engine/duplicate_keys.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/batch_export.h"
#include "mail_export/message_collection.h"
#include "mail_export/ost_to_pst.h"

#include "platform/strings.h"

#include "test_support.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace tallowgate;
namespace fs = std::filesystem;

namespace {

// One message as pffexport's export tree shows it. The test looks up the collected message by
// folder and index, compares the other three fields with it, and builds the expected duplicate
// groups from those same three fields.
struct PeerMessage {
    std::string folder;  // below the mail root, "\"-joined
    int index = 0;       // from the directory name, 0-based
    std::string subject;
    std::string sender;
    std::uint64_t bodyHash = 0;
};

// Takes the first line that starts with the name and a colon, then skips tabs only: "Subject:",
// three tabs and "Hi" give "Hi", while a leading blank in the value would stay. A missing header
// and a header with nothing after its tabs both give an empty string.
std::string HeaderValue(const std::string& headers, const std::string& name) {
    std::istringstream in(headers);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) != 0) continue;
        const auto start = line.find_first_not_of('\t', name.size() + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return std::string();
}

// Every mail pffexport exports directly in a folder (attached messages
// left out), with the first path segment (the mail root) dropped.
std::vector<PeerMessage> PeerMessages(const fs::path& pst, const fs::path& work) {
    const std::string command =
        "cd '" + work.string() + "' && timeout 60 pffexport -q -f all -t peer '" + pst.string() + "' >/dev/null 2>&1";
    // A non-fatal check, because ASSERT macros cannot be used in a function that returns a value.
    // If the tool left no export folder, the directory iterator below throws.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<PeerMessage> found;
    const fs::path root = work / "peer.export";
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        // The directory check matters as much as the prefix: Message.html and Message.txt inside a
        // message's directory start with "Message" too, and the index parsing below would throw on
        // them.
        if (!e.is_directory() || name.rfind("Message", 0) != 0) continue;
        const fs::path relative = fs::relative(e.path().parent_path(), root);
        if (relative.string().find("Attachments") != std::string::npos) continue;
        PeerMessage m;
        // Starts at the second segment, so "Root/Inbox/Sub" becomes "Inbox\Sub", the form the
        // collected folder paths are compared in. A message directly in the mail root gets an
        // empty folder.
        for (auto part = std::next(relative.begin()); part != relative.end(); ++part) {
            VT_STRING_WARNINGS_OFF
            m.folder += (m.folder.empty() ? "" : "\\") + part->string();
            VT_STRING_WARNINGS_ON
        }
        // Skips the seven letters of "Message" and turns the tool's 1-based number into a 0-based
        // index: "Message00001" gives 0.
        m.index = std::stoi(name.substr(7)) - 1;
        const std::string headers = vt_test::ReadFile(e.path() / "OutlookHeaders.txt");
        m.subject = HeaderValue(headers, "Subject");
        m.sender = HeaderValue(headers, "Sender email address");
        const fs::path html = e.path() / "Message.html";
        const fs::path text = e.path() / "Message.txt";
        // HTML wins over text, so at most one of the two arguments is filled. A message with
        // neither file hashes two empty strings, the value the grouping below uses to recognise an
        // empty body.
        m.bodyHash = HashMessageBody(fs::exists(html) ? vt_test::ReadFile(html) : std::string(),
                                     fs::exists(html) || !fs::exists(text) ? std::string() : vt_test::ReadFile(text));
        found.push_back(m);
    }
    return found;
}

using Position = std::pair<std::string, int>;  // folder, index

}  // namespace

// Runs the same comparison on three archives, each with its own work folder, and stops at the
// first fatal mismatch.
TEST(MessageCollectionOnRealArchives, MatchesPffexportAndGroupsItsDuplicates) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
    for (const char* name : {"support.pst", "four_nesting_levels.pst", "outlook2019.pst"}) {
        SCOPED_TRACE(name);
        const fs::path pst = fs::path(VT_FIXTURES_DIR) / "pst" / name;
        const fs::path work = dir.path() / name;
        fs::create_directories(work);
        const std::vector<PeerMessage> peer = PeerMessages(pst, work);
        ASSERT_FALSE(peer.empty());

        std::vector<CollectedPstMessage> out;
        ASSERT_TRUE(CollectPstMessages(pst.wstring().c_str(), out)) << GetLastErrorText();
        std::map<Position, const CollectedPstMessage*> ours;
        // The map stores pointers into out, so out must not change while ours is in use. Two
        // collected messages at one position would collapse into one entry here, which the size
        // check that follows can notice.
        for (const CollectedPstMessage& m : out) ours[{WideToUtf8(m.folderPath), m.messageIndex}] = &m;
        ASSERT_EQ(ours.size(), peer.size());
        for (const PeerMessage& p : peer) {
            SCOPED_TRACE(p.folder + " " + std::to_string(p.index));
            // Fatal, so that the at() call below cannot throw on a position that was not
            // collected. With equal sizes and every peer position found, the two sets of positions
            // are the same.
            ASSERT_EQ(ours.count({p.folder, p.index}), 1u);
            const CollectedPstMessage& m = *ours.at({p.folder, p.index});
            EXPECT_EQ(m.subject, p.subject);
            EXPECT_EQ(m.senderAddress, p.sender);
            EXPECT_EQ(m.bodyHash, p.bodyHash);
        }

        // The duplicate groups by subject, sender and body are the groups
        // that pffexport's exported fields make.
        std::map<std::string, std::set<Position>> expected;
        for (const PeerMessage& p : peer) {
            // A message without subject, sender and body has nothing to compare, so it must not
            // form a group with others like it.
            if (p.subject.empty() && p.sender.empty() && p.bodyHash == HashMessageBody("", "")) continue;
            // The \x1F separators keep neighbouring fields apart: without them "ab" with "c" and
            // "a" with "bc" would make one key. The sender is lower-cased, so addresses that
            // differ only in ASCII case share a group.
            expected[NormalizeSubject(p.subject, false) + "\x1F" + platform::AsciiLower(p.sender) + "\x1F" +
                     std::to_string(p.bodyHash)]
                .insert({p.folder, p.index});
        }
        // Groups are compared as sets of positions, so neither the ids FindDuplicates hands out
        // nor the order of its groups matters.
        std::set<std::set<Position>> expectedGroups;
        for (const auto& [key, members] : expected) {
            if (members.size() > 1) expectedGroups.insert(members);
        }
        DuplicateKeyOptions options;
        options.subject = options.sender = options.bodyHash = true;
        const DuplicateResult r = FindDuplicates(out, options);
        std::map<std::uint64_t, std::set<Position>> groups;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // marks and groupIds run parallel to out, so index i means the same message in all
            // three.
            if (r.marks[i] == kDuplicateNone) continue;
            groups[r.groupIds[i]].insert({WideToUtf8(out[i].folderPath), out[i].messageIndex});
        }
        std::set<std::set<Position>> ourGroups;
        for (const auto& [id, members] : groups) ourGroups.insert(members);
        EXPECT_EQ(ourGroups, expectedGroups);
        EXPECT_EQ(r.groups, static_cast<int>(expectedGroups.size()));
        if (std::string(name) == "support.pst") {
            EXPECT_EQ(r.groups, 3);  // three drafts and their sent copies
        }
    }
}

// The root folder's sub-folder table zeroed: the collection and the
// conversion still reach the mail through the folders' item trees, as the
// engine does, instead of finding none.
TEST(MessageCollectionOnRealArchives, ADamagedSubFolderTableHidesNoMail) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
    const fs::path copy = dir / "damaged.pst";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "pst" / "four_nesting_levels.pst", copy);
    {
        // Opening for both reading and writing changes the copy in place; opening for output alone
        // would truncate it. The enclosing block closes the stream, and so flushes the zeros,
        // before the archive is read.
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        // Byte 26624, with 512 bytes overwritten from there. The position belongs to this fixture,
        // so replacing the archive means finding the table again.
        f.seekp(52 * 512);
        f.write(std::string(512, '\0').data(), 512);
        ASSERT_TRUE(f.good());
    }
    std::vector<CollectedPstMessage> out;
    ASSERT_TRUE(CollectPstMessages(copy.wstring().c_str(), out)) << GetLastErrorText();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].subject, "Outermost message");
    EXPECT_EQ(WideToUtf8(out[0].folderPath), "Inbox");

    const fs::path converted = dir / "converted.pst";
    ASSERT_TRUE(ConvertOstToPst(copy.wstring().c_str(), converted.wstring().c_str(),
                                platform::Utf8ToWide(VT_PST_WRITER_EXE).c_str(),
                                platform::Utf8ToWide(VT_PST_WRITER_SEED).c_str(), 0, true, nullptr))
        << GetLastErrorText();
    ASSERT_TRUE(CollectPstMessages(converted.wstring().c_str(), out)) << GetLastErrorText();
    // The vector still held the first result before this call, so a size of 1 also shows that
    // collecting replaces the old content instead of appending to it.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].subject, "Outermost message");
}
