#pragma once
// Turning HTML files into PDF with the external renderer (wkhtmltopdf).
// Mail HTML is outside input: the renderer runs without JavaScript, may
// read local files only in the folders of its inputs, and reaches no
// network. Each rendering writes to a fresh file of its own; only a
// complete PDF is moved to the output path.

#include <string>
#include <vector>

#include "platform/process.h"

namespace tallowgate {

using platform::ProcessRunResult;

/// Command lines of this many characters or more are not run.
inline constexpr int kWkhtmltopdfCommandLimit = 30000;

/// The renderer's program: "QUORVANE_WKHTMLTOPDF" when it names an existing
/// file, else "wkhtmltopdf" beside the program (also in its "tools" and
/// "third_party/wkhtmltopdf" folders), else the first executable
/// "wkhtmltopdf" on PATH. Absolute; empty when none is found.
std::wstring FindWkhtmltopdf();

/// Renders `inputs`, in order, into one PDF at `output` within
/// `timeoutSeconds` (0 = no limit) for the whole job. Several inputs are
/// rendered one by one and their pages joined. True when a complete PDF
/// ("%PDF-" ... "%%EOF") was put at `output`; otherwise false with the
/// English text in `error`, and `output` is left as it was.
bool RunWkhtmltopdfMulti(const std::wstring& exe, const std::vector<std::wstring>& inputs,
                         const std::wstring& output, int timeoutSeconds, ProcessRunResult* result,
                         std::string* error);

/// RunWkhtmltopdfMulti for one input.
bool RunWkhtmltopdf(const std::wstring& exe, const std::wstring& input, const std::wstring& output,
                    int timeoutSeconds, ProcessRunResult* result, std::string* error);

/// Linux has no short path forms: the path itself.
std::wstring GetShortPath(const std::wstring& path);

/// kWkhtmltopdfCommandLimit.
int GetWkhtmltopdfCommandLimit();

/// Whether `path` holds a complete PDF: it starts with "%PDF-" and ends with
/// "%%EOF" (trailing line ends and blanks allowed).
bool IsCompletePdf(const std::wstring& path);

}  // namespace tallowgate
