#pragma once
// Joining PDF files into one, page after page.

#include <cstdint>
#include <string>
#include <vector>

namespace tallowgate {

/// Writes the pages of `parts`, part after part, as one PDF at `target`
/// (replacing a file there). The new file is put in place whole or not at
/// all. `*elapsedMs` gets the time the join took (0 when a part or the
/// target could not be opened). Errors: "No PDF parts to merge.", "Cannot
/// open a rendered PDF part.", "Cannot create the combined PDF.", and
/// "Joining the rendered blocks into one PDF failed: " + the reason.
bool JoinPdfFiles(const std::vector<std::wstring>& parts, const std::wstring& target, std::uint32_t* elapsedMs,
                  std::string* error);

/// Number of pages of a PDF file; -1 when it cannot be read as one.
int CountPdfPages(const std::wstring& path);

}  // namespace tallowgate
