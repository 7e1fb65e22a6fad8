#pragma once
// Rendering helpers for the tests: a stand-in for the HTML-to-PDF
// renderer driven by environment variables, and the text of a PDF.

#include <filesystem>
#include <string>
#include <vector>

namespace vt_test {

/// Writes the fake renderer script into `folder` and returns its path.
std::filesystem::path WriteFakeRenderer(const std::filesystem::path& folder);

/// Regular files below `root`, as relative paths, sorted.
std::vector<std::string> FilesBelow(const std::filesystem::path& root);

/// The text of a PDF as pdftotext reads it; empty when it cannot.
std::string PdfText(const std::filesystem::path& pdf);

}  // namespace vt_test
