/*
 * Runs one of two jobs from the command line: merging a manifest into a seed store, or making an
 * empty store. The manifest and then the seed are read before any output is opened, so an error in
 * opening either ends the run early. Both jobs write through WriteOutput, which hands an open file
 * to a callback and turns exceptions into a Failure holding an exit code and one line for stderr.
 * The callback must also finish its NdbWriter, because its return marks the content as complete.
 */
#include "writer_app.h"

#include "manifest.h"
#include "messaging.h"
#include "ndb_reader.h"
#include "ndb_writer.h"
#include "store_merge.h"

#include "platform/replace_file.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

namespace pstwriter {

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: pst_writer --manifest MANIFEST --seed SEED --out OUTPUT\n"
    "       pst_writer --make-seed OUTPUT [--crypt none|permute|cyclic]\n";

struct Options {
    std::string manifest;
    std::string seed;
    std::string out;
    std::string makeSeed;
    // Has an effect only with --make-seed; a merge does not use it.
    Crypt crypt = Crypt::kPermute;
};

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* target = nullptr;
        if (arg == "--manifest") target = &o.manifest;
        if (arg == "--seed") target = &o.seed;
        if (arg == "--out") target = &o.out;
        if (arg == "--make-seed") target = &o.makeSeed;
        if (arg == "--crypt") {
            if (i + 1 >= argc) break;
            const std::string v = argv[++i];
            if (v == "none") {
                o.crypt = Crypt::kNone;
            } else if (v == "permute") {
                o.crypt = Crypt::kPermute;
            } else if (v == "cyclic") {
                o.crypt = Crypt::kCyclic;
            } else {
                error = "unknown encoding \"" + v + "\"";
                return std::nullopt;
            }
            continue;
        }
        if (target == nullptr) {
            error = "unknown argument \"" + arg + "\"";
            return std::nullopt;
        }
        // An empty path is refused because an empty string means "not given" in the mode check
        // below.
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = arg + " needs a path";
            return std::nullopt;
        }
        *target = argv[++i];
    }
    // The two modes exclude each other: --make-seed together with any of the three merge paths
    // satisfies neither test.
    const bool merge = !o.manifest.empty() && !o.seed.empty() && !o.out.empty();
    const bool seed = !o.makeSeed.empty() && o.manifest.empty() && o.seed.empty() && o.out.empty();
    if (!merge && !seed) {
        error = "give --manifest, --seed and --out, or --make-seed alone";
        return std::nullopt;
    }
    return o;
}

// What went wrong inside the output writer, for the line and the code.
struct Failure {
    // kExitOk doubles as "nothing recorded yet", which WriteOutput and RunWriter test for.
    int code = kExitOk;
    std::string line;
};

// Standard exceptions from `work` are caught inside the callback, so they do not travel through
// the file-replacing function; returning false tells it that writing failed. The specific handlers
// must precede std::exception, which would otherwise catch them all.
template <typename Work>
bool WriteOutput(const fs::path& out, Failure& failure, Work&& work) {
    std::string error;
    const bool ok = platform::WriteFileReplacingWith(
        out,
        [&](int fd) {
            try {
                OutputFile file(fd, out.string());
                work(file);
                return true;
            } catch (const IoError& e) {
                failure = {kExitIo, std::string("IOException: ") + e.what()};
            } catch (const FormatError& e) {
                failure = {kExitSeed, std::string("seed error: ") + e.what()};
            } catch (const std::bad_alloc&) {
                failure = {kExitFailed, "error: out of memory"};
            } catch (const std::exception& e) {
                failure = {kExitFailed, std::string("error: ") + e.what()};
            }
            return false;
        },
        &error);
    // No recorded failure means that the trouble arose outside `work`, so the text comes from the
    // replacing function.
    if (!ok && failure.code == kExitOk) failure = {kExitIo, "IOException: " + error};
    return ok;
}

int Report(const Failure& f) {
    std::fprintf(stderr, "%s\n", f.line.c_str());
    return f.code;
}

}  // namespace

int RunWriter(int argc, char** argv) {
    std::string error;
    const std::optional<Options> options = ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "pst_writer: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    Failure failure;
    try {
        if (!options->makeSeed.empty()) {
            // The result can be ignored, since `failure` carries the same outcome along with its
            // code.
            WriteOutput(options->makeSeed, failure, [&](OutputFile& file) {
                NdbWriter writer(file, FreshCounters(options->crypt));
                WriteEmptyStore(writer, RandomKey(), "Personal Folders");
                writer.Finish();
            });
            return failure.code == kExitOk ? kExitOk : Report(failure);
        }

        Manifest manifest;
        try {
            manifest = ReadManifestFile(options->manifest);
        } catch (const ManifestError& e) {
            return Report({kExitManifest, std::string("manifest error: ") + e.what()});
        }
        // The optional lets the reader be built inside the try block and still live for the merge
        // after it.
        std::optional<NdbReader> seed;
        try {
            seed.emplace(options->seed);
        } catch (const FormatError& e) {
            return Report({kExitSeed, "seed error: " + options->seed + ": " + e.what()});
        }
        WriteOutput(options->out, failure, [&](OutputFile& file) {
            NdbWriter writer(file, seed->counters());
            MergeIntoSeed(*seed, writer, manifest);
            writer.Finish();
        });
        // Puts the seed's path into the message. The prefix "seed error: " is 12 characters long,
        // so "seed error: page is truncated" becomes "seed error: a.pst: page is truncated".
        if (failure.code == kExitSeed) failure.line = "seed error: " + options->seed + ": " + failure.line.substr(12);
        return failure.code == kExitOk ? kExitOk : Report(failure);
    } catch (const std::bad_alloc&) {
        // Covers what is thrown outside WriteOutput's callback, such as while the manifest or seed
        // is read.
        return Report({kExitFailed, "error: out of memory"});
    } catch (const std::exception& e) {
        return Report({kExitFailed, std::string("error: ") + e.what()});
    }
}

}  // namespace pstwriter
