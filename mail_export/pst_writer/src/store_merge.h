#pragma once
// A store written on top of a seed: every node of the seed is copied as it
// is stored, the manifest's folders are merged into the seed's folders by
// name below the top of the personal folders, its messages are added, and
// the folders that change get new properties and tables.

#include "manifest.h"
#include "ndb_reader.h"
#include "ndb_writer.h"

namespace pstwriter {

/// Copies the seed into `writer` and adds the manifest. The caller
/// finishes the writer. Throws FormatError for a seed that does not hold
/// together, IoError when an attachment cannot be read.
void MergeIntoSeed(const NdbReader& seed, NdbWriter& writer, const Manifest& manifest);

}  // namespace pstwriter
