/*
 * Backs the bug report dialog: it supplies the texts, sends the report through a replaceable
 * sender and decides when crash dumps are deleted. The dump list is taken once, at construction,
 * and the later calls work from that list. Texts come from the locale manager with English
 * defaults, and a failed send yields a message that tells the user where the log is.
 */
#include "foundation/report_bug.h"

#include "foundation/crash_handler.h"
#include "foundation/locale_manager.h"
#include "foundation/log.h"
#include "foundation/report_upload.h"

namespace QmLogReport {

std::wstring GetTextOrDefault(const wchar_t* key, const wchar_t* defaultText) {
    const std::wstring text = GetLocaleManager()->GetTextString(key);
    // A lookup that gives back the key itself counts as untranslated, just like an empty one.
    if (text.empty() || text == key) return defaultText;
    return text;
}

// Accepts exactly two %s, filled in order, and %% for a percent sign: "%s at 5%%: %s" with "A" and
// "B" gives "A at 5%: B". Any other use of %, a lone one at the end, or a wrong number of %s
// returns false and leaves `out` untouched.
bool FillTwoTexts(const std::wstring& format, const std::wstring& first, const std::wstring& second, std::wstring& out) {
    std::wstring result;
    int used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') {
            result += format[i];
            continue;
        }
        if (i + 1 >= format.size()) return false;
        const wchar_t next = format[++i];
        if (next == L'%') {
            result += L'%';
        } else if (next == L's' && used < 2) {
            result += used++ == 0 ? first : second;
        } else {
            return false;
        }
    }
    if (used != 2) return false;
    out = std::move(result);
    return true;
}

ReportBugController::ReportBugController(bool afterCrash, ReportSender sender)
    : m_afterCrash(afterCrash), m_sender(sender ? std::move(sender) : ReportSender(SendReport)), m_dumps(ListCrashDumps()) {}

ReportBugTexts ReportBugController::Texts() const {
    ReportBugTexts t;
    t.title = GetTextOrDefault(L"REPORTBUG_TITLE", L"Report a Bug");
    t.intro = m_afterCrash ? GetTextOrDefault(L"REPORTBUG_INTRO_CRASH",
                                              L"The program closed unexpectedly last time. Tell us what you were doing - "
                                              L"it helps us fix it.")
                           : GetTextOrDefault(L"REPORTBUG_INTRO", L"Describe the problem below and we will look into it.");
    t.what = GetTextOrDefault(L"REPORTBUG_WHAT", L"What happened:");
    t.email = GetTextOrDefault(L"REPORTBUG_EMAIL", L"Your e-mail:");
    t.diagnostics = HasDumps() ? GetTextOrDefault(L"REPORTBUG_DIAG_DUMP", L"Send diagnostic log and crash report (recommended)")
                               : GetTextOrDefault(L"REPORTBUG_DIAG", L"Send diagnostic log (recommended)");
    t.send = GetTextOrDefault(L"REPORTBUG_SEND", L"Send");
    t.cancel = GetTextOrDefault(L"IDCANCEL", L"Cancel");
    return t;
}

ReportBugOutcome ReportBugController::Send(const std::wstring& note, const std::wstring& email, bool sendDiagnostics) {
    const std::wstring logPath = GetLogFilePath();
    std::wstring error;
    ReportBugOutcome outcome;
    // Without diagnostics the sender gets an empty list, so no dump path leaves this object.
    outcome.sent = m_sender(sendDiagnostics, sendDiagnostics ? m_dumps : std::vector<std::wstring>{}, note, email, error);
    if (outcome.sent) {
        DeleteCrashDumps();  // also those that were not attached
        outcome.message = GetTextOrDefault(L"REPORTBUG_THANKS", L"Thank you! The report has been sent.");
        return outcome;
    }
    const std::wstring support = GetLocaleManager()->GetTextString(L"SUPPORT_EMAIL");
    const std::wstring english = L"Could not send the report (" + error +
                                 L").\n\nYou can attach this file to an email to " + support + L" manually:\n" + logPath;
    const std::wstring text = GetLocaleManager()->GetTextString(L"REPORTBUG_FAILED");
    // A translation takes the error first and the log path second. If it is absent or its
    // placeholders do not fit, the English text is used, which also names the support address.
    if (text.empty() || text == L"REPORTBUG_FAILED" || !FillTwoTexts(text, error, logPath, outcome.message))
        outcome.message = english;
    return outcome;
}

void ReportBugController::Cancelled() {
    // Declining after a crash drops the dumps, so they are not offered again; cancelling an
    // ordinary report keeps them.
    if (m_afterCrash && !m_dumps.empty()) DeleteCrashDumps();
}

}  // namespace QmLogReport
