/*
 * Turns messages read from a fixed list of fixture archives into a numbered series of EML files.
 * All readable messages are first gathered in memory, then reused in rotation until the requested
 * count is reached. An archive that fails to open is skipped, so `error` can be set even when
 * files are returned.
 */
#include "fixture_mail.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "mail_engine/archive.h"
#include "mail_export/eml_writer.h"

namespace vt_fixture {

namespace fs = std::filesystem;

namespace {
// Archives with ordinary mail of several kinds (HTML, plain, attachments, Unicode).
const char* const kArchives[] = {"outlook2019.pst", "support.pst", "test_unicode.pst", "multiple_to_cc.pst",
                                 "four_nesting_levels.pst"};
}  // namespace

// Zero padding makes tags sort as text in numeric order up to Q9999; 10000 gives Q10000.
std::string SubjectTag(int index) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "Q%04d", index);
    return tag;
}

std::vector<fs::path> WriteFixtureEmls(const fs::path& fixtures, const fs::path& folder, int count,
                                       std::string& error) {
    std::vector<tallowgate::PstMessage> messages;
    for (const char* name : kArchives) {
        tallowgate::PstArchive archive;
        const fs::path file = fixtures / "pst" / name;
        std::string openError;
        if (!archive.Open(file.wstring().c_str(), openError, false)) {
            error = std::string(name) + ": " + openError;
            continue;
        }
        for (const auto& info : archive.messages) {
            tallowgate::PstMessage message;
            std::string readError;
            // A message that cannot be read is dropped without setting `error`.
            if (archive.ReadMessage(info, message, readError)) messages.push_back(std::move(message));
        }
    }
    std::vector<fs::path> files;
    if (messages.empty()) {
        // An earlier open error is kept, as it says more than this general text.
        if (error.empty()) error = "no message in the fixture archives";
        return files;
    }
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        // Works on a copy because the same message may be needed again: with 3 messages, file 4
        // uses message 1.
        tallowgate::PstMessage message = messages[static_cast<std::size_t>(i) % messages.size()];
        message.subject = SubjectTag(i) + " " + message.subject;
        // The header is written from the record, so the tagged subject is the one written.
        message.transportHeaders.clear();
        std::string eml, buildError;
        tallowgate::EmlBuildStats stats;
        tallowgate::BuildEml(message, tallowgate::EmlBuildOptions{}, eml, stats, buildError);
        char name[32];
        std::snprintf(name, sizeof name, "mail_%04d.eml", i);
        const fs::path path = folder / name;
        // Binary mode keeps the line ends as built. The temporary stream closes at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << eml;
        files.push_back(path);
    }
    return files;
}

}  // namespace vt_fixture
