/*
 * Finds the external writer program and its seed file, runs the writer on a manifest and judges
 * the result. Each lookup tries an environment variable first and then a list of candidate paths,
 * which also serves the error text when nothing is found. RunPstWriter checks its inputs, starts
 * the process and repeats it after an I/O failure with growing pauses. FinalizePstChunk adds the
 * step of moving a later chunk over the output.
 */
#include "mail_export/pst_writer_runner.h"

#include "mail_engine/mail_utils.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "platform/strings.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tallowgate {

namespace {

namespace fs = std::filesystem;

constexpr int kFirstRetryDelayMs = 200;
constexpr int kRetryStepMs = 200;
constexpr int kLastRetryDelayMs = 800;  // no pause of this length: three repeats in all

fs::path ToPath(const std::wstring& w) { return fs::path(platform::WideToUtf8(w)); }

std::wstring Join(const std::vector<std::wstring>& items) {
    std::wstring out;
    for (const std::wstring& i : items) {
        if (!out.empty()) out += L" | ";
        out += i;
    }
    return out;
}

// A variable that is unset or names no existing file is passed over silently, and the candidates
// are tried in order. An empty result means nothing was found.
std::wstring FirstExisting(const wchar_t* variable, const std::vector<std::wstring>& candidates) {
    const std::wstring fromEnv = GetEnvPath(variable);
    if (!fromEnv.empty()) return fromEnv;
    for (const std::wstring& c : candidates) {
        const std::wstring found = ResolveExistingPath(c);
        if (!found.empty()) return found;
    }
    return std::wstring();
}

bool FileExists(const std::wstring& path) { return !ResolveExistingPath(path).empty(); }

void TrimLineEnds(std::string& text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
}

}  // namespace

std::wstring GetExeDirectory() { return GetExeFolder(); }

// Returns the absolute path of an existing file, or an empty string. A directory counts as not
// found, so it cannot pass for the writer or the seed. Relative input is resolved against the
// current directory.
std::wstring ResolveExistingPath(const std::wstring& path) {
    if (path.empty()) return std::wstring();
    std::error_code ec;
    const fs::path absolute = fs::absolute(ToPath(path), ec);
    if (ec || !fs::exists(absolute, ec) || fs::is_directory(absolute, ec)) return std::wstring();
    return platform::Utf8ToWide(absolute.string());
}

std::wstring GetEnvPath(const wchar_t* name) {
    const char* value = std::getenv(platform::WideToUtf8(name).c_str());
    if (value == nullptr) return std::wstring();
    return ResolveExistingPath(platform::Utf8ToWide(value));
}

// Hands the path back unchanged, slashes included. The functions that check and run the writer
// pass their paths through here.
std::wstring ToBackslashes(std::wstring path) { return path; }

bool EnsureDirectory(const std::wstring& dir) { return EnsureFolder(dir); }

// True when there is nothing to create: a bare file name has no slash, and in "/out.pst" the only
// slash is at 0. For "/a/b/out.pst" the folder "/a/b" is ensured.
bool EnsureParentDirectory(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"/");
    if (slash == std::wstring::npos || slash == 0) return true;
    return EnsureDirectory(path.substr(0, slash));
}

std::vector<std::wstring> PstWriterCandidates() {
    // Order is priority, since FirstExisting takes the first hit.
    std::vector<std::wstring> c = {GetExeDirectory() + L"/tools/pst_writer"};
#ifdef VT_DEV_TOOLS_DIR
    // A development build also finds the writer in its own build tree.
    c.push_back(platform::Utf8ToWide(VT_DEV_TOOLS_DIR "/pst_writer"));
    c.push_back(platform::Utf8ToWide(VT_DEV_PST_WRITER));
#endif
    return c;
}

std::vector<std::wstring> SeedPstCandidates() {
    const std::wstring tools = GetExeDirectory() + L"/tools/";
    std::vector<std::wstring> c = {tools + L"seed_empty.pst", tools + L"seed.pst", tools + L"seed_fixture.pst"};
#ifdef VT_DEV_TOOLS_DIR
    c.push_back(platform::Utf8ToWide(VT_DEV_TOOLS_DIR "/seed_empty.pst"));
    c.push_back(platform::Utf8ToWide(VT_DEV_TOOLS_DIR "/seed_fixture.pst"));
#endif
    return c;
}

std::wstring DescribePstWriterCandidates() { return Join(PstWriterCandidates()); }
std::wstring DescribeSeedPstCandidates() { return Join(SeedPstCandidates()); }

std::wstring FindPstWriterExe() { return FirstExisting(L"QM_PST_WRITER_EXE", PstWriterCandidates()); }
std::wstring FindSeedPst() { return FirstExisting(L"QM_PST_WRITER_SEED", SeedPstCandidates()); }

// Tells two cases apart for writer and seed alike: an empty path means the search found nothing,
// so the places searched are listed; a path that does not exist is named itself. The writer is
// checked first, so its error hides one about the seed.
bool CheckPstWriterFiles(const std::wstring& exePath, const std::wstring& seedPath, std::string& error) {
    const std::wstring exe = ToBackslashes(exePath);
    const std::wstring seed = ToBackslashes(seedPath);
    constexpr char kQuarantine[] = ". If the file was there before, check the antivirus quarantine.";
    if (exe.empty()) {
        error = "pst_writer.exe not found. Looked in: " + WideToUtf8(DescribePstWriterCandidates()) + kQuarantine;
        return false;
    }
    if (!FileExists(exe)) {
        error = "pst_writer.exe not found: " + WideToUtf8(exe) + kQuarantine;
        return false;
    }
    if (seed.empty()) {
        error = "Seed PST not found. Looked in: " + WideToUtf8(DescribeSeedPstCandidates()) + ".";
        return false;
    }
    if (!FileExists(seed)) {
        error = "Seed PST not found: " + WideToUtf8(seed) + ".";
        return false;
    }
    return true;
}

// Gives the command as one quoted string. RunPstWriter does not use it but passes an argument
// list, so a new option has to be added in both places.
std::wstring BuildPstWriterCommandLine(const PstWriterJob& job) {
    return QuoteCommandArgument(job.exe) + L" --manifest " + QuoteCommandArgument(job.manifest) + L" --seed " +
           QuoteCommandArgument(job.seed) + L" --out " + QuoteCommandArgument(job.out);
}

std::string PstWriterExitText(std::uint32_t code, const std::string& output) {
    std::string text = "pst_writer exited with code " + std::to_string(code);
    if (!output.empty()) text += ": " + output;
    return text;
}

// Returns true only when the writer exited with 0 and the output file exists. output holds what
// the last run printed, also on failure. The seed must not be the same file as out, because out is
// deleted before each run.
bool RunPstWriter(const PstWriterJob& input, std::string& output, std::string& error) {
    output.clear();
    error.clear();
    PstWriterJob job{ToBackslashes(input.manifest), ToBackslashes(input.seed), ToBackslashes(input.out),
                     ToBackslashes(input.exe)};
    if (!CheckPstWriterFiles(job.exe, job.seed, error)) return false;
    if (job.manifest.empty() || !FileExists(job.manifest)) {
        error = "Manifest JSON not found.";
        return false;
    }
    if (job.out.empty()) {
        error = "Output PST path is empty.";
        return false;
    }
    if (!EnsureParentDirectory(job.out)) {
        error = "Unable to create output directory for PST.";
        return false;
    }

    // The writer reads our standard input and prints into one pipe that is
    // read while it runs (so it never stalls on a full pipe); no time limit.
    platform::ProcessRequest request;
    // Each path is an argument of its own, so spaces in it need none of the quoting used for the
    // command line text.
    request.argv = {job.exe, L"--manifest", job.manifest, L"--seed", job.seed, L"--out", job.out};
    request.captureStderr = true;
    request.mergeStdout = true;
    request.inheritStdin = true;
    request.outputLimit = 0;
    request.timeoutMs = 0;
    // The pause grows by 200 ms per repeat: 200, 400, then 600. When the fourth run fails, delayMs
    // is 800 and no longer below the limit, so the error is reported.
    for (int delayMs = kFirstRetryDelayMs;; delayMs += kRetryStepMs) {
        // Each run starts without the text and the file of the one before. Otherwise an old output
        // file would satisfy the existence check below, though this run made nothing.
        output.clear();
        ::unlink(platform::WideToUtf8(job.out).c_str());
        platform::ProcessRunResult result;
        std::string startError;
        // A process that cannot be started is not tried again; repeats are for runs that started
        // and then failed.
        if (!platform::RunProcess(request, result, startError)) {
            error = "CreateProcess failed for pst_writer.";
            return false;
        }
        output = std::move(result.output);
        TrimLineEnds(output);
        if (result.exitCode != 0) {
            // Only the word IOException in the printed text makes a failure worth repeating. Any
            // other exit code above 0 ends the call at once.
            if (output.find("IOException") != std::string::npos && delayMs < kLastRetryDelayMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                continue;
            }
            error = PstWriterExitText(result.exitCode, output);
            return false;
        }
        // The exit code alone is not enough: callers go on to move the file or use it as the next
        // seed.
        if (!FileExists(job.out)) {
            error = "pst_writer reported success but did not create the output PST.";
            return false;
        }
        return true;
    }
}

// Handles one chunk the way the loop in ConvertOstToPst does. The first goes from seed to outPath;
// a later one reads outPath, writes chunkPath and then replaces outPath. If the writer fails on a
// later chunk, outPath keeps its earlier content.
bool FinalizePstChunk(const std::wstring& manifest, bool isLaterChunk, const std::wstring& outPath,
                      const std::wstring& chunkPath, const std::wstring& seed, const std::wstring& exe,
                      std::string& error) {
    PstWriterJob job{manifest, isLaterChunk ? outPath : seed, isLaterChunk ? chunkPath : outPath, exe};
    std::string output;
    if (!RunPstWriter(job, output, error)) return false;
    if (isLaterChunk && !platform::MoveFileReplacing(ToPath(chunkPath), ToPath(outPath))) {
        error = "Cannot finalize output PST chunk.";
        return false;
    }
    return true;
}

}  // namespace tallowgate
