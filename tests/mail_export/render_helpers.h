#pragma once
// Rendering helpers for the tests: a stand-in for the HTML-to-PDF
// renderer driven by environment variables, and the text of a PDF.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace vt_test {

/// A test with the real renderer: skipped when it is not installed; the
/// temporary folder (TMPDIR) lies inside the test's own folder.
class RealRendererTest : public ::testing::Test {
protected:
    void SetUp() override;
    static std::wstring W(const std::filesystem::path& p);

    TempDir m_dir;
    std::optional<ScopedEnv> m_tmp;
};

/// Writes the fake renderer script into `folder` and returns its path.
std::filesystem::path WriteFakeRenderer(const std::filesystem::path& folder);

/// Regular files below `root`, as relative paths, sorted.
std::vector<std::string> FilesBelow(const std::filesystem::path& root);

/// The text of a PDF as pdftotext reads it; empty when it cannot.
std::string PdfText(const std::filesystem::path& pdf);

}  // namespace vt_test
