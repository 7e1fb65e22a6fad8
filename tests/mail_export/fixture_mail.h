#pragma once
// EML files made from the fixture archives' messages, for the tests and
// benchmarks that render many messages at once.

#include <filesystem>
#include <string>
#include <vector>

namespace vt_fixture {

/// Writes `count` EML files "mail_<nnnn>.eml" into `folder`, made from the
/// messages of the fixture archives below `fixtures`/pst taken in turn.
/// Each subject starts with its own tag, SubjectTag(i), so the messages can
/// be told apart and found in order. Returns the files in order; fewer when
/// the archives cannot be read (with the reason in `error`).
std::vector<std::filesystem::path> WriteFixtureEmls(const std::filesystem::path& fixtures,
                                                    const std::filesystem::path& folder, int count,
                                                    std::string& error);

/// "Q0001" for message 1 (counted from 0 as 0).
std::string SubjectTag(int index);

}  // namespace vt_fixture
