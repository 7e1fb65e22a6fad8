#pragma once
// Writing small node-database files for the writer's layer tests, and the
// published sample structures as bytes.

#include "ndb_reader.h"
#include "ndb_writer.h"

#include <filesystem>
#include <functional>
#include <string>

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
