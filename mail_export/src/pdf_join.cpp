/*
 * Joins PDF files into one document in memory and writes it to the target in a single replacing
 * step. JoinPdfFiles has two modes, chosen by whether the caller passes a skipped list: without it
 * the first bad part fails the whole join, with it bad parts are recorded and left out. Source
 * documents stay alive until the write is done. CountPdfPages uses the same opening and reading
 * helpers. Exceptions from qpdf do not leave either function; they become an error text or -1.
 */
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
#include <stdexcept>
#include <string_view>

#include "platform/replace_file.h"
#include "platform/strings.h"

namespace tallowgate {

namespace {

namespace fs = std::filesystem;

constexpr char kNoParts[] = "No PDF parts to merge.";
constexpr char kCannotOpen[] = "Cannot open a rendered PDF part.";
constexpr char kCannotCreate[] = "Cannot create the combined PDF.";
constexpr char kJoinFailed[] = "Joining the rendered blocks into one PDF failed: ";

std::FILE* OpenForReading(const std::wstring& path) {
    return std::fopen(platform::WideToUtf8(path).c_str(), "rb");
}

// A document read from `path`; qpdf closes the stream.
std::shared_ptr<QPDF> ReadPdf(const std::wstring& path, std::FILE* file) {
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    // The path given here only names the document in qpdf's messages; the bytes come from the open
    // stream.
    pdf->processFile(platform::WideToUtf8(path).c_str(), file, true);
    return pdf;
}

}  // namespace

bool JoinPdfFiles(const std::vector<std::wstring>& parts, const std::wstring& target, std::uint32_t* elapsedMs,
                  std::string* error, std::vector<SkippedPdfPart>* skipped) {
    std::uint32_t elapsedScratch = 0;
    std::string errorScratch;
    // Both outputs are optional, and the scratch variables save null checks further down. On
    // success the error text is left as the caller passed it.
    if (elapsedMs == nullptr) elapsedMs = &elapsedScratch;
    if (error == nullptr) error = &errorScratch;
    *elapsedMs = 0;
    if (parts.empty()) {
        *error = kNoParts;
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    // Stored on success and in the outer catch. The other failure returns leave the time at 0.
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
        std::string firstSkipped;
        // Marks where the pages of the current part begin, so a failed part can be taken out
        // again.
        std::size_t joinedCount = 0;  // pages of the parts joined so far
        for (std::size_t i = 0; i < parts.size(); ++i) {
            std::FILE* file = OpenForReading(parts[i]);
            if (file == nullptr) {
                if (skipped == nullptr) {
                    *error = kCannotOpen;
                    return false;
                }
                // The index points into parts, so the caller can tell which input is missing from
                // the result.
                skipped->push_back({i, kCannotOpen});
                if (firstSkipped.empty()) firstSkipped = kCannotOpen;
                continue;
            }
            // No local catch in this mode: any exception reaches the outer one, and nothing is
            // written to the target.
            if (skipped == nullptr) {
                sources.push_back(ReadPdf(parts[i], file));
                for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*sources.back()).getAllPages()) {
                    joinedPages.addPage(page, false);
                }
                continue;
            }
            // Left out whole or joined whole: pages added before a failure go again.
            try {
                std::shared_ptr<QPDF> source = ReadPdf(parts[i], file);
                std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*source).getAllPages();
                // Thrown so that a part without pages takes the same path as a broken one and
                // shows up in the skipped list.
                if (pages.empty()) throw std::runtime_error("the part has no pages");
                try {
                    for (QPDFPageObjectHelper& page : pages) joinedPages.addPage(page, false);
                } catch (const std::exception&) {
                    std::vector<QPDFPageObjectHelper> all = joinedPages.getAllPages();
                    // If parts of 3 and 2 pages are in and the next fails after adding 2, there
                    // are 7 pages and joinedCount is 5, so indices 5 and 6 are removed. The list
                    // is taken once, before removal, so the indices stay valid. This runs while
                    // source still exists.
                    for (std::size_t p = joinedCount; p < all.size(); ++p) joinedPages.removePage(all[p]);
                    throw;
                }
                // Raised only after the whole part is in; doing it earlier would let pages of a
                // failed part survive.
                joinedCount += pages.size();
                sources.push_back(std::move(source));
            } catch (const std::exception& e) {
                const std::string why = kJoinFailed + std::string(e.what());
                skipped->push_back({i, why});
                if (firstSkipped.empty()) firstSkipped = why;
            }
        }
        // Only possible when each part was skipped, so the text of the first skip serves as the
        // error.
        if (sources.empty()) {
            *error = firstSkipped;
            return false;
        }
        QPDFWriter writer(joined);
        // The result is built fully in memory, so an error while writing the PDF leaves an
        // existing target untouched.
        writer.setOutputMemory();
        writer.write();
        std::unique_ptr<Buffer> bytes(writer.getBuffer());
        const std::string_view data(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
        if (!platform::WriteFileReplacing(fs::path(platform::WideToUtf8(target)), data)) {
            *error = kCannotCreate;
            return false;
        }
        *elapsedMs = elapsed();
        return true;
    } catch (const std::exception& e) {
        *elapsedMs = elapsed();
        *error = kJoinFailed + std::string(e.what());
        return false;
    }
}

// Gives -1 when the file cannot be opened or read as a PDF, which keeps failure apart from a
// document with 0 pages.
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
