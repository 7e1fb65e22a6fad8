#pragma once
// What the problem report dialog decides, without a window: its texts, what
// a Send transmits, what happens to the crash dumps afterwards, and the
// message that reports the outcome.

#include <functional>
#include <string>
#include <vector>

namespace QmLogReport {

/// The language text of `key`, or `defaultText` when the text is empty or
/// is the key itself (no text anywhere). Safe from any thread.
std::wstring GetTextOrDefault(const wchar_t* key, const wchar_t* defaultText);

/// `format` with its two "%s" replaced by `first` and `second` in turn and
/// "%%" by "%". False (and `out` untouched) when the format holds another
/// conversion or not exactly two "%s": a language text never acts as a
/// printf format.
bool FillTwoTexts(const std::wstring& format, const std::wstring& first, const std::wstring& second, std::wstring& out);

struct ReportBugTexts {
    std::wstring title;
    std::wstring intro;
    std::wstring what;
    std::wstring email;
    std::wstring diagnostics;
    std::wstring send;
    std::wstring cancel;
};

struct ReportBugOutcome {
    bool sent = false;
    std::wstring message;  // to show: information after a success, warning otherwise
};

/// Sends a report; the shape of `SendReport`.
using ReportSender = std::function<bool(bool sendDiagnostics, const std::vector<std::wstring>& dumpPaths,
                                        const std::wstring& note, const std::wstring& email, std::wstring& error)>;

class ReportBugController {
public:
    /// Lists the crash dumps now. `sender` defaults to `SendReport`.
    explicit ReportBugController(bool afterCrash, ReportSender sender = {});

    bool AfterCrash() const { return m_afterCrash; }
    bool HasDumps() const { return !m_dumps.empty(); }
    const std::vector<std::wstring>& Dumps() const { return m_dumps; }

    /// The dialog's texts in the current language.
    ReportBugTexts Texts() const;

    /// Sends the report (the dumps only with `sendDiagnostics`). After a
    /// success every dump is deleted; after a failure all stay.
    ReportBugOutcome Send(const std::wstring& note, const std::wstring& email, bool sendDiagnostics);

    /// The user closed the dialog without sending: the dumps of a report
    /// offered after a crash are deleted, those of one opened from the menu stay.
    void Cancelled();

private:
    bool m_afterCrash;
    ReportSender m_sender;
    std::vector<std::wstring> m_dumps;
};

}  // namespace QmLogReport
