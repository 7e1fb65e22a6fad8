#pragma once
// Messages for the EML writer's tests: one builder per case that the golden
// files and the independent parse check share.

#include "mail_engine/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mail_test {

using tallowgate::PstMessage;
using tallowgate::PstRecipient;
using tallowgate::XfaAttachment;

/// 2024-02-05 10:03:07 UTC and a minute earlier, as FILETIME counts.
extern const std::uint64_t kDelivered;
extern const std::uint64_t kSubmitted;
/// A 67-byte 1x1 PNG.
extern const std::string kPng;

PstRecipient Recipient(std::string name, std::string type, std::string email, std::string smtp, int kind);
XfaAttachment Attachment(std::string name, std::string type, std::string data, std::string cid = "");

PstMessage BaseMessage();
PstMessage PlainOnly();
PstMessage HtmlOnly();
PstMessage InlineImage();
PstMessage EmptySubject();
PstMessage StoredHeaders();

struct GoldenCase {
    const char* name;
    PstMessage (*make)();
};

/// The attachments a reader of the written EML must find, as a JSON list of
/// {"name", "data" (base64)}: in the order of the MIME tree (the inline
/// pictures of the HTML body first), named "attachment<n>.bin" where the
/// stored name is blank.
std::string EmlAttachmentsJson(const PstMessage& m);

/// The same for the written MSG: in stored order, "attachment_<nnn>.bin"
/// where the stored name is empty.
std::string MsgAttachmentsJson(const PstMessage& m);

/// Every case with a golden file, in a fixed order.
const std::vector<GoldenCase>& GoldenCases();

}  // namespace mail_test
