#pragma once
// Running the PST writer ("pst_writer" in the tools folder beside the
// program): finding it and its seed PST, checking both with texts that say
// where they were looked for, running it on one manifest with its standard
// output and error collected, repeating a run that failed with an
// "IOException", and judging the run by its exit code and output file.

#include <cstdint>
#include <string>
#include <vector>

namespace tallowgate {

/// One run of the writer.
struct PstWriterJob {
    std::wstring manifest;  ///< the JSON manifest
    std::wstring seed;      ///< the PST the writer starts from
    std::wstring out;       ///< the PST to create
    std::wstring exe;       ///< the writer program
};

/// Runs the writer once (with its repeats after an "IOException"). `output`
/// receives what it printed (standard output and error, line ends at the
/// end removed), `error` the English failure text. True only when the
/// writer exited with 0 and the output file exists.
bool RunPstWriter(const PstWriterJob& job, std::string& output, std::string& error);

/// One chunk of a chunked conversion: a later chunk runs on top of
/// `outPath` into `chunkPath` and then replaces `outPath` with it.
bool FinalizePstChunk(const std::wstring& manifest, bool isLaterChunk, const std::wstring& outPath,
                      const std::wstring& chunkPath, const std::wstring& seed, const std::wstring& exe,
                      std::string& error);

/// "QM_PST_WRITER_EXE" / "QM_PST_WRITER_SEED" when they name an existing
/// file, else the first existing candidate; empty when none exists.
std::wstring FindPstWriterExe();
std::wstring FindSeedPst();

/// Both files present: true; else false with the "not found" text.
bool CheckPstWriterFiles(const std::wstring& exe, const std::wstring& seed, std::string& error);

/// Where the writer and the seed are looked for, in order.
std::vector<std::wstring> PstWriterCandidates();
std::vector<std::wstring> SeedPstCandidates();
/// The same joined by " | ".
std::wstring DescribePstWriterCandidates();
std::wstring DescribeSeedPstCandidates();

/// The program's folder (no trailing separator); empty when unknown.
std::wstring GetExeDirectory();
/// The absolute path when `path` is not empty and names an existing file
/// that is not a folder; else empty.
std::wstring ResolveExistingPath(const std::wstring& path);
/// ResolveExistingPath of the variable's value; empty when it is not set.
std::wstring GetEnvPath(const wchar_t* name);
/// Windows writes paths with "\"; here "\" is a character of a file name,
/// so paths pass unchanged.
std::wstring ToBackslashes(std::wstring path);
/// The folder exists afterwards (made with its parents when missing).
bool EnsureDirectory(const std::wstring& dir);
/// True when the path names no folder, else EnsureDirectory of its folder.
bool EnsureParentDirectory(const std::wstring& path);

/// The writer's command line as text (arguments quoted where they hold a
/// blank, a tab or a double quote), for messages and logs; the writer
/// itself gets the arguments as they are, never through a shell.
std::wstring BuildPstWriterCommandLine(const PstWriterJob& job);
/// "pst_writer exited with code N" (N unsigned), with ": " and the output
/// when there is any.
std::string PstWriterExitText(std::uint32_t code, const std::string& output);

}  // namespace tallowgate
