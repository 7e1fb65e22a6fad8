#pragma once
// Loading the fake archive library through the engine's own loader and
// building small in-memory archives for the tests.

#include "fake_pff_model.h"

#include <filesystem>
#include <string>

namespace fake_test {

/// Loads the library beside the test program (the fake) and installs the
/// archive into it. Fails the test when the loaded library is not the fake.
void InstallArchive(fakepff::Archive* archive);

/// A mail item with the usual list properties.
fakepff::Node Mail(const std::string& subject, std::uint32_t id = 0);
/// A folder with a name and an identifier.
fakepff::Node Folder(const std::string& name, std::uint32_t id);

/// A file that exists, for Open's existence check.
std::filesystem::path DummyArchiveFile(const std::filesystem::path& folder);

}  // namespace fake_test
