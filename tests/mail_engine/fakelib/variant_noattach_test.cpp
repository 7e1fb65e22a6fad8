// A library build without the attachment functions.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/libpff_api.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace tallowgate;

// Missing attachment functions leave their slots null without failing the load, so a caller has to
// ask HasAttachments() before going through one of them. Recipients and file_open stay bound:
// losing one group does not affect the others.
TEST(FakeLibraryWithoutAttachments, LoadsWithThoseSlotsNull) {
    std::wstring path;
    std::string error;
    ASSERT_TRUE(LoadLibpff(path, error)) << error;
    const LibpffApi& api = GetLibpffApi();
    EXPECT_EQ(api.message_get_number_of_attachments, nullptr);
    EXPECT_EQ(api.message_get_attachment, nullptr);
    EXPECT_EQ(api.attachment_get_data_size, nullptr);
    EXPECT_EQ(api.attachment_data_read_buffer, nullptr);
    EXPECT_FALSE(api.HasAttachments());
    EXPECT_TRUE(api.HasRecipients());
    EXPECT_NE(api.file_open, nullptr);
}

TEST(FakeLibraryWithoutAttachments, MessagesReadWithoutAttachmentsAndSayItOnce) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    // The log goes into the temporary folder so that it can be read back and searched below.
    detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
    fakepff::Archive archive;
    archive.root = fake_test::Folder("Top", 0x122);
    fakepff::Node mail = fake_test::Mail("with file");
    fakepff::Node attachment;
    attachment.data = "abc";
    // The fake mail does carry an attachment, so the empty lists seen later come from the null
    // slots and not from a mail without files.
    mail.attachments.push_back(attachment);
    archive.root.messages = {mail, fake_test::Mail("second")};
    fake_test::InstallArchive(&archive);
    PstArchive reader;
    std::string error;
    ASSERT_TRUE(reader.Open(fake_test::DummyArchiveFile(dir.path()).wstring().c_str(), error, true)) << error;
    ASSERT_TRUE(reader.LoadAllFolderMessages(0, error));
    // The loop runs over a copy, so a change to reader.messages during ReadMessage could not
    // invalidate it.
    for (const auto& info : std::vector<PstMessageInfo>(reader.messages)) {
        PstMessage m;
        ASSERT_TRUE(reader.ReadMessage(info, m, error)) << error;
        EXPECT_TRUE(m.attachments.empty());
    }
    // Asking for attachments directly is an error with its own text, while ReadMessage succeeds
    // and leaves the list empty.
    EXPECT_FALSE(reader.ReadAttachments(reader.messages[0], nullptr, error));
    EXPECT_EQ(error, "This libpff build does not support reading attachments.");
    const std::string log = vt_test::ReadFile(dir.path() / "tallowgate.log");
    const std::string line = "dnmw_source | libpff has no attachment API - messages exported without attachments";
    EXPECT_NE(log.find(line), std::string::npos);
    // The first and the last match are at the same position, so the line was logged once although
    // two messages were read.
    EXPECT_EQ(log.find(line), log.rfind(line));
    // The archive is a local variable, so the fake library is detached from it before the function
    // ends.
    fake_test::InstallArchive(nullptr);
}
