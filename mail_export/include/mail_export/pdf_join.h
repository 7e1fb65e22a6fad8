#pragma once
// Joining PDF files into one, page after page.

#include <cstdint>
#include <string>
#include <vector>

namespace tallowgate {

/// A part that a join left out.
struct SkippedPdfPart {
    std::size_t index = 0;  ///< its position in the part list
    std::string error;      ///< why, one of the error texts below
};

/// Writes the pages of `parts`, part after part, as one PDF at `target`
/// (replacing a file there). The new file is put in place whole or not at
/// all. `*elapsedMs` gets the time the join took (0 when a part or the
/// target could not be opened). Errors: "No PDF parts to merge.", "Cannot
/// open a rendered PDF part.", "Cannot create the combined PDF.", and
/// "Joining the rendered blocks into one PDF failed: " + the reason.
/// Without `skipped` any part that cannot be opened or read fails the join.
/// With it, such a part (or one without pages) is left out, listed there
/// with its reason, and the others are joined; the join then fails only
/// when no part is left (with the first part's reason) or the write fails.
bool JoinPdfFiles(const std::vector<std::wstring>& parts, const std::wstring& target, std::uint32_t* elapsedMs,
                  std::string* error, std::vector<SkippedPdfPart>* skipped = nullptr);

/// Number of pages of a PDF file; -1 when it cannot be read as one.
int CountPdfPages(const std::wstring& path);

}  // namespace tallowgate
