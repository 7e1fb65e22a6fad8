#include "render_helpers.h"

#include <sys/stat.h>

#include <algorithm>

#include "mail_export/wkhtmltopdf.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "test_support.h"

namespace vt_test {

void RealRendererTest::SetUp() {
    if (tallowgate::FindWkhtmltopdf().empty()) GTEST_SKIP() << "wkhtmltopdf is not installed";
    std::filesystem::create_directories(m_dir / "tmp");
    m_tmp.emplace("TMPDIR", (m_dir / "tmp").string());
}

std::wstring RealRendererTest::W(const std::filesystem::path& p) { return platform::Utf8ToWide(p.string()); }

std::filesystem::path WriteFakeRenderer(const std::filesystem::path& folder) {
    // Behaviour by environment: VT_FAKE_MODE pdf (a complete PDF of about
    // VT_FAKE_SIZE bytes that names its input), copy (a complete PDF that
    // holds the input's bytes), parts (copy, then "file NAME=BYTES" for each
    // file in the "parts" folder beside the input), raw (VT_FAKE_SIZE bytes
    // that are no PDF), none; VT_FAKE_STDERR bytes to standard error; VT_FAKE_SLEEP seconds
    // first; VT_FAKE_EXIT; VT_FAKE_ARGS names a file that receives the
    // arguments; VT_FAKE_FAIL_ON makes an input whose path holds that text
    // fail (nothing written, exit 2); VT_FAKE_SLOW_ON makes one take half a
    // second; VT_FAKE_RUNNING names a folder where each run marks itself
    // for a fifth of a second and then appends how many runs it saw to the
    // file of that name plus ".counts". The input and the output are the
    // last two arguments.
    const std::filesystem::path script = folder / "fake-wkhtmltopdf";
    WriteFile(script, R"SH(#!/bin/sh
for a; do in="$out"; out="$a"; done
[ -n "$VT_FAKE_ARGS" ] && printf '%s\n' "$@" >> "$VT_FAKE_ARGS"
[ -n "$VT_FAKE_SLEEP" ] && sleep "$VT_FAKE_SLEEP"
if [ -n "$VT_FAKE_SLOW_ON" ]; then
  case "$in" in *"$VT_FAKE_SLOW_ON"*) sleep 0.5;; esac
fi
if [ -n "$VT_FAKE_RUNNING" ]; then
  mkdir -p "$VT_FAKE_RUNNING"; : > "$VT_FAKE_RUNNING/$$"; sleep 0.2
  ls "$VT_FAKE_RUNNING" | wc -l >> "$VT_FAKE_RUNNING.counts"; rm -f "$VT_FAKE_RUNNING/$$"
fi
if [ -n "$VT_FAKE_FAIL_ON" ]; then
  case "$in" in *"$VT_FAKE_FAIL_ON"*) echo "failing on purpose" >&2; exit 2;; esac
fi
[ -n "$VT_FAKE_STDERR" ] && head -c "$VT_FAKE_STDERR" /dev/zero | tr '\0' e >&2
case "${VT_FAKE_MODE:-pdf}" in
  pdf) { printf '%%PDF-1.4\n%% input: %s\n' "$in"; head -c "${VT_FAKE_SIZE:-1000}" /dev/zero | tr '\0' x; printf '\n%%%%EOF\n'; } > "$out";;
  copy) { printf '%%PDF-1.4\n'; cat "$in"; printf '\n%%%%EOF\n'; } > "$out";;
  parts) { printf '%%PDF-1.4\n'; cat "$in"
           for f in "${in%/*}"/parts/*; do [ -f "$f" ] && printf '\nfile %s=%s' "${f##*/}" "$(cat "$f")"; done
           printf '\n%%%%EOF\n'; } > "$out";;
  raw) head -c "${VT_FAKE_SIZE:-300}" /dev/zero | tr '\0' x > "$out";;
esac
exit "${VT_FAKE_EXIT:-0}"
)SH");
    ::chmod(script.c_str(), 0755);
    return script;
}

std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), root).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string PdfText(const std::filesystem::path& pdf) {
    const std::filesystem::path text = pdf.string() + ".txt";
    platform::ProcessRunResult result;
    std::string error;
    if (!platform::RunProcessCaptured({L"pdftotext", pdf.wstring(), text.wstring()}, L"", 60, &result, &error) ||
        result.exitCode != 0) {
        return {};
    }
    std::string content = ReadFile(text);
    std::filesystem::remove(text);
    return content;
}

}  // namespace vt_test
