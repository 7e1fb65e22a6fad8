#include "mail_export/pdf_join.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/replace_file.h"
#include "platform/strings.h"

namespace tallowgate {

namespace {

namespace fs = std::filesystem;

std::FILE* OpenForReading(const std::wstring& path) {
    return std::fopen(platform::WideToUtf8(path).c_str(), "rb");
}

// A document read from `path`; qpdf closes the stream.
std::shared_ptr<QPDF> ReadPdf(const std::wstring& path, std::FILE* file) {
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(platform::WideToUtf8(path).c_str(), file, true);
    return pdf;
}

}  // namespace

bool JoinPdfFiles(const std::vector<std::wstring>& parts, const std::wstring& target, std::uint32_t* elapsedMs,
                  std::string* error) {
    *elapsedMs = 0;
    if (parts.empty()) {
        *error = "No PDF parts to merge.";
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    try {
        QPDF joined;
        joined.emptyPDF();
        QPDFPageDocumentHelper joinedPages(joined);
        // The sources stay open until the write: the new pages refer to their objects.
        std::vector<std::shared_ptr<QPDF>> sources;
        for (const std::wstring& part : parts) {
            std::FILE* file = OpenForReading(part);
            if (file == nullptr) {
                *error = "Cannot open a rendered PDF part.";
                return false;
            }
            sources.push_back(ReadPdf(part, file));
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*sources.back()).getAllPages()) {
                joinedPages.addPage(page, false);
            }
        }
        QPDFWriter writer(joined);
        writer.setOutputMemory();
        writer.write();
        std::unique_ptr<Buffer> bytes(writer.getBuffer());
        const std::string_view data(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
        if (!platform::WriteFileReplacing(fs::path(platform::WideToUtf8(target)), data)) {
            *error = "Cannot create the combined PDF.";
            return false;
        }
        *elapsedMs = elapsed();
        return true;
    } catch (const std::exception& e) {
        *elapsedMs = elapsed();
        *error = std::string("Joining the rendered blocks into one PDF failed: ") + e.what();
        return false;
    }
}

int CountPdfPages(const std::wstring& path) {
    std::FILE* file = OpenForReading(path);
    if (file == nullptr) return -1;
    try {
        std::shared_ptr<QPDF> pdf = ReadPdf(path, file);
        return static_cast<int>(QPDFPageDocumentHelper(*pdf).getAllPages().size());
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace tallowgate
