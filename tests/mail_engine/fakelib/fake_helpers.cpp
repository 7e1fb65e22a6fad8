/*
 * Builds small mail trees in memory, hands them to the fake library through its install hook, and
 * gives ReaderTest its set-up and tear-down. A test fills the archive member first; Open then
 * installs a pointer to it and opens a dummy file, so the library reads the same tree the test
 * holds. TearDown closes the reader, checks the counts of items and errors still held, and
 * uninstalls the archive last.
 */
#include "fake_helpers.h"

#include "mail_engine/engine_log.h"
#include "mail_engine/libpff_api.h"
#include "mail_engine/mail_utils.h"

#include "test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace fake_test {

void InstallArchive(fakepff::Archive* archive) {
    std::wstring path;
    std::string error;
    ASSERT_TRUE(tallowgate::LoadLibpff(path, error)) << error;
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the hook is set in the
    // copy the engine calls.
    void* module = ::dlopen(tallowgate::WideToUtf8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto install = reinterpret_cast<void (*)(fakepff::Archive*)>(::dlsym(module, "fakepff_install"));
    ASSERT_NE(install, nullptr) << "not the fake library: " << tallowgate::WideToUtf8(path);
    install(archive);
    ::dlclose(module);
}

fakepff::Node Mail(const std::string& subject, std::uint32_t id) {
    fakepff::Node n;
    n.type = 11;
    n.id = id;
    n.props.strings[0x0037] = subject;
    n.props.strings[0x0C1A] = "Sender " + subject;
    n.props.strings[0x0C1F] = "sender@example.org";
    n.props.strings[0x0E04] = "Reader";
    n.props.u32[0x0E08] = 1000;
    n.props.times[0x0E06] = 132000000000000000ULL;
    n.plain = "Body of " + subject;
    return n;
}

fakepff::Node Attachment(const std::string& name, const std::string& data) {
    fakepff::Node n;
    n.type = 7;
    n.props.strings[0x3707] = name;
    n.data = data;
    return n;
}

fakepff::Node Folder(const std::string& name, std::uint32_t id) {
    fakepff::Node n;
    n.type = 14;
    n.name = name;
    n.id = id;
    return n;
}

fakepff::Node WithParent(fakepff::Node node, std::uint32_t parent) {
    node.parentId = parent;
    return node;
}

std::vector<std::string> FolderLines(const tallowgate::PstArchive& archive) {
    std::vector<std::string> lines;
    for (const auto& f : archive.folders) {
        std::string line = tallowgate::WideToUtf8(f.path) + " <" + std::to_string(f.parent) +
                           "> n=" + std::to_string(f.messageCount);
        if (f.synthetic) line += " synthetic";
        if (f.inLostAndFound) line += " lost";
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> FolderSubjects(const tallowgate::PstArchive& archive, int folderIndex) {
    std::vector<std::string> subjects;
    // A negative folderIndex becomes a huge unsigned value, so at() throws for it as well.
    for (int i : archive.folders.at(static_cast<std::size_t>(folderIndex)).messageIndices) {
        subjects.push_back(archive.messages.at(static_cast<std::size_t>(i)).subject);
    }
    return subjects;
}

std::filesystem::path DummyArchiveFile(const std::filesystem::path& folder) {
    const auto p = folder / "fake.pst";
    // The fake library never reads these bytes; its content comes from the installed archive.
    vt_test::WriteFile(p, "!BDN fake archive" + std::string(65536, '\0'));
    return p;
}

void ReaderTest::SetUp() {
    tallowgate::detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
    archive.root = Folder("Top", 0x122);
    // This is folders[0] of the root, the slot AddMail writes to.
    archive.root.folders.push_back(Folder("Inbox", 0x8022));
}

void ReaderTest::TearDown() {
    // Closing comes first, because the checks below count what is still held.
    reader.Close();
    // After a fault the items in use are left to the library on purpose.
    if (!reader.IsFaulted()) {
        EXPECT_EQ(archive.liveItems.load(), 0);
    }
    EXPECT_EQ(archive.liveErrors.load(), 0);
    // The archive is a member of this fixture, so the library must drop its pointer before the
    // fixture is destroyed.
    InstallArchive(nullptr);
}

fakepff::Node& ReaderTest::AddMail(fakepff::Node m) {
    archive.root.folders[0].messages.push_back(std::move(m));
    return archive.root.folders[0].messages.back();
}

void ReaderTest::Open(bool lazy) {
    // The fake refuses to open a file while no archive is installed.
    InstallArchive(&archive);
    std::string error;
    ASSERT_TRUE(reader.Open(DummyArchiveFile(dir.path()).wstring().c_str(), error, lazy)) << error;
}

void ReaderTest::OpenAndList() {
    Open();
    std::string error;
    ASSERT_TRUE(reader.LoadAllFolderMessages(1, error)) << error;
}

tallowgate::PstMessage ReaderTest::Read(std::size_t index) {
    tallowgate::PstMessage m;
    std::string error;
    // A fatal assertion needs a void function, so a failed read is recorded and m is still
    // returned.
    EXPECT_TRUE(reader.ReadMessage(reader.messages.at(index), m, error)) << error;
    return m;
}

std::string ReaderTest::Log() const { return vt_test::ReadFile(dir.path() / "tallowgate.log"); }

}  // namespace fake_test
