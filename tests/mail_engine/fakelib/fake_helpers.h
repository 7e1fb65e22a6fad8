#pragma once
// Loading the fake archive library through the engine's own loader and
// building small in-memory archives for the tests.

#include "fake_pff_model.h"

#include "mail_engine/archive.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fake_test {

/// Loads the library beside the test program (the fake) and installs the
/// archive into it. Fails the test when the loaded library is not the fake.
void InstallArchive(fakepff::Archive* archive);

/// A mail item with the usual list properties.
fakepff::Node Mail(const std::string& subject, std::uint32_t id = 0);
/// A file attachment with a long file name and its data.
fakepff::Node Attachment(const std::string& name, const std::string& data);
/// A folder with a name and an identifier.
fakepff::Node Folder(const std::string& name, std::uint32_t id);

/// A node whose library parent identifier is `parent`.
fakepff::Node WithParent(fakepff::Node node, std::uint32_t parent);
/// The folder list as "path <parent index> n=<message count>", with
/// " synthetic" and " lost" where they apply: one line per folder.
std::vector<std::string> FolderLines(const tallowgate::PstArchive& archive);
/// The subjects of a folder's listed messages, in list order.
std::vector<std::string> FolderSubjects(const tallowgate::PstArchive& archive, int folderIndex);

/// A file that exists, for Open's existence check.
std::filesystem::path DummyArchiveFile(const std::filesystem::path& folder);

/// A test over one fake archive: a folder "Top" with "Inbox" below it
/// (folder 1 once open), the engine log and the temporary folder private
/// to the test. At the end every item and error the engine took from the
/// library must have been given back (unless the library faulted).
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    /// Adds a mail to the Inbox.
    fakepff::Node& AddMail(fakepff::Node m);
    /// Installs the archive and opens it.
    void Open(bool lazy = true);
    /// Opens lazily and lists every message of the Inbox.
    void OpenAndList();
    /// The full read of the listed message at `index` (expected to work).
    tallowgate::PstMessage Read(std::size_t index);
    /// The engine log so far.
    std::string Log() const;

    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    fakepff::Archive archive;
    tallowgate::PstArchive reader;
};

}  // namespace fake_test
