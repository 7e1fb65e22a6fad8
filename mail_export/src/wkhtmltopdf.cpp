/*
 * Finds the external renderer and runs it to turn HTML files into one PDF. Each input is rendered
 * by its own process into a working folder, several results are joined, and only the finished file
 * is moved over the target, so a failed rendering or join leaves the target untouched. A run is
 * judged by the PDF it wrote before its exit code is considered. All inputs of a call share one
 * time budget.
 */
#include "mail_export/wkhtmltopdf.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "mail_engine/mail_utils.h"
#include "mail_export/pdf_join.h"
#include "platform/fresh_folder.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/strings.h"

namespace tallowgate {

namespace {

namespace fs = std::filesystem;

constexpr char kNotFound[] = "wkhtmltopdf.exe not found.";
constexpr char kNoInput[] = "No HTML input for wkhtmltopdf.";
constexpr char kInputMissing[] = "HTML input not found.";
constexpr char kTooLong[] = "wkhtmltopdf command line too long (too many chunks).";
constexpr char kNotStarted[] = "CreateProcess failed for wkhtmltopdf.";
constexpr char kNotCreated[] = "PDF output was not created.";
constexpr char kNoRenderFolder[] = "Cannot create a folder for the rendering.";

// Remote addresses in mail go to this proxy, where nothing listens: the
// renderer fails those loads at once and reaches no network.
constexpr wchar_t kClosedProxy[] = L"http://127.0.0.1:9";

fs::path ToPath(const std::wstring& w) { return fs::path(platform::WideToUtf8(w)); }
std::wstring ToWide(const fs::path& p) { return platform::Utf8ToWide(p.string()); }

// The error_code overload does not throw, so a path that cannot be examined simply counts as no
// file.
bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Folders can pass the X_OK test too, so the regular-file test has to come with it.
bool IsExecutableFile(const fs::path& p) { return IsRegularFile(p) && ::access(p.c_str(), X_OK) == 0; }

// Adds the quoted lengths and one blank between neighbours: three arguments of 4, 5 and 6
// characters give 15 + 2 = 17.
std::size_t CommandLineLength(const std::vector<std::wstring>& argv) {
    std::size_t length = argv.empty() ? 0 : argv.size() - 1;
    for (const std::wstring& a : argv) length += QuoteCommandArgument(a).size();
    return length;
}

// Local file access is switched off and then opened again just for the folders that hold the
// inputs, so pictures stored beside a page can load. The output must stay the last argument. The
// same list serves the real run with one input and the length check with all of them.
std::vector<std::wstring> RendererArguments(const std::wstring& exe, const std::vector<fs::path>& inputs,
                                            const fs::path& output) {
    std::vector<std::wstring> argv = {exe,
                                      L"--quiet",
                                      L"--disable-javascript",
                                      // Scripts are off: waiting for them (200 ms a page by default) is time lost.
                                      L"--javascript-delay",
                                      L"0",
                                      L"--disable-local-file-access",
                                      L"--proxy",
                                      kClosedProxy,
                                      L"--load-error-handling",
                                      L"ignore",
                                      L"--load-media-error-handling",
                                      L"ignore"};
    std::vector<fs::path> allowed;
    for (const fs::path& in : inputs) {
        // Each folder is named once: /j/a.html, /j/b.html and /k/c.html give /j and /k.
        if (std::find(allowed.begin(), allowed.end(), in.parent_path()) == allowed.end()) {
            allowed.push_back(in.parent_path());
        }
    }
    for (const fs::path& folder : allowed) {
        argv.push_back(L"--allow");
        argv.push_back(ToWide(folder));
    }
    for (const fs::path& in : inputs) argv.push_back(ToWide(in));
    argv.push_back(ToWide(output));
    return argv;
}

std::string ExitError(const ProcessRunResult& r, std::uint32_t code) {
    std::string text = "wkhtmltopdf exited with code " + std::to_string(code) + ".";
    if (!r.output.empty()) text += " Stderr: " + r.output;
    // The byte count can exceed the text kept: 1500 bytes with 1000 kept adds "(+500 bytes
    // suppressed)".
    if (r.outputBytes > r.output.size()) {
        text += " (+" + std::to_string(r.outputBytes - r.output.size()) + " bytes suppressed)";
    }
    return text;
}

// One renderer run of one input into the fresh file `output`.
// A time-out returns false with `error` left to the caller.
bool RenderOne(const std::wstring& exe, const fs::path& input, const fs::path& output, std::uint64_t timeoutMs,
               ProcessRunResult& result, std::string& error) {
    platform::ProcessRequest request;
    request.argv = RendererArguments(exe, {input}, output);
    request.workFolder = ToWide(input.parent_path());
    request.timeoutMs = timeoutMs;
    // The renderer's toolkit seeds its hash tables at random, which orders
    // the fonts of a PDF differently on every run; a fixed seed makes the
    // same page give the same file.
    request.environment.push_back("QT_HASH_SEED=0");
    // A variable that is set but empty is treated like a missing one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        // Without one the renderer notes on standard error that it picked its own.
        request.environment.push_back("XDG_RUNTIME_DIR=" + platform::RuntimeFolder().string());
    }
    std::string runError;
    if (!platform::RunProcess(request, result, runError)) {
        error = kNotStarted;
        return false;
    }
    // This comes before the look at the file, so a run that was stopped fails whatever it has
    // already written.
    if (result.timedOut) return false;
    const std::uint32_t code = result.exitCode;
    // `output` must not exist before the run, or an older PDF there would pass as this run's
    // result.
    if (IsCompletePdf(ToWide(output))) {
        // Blocked loads (a local file outside the job, a remote address)
        // make the renderer exit 1 although the PDF is whole.
        result.exitCode = 0;
        return true;
    }
    // Exit code 0 without a whole PDF is still a failure, but the code would explain nothing, so
    // the message names the missing file instead.
    error = (code == 0) ? std::string(kNotCreated) : ExitError(result, code);
    return false;
}

}  // namespace

// The environment variable comes first, then the folders around the program, then PATH. The result
// is empty when none of them has the renderer.
std::wstring FindWkhtmltopdf() {
    if (const char* env = std::getenv("QUORVANE_WKHTMLTOPDF"); env != nullptr && *env != '\0') {
        std::error_code ec;
        // The named file only has to exist here; the other two places also require it to be
        // executable. A relative value is resolved against the current folder, and is returned as
        // written if that fails.
        if (fs::exists(fs::path(env), ec)) {
            const fs::path named = fs::absolute(fs::path(env), ec);
            return ec ? platform::Utf8ToWide(env) : ToWide(named.lexically_normal());
        }
    }
    const fs::path program = platform::ProgramFolder();
    if (!program.empty()) {
        for (const fs::path& candidate : {program / "wkhtmltopdf", program / "tools" / "wkhtmltopdf",
                                          program / "third_party" / "wkhtmltopdf" / "wkhtmltopdf"}) {
            if (IsExecutableFile(candidate)) return ToWide(candidate.lexically_normal());
        }
    }
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            // After the last entry `rest` becomes empty, which ends the loop.
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (dir.empty() || dir.front() != '/') continue;  // relative PATH entries are not trusted
            const fs::path candidate = fs::path(dir) / "wkhtmltopdf";
            if (IsExecutableFile(candidate)) return ToWide(candidate.lexically_normal());
        }
    }
    return {};
}

// Checks both ends of the file, because a PDF cut off while being written still has its header but
// lacks the closing %%EOF.
bool IsCompletePdf(const std::wstring& path) {
    std::ifstream in(ToPath(path), std::ios::binary);
    if (!in.is_open()) return false;
    char head[5] = {};
    if (!in.read(head, sizeof head) || std::string_view(head, sizeof head) != "%PDF-") return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A file of 40 bytes is read whole, a larger one only in its last 64 bytes. The marker takes 5
    // of these, so up to 59 bytes of padding may follow it.
    const std::streamoff tailSize = std::min<std::streamoff>(size, 64);
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    in.seekg(size - tailSize);
    if (!in.read(tail.data(), tailSize)) return false;
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ' || tail.back() == '\t' ||
                             tail.back() == '\0')) {
        tail.pop_back();
    }
    // The size test comes first, as the subtraction would wrap around on a shorter tail.
    return tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "%%EOF") == 0;
}

// `result` and `error` must not be null. `result` is reset at the start, so a call refused before
// the first run leaves it empty and not with values from an earlier call.
bool RunWkhtmltopdfMulti(const std::wstring& exe, const std::vector<std::wstring>& inputs,
                         const std::wstring& output, int timeoutSeconds, ProcessRunResult* result,
                         std::string* error) {
    *result = ProcessRunResult{};
    // The file checked here is the one run: a bare name is not looked up on PATH.
    std::error_code exeError;
    const fs::path program = exe.empty() ? fs::path() : fs::absolute(ToPath(exe), exeError);
    if (exe.empty() || exeError || !IsRegularFile(program)) {
        *error = kNotFound;
        return false;
    }
    if (inputs.empty()) {
        *error = kNoInput;
        return false;
    }
    std::vector<fs::path> inputPaths;
    // All inputs are checked before the first run, so a missing last file costs no rendering time.
    for (const std::wstring& in : inputs) {
        std::error_code ec;
        const fs::path p = fs::absolute(ToPath(in), ec);
        if (ec || !IsRegularFile(p)) {
            *error = kInputMissing;
            return false;
        }
        inputPaths.push_back(p.lexically_normal());
    }
    std::error_code ec;
    const fs::path target = fs::absolute(ToPath(output), ec);
    // The length is measured on a line that names every input, although each run gets one, so it
    // limits how many inputs a call may have. A line exactly as long as the limit is refused.
    if (CommandLineLength(RendererArguments(ToWide(program), inputPaths, target)) >=
        static_cast<std::size_t>(kWkhtmltopdfCommandLimit)) {
        *error = kTooLong;
        return false;
    }

    const std::wstring work = GetWorkFolder();
    platform::FreshFolder job("render-", work.empty() ? fs::path() : ToPath(work));
    if (work.empty() || job.path().empty()) {
        *error = kNoRenderFolder;
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Zero or a negative number of seconds gives a budget of 0, which means no limit in the loop
    // below.
    const std::uint64_t budgetMs = timeoutSeconds > 0 ? static_cast<std::uint64_t>(timeoutSeconds) * 1000u : 0u;

    // The renderer takes one input document per run: several are rendered
    // one by one and their pages joined afterwards.
    std::vector<std::wstring> parts;
    ProcessRunResult total;
    for (std::size_t i = 0; i < inputPaths.size(); ++i) {
        std::uint64_t timeoutMs = 0;
        if (budgetMs != 0) {
            const auto used = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            // With 60 s allowed and 45000 ms used, the next run gets 15000 ms. A spent budget
            // gives 1 and not 0, because 0 stands for no limit.
            timeoutMs = used < budgetMs ? budgetMs - used : 1;
        }
        // The index keeps the parts apart, and `parts` keeps them in input order, which becomes
        // the page order when they are joined.
        const fs::path part = job.path() / ("part-" + std::to_string(i) + ".pdf");
        ProcessRunResult one;
        const bool ok = RenderOne(ToWide(program), inputPaths[i], part, timeoutMs, one, *error);
        // Exit code and time-out flag are those of the latest run, while output and byte count add
        // up over all runs and the elapsed time counts from the first start.
        total.exitCode = one.exitCode;
        total.timedOut = one.timedOut;
        // The limit holds for all runs together. Testing it first keeps the subtraction below from
        // wrapping around, and outputBytes still counts what was cut.
        if (total.output.size() < platform::kCapturedOutputLimit) {
            total.output += one.output.substr(0, platform::kCapturedOutputLimit - total.output.size());
        }
        total.outputBytes += one.outputBytes;
        total.elapsedMs = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (!ok) {
            // RenderOne leaves the message for a time-out to this place, where the total time and
            // the number of documents are known: 61500 ms is reported as 61 s.
            if (one.timedOut) {
                *error = "wkhtmltopdf timed out after " + std::to_string(total.elapsedMs / 1000) + " s on " +
                         std::to_string(inputPaths.size()) + " document(s).";
            }
            *result = std::move(total);
            return false;
        }
        parts.push_back(ToWide(part));
    }
    *result = std::move(total);

    // There is at least one part, since an empty input list was refused above. A single part is
    // moved as it is, without a join.
    fs::path rendered = ToPath(parts.front());
    if (parts.size() > 1) {
        rendered = job.path() / "joined.pdf";
        std::uint32_t joinMs = 0;
        // `result` was filled before this step, so after a failed join it still describes the
        // renderings.
        if (!JoinPdfFiles(parts, ToWide(rendered), &joinMs, error)) return false;
    }
    // This is the only step that touches the target, and it comes after every rendering and the
    // join have succeeded.
    if (!platform::MoveFileReplacing(rendered, target)) {
        *error = kNotCreated;
        return false;
    }
    return true;
}

bool RunWkhtmltopdf(const std::wstring& exe, const std::wstring& input, const std::wstring& output,
                    int timeoutSeconds, ProcessRunResult* result, std::string* error) {
    return RunWkhtmltopdfMulti(exe, {input}, output, timeoutSeconds, result, error);
}

// Returns the path unchanged, so callers get the same length back and gain no room on the command
// line.
std::wstring GetShortPath(const std::wstring& path) { return path; }

int GetWkhtmltopdfCommandLimit() { return kWkhtmltopdfCommandLimit; }

}  // namespace tallowgate
