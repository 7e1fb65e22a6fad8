/*
 * Writes test archives by running the PST writer as a process, supplies a script that can take the
 * writer's place, and turns an archive into a view that can be compared. Reading goes in three
 * steps: the messages of each folder are collected, the folder where the mail starts is worked out
 * from them, and only then are the paths cut to be relative to it. Two archives with different top
 * folders can thus give equal views. The comparison reports its findings as text, so a test can
 * expect an empty string and still see what differs.
 */
#include "pst_convert_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/records.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>

namespace convert_test {

namespace fs = std::filesystem;

void WritePst(const std::string& manifestJson, const fs::path& out) {
    // Holds the manifest until the writer has finished; the folder goes away when this function
    // returns.
    vt_test::TempDir dir;
    const fs::path manifest = dir / "manifest.json";
    vt_test::WriteFile(manifest, manifestJson);
    platform::ProcessRequest request;
    // The order matters to the script below too: it takes the manifest from its second argument
    // and the output path from its sixth.
    request.argv = {platform::Utf8ToWide(VT_PST_WRITER_EXE), L"--manifest", manifest.wstring(), L"--seed",
                    platform::Utf8ToWide(VT_PST_WRITER_SEED), L"--out", out.wstring()};
    request.mergeStdout = true;
    request.outputLimit = 0;
    platform::ProcessRunResult result;
    std::string error;
    // A fatal check leaves only this function, so the caller's test goes on unless it looks for
    // the failure itself.
    ASSERT_TRUE(platform::RunProcess(request, result, error)) << error;
    ASSERT_EQ(result.exitCode, 0u) << result.output;
}

fs::path RecordingWriter(const fs::path& dir) {
    // The script finds its folder through its own path and numbers a run by the manifests already
    // there, plus one. The second run therefore keeps manifest-2.json and args-2.txt, and its
    // output reads "pst 2", which tells a test which run made a file.
    const fs::path script = dir / "recording_writer.sh";
    vt_test::WriteFile(script,
                       "#!/bin/sh\n"
                       "d=\"$(dirname \"$0\")\"; n=$(( $(ls \"$d\" | grep -c '^manifest-') + 1 ))\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args-$n.txt\"\n"
                       "cp \"$2\" \"$d/manifest-$n.json\"\n"
                       "printf 'pst %s' $n > \"$6\"\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

namespace {

using tallowgate::PstArchive;
using tallowgate::PstFolderInfo;

// The folder where the mail starts, as the conversion finds it: the top
// folder when it holds messages or when not exactly one of its direct
// sub-folders holds mail, else that sub-folder.
int MailRoot(const PstArchive& a, const std::vector<int>& ownMail, const std::vector<bool>& hasMail) {
    // Index 0 is taken to be the top folder.
    if (ownMail[0] > 0) return 0;
    std::vector<int> withMail;
    for (const PstFolderInfo& f : a.folders) {
        // The flag also covers mail deeper down, so a direct sub-folder counts even when only its
        // own sub-folders hold messages.
        if (f.parent == 0 && hasMail[static_cast<std::size_t>(f.index)]) withMail.push_back(f.index);
    }
    // With no candidate or several, the top folder is the answer; the search goes no deeper than
    // one level.
    return withMail.size() == 1 ? withMail.front() : 0;
}

}  // namespace

ArchiveView ReadArchive(const fs::path& pst) {
    ArchiveView view;
    PstArchive archive;
    std::string error;
    // A function that returns a value cannot use a fatal check, so a failed open is recorded here
    // and an empty view is returned below.
    EXPECT_TRUE(archive.Open(pst.wstring().c_str(), error, false)) << pst << ": " << error;
    if (!archive.isOpen) return view;

    // Each folder is read in one walk (one folder item for all its messages).
    std::vector<std::vector<MessageView>> byFolder(archive.folders.size());
    for (std::size_t f = 0; f < archive.folders.size(); ++f) {
        const bool ok = archive.ReadFolderMessages(
            static_cast<int>(f), nullptr,
            [&](const tallowgate::PstMessageInfo&, const tallowgate::PstMessage& m) {
                MessageView v;
                v.subject = m.subject;
                v.senderName = m.senderName;
                v.senderAddress = m.senderAddress;
                v.displayTo = m.displayTo;
                // Ticks of 100 nanoseconds become whole seconds: 15000000 gives 1. Differences
                // below a second therefore vanish.
                v.seconds = (m.deliveryTime != 0 ? m.deliveryTime : m.submitTime) / 10000000u;
                // Bit 1 marks a read message; a message without any flags counts as read.
                v.read = (m.messageFlags & 1) != 0 || !m.hasMessageFlags;
                v.bodyIsHtml = !m.htmlBody.empty();
                // The conversion carries bodies as UTF-8: an HTML document in
                // another code page also declares UTF-8 afterwards.
                const std::string& raw = v.bodyIsHtml ? m.htmlBody : m.plainBody;
                v.body = tallowgate::BodyToUtf8(raw, 0);
                // Only a document whose bytes changed gets the new declaration; one that was UTF-8
                // already must stay as it is, or the views would differ.
                if (v.bodyIsHtml && v.body != raw) v.body = tallowgate::DeclareUtf8(std::move(v.body));
                // A message attached to a message is read as a mail file of
                // its own, which the conversion carries as a file.
                for (const tallowgate::XfaAttachment& a : m.attachments) v.attachments.emplace_back(a.fileName, a.data);
                byFolder[f].push_back(std::move(v));
                return true;
            },
            error);
        EXPECT_TRUE(ok) << error;
    }
    std::vector<int> ownMail(archive.folders.size(), 0);
    std::vector<bool> hasMail(archive.folders.size(), false);
    for (std::size_t f = 0; f < archive.folders.size(); ++f) {
        ownMail[f] = static_cast<int>(byFolder[f].size());
        if (ownMail[f] == 0) continue;
        // Marks the folder and all its ancestors: mail in folder 5 below 3 below 0 sets all three.
        // The walk ends at a negative parent.
        for (int up = static_cast<int>(f); up >= 0; up = archive.folders[static_cast<std::size_t>(up)].parent) {
            hasMail[static_cast<std::size_t>(up)] = true;
        }
    }
    const int root = MailRoot(archive, ownMail, hasMail);
    const std::wstring base = archive.folders[static_cast<std::size_t>(root)].path;
    for (std::size_t f = 0; f < archive.folders.size(); ++f) {
        const std::wstring& path = archive.folders[f].path;
        // Folders without mail get no entry, so an empty folder in just one archive is no
        // difference.
        if (byFolder[f].empty() || path.compare(0, base.size(), base) != 0) continue;
        std::wstring relative = path.substr(base.size());
        // With the base "Top", the path "Top\Inbox" leaves "\Inbox" and then "Inbox"; the base
        // itself becomes the empty path.
        if (!relative.empty() && relative[0] == L'\\') relative.erase(0, 1);
        view[relative] = std::move(byFolder[f]);
    }
    return view;
}

std::size_t CountMessages(const ArchiveView& view) {
    std::size_t n = 0;
    for (const auto& [path, messages] : view) n += messages.size();
    return n;
}

std::string Difference(const ArchiveView& expected, const ArchiveView& actual) {
    std::ostringstream out;
    for (const auto& [path, messages] : expected) {
        const std::string name = platform::WideToUtf8(path);
        auto it = actual.find(path);
        if (it == actual.end()) {
            out << "folder '" << name << "' missing; ";
            continue;
        }
        if (it->second.size() != messages.size()) {
            out << "folder '" << name << "': " << it->second.size() << " messages, expected " << messages.size() << "; ";
            // Messages are paired by position, so with unequal counts the pairs would be
            // meaningless.
            continue;
        }
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const MessageView& e = messages[i];
            const MessageView& a = it->second[i];
            auto field = [&](const char* what, const std::string& x, const std::string& y) {
                // The whole strings are compared but only 80 bytes of each are shown, the actual
                // value first; two long bodies can print alike and still differ.
                if (x != y) out << name << "[" << i << "] " << what << ": '" << y.substr(0, 80) << "' != '" << x.substr(0, 80) << "'; ";
            };
            field("subject", e.subject, a.subject);
            field("sender name", e.senderName, a.senderName);
            field("sender address", e.senderAddress, a.senderAddress);
            field("display to", e.displayTo, a.displayTo);
            field("body", e.body, a.body);
            if (e.seconds != a.seconds) out << name << "[" << i << "] date " << a.seconds << " != " << e.seconds << "; ";
            if (e.read != a.read) out << name << "[" << i << "] read state differs; ";
            if (e.bodyIsHtml != a.bodyIsHtml) out << name << "[" << i << "] body kind differs; ";
            // Compares names and bytes, and the order of the attachments counts.
            if (e.attachments != a.attachments) out << name << "[" << i << "] attachments differ; ";
        }
    }
    // The first loop cannot see folders that exist only in the actual view, so they are looked for
    // here.
    for (const auto& [path, messages] : actual) {
        if (expected.count(path) == 0) out << "unexpected folder '" << platform::WideToUtf8(path) << "'; ";
    }
    return out.str();
}

}  // namespace convert_test
