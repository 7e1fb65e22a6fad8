// The archive reader against the real fixtures, compared with what
// pffexport reads from the same files.
#include "mail_engine/archive.h"
#include "mail_engine/embedded_message.h"
#include "mail_engine/mail_utils.h"

#include "platform_mime/charset.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

using namespace tallowgate;
namespace fs = std::filesystem;

namespace {

fs::path Pst(const std::string& name) { return fs::path(VT_FIXTURES_DIR) / "pst" / name; }

// The entry is created when the log first mentions the folder and gets its name from a later line,
// so the name can stay empty. Only direct items are counted, not those of sub-folders.
struct ExportedFolder {
    std::string name;
    int items = 0;
};

// Runs pffexport with a log and reads folders (by identifier) and the
// number of items directly inside each. pffexport walks a folder's
// sub-folders before its items, so the items it skips (kinds it does not
// export, logged without a path) belong to the innermost folder still open.
std::map<std::uint32_t, ExportedFolder> ReadWithPffexport(const fs::path& pst, const fs::path& work) {
    const fs::path log = work / "pffexport.log";
    // The change of directory puts the relative target "out" inside the work directory. The paths
    // stand in single quotes, so they must not contain one themselves.
    const std::string command = "cd '" + work.string() + "' && pffexport -q -t out -l '" + log.string() + "' '" +
                                pst.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::map<std::uint32_t, ExportedFolder> folders;
    // A stack with the innermost folder at the back. The directories end in "/" so that they
    // compare equal to the paths in the log.
    std::vector<std::pair<std::string, std::uint32_t>> open;  // (folder dir, identifier)
    std::istringstream in(vt_test::ReadFile(log));
    std::string line;
    // Zero means that no folder is waiting for its "Saving folder" line.
    std::uint32_t pendingId = 0;
    std::string pendingPath;
    // Closes the folders below `dir`: with "a/" and "a/b/" open, popTo("a/") leaves only "a/". It
    // looks for `dir` first, because the loop would otherwise run the stack empty and call back()
    // on it; for an unknown directory the stack stays as it is and the result is false.
    auto popTo = [&open](const std::string& dir) {
        bool known = false;
        for (const auto& o : open) known = known || o.first == dir;
        if (!known) return false;
        while (open.back().first != dir) open.pop_back();
        return true;
    };
    while (std::getline(in, line)) {
        const auto idAt = line.find("(identifier: ");
        const auto pathAt = line.find(") in path: ");
        if (line.rfind("Processing ", 0) == 0 && idAt != std::string::npos && pathAt != std::string::npos) {
            // 13 is the length of "(identifier: "; stoul stops at the closing bracket after the
            // number.
            const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(line.substr(idAt + 13)));
            const std::string where = line.substr(pathAt + 11);
            if (line.rfind("Processing folder:", 0) == 0) {
                // If the containing path isn't open, none of the open folders can hold this one,
                // so all are closed.
                if (!popTo(where)) open.clear();
                pendingId = id;
                pendingPath = where;
                // Creates the entry at once, so that a folder without items still counts in the
                // comparison.
                folders[id];
            } else if (popTo(where)) {
                // The line names its folder, so finished sub-folders are closed first and the item
                // goes to the right one. Items in a path that isn't open, such as those inside
                // another item, are not counted.
                ++folders[open.back().second].items;
            }
        } else if (line.rfind("Skipped export of item: ", 0) == 0 && !open.empty()) {
            ++folders[open.back().second].items;
            // 24 is the length of the prefix, so this is the running number of the item.
            const int n = std::stoi(line.substr(24));
            const auto of = line.find("out of: ");
            // "item: 3 out of: 3" is the last item of its folder. Closing the folder here makes
            // the next skipped item count for the parent, which no path in the log would tell.
            if (of != std::string::npos && n == std::stoi(line.substr(of + 8))) open.pop_back();
        } else if (line.rfind("Saving folder with name: ", 0) == 0 && pendingId != 0) {
            // Searches from the end, so a folder name that itself contains " as: " stays whole.
            const auto as = line.rfind(" as: ");
            folders[pendingId].name = line.substr(25, as - 25);
            // The key uses the name after " as: ", the one on disk, which can differ from the
            // folder's real name; later lines give their paths with it.
            open.emplace_back(pendingPath + line.substr(as + 5) + "/", pendingId);
            pendingId = 0;
        }
    }
    return folders;
}

const char* const kFixtures[] = {"ansi-32bit.pst",  "dist-list.pst",   "empty.pst",     "four_nesting_levels.pst",
                                 "high-encryption.pst", "multiple_to_cc.pst", "outlook2019.pst", "passworded.pst",
                                 "submessage.pst",  "support.pst",     "test_ansi.pst", "test_unicode.pst",
                                 "unsent_email.pst"};

// Makes texts with CRLF and LF line ends comparable: "a\r\nb \r\n" becomes "a\nb". Carriage
// returns go everywhere, line feeds and spaces only at the end.
std::string Trimmed(std::string s) {
    std::string out;
    for (char c : s) {
        if (c != '\r') out += c;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

TEST(RealArchives, FolderTreeAndCountsMatchPffexport) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        vt_test::TempDir dir;
        const auto expected = ReadWithPffexport(Pst(name), dir.path());
        PstArchive archive;
        std::string error;
        ASSERT_TRUE(archive.Open(Pst(name).wstring().c_str(), error, true)) << error;
        EXPECT_EQ(archive.path, Pst(name).wstring());  // "/" kept
        ASSERT_EQ(archive.folders.size(), expected.size() + 1);  // pffexport does not list the root
        EXPECT_EQ(archive.folders[0].parent, -1);
        // Starts after the root, which has no parent to look up and no entry in the log.
        for (std::size_t i = 1; i < archive.folders.size(); ++i) {
            const PstFolderInfo& f = archive.folders[i];
            // The folders are matched by identifier, as the two readers may list them in different
            // orders. Stopping here also keeps at() below from throwing.
            ASSERT_EQ(expected.count(f.nodeId), 1u) << WideToUtf8(f.path);
            const ExportedFolder& e = expected.at(f.nodeId);
            EXPECT_EQ(WideToUtf8(f.name), e.name);
            // Opening the archive counts nothing: the field holds -1, and the number comes from
            // GetFolderMessageCount on request.
            EXPECT_EQ(f.messageCount, -1);
            EXPECT_EQ(archive.GetFolderMessageCount(static_cast<int>(i)), e.items) << e.name;
            // `parent` is an index into `folders`, not a node identifier.
            const PstFolderInfo& parent = archive.folders[static_cast<std::size_t>(f.parent)];
            EXPECT_EQ(f.path, parent.path + L"\\" + f.name);
        }
    }
}

TEST(RealArchives, EveryMessageOfEveryFixturePagesAndReads) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        PstArchive archive;
        std::string error;
        ASSERT_TRUE(archive.Open(Pst(name).wstring().c_str(), error, true)) << error;
        for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
            // Loading a folder adds its messages to `archive.messages`, which the loop below goes
            // through; without this step there would be nothing to read.
            ASSERT_TRUE(archive.LoadAllFolderMessages(f, error)) << error;
            EXPECT_TRUE(archive.IsFolderFullyLoaded(f));
        }
        // Runs over a copy, so the loop holds no iterators into the archive's own list while the
        // archive reads.
        for (const PstMessageInfo& info : std::vector<PstMessageInfo>(archive.messages)) {
            PstMessage m;
            ASSERT_TRUE(archive.ReadMessage(info, m, error)) << error;
            // The subject from the listing and the one from the full read must agree.
            EXPECT_EQ(m.subject, info.subject);
            // Debian's library has no parent identifiers and no zero-filled
            // block count: those read as zero and never raise a flag.
            EXPECT_EQ(info.parentNodeId, 0u);
            EXPECT_NE(info.nodeId, 0u);
            EXPECT_EQ(m.damageFlags & damage::kZeroFilled, 0u);
        }
        EXPECT_FALSE(archive.IsFaulted());
    }
}

TEST(RealArchives, Outlook2019MessagesMatchTheReference) {
    PstArchive archive;
    std::string error;
    ASSERT_TRUE(archive.Open(Pst("outlook2019.pst").wstring().c_str(), error, true)) << error;
    std::vector<PstMessageInfo> all;
    for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
        ASSERT_TRUE(archive.LoadAllFolderMessages(f, error));
    }
    ASSERT_EQ(archive.messages.size(), 2u);
    const fs::path ref = fs::path(VT_FIXTURES_DIR) / "pst" / "outlook2019-expected";
    for (const char* which : {"1", "2"}) {
        SCOPED_TRACE(which);
        const std::string subject = Trimmed(vt_test::ReadFile(ref / which / "Subject.txt"));
        // Points into `archive.messages`, so it is good only while that list stays unchanged.
        const PstMessageInfo* info = nullptr;
        for (const auto& m : archive.messages) {
            if (m.subject == subject) info = &m;
        }
        ASSERT_NE(info, nullptr) << subject;
        PstMessage m;
        ASSERT_TRUE(archive.ReadMessage(*info, m, error)) << error;
        // The reference has the form "Name <address>", so ours is put together the same way. The
        // raw sender address is printed on failure, since it may differ from the SMTP one.
        EXPECT_EQ(m.senderName + " <" + m.senderSmtpAddress + ">", Trimmed(vt_test::ReadFile(ref / which / "From.txt")))
            << m.senderAddress;
        std::string to = Trimmed(vt_test::ReadFile(ref / which / "To.txt"));
        ASSERT_FALSE(m.recipients.empty());
        // The reference may show either form of the address.
        EXPECT_TRUE(m.recipients[0].emailAddress == to || m.recipients[0].smtpAddress == to);
        // 1 marks a To recipient, 2 a Cc recipient.
        EXPECT_EQ(m.recipients[0].recipientType, 1);
        EXPECT_EQ(Trimmed(m.internetMessageId), Trimmed(vt_test::ReadFile(ref / which / "Message_ID.txt")));
        const std::string date = Trimmed(vt_test::ReadFile(ref / which / "Date.txt"));
        // The reference ends its dates in " (UTC)", which the formatter doesn't add.
        EXPECT_EQ(FormatRfc5322Date(m.submitTime) + " (UTC)", date);
        const std::string html = BodyToUtf8(m.htmlBody, 1252);
        const std::string refHtml = vt_test::ReadFile(ref / which / "HTML_Body.txt");
        EXPECT_EQ(Trimmed(html), Trimmed(refHtml));
        // For one of the two mails the reference took the UTF-8 plain text
        // for Windows-1252 and wrote it again as UTF-8 ("\u2022" became
        // "\u00e2\u20ac\u00a2"): ours, or the same misreading of ours, gives it.
        std::string misread;
        ASSERT_TRUE(platform::mime::ConvertCodePageToUtf8(1252, m.plainBody, misread));
        const std::string refText = Trimmed(vt_test::ReadFile(ref / which / "Text_Body.txt"));
        EXPECT_TRUE(Trimmed(m.plainBody) == refText || Trimmed(misread) == refText);
        // Rules out a match between two empty or cut-off texts.
        EXPECT_GT(m.plainBody.size(), 1000u);
    }
}

namespace {

// The addresses are sets, so their order doesn't matter. The attachment names are a multiset,
// because two files of the same name must count twice.
struct ReadpstMail {
    std::string subject;
    std::set<std::string> to;
    std::set<std::string> cc;
    std::multiset<std::string> attachments;  // file names of the top-level parts
    int attachedMessages = 0;
};

// The addresses in angle brackets of one (unfolded) header.
std::set<std::string> Addresses(const std::string& value) {
    std::set<std::string> out;
    // "To: A <a@x>, B <b@y>" gives a@x and b@y. An address without brackets is not found, so a
    // header that has only such addresses gives an empty set.
    for (auto open = value.find('<'); open != std::string::npos; open = value.find('<', open + 1)) {
        const auto close = value.find('>', open);
        if (close == std::string::npos) break;
        out.insert(value.substr(open + 1, close - open - 1));
    }
    return out;
}

std::vector<ReadpstMail> ReadWithReadpst(const fs::path& pst, const fs::path& work) {
    // Writes each message to a file of its own, without parallel jobs.
    const std::string command =
        "readpst -j 0 -q -e -o '" + work.string() + "' '" + pst.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<ReadpstMail> mails;
    // The directory is walked in no fixed order, so callers must look mails up by content, not by
    // position.
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
        if (entry.path().extension() != ".eml") continue;
        std::string text = vt_test::ReadFile(entry.path());
        std::string unfolded;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') continue;
            // A line feed before a space or tab continues the header. Dropping only the line feed
            // turns "To: a,\n b" into "To: a, b", which the line-by-line search below can read
            // whole.
            if (text[i] == '\n' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) continue;
            unfolded += text[i];
        }
        // Attached messages carry parts of their own: only the top level counts.
        const auto inner = unfolded.find("Content-Type: message/rfc822");
        ReadpstMail mail;
        if (inner != std::string::npos) {
            // Counts up to the end of the text, including messages inside attached messages. This
            // has to come before the cut below, which removes all these places.
            for (auto at = inner; at != std::string::npos; at = unfolded.find("Content-Type: message/rfc822", at + 1)) {
                ++mail.attachedMessages;
            }
            unfolded.resize(inner);
        }
        std::istringstream lines(unfolded);
        std::string line;
        bool header = true;
        while (std::getline(lines, line)) {
            // The first empty line ends the headers, so a body line that starts with "To: "
            // changes nothing.
            if (line.empty()) header = false;
            if (header && line.rfind("Subject: ", 0) == 0) mail.subject = line.substr(9);
            if (header && line.rfind("To: ", 0) == 0) mail.to = Addresses(line);
            if (header && line.rfind("Cc: ", 0) == 0) mail.cc = Addresses(line);
            // Not limited to the headers at the top, because file names stand in the headers of
            // the single parts.
            const auto name = line.find("filename=\"");
            if (name != std::string::npos) {
                // 10 is the length of `filename="`; the name runs up to the next quote.
                mail.attachments.insert(line.substr(name + 10, line.find('"', name + 10) - name - 10));
            }
        }
        mails.push_back(mail);
    }
    return mails;
}

}  // namespace

TEST(RealArchives, RecipientsAndAttachmentsMatchReadpst) {
    // Attached messages come back as mail files through the installed
    // writer; a stand-in for the export library's writes the subject.
    SetEmbeddedMessageWriter([](const PstMessage& m, std::string& text) {
        // Only the subject is written, as that is all the check of attached messages below looks
        // at.
        text = "Subject: " + m.subject + "\r\n\r\n";
        return true;
    });
    for (const char* name : {"submessage.pst", "multiple_to_cc.pst", "support.pst"}) {
        SCOPED_TRACE(name);
        vt_test::TempDir dir;
        const std::vector<ReadpstMail> expected = ReadWithReadpst(Pst(name), dir.path());
        PstArchive archive;
        std::string error;
        ASSERT_TRUE(archive.Open(Pst(name).wstring().c_str(), error, true)) << error;
        for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) archive.LoadAllFolderMessages(f, error);
        // Collected over the whole archive and compared at the end, so a mail that can't be paired
        // by subject still counts with its attachments.
        std::multiset<std::string> ourNames, theirNames;
        int theirAttachedMessages = 0;
        int ourAttachedMessages = 0;
        for (const auto& e : expected) {
            theirNames.insert(e.attachments.begin(), e.attachments.end());
            theirAttachedMessages += e.attachedMessages;
        }
        int matched = 0;
        for (const PstMessageInfo& info : std::vector<PstMessageInfo>(archive.messages)) {
            PstMessage m;
            ASSERT_TRUE(archive.ReadMessage(info, m, error)) << error;
            EXPECT_EQ(m.damageFlags, 0u) << m.subject;
            for (const auto& a : m.attachments) {
                // An attached message gets its file name from our side, so it is counted instead
                // of compared by name.
                if (a.mimeType != "message/rfc822") {
                    ourNames.insert(a.fileName);
                    continue;
                }
                ++ourAttachedMessages;
                // The file name is the subject plus a four-character extension: "Report.eml" must
                // begin with "Subject: Report". A result of 0 from rfind means that the text
                // starts with it.
                EXPECT_EQ(a.data.rfind("Subject: " + a.fileName.substr(0, a.fileName.size() - 4) + "\r\n", 0), 0u);
            }
            std::set<std::string> to, cc;
            // The SMTP address is preferred, with the other address as a fallback; every type but
            // 2 goes to the To set.
            for (const auto& r : m.recipients) {
                const std::string address = !r.smtpAddress.empty() ? r.smtpAddress : r.emailAddress;
                (r.recipientType == 2 ? cc : to).insert(address);
            }
            // Subjects repeat (a draft and its sent copy): one of the mails
            // of that subject must have these recipients.
            bool seen = false;
            bool same = false;
            for (const auto& e : expected) {
                if (m.subject.empty() || e.subject != m.subject) continue;
                seen = true;
                // An empty To set on the other side is accepted, since its header may hold names
                // without bracketed addresses. The Cc sets must be equal.
                same = same || ((e.to.empty() || e.to == to) && e.cc == cc);
            }
            // Without a mail of the same subject there is nothing to compare; messages with no
            // subject end up here too.
            if (!seen) continue;
            ++matched;
            EXPECT_TRUE(same) << m.subject;
        }
        // Keeps the test from passing when every message was skipped.
        EXPECT_GT(matched, 0);
        EXPECT_EQ(ourNames, theirNames);
        EXPECT_EQ(ourAttachedMessages, theirAttachedMessages);
    }
    // The writer is shared by the whole process, so it is taken out again for the tests that
    // follow.
    SetEmbeddedMessageWriter(nullptr);
}

TEST(RealArchives, Outlook2019PreviewRendersInABrowserEngine) {
    vt_test::TempDir dir;
    // Set before the preview is written, so that temporary files which follow TMPDIR land in the
    // test's own directory.
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    PstArchive archive;
    std::string error;
    ASSERT_TRUE(archive.Open(Pst("outlook2019.pst").wstring().c_str(), error, true)) << error;
    for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) archive.LoadAllFolderMessages(f, error);
    const std::string subject =
        Trimmed(vt_test::ReadFile(fs::path(VT_FIXTURES_DIR) / "pst" / "outlook2019-expected" / "1" / "Subject.txt"));
    // WritePreviewHtmlAt takes a position in `archive.messages`, hence an index here and not a
    // pointer.
    int index = -1;
    for (std::size_t i = 0; i < archive.messages.size(); ++i) {
        if (archive.messages[i].subject == subject) index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0);
    std::wstring html, folder;
    ASSERT_TRUE(archive.WritePreviewHtmlAt(index, html, folder, error)) << error;
    const std::string doc = vt_test::ReadFile(WideToUtf8(html));
    // The body was Windows-1252: the page is UTF-8 now and says so.
    EXPECT_NE(doc.find("charset=utf-8"), std::string::npos);
    // The old declaration must be gone, not just joined by a new one: two that disagree could make
    // a browser misread the UTF-8 text.
    EXPECT_EQ(doc.find("charset=Windows-1252"), std::string::npos);
    // The subject is compared in its escaped form, because characters such as "&" and "<" must not
    // reach the page as markup.
    EXPECT_NE(doc.find("<div><b>Subject:</b> " + EscapeHtml(subject) + "</div>"), std::string::npos);

    // A picture of the page to look at (not compared): the browser engine
    // gets no script and no network.
    const fs::path shots = fs::path(VT_BINARY_DIR) / "preview-shots";
    fs::create_directories(shots);
    const fs::path png = shots / "outlook2019-1.png";
    // A picture from an earlier run would satisfy the check below even if nothing was drawn this
    // time.
    fs::remove(png);
    const std::string command = "timeout 60 wkhtmltoimage -q --disable-javascript --disable-local-file-access "
                                "--load-error-handling ignore --load-media-error-handling ignore --width 1000 --crop-h 1600 '" +
                                WideToUtf8(html) + "' '" + png.string() + "' >/dev/null 2>&1";
    // The exit status is not looked at; the picture decides, and it must be larger than 1000
    // bytes. The command is killed after 60 seconds, so a hanging renderer can't block the test
    // run.
    std::system(command.c_str());
    EXPECT_TRUE(fs::exists(png) && fs::file_size(png) > 1000) << command;
    // Comes after the rendering, which still needs the page on disk.
    DeleteFolderTree(folder);
    EXPECT_FALSE(fs::exists(WideToUtf8(folder)));
}
