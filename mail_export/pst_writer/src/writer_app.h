#pragma once
// The pst_writer program: its command line, its exit codes and the one
// line it prints when it fails.
//
//   pst_writer --manifest M --seed S --out O   the seed's folders and
//                                               messages plus the manifest's
//   pst_writer --make-seed O [--crypt none|permute|cyclic]   an empty store

namespace pstwriter {

/// Exit codes: 0 only when the output was written completely.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 2,
    kExitManifest = 3,
    kExitSeed = 4,
    kExitIo = 5,
    kExitFailed = 6,
};

/// Runs the program; messages go to standard error.
int RunWriter(int argc, char** argv);

}  // namespace pstwriter
