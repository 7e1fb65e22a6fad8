// The PST writer runner against small stand-in writers: finding and
// checking the writer and the seed, the command line, exit codes and their
// texts, the repeats after an "IOException", and the chunk step.

#include "mail_export/pst_writer_runner.h"

#include "mail_engine/mail_utils.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;

// A stand-in writer: a shell script that records its arguments and does
// what its body says. "$out" is the path after --out.
fs::path StandIn(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path script = dir / name;
    // The arguments and one line per run are logged beside the script before the body runs, so a
    // body that exits or kills itself is still counted. `prev` holds the argument before, which is
    // how the path after --out is found.
    vt_test::WriteFile(script, "#!/bin/sh\n"
                               "out=''; prev=''\n"
                               "for a in \"$@\"; do [ \"$prev\" = --out ] && out=\"$a\"; prev=\"$a\"; done\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$(dirname \"$0\")/args.txt\"\n"
                               "echo run >> \"$(dirname \"$0\")/runs.txt\"\n" +
                                   body + "\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

struct WriterFiles {
    // Declared first because the paths below are built from it.
    vt_test::TempDir dir;
    fs::path manifest = dir / "manifest.json";
    fs::path seed = dir / "seed.pst";
    // The folder name has a blank and the folder is not created here, so that quoting and the
    // making of the folder are tested as well.
    fs::path out = dir / "out dir" / "out.pst";
    WriterFiles() {
        vt_test::WriteFile(manifest, "{}");
        vt_test::WriteFile(seed, "seed");
    }
    // Filled by position, so the order must stay that of PstWriterJob's fields: manifest, seed,
    // output, writer.
    PstWriterJob Job(const fs::path& exe) const { return {manifest.wstring(), seed.wstring(), out.wstring(), exe.wstring()}; }
    int Runs() const {
        const std::string runs = vt_test::ReadFile(dir / "runs.txt");
        return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
    }
};

TEST(PstWriterRunner, MissingWriterOrSeedSaysWhereItLooked) {
    WriterFiles s;
    std::string error;
    const std::wstring writers = DescribePstWriterCandidates();
    EXPECT_NE(writers.find(GetExeDirectory() + L"/tools/pst_writer"), std::wstring::npos);
    // An empty path stands for a search that found nothing, so the message lists the places. A
    // given path that does not exist is named alone.
    EXPECT_FALSE(CheckPstWriterFiles(L"", s.seed.wstring(), error));
    EXPECT_EQ(error, "pst_writer.exe not found. Looked in: " + WideToUtf8(writers) +
                         ". If the file was there before, check the antivirus quarantine.");
    EXPECT_FALSE(CheckPstWriterFiles((s.dir / "gone").wstring(), s.seed.wstring(), error));
    EXPECT_EQ(error, "pst_writer.exe not found: " + (s.dir / "gone").string() +
                         ". If the file was there before, check the antivirus quarantine.");
    const fs::path writer = StandIn(s.dir.path(), "w.sh", "exit 0");
    EXPECT_FALSE(CheckPstWriterFiles(writer.wstring(), L"", error));
    EXPECT_EQ(error, "Seed PST not found. Looked in: " + WideToUtf8(DescribeSeedPstCandidates()) + ".");
    EXPECT_NE(DescribeSeedPstCandidates().find(L"/tools/seed_empty.pst | "), std::wstring::npos);
    EXPECT_FALSE(CheckPstWriterFiles(writer.wstring(), (s.dir / "none.pst").wstring(), error));
    EXPECT_EQ(error, "Seed PST not found: " + (s.dir / "none.pst").string() + ".");
    EXPECT_TRUE(CheckPstWriterFiles(writer.wstring(), s.seed.wstring(), error));

    // A variable naming a missing file is passed over; one naming a file wins.
    {
        vt_test::ScopedEnv env("QM_PST_WRITER_EXE", (s.dir / "missing").string());
        // Tests just for a different path, because a real writer may be found in one of the other
        // places.
        EXPECT_NE(FindPstWriterExe(), (s.dir / "missing").wstring());
    }
    vt_test::ScopedEnv exe("QM_PST_WRITER_EXE", writer.string());
    vt_test::ScopedEnv seed("QM_PST_WRITER_SEED", s.seed.string());
    EXPECT_EQ(FindPstWriterExe(), writer.wstring());
    EXPECT_EQ(FindSeedPst(), s.seed.wstring());
}

TEST(PstWriterRunner, ArgumentsArriveWholeAndTheCommandLineQuotesBlanks) {
    WriterFiles s;
    const fs::path folder = s.dir / "with blank";
    fs::create_directories(folder);
    const fs::path writer = StandIn(folder, "pst writer", "printf x > \"$out\"");
    std::string output, error;
    ASSERT_TRUE(RunPstWriter(s.Job(writer), output, error)) << error;
    // One argument per line, so a path split at its blank would show up as an extra line.
    EXPECT_EQ(vt_test::ReadFile(folder / "args.txt"),
              "--manifest\n" + s.manifest.string() + "\n--seed\n" + s.seed.string() + "\n--out\n" + s.out.string() + "\n");
    EXPECT_TRUE(fs::exists(s.out));  // its folder was made first
    const std::wstring line = BuildPstWriterCommandLine(s.Job(writer));
    // Quotes go around the paths with a blank, here the writer and the output; manifest and seed
    // stay bare.
    EXPECT_EQ(line, L"\"" + writer.wstring() + L"\" --manifest " + s.manifest.wstring() + L" --seed " +
                        s.seed.wstring() + L" --out \"" + s.out.wstring() + L"\"");
}

// `error` is compared in full, and `runs` is the number of starts, repeats included.
struct ExitCase {
    const char* name;
    const char* body;
    bool ok;
    const char* error;
    int runs;
};

TEST(PstWriterRunner, ExitCodesAndOutputDecideTheResult) {
    // Code 139 is 128 + 11, the number of SIGSEGV. The last case leaves a marker file in its first
    // run and succeeds when the second run finds it.
    const ExitCase cases[] = {
        {"success", "printf pst > \"$out\"; echo done", true, "", 1},
        {"code 2 with a CR LF line", "printf 'bad manifest\\r\\n'; exit 2", false, "pst_writer exited with code 2: bad manifest", 1},
        {"code without output", "exit 7", false, "pst_writer exited with code 7", 1},
        {"success without a file", "exit 0", false, "pst_writer reported success but did not create the output PST.", 1},
        {"top bit of the exit byte", "exit 255", false, "pst_writer exited with code 255", 1},
        {"crash", "kill -SEGV $$", false, "pst_writer exited with code 139", 1},
        {"standard error counts as output", "echo oops >&2; exit 3", false, "pst_writer exited with code 3: oops", 1},
        {"IOException every time", "echo 'IOException: disk full' >&2; exit 1", false,
         "pst_writer exited with code 1: IOException: disk full", 4},
        {"IOException once", "[ -f \"$(dirname \"$0\")/failed\" ] && { printf pst > \"$out\"; exit 0; }; "
                             "touch \"$(dirname \"$0\")/failed\"; echo IOException; exit 1",
         true, "", 2},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New files for each case, since the run log and the marker file would otherwise carry
        // over.
        WriterFiles s;
        fs::create_directories(s.out.parent_path());
        // If the runner left this file in place, "success without a file" would find it and pass
        // for a real success.
        vt_test::WriteFile(s.out, "an older output");
        const fs::path writer = StandIn(s.dir.path(), "w.sh", c.body);
        std::string output, error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunPstWriter(s.Job(writer), output, error), c.ok);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(s.Runs(), c.runs);
        // Each run starts without the output: a failed run leaves none behind.
        EXPECT_EQ(fs::exists(s.out), c.ok);
        if (c.runs == 4) {
            // Four runs have three waits between them, of 200, 400 and 600 ms, so 1200 ms at
            // least. No upper bound is set, as a busy machine may take longer.
            EXPECT_GE(ms, 200 + 400 + 600);
        }
    }
    // Windows exit codes are printed as unsigned decimals; as a signed number this one would read
    // -1073741819.
    EXPECT_EQ(PstWriterExitText(0xC0000005u, ""), "pst_writer exited with code 3221225477");
}

TEST(PstWriterRunner, InputsAreCheckedBeforeTheWriterRuns) {
    WriterFiles s;
    const fs::path writer = StandIn(s.dir.path(), "w.sh", "printf x > \"$out\"");
    std::string output, error;
    // Each part starts from a valid job and spoils one field, so that the error can come from one
    // check alone.
    PstWriterJob job = s.Job(writer);
    job.manifest = (s.dir / "missing.json").wstring();
    EXPECT_FALSE(RunPstWriter(job, output, error));
    EXPECT_EQ(error, "Manifest JSON not found.");
    job = s.Job(writer);
    job.out.clear();
    EXPECT_FALSE(RunPstWriter(job, output, error));
    EXPECT_EQ(error, "Output PST path is empty.");
    vt_test::WriteFile(s.dir / "file", "x");
    job = s.Job(writer);
    // A plain file stands where the folder would have to be, so the folder cannot be created.
    job.out = (s.dir / "file" / "out.pst").wstring();
    EXPECT_FALSE(RunPstWriter(job, output, error));
    EXPECT_EQ(error, "Unable to create output directory for PST.");
    // The log is shared by the three attempts, so 0 shows that none of them started the writer.
    EXPECT_EQ(s.Runs(), 0);
}

TEST(PstWriterRunner, LaterChunksWriteBesideAndReplaceTheOutput) {
    WriterFiles s;
    // The stand-in writes the seed's content plus one more byte.
    const fs::path writer = StandIn(s.dir.path(), "w.sh",
                                    "seed=''; prev=''; for a in \"$@\"; do [ \"$prev\" = --seed ] && seed=\"$a\"; prev=\"$a\"; done\n"
                                    "{ cat \"$seed\"; printf +; } > \"$out\"");
    const fs::path chunk = s.dir / "chunk_out.pst";
    std::string error;
    ASSERT_TRUE(FinalizePstChunk(s.manifest.wstring(), false, s.out.wstring(), chunk.wstring(), s.seed.wstring(),
                                 writer.wstring(), error))
        << error;
    EXPECT_EQ(vt_test::ReadFile(s.out), "seed+");
    // With true, the output so far serves as the seed, so "seed+" gains one more plus; the
    // original seed would give "seed+" again. The writer's result goes to `chunk` first, because
    // each run starts by removing its output, which here would be its own input.
    ASSERT_TRUE(FinalizePstChunk(s.manifest.wstring(), true, s.out.wstring(), chunk.wstring(), s.seed.wstring(),
                                 writer.wstring(), error))
        << error;
    EXPECT_EQ(vt_test::ReadFile(s.out), "seed++");
    EXPECT_FALSE(fs::exists(chunk));
}

}  // namespace
}  // namespace tallowgate
