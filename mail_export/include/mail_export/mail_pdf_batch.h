#pragma once
// Many EML files at once: one output file per input, or every input merged
// into one output. A merged PDF is written as one combined HTML document
// cut into chunk files (at most 200 messages or about 8 MiB each, their
// pictures counted), each chunk rendered to a part PDF by the external
// renderer (one input per run), a chunk that fails split in halves and
// retried within its retry budget, and the parts joined into one PDF.
// Everything is made in one job folder, removed when the call returns.

#include <cstdint>
#include <string>
#include <vector>

#include "mail_export/mail_pdf.h"

namespace tallowgate {

/// What a merged rendering gave up.
struct ChunkRenderResult {
    int lostBlocks = 0;      ///< chunks or halves given up
    int lostMessages = 0;    ///< messages in them
    std::string firstError;  ///< the error text of the first block given up
};

/// The course of one merged conversion, for callers that want more than the result.
struct MergedRenderReport {
    ChunkRenderResult lost;
    std::vector<int> lostInputs;  ///< positions in the input list of the messages missing from the output, ascending
    unsigned chunks = 0;          ///< chunk files made
    unsigned parts = 0;           ///< part PDFs in the output
};

/// `inputs` (count of them) converted with `options`: with `mode` 1 merged
/// into the one file `out`, otherwise each into the folder `out`, named by
/// MakeMailPdfOutputPath, stopping at the first failure. A null or empty
/// wkhtmltopdfPath means FindWkhtmltopdf(). False with the reason in
/// MailPdfGetLastError(); "Invalid batch arguments." for a null list, a
/// count below 1 or a null output or options, "Null path in batch." for a
/// null entry of a per-file batch.
bool MailPdfConvertBatch(const wchar_t* const* inputs, int count, const wchar_t* out, const MailPdfOptions* options,
                         const wchar_t* wkhtmltopdfPath);

/// The merged conversion into `out` (null entries skipped). True when every
/// message is in the output. When some could not be rendered the output
/// holds all the others, and the call is still false: MailPdfGetLastError()
/// gives "N message(s) could not be rendered and are missing from the
/// combined PDF: <first error>" followed by "; missing: " and their file
/// names, and `report` (when given) lists them. Set options->cancel to stop.
bool MailPdfConvertMerged(const wchar_t* const* inputs, int count, const std::wstring& out,
                          const MailPdfOptions* options, const wchar_t* wkhtmltopdfPath,
                          MergedRenderReport* report = nullptr);

/// Seconds one chunk of `bytes` may take: min(1800, (bytes / 1 MiB + 2) * 60).
unsigned ChunkTimeLimit(std::uint64_t bytes);

/// printf into a 512-byte buffer, cut to 511 bytes; the length kept, or -1
/// on a formatting error.
int FormatText512(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tallowgate
