#pragma once
// Two operations that take an archive file path instead of an open
// archive: exporting its messages in one call, and a report on standard
// output of the mail that refers to embedded pictures by content id.

#include <cstdint>
#include <cstdio>

#include "mail_engine/libpff_api.h"
#include "mail_export/batch_export.h"

namespace tallowgate {

/// Opens the archive at `pstPath` with every message listed and exports
/// into `outFolder`: the messages of `options->indices` when that list is
/// not empty, else those of the folders in `options->folderFilter` and
/// below them (null: all messages). The result and error text of
/// ExportMessages, or false with GetLastErrorText() for its own failures.
/// The archive is closed before it returns.
bool OpenAndExportPst(const wchar_t* pstPath, const wchar_t* outFolder, const BatchExportOptions* options);

/// Prints to standard output, for at most `maxMessages` mail items of the
/// archive at `path` whose HTML body holds "cid:" or that carry an
/// attachment with a content id: the subject, body sizes and properties,
/// the first img tags, the text around the first "cid:" and a line per
/// attachment; then the count. Failures are printed lines only. Control
/// characters of the mail are printed as "\xNN".
void DumpCidDiagnostics(const wchar_t* path, int maxMessages);

/// The 32-bit value of the item's entry `entryType` (record set 0),
/// zero-extended; -1 when it cannot be read, -2 when the library lacks the
/// function.
std::int64_t ReadInt32Property(LibpffItem* item, std::uint32_t entryType);

namespace detail {
/// DumpCidDiagnostics into another stream.
void DumpCidDiagnosticsTo(std::FILE* out, const wchar_t* path, int maxMessages);
}  // namespace detail

}  // namespace tallowgate
