#pragma once
// Shared by the OST-to-PST tests: archives written with the real PST writer
// from a manifest text, and what our engine reads from an archive, folder by
// folder below the folder where the mail starts.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace convert_test {

/// Runs the PST writer on `manifestJson` (on its empty seed) into `out`.
/// Fails the test when the writer fails.
void WritePst(const std::string& manifestJson, const std::filesystem::path& out);

/// A stand-in writer that keeps every manifest it gets (manifest-1.json,
/// -2 ...) and its arguments (args-N.txt) in `dir`, and writes a small
/// output file.
std::filesystem::path RecordingWriter(const std::filesystem::path& dir);

/// One message as the comparison sees it.
struct MessageView {
    std::string subject;
    std::string senderName;
    std::string senderAddress;
    std::string displayTo;
    std::uint64_t seconds = 0;  ///< delivery time, else submit time, in whole seconds
    bool read = false;
    std::string body;           ///< HTML when there is one, else the plain text; UTF-8
    bool bodyIsHtml = false;
    std::vector<std::pair<std::string, std::string>> attachments;  ///< name, bytes
    bool operator==(const MessageView&) const = default;
};

/// Mail items by folder path ("" for the folder where the mail starts).
using ArchiveView = std::map<std::wstring, std::vector<MessageView>>;

/// Reads every mail item of the archive through our engine. Fails the test
/// when it cannot be opened.
ArchiveView ReadArchive(const std::filesystem::path& pst);

/// Messages in the view.
std::size_t CountMessages(const ArchiveView& view);

/// A readable difference between two views ("" when they are equal).
std::string Difference(const ArchiveView& expected, const ArchiveView& actual);

}  // namespace convert_test
