/*
 * Checks how the engine's error text and the file on disk together decide what the user reads when
 * an archive won't open. The same library text gives one message for a file that is empty, missing
 * or plain text, and another for one that starts like an archive.
 */
#include "ui/engine_archive.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(EngineOpenError, LibraryTextsBecomeTheProgramsOwn) {
    vt_test::TempDir dir;
    vt_test::WriteFile(dir / "zero.pst", "");
    vt_test::WriteFile(dir / "letter.pst", "Dear reader");
    // The archive signature followed by 600 zero bytes: it passes for an archive by its start, but
    // has no usable content.
    vt_test::WriteFile(dir / "broken.pst", std::string("!BDN") + std::string(600, '\0'));
    const std::string library = "libpff_file_open: unable to open file: x.";
    const std::string notArchive = "Not a valid PST/OST file (invalid format signature).";
    struct Case {
        const char* file;
        std::string engineText, shown;
    };
    const Case cases[] = {
        {"zero.pst", library, notArchive},
        {"letter.pst", library, notArchive},
        {"missing.pst", library, notArchive},
        {"broken.pst", library,
         "Cannot open PST file. The file may use an unsupported format version, be encrypted, or be corrupt."},
        // The engine's own texts stay as they are.
        {"zero.pst", notArchive, notArchive},
        {"broken.pst", "No root folder in PST.", "No root folder in PST."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(vt_ui::OpenErrorForUser((dir / c.file).wstring(), c.engineText), c.shown);
    }
}

}  // namespace
