#pragma once
// Writing small node-database files for the writer's layer tests, and the
// published sample structures as bytes.

#include "ndb_reader.h"
#include "ndb_writer.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pst_test {

/// Writes a file through an NdbWriter: `fill` adds blocks and nodes, then
/// the writer finishes. Fails the test when writing throws.
void WriteNdbFile(const std::filesystem::path& path, pstwriter::Crypt crypt,
                  const std::function<void(pstwriter::NdbWriter&)>& fill);

/// Bytes from a hexadecimal text (blanks allowed).
pstwriter::Bytes FromHex(const std::string& hex);

/// The published sample header (its first 528 bytes).
extern const char* const kSampleHeaderHex;
/// The published sample heap of a message store (258 bytes).
extern const char* const kSampleStoreHeapHex;
/// The published sample table: a root folder's hierarchy table (464 bytes).
extern const char* const kSampleHierarchyHex;

}  // namespace pst_test

namespace pst_test {

/// What one run of the writer program did.
struct WriterRun {
    int exitCode = -1;   ///< 128 + signal when a signal ended it
    bool timedOut = false;
    std::string output;  ///< standard output and error
};

/// Runs the pst_writer program with `args` (at most `timeoutMs`).
WriterRun RunWriter(const std::vector<std::string>& args, unsigned timeoutMs = 60000);

/// Writes `manifest` beside `out` and runs the writer on `seed`; fails the
/// test unless it exits with 0.
void Merge(const std::string& manifest, const std::filesystem::path& seed, const std::filesystem::path& out);

/// A message object for a manifest (no attachments unless given).
std::string ManifestMessage(const std::string& subject, bool read = true, const std::string& attachments = "");

}  // namespace pst_test
