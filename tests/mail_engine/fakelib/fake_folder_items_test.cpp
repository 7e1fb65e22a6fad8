// Folder items against the fake library: the item tree behind a damaged
// sub-folder table, and the folder item that reads and previews share.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"

#include "test_support.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

using namespace tallowgate;
using fake_test::Folder;
using fake_test::Mail;

namespace {

class FolderItems : public fake_test::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        archive.root.folders.clear();
    }
    std::vector<std::wstring> Paths() const {
        std::vector<std::wstring> out;
        for (const auto& f : reader.folders) out.push_back(f.path);
        return out;
    }
    // Loads and reads every message of a folder; returns their subjects.
    std::vector<std::string> ReadFolder(int folder) {
        std::string error;
        EXPECT_TRUE(reader.LoadAllFolderMessages(folder, error)) << error;
        std::vector<std::string> subjects;
        for (int index : reader.GetFolderMessageIndices(folder)) {
            PstMessage m;
            EXPECT_TRUE(reader.ReadMessage(reader.messages[static_cast<std::size_t>(index)], m, error)) << error;
            subjects.push_back(m.subject);
        }
        return subjects;
    }
};

}  // namespace

TEST_F(FolderItems, UnreadableSubFolderTableFallsBackToTheItemTree) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    inbox.messages = {Mail("one"), Mail("two")};
    fakepff::Node nested = Folder("Nested", 0x8042);
    nested.messages = {Mail("deep")};
    inbox.folders = {nested};
    archive.root.folders = {inbox, Folder("Sent", 0x8062)};
    archive.root.messages = {Mail("at the top")};
    archive.root.faults["folder_get_number_of_sub_folders"] = fakepff::Fault::kFail;
    Open();

    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"Top", L"Top\\Inbox", L"Top\\Inbox\\Nested", L"Top\\Sent"}));
    const PstFolderInfo& top = reader.folders[0];
    EXPECT_EQ(top.damageFlags, damage::kFolderTable);
    EXPECT_EQ(top.unreadableSubfolders, 1);
    EXPECT_TRUE(reader.folders[1].viaItemTree);
    EXPECT_EQ(reader.folders[3].ordinal, 1);        // its place among the top folder's sub-items
    EXPECT_FALSE(reader.folders[2].viaItemTree);  // Inbox's own table reads
    EXPECT_EQ(reader.folders[1].damageFlags, 0u);
    EXPECT_NE(Log().find("tree | folder_index=0 nid=0x00000122 sub-folder table unreadable - 2 folder(s) taken from "
                         "the item tree"),
              std::string::npos)
        << Log();

    // Messages behind the damaged table page and read; the top folder's
    // own entries carry the mark.
    EXPECT_EQ(ReadFolder(1), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(ReadFolder(2), (std::vector<std::string>{"deep"}));
    EXPECT_EQ(ReadFolder(0), (std::vector<std::string>{"at the top"}));
    for (const auto& m : reader.messages) {
        EXPECT_EQ(m.flags & damage::kFolderTable, m.folderIndex == 0 ? damage::kFolderTable : 0u) << m.subject;
    }
    EXPECT_EQ(Log().find("xfa_resolve_fail"), std::string::npos);
    EXPECT_EQ(Log().find("resolve_by_nid"), std::string::npos);

    // A sub-item position that now holds another item is not taken for the
    // folder: it is reached by its identifier.
    reader.ReleaseCachedFolder();
    std::swap(archive.root.folders[0], archive.root.folders[1]);
    EXPECT_EQ(ReadFolder(3), std::vector<std::string>{});
    EXPECT_NE(Log().find("resolve_by_nid | folder_index=3 nid=0x00008062 step=sub_folder level=0 ordinal=1"),
              std::string::npos);
}

TEST_F(FolderItems, SubFoldersThatDoNotOpenAreSoughtInTheItemTree) {
    // A table entry that fails but that the item tree still gives, and one
    // that neither gives; the count-on-load walk takes the same way.
    fakepff::Node lost = Folder("Lost", 0x8042);
    lost.messages = {Mail("kept")};
    lost.faults["open"] = fakepff::Fault::kFail;
    fakepff::Node gone = Folder("Gone", 0x8062);
    gone.messages = {Mail("gone")};
    gone.faults["open"] = fakepff::Fault::kFail;
    gone.faults["open_sub_item"] = fakepff::Fault::kFail;
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    inbox.messages = {Mail("a")};
    archive.root.folders = {inbox, lost, gone};
    reader.countOnLoad = true;
    Open(false);

    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"Top", L"Top\\Inbox", L"Top\\Lost"}));
    EXPECT_EQ(reader.folders[0].unreadableSubfolders, 1);
    EXPECT_EQ(reader.folders[0].damageFlags, damage::kFolderTable);
    EXPECT_TRUE(reader.folders[2].viaItemTree);
    EXPECT_EQ(reader.messagesExpected, 2);  // "gone" is behind no readable entry
    ASSERT_EQ(reader.messages.size(), 2u);
    EXPECT_NE(Log().find("tree | folder_index=0 nid=0x00000122 2 sub-folder(s) unreadable - 1 folder(s) taken from "
                         "the item tree"),
              std::string::npos)
        << Log();
    PstMessage m;
    std::string error;
    ASSERT_TRUE(reader.ReadMessage(reader.messages[1], m, error)) << error;
    EXPECT_EQ(m.subject, "kept");
}

TEST_F(FolderItems, WhenTheItemTreeFailsTooTheFolderIsMarkedAndLogged) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    inbox.faults["folder_get_number_of_sub_folders"] = fakepff::Fault::kFail;
    inbox.faults["item_get_number_of_sub_items"] = fakepff::Fault::kFail;
    inbox.folders = {Folder("Unreachable", 0x8042)};
    inbox.messages = {Mail("still listed")};
    archive.root.folders = {inbox};
    Open();
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"Top", L"Top\\Inbox"}));
    EXPECT_EQ(reader.folders[1].unreadableSubfolders, 1);
    EXPECT_EQ(reader.folders[0].damageFlags, 0u);
    EXPECT_NE(Log().find("tree | folder_index=1 nid=0x00008022 sub-folder table unreadable - 0 folder(s) taken from "
                         "the item tree"),
              std::string::npos);
    std::string error;
    ASSERT_TRUE(reader.LoadAllFolderMessages(1, error)) << error;
    ASSERT_EQ(reader.messages.size(), 1u);
    EXPECT_EQ(reader.messages[0].flags, damage::kFolderTable);
}

TEST_F(FolderItems, ReadsAndPreviewsOfOneFolderShareItsItem) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
    VT_STRING_WARNINGS_OFF
    for (int i = 0; i < 300; ++i) inbox.messages.push_back(Mail("m" + std::to_string(i)));
    VT_STRING_WARNINGS_ON
    fakepff::Node other = Folder("Other", 0x8042);
    other.messages = {Mail("o")};
    archive.root.folders = {inbox, other};
    Open();
    std::string error;
    ASSERT_TRUE(reader.LoadAllFolderMessages(1, error)) << error;
    ASSERT_TRUE(reader.LoadAllFolderMessages(2, error)) << error;
    const int buildsBefore = archive.messageIndexBuilds.load();
    const int rootsBefore = archive.rootFetches.load();

    // Every message of the folder, read and previewed: the folder is
    // resolved once and its message index built once.
    const std::vector<PstMessageInfo> entries = reader.messages;
    for (int index : reader.GetFolderMessageIndices(1)) {
        PstMessage m;
        ASSERT_TRUE(reader.ReadMessage(entries[static_cast<std::size_t>(index)], m, error)) << error;
        EXPECT_EQ(m.subject, entries[static_cast<std::size_t>(index)].subject);
        std::wstring html, folder;
        ASSERT_TRUE(reader.WritePreviewHtmlAt(index, html, folder, error)) << error;
        DeleteFolderTree(folder);
    }
    EXPECT_EQ(archive.messageIndexBuilds.load() - buildsBefore, 1);
    EXPECT_EQ(archive.rootFetches.load() - rootsBefore, 1);
    EXPECT_EQ(reader.cachedFolderIndex, 1);
    EXPECT_EQ(archive.liveItems.load(), 1);  // the kept folder item

    // A read in another folder takes its place; pages of the kept folder
    // and its count use it too.
    PstMessage m;
    ASSERT_TRUE(reader.ReadMessage(entries.back(), m, error)) << error;
    EXPECT_EQ(m.subject, "o");
    EXPECT_EQ(reader.cachedFolderIndex, 2);
    EXPECT_EQ(archive.liveItems.load(), 1);
    std::vector<PstMessageInfo> page;
    int next = 0;
    ASSERT_TRUE(reader.LoadMessagePage(2, 0, 100, &next, page, error, false)) << error;
    EXPECT_EQ(page.size(), 1u);
    EXPECT_EQ(archive.rootFetches.load() - rootsBefore, 2);

    // Attachment walks keep it as well; releasing or closing frees it.
    ASSERT_TRUE(reader.ExtractFolderAttachments(1, nullptr, nullptr, error)) << error;
    EXPECT_EQ(reader.cachedFolderIndex, 1);
    reader.ReleaseCachedFolder();
    EXPECT_EQ(archive.liveItems.load(), 0);
    ASSERT_TRUE(reader.ReadMessage(entries.front(), m, error)) << error;
    reader.Close();
    EXPECT_EQ(archive.liveItems.load(), 0);
}

TEST_F(FolderItems, AFaultDropsTheKeptFolderItem) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    inbox.messages = {Mail("a"), Mail("b")};
    inbox.messages[1].faults["message_get_html_body_size"] = fakepff::Fault::kCrash;
    archive.root.folders = {inbox};
    Open();
    std::string error;
    ASSERT_TRUE(reader.LoadAllFolderMessages(1, error)) << error;
    PstMessage m;
    ASSERT_TRUE(reader.ReadMessage(reader.messages[0], m, error)) << error;
    ASSERT_EQ(reader.cachedFolderIndex, 1);
    // The kept item must not be handed back after the fault: freeing it
    // would crash here.
    archive.root.folders[0].faults["item_free"] = fakepff::Fault::kCrash;
    EXPECT_TRUE(reader.ReadMessage(reader.messages[1], m, error)) << error;
    EXPECT_TRUE(reader.IsFaulted());
    EXPECT_EQ(reader.cachedFolderItem, nullptr);
    EXPECT_EQ(reader.cachedFolderIndex, -1);
    EXPECT_FALSE(reader.ReadMessage(reader.messages[0], m, error));
    archive.fileFaults["file_close"] = fakepff::Fault::kCrash;
    reader.Close();
}
