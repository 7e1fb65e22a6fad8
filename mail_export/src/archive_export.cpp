/*
 * Connects an open archive to the batch export. ExportMessages wraps the archive in an
 * ArchiveSource and passes it to detail::ExportFromSource, which reads subjects, folders and
 * previews through the ExportSource interface. A null archive is replaced by a NoSource that
 * reports itself closed, so both cases take the same route.
 */
#include "mail_export/batch_export.h"

#include "mail_engine/archive.h"

namespace tallowgate {

namespace {

// The open archive as the export reads it. Runs on the thread that owns
// the archive's message list.
class ArchiveSource : public detail::ExportSource {
public:
    explicit ArchiveSource(PstArchive& archive) : m_archive(archive) {}
    bool IsOpen() const override { return m_archive.isOpen; }
    int MessageCount() const override { return static_cast<int>(m_archive.messages.size()); }
    int FolderCount() const override { return static_cast<int>(m_archive.folders.size()); }
    // Indices are not checked here; the export loops compare them with MessageCount and
    // FolderCount first.
    std::string Subject(int message) const override { return m_archive.messages[message].subject; }
    int FolderOf(int message) const override { return m_archive.messages[message].folderIndex; }
    std::wstring FolderPath(int folder) const override { return m_archive.folders[folder].path; }
    bool WritePreview(int message, std::wstring& htmlPath, std::wstring& folder, std::string& error) override {
        return m_archive.WritePreviewHtmlAt(message, htmlPath, folder, error);
    }

private:
    // Held by reference, so the archive must outlive the source.
    PstArchive& m_archive;
};

// Stands in for an archive that is missing altogether.
class NoSource : public detail::ExportSource {
public:
    bool IsOpen() const override { return false; }
    int MessageCount() const override { return 0; }
    int FolderCount() const override { return 0; }
    std::string Subject(int) const override { return {}; }
    int FolderOf(int) const override { return -1; }
    std::wstring FolderPath(int) const override { return {}; }
    bool WritePreview(int, std::wstring&, std::wstring&, std::string&) override { return false; }
};

}  // namespace

bool ExportMessages(PstArchive* archive, const wchar_t* outFolder, const BatchExportOptions* options) {
    if (archive == nullptr) {
        // Even the closed source goes through ExportFromSource, which resets the last error and
        // the exported count before it reports the failure.
        NoSource none;
        return detail::ExportFromSource(none, outFolder, options);
    }
    ArchiveSource source(*archive);
    return detail::ExportFromSource(source, outFolder, options);
}

}  // namespace tallowgate
