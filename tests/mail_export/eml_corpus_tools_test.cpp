// Real-world mail that nobody here wrote: Python's email test corpus and the
// shared EML samples. Every file must read (strictly, after repair or strip,
// or through the tolerant renderer) without a crash; where Python's parser
// and ours both read a file, subject and leaf-part count agree.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "mail_export/eml_reader.h"
#include "mail_export/html_page.h"
#include "mail_export/tolerant_page.h"
#include "test_support.h"
#include "platform/strings.h"

namespace fs = std::filesystem;
namespace mime = platform::mime;
using namespace tallowgate;

namespace {

struct PythonView {
    bool ok = false;
    int leaves = 0;
    std::string subject;
};

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    const fs::path pythonCorpus = "/usr/lib/python3.11/test/test_email/data";
    std::error_code ec;
    for (const auto& dir : {pythonCorpus, fs::path(VT_FIXTURES_DIR) / "eml"}) {
        // With the error code, a missing folder gives an empty range and no exception. The test's
        // check on the number of files then reports the missing corpus.
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const auto name = e.path().filename().string();
            if (e.is_regular_file() && (name.rfind("msg_", 0) == 0 || e.path().extension() == ".eml"))
                files.push_back(e.path());
        }
    }
    // Directory order is unspecified, so sorting keeps the run and its printed lines the same each
    // time.
    std::sort(files.begin(), files.end());
    return files;
}

// JSON string as Python's json.dumps writes it (ASCII with \uXXXX escapes).
std::string UnJson(const std::string& s) {
    std::wstring out;
    // The loop starts after the opening quote and stops before the closing one. Strings shorter
    // than two characters give an empty result.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(static_cast<unsigned char>(s[i]));
            continue;
        }
        const char e = s[++i];
        if (e == 'u') {
            unsigned v = std::stoul(s.substr(i + 1, 4), nullptr, 16);
            i += 4;
            // Here i stands on the last hex digit, so a second escape would begin at i + 1 and its
            // digits at i + 3.
            if (v >= 0xD800 && v <= 0xDBFF && s.compare(i + 1, 2, "\\u") == 0) {
                const unsigned lo = std::stoul(s.substr(i + 3, 4), nullptr, 16);
                v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                i += 6;
            }
            out.push_back(static_cast<wchar_t>(v));
        } else {
            out.push_back(e == 'n' ? L'\n' : e == 't' ? L'\t' : e == 'r' ? L'\r' : static_cast<wchar_t>(e));
        }
    }
    return platform::WideToUtf8(out);
}

// Asks one Python process about all the files and matches answers to files by position alone. The
// script must therefore print exactly one line per file, in argument order. If the process can't
// be started the map is empty, and the caller then compares nothing.
std::map<fs::path, PythonView> AskPython(const std::vector<fs::path>& files) {
    std::string cmd = std::string("python3 '") + VT_SOURCE_DIR + "/tests/mail_export/data/python_email_summary.py'";
    for (const auto& f : files) cmd += " '" + f.string() + "'";
    std::map<fs::path, PythonView> views;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return views;
    // A line has to fit in this buffer, since fgets would hand out the rest as the next file's
    // answer.
    char line[65536];
    std::size_t i = 0;
    while (i < files.size() && std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        std::istringstream in(s);
        std::string status, count, subject;
        // A line is status, tab, leaf count, tab, subject. The subject comes last and takes the
        // rest of the line; as JSON it has its own tabs escaped.
        std::getline(in, status, '\t');
        std::getline(in, count, '\t');
        std::getline(in, subject);
        views[files[i++]] = {status == "ok", std::atoi(count.c_str()), UnJson(subject)};
    }
    pclose(p);
    return views;
}

int Leaves(const mime::MimePart& part) {
    // A multipart without parts counts as one leaf, not as none.
    if (part.GetContentType().type != mime::MediaType::Multipart || part.Parts().empty()) return 1;
    int n = 0;
    for (const auto& p : part.Parts()) n += Leaves(p);
    return n;
}

TEST(EmlCorpus, RealMailReadsAndAgreesWithPython) {
    const auto files = CorpusFiles();
    ASSERT_GT(files.size(), 10u) << "Python's email test corpus is missing (libpython3.11-testsuite)";
    const auto python = AskPython(files);
    int strict = 0, tolerant = 0, compared = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.string());
        mime::Message m;
        std::string error;
        // A file that can't be read even after repair or strip is no failure yet: the tolerant
        // renderer must then still make a page, marked as recovered.
        if (!ReadEmlMessage(platform::Utf8ToWide(f.string()), m, error, nullptr)) {
            ++tolerant;
            std::printf("tolerant: %s: %s\n", f.filename().c_str(), error.c_str());
            vt_test::TempDir job;
            RenderedHtmlPage page;
            EXPECT_TRUE(RenderEmlPageTolerant(platform::Utf8ToWide(f.string()), platform::Utf8ToWide(job.path().string()),
                                              &page, &error))
                << error;
            EXPECT_NE(vt_test::ReadFile(job / "index.html").find("Recovered message"), std::string::npos);
            continue;
        }
        ++strict;
        {
            // A new folder for each file makes sure that the index.html examined below comes from
            // this rendering.
            vt_test::TempDir job;
            RenderedHtmlPage page;
            EXPECT_TRUE(RenderEmlPage(m, platform::Utf8ToWide(job.path().string()), &page, &error, nullptr)) << error;
            EXPECT_NE(vt_test::ReadFile(job / "index.html").find("<table class=\"hdr\">"), std::string::npos);
        }
        const auto it = python.find(f);
        if (it == python.end() || !it->second.ok) continue;
        ++compared;
        EXPECT_EQ(GetDecodedSubject(m), it->second.subject);
        EXPECT_EQ(Leaves(m), it->second.leaves);
    }
    std::printf("%d read strictly or after a rewrite, %d tolerant, %d compared\n", strict, tolerant, compared);
}

}  // namespace
