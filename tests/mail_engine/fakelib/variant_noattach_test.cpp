// A library build without the attachment functions.
#include "fake_helpers.h"

#include "mail_engine/libpff_api.h"

#include <gtest/gtest.h>

using namespace tallowgate;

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
