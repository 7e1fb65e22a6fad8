/*
 * Tests the logic behind the report dialog without a window: which texts it shows, what it hands
 * to the sender and when crash dumps are deleted. An environment first creates a temporary log
 * folder with dumps and, where needed, a language file; a controller is then built and asked for
 * its texts, to send or to cancel. A fake sender records its arguments and returns a chosen
 * result, while one test uploads to a loopback server instead. Dumps are found through the
 * redirected log path, so the environment must exist before the controller and outlive it.
 */
#include "foundation/report_bug.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/crash_handler.h"
#include "foundation/locale_manager.h"
#include "foundation/log.h"
#include "platform/strings.h"
#include "report_test_helpers.h"
#include "test_support.h"

namespace fs = std::filesystem;
using QmLogReport::ReportBugController;

namespace {

// A log folder with `dumps` crash dumps, and a language file folder.
struct DialogEnvironment {
    vt_test::TempDir dir;
    explicit DialogEnvironment(int dumps = 0) {
        QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide((dir / "quillmarsh.log").string()));
        // The index is the last digit of the date, so i=1 gives crash-20250101-000000.dmp; counts
        // up to 10 keep the name at this length.
        for (int i = 0; i < dumps; ++i) vt_test::WriteFile(dir / ("crash-2025010" + std::to_string(i) + "-000000.dmp"), "d");
    }
    void UseLanguage(const std::wstring& text) {
        vt_test::WriteFile(dir / "xx.lan", "\xEF\xBB\xBF" + platform::WideToUtf8(text));
        LocaleManager* m = GetLocaleManager();
        // File and folder come first, so that the name set last can be resolved to xx.lan in this
        // folder.
        m->programFolder = platform::Utf8ToWide(dir.path().string()) + L"/";
        m->SetLanguageFile(L"xx");
    }
};

struct SenderCall {
    int calls = 0;
    bool sendDiagnostics = false;
    std::vector<std::wstring> dumps;
    std::wstring note, email;
};

// The sender keeps a reference to call, so call must outlive the controller that uses it; result
// and error are copied. err is written only on failure, which leaves the caller's text alone on
// success.
QmLogReport::ReportSender FakeSender(SenderCall& call, bool result, std::wstring error = L"HTTP 500") {
    return [&call, result, error](bool diag, const std::vector<std::wstring>& dumps, const std::wstring& note,
                                  const std::wstring& email, std::wstring& err) {
        ++call.calls;
        call.sendDiagnostics = diag;
        call.dumps = dumps;
        call.note = note;
        call.email = email;
        if (!result) err = error;
        return result;
    };
}

TEST(ReportBug, TextsFollowDumpsAndCrash) {
    struct Case {
        int dumps;
        bool afterCrash;
        const wchar_t* intro;
        const wchar_t* diagnostics;
    };
    // The intro follows the crash flag and the diagnostics label follows the dumps. The last case
    // separates the two: one dump without a crash gives the plain intro but the label that
    // mentions the crash report.
    const Case cases[] = {
        {0, false, L"Describe the problem below and we will look into it.", L"Send diagnostic log (recommended)"},
        {2, true,
         L"The program closed unexpectedly last time. Tell us what you were doing - it helps us fix it.",
         L"Send diagnostic log and crash report (recommended)"},
        {1, false, L"Describe the problem below and we will look into it.",
         L"Send diagnostic log and crash report (recommended)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dumps);
        DialogEnvironment env(c.dumps);
        ReportBugController controller(c.afterCrash);
        EXPECT_EQ(controller.HasDumps(), c.dumps > 0);
        const auto texts = controller.Texts();
        EXPECT_EQ(texts.title, L"Report a Bug");
        EXPECT_EQ(texts.intro, c.intro);
        EXPECT_EQ(texts.diagnostics, c.diagnostics);
        EXPECT_EQ(texts.what, L"What happened:");
        EXPECT_EQ(texts.email, L"Your e-mail:");
        EXPECT_EQ(texts.send, L"Send");
        EXPECT_EQ(texts.cancel, L"Cancel");
    }
}

TEST(ReportBug, LanguageTextsAndTheirFallbacks) {
    DialogEnvironment env;
    env.UseLanguage(L"REPORTBUG_TITLE=Fehler melden\nREPORTBUG_SEND=\nIDCANCEL=Abbrechen\n");
    ReportBugController controller(false);
    const auto texts = controller.Texts();
    EXPECT_EQ(texts.title, L"Fehler melden");
    EXPECT_EQ(texts.send, L"Send");  // empty in the file
    EXPECT_EQ(texts.cancel, L"Abbrechen");
    // A key absent from the file gets the default, just like the empty one above.
    EXPECT_EQ(QmLogReport::GetTextOrDefault(L"REPORTBUG_NOPE", L"fallback"), L"fallback");
}

TEST(ReportBug, SendDeletesDumpsOnlyAfterSuccess) {
    {
        // Each block builds its own environment, since a successful send deletes the dumps.
        DialogEnvironment env(2);
        SenderCall call;
        ReportBugController controller(true, FakeSender(call, true));
        const auto outcome = controller.Send(L"it broke", L"me@example.org", true);
        EXPECT_TRUE(outcome.sent);
        EXPECT_EQ(outcome.message, L"Thank you! The report has been sent.");
        EXPECT_EQ(call.dumps.size(), 2u);
        EXPECT_TRUE(call.sendDiagnostics);
        EXPECT_EQ(call.note, L"it broke");
        EXPECT_EQ(call.email, L"me@example.org");
        EXPECT_FALSE(QmLogReport::HasCrashDump());
    }
    {
        // Unticked: nothing goes along, and the dumps still go after a success.
        DialogEnvironment env(2);
        SenderCall call;
        ReportBugController controller(false, FakeSender(call, true));
        controller.Send(L"", L"", false);
        EXPECT_FALSE(call.sendDiagnostics);
        EXPECT_TRUE(call.dumps.empty());
        EXPECT_FALSE(QmLogReport::HasCrashDump());
    }
    {
        DialogEnvironment env(2);
        SenderCall call;
        ReportBugController controller(true, FakeSender(call, false, L"Network error (7)"));
        const auto outcome = controller.Send(L"", L"", true);
        EXPECT_FALSE(outcome.sent);
        const std::wstring log = QmLogReport::GetLogFilePath();
        // The error goes inside the message's own parentheses, so the brackets of "Network error
        // (7)" end up nested.
        EXPECT_EQ(outcome.message, L"Could not send the report (Network error (7)).\n\nYou can attach this file to an "
                                   L"email to support@quillmarsh.com manually:\n" + log);
        EXPECT_EQ(QmLogReport::ListCrashDumps().size(), 2u);
    }
}

// A text from the language file is used only if its percent signs form exactly two %s and
// otherwise nothing but %%; if not, the built-in English message appears. This matters because a
// real format call with %d or %n would read or write through arguments that do not match.
TEST(ReportBug, FailureTextFromALanguageFileIsNeverAFormat) {
    struct Case {
        const wchar_t* text;
        bool used;
    };
    const Case cases[] = {
        {L"Fehler (%s), Datei: %s, 100%%", true},
        {L"Fehler %d %s %s", false},
        {L"Nur %s", false},
        {L"%s %s %s", false},
        {L"%n%s%s", false},
        {L"%s%s%", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.text));
        DialogEnvironment env(1);
        env.UseLanguage(std::wstring(L"REPORTBUG_FAILED=") + c.text + L"\n");
        SenderCall call;
        ReportBugController controller(false, FakeSender(call, false, L"HTTP 500"));
        const auto outcome = controller.Send(L"", L"", true);
        const std::wstring log = QmLogReport::GetLogFilePath();
        if (c.used) {
            // The first %s takes the error, the second takes the path, and %% becomes one percent
            // sign, so "100%%" ends as "100%".
            EXPECT_EQ(outcome.message, L"Fehler (HTTP 500), Datei: " + log + L", 100%");
        } else {
            EXPECT_EQ(outcome.message.rfind(L"Could not send the report (HTTP 500).", 0), 0u);
        }
    }
    std::wstring out = L"kept";
    // On refusal the output stays as it was, so a caller can keep a default in it.
    EXPECT_FALSE(QmLogReport::FillTwoTexts(L"%s", L"a", L"b", out));
    EXPECT_EQ(out, L"kept");
    // Inserted values are not scanned again: the first value "%s" stays plain text and does not
    // take up the second one.
    EXPECT_TRUE(QmLogReport::FillTwoTexts(L"%s-%s", L"%s", L"%d", out));
    EXPECT_EQ(out, L"%s-%d");
}

// No sender is passed here, so the controller does the upload itself, and the address must be set
// before Send. Of these three answers only 200 counts as sent, and the dumps must survive exactly
// when sending fails.
TEST(ReportBug, UploadOutcomeDecidesAboutTheDumps) {
    struct Case {
        int status;  // 0: the server drops the connection
        bool sent;
        const wchar_t* error;
    };
    const Case cases[] = {{200, true, nullptr}, {500, false, L"HTTP 500"}, {0, false, L"Network error (52)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        vt_test::ReportTestEnvironment env;
        env.Dump("crash-20250101-000000.dmp", "dump");
        vt_test::LoopbackHttpServer server(c.status);
        env.SetReportAddress(server.Url());
        ReportBugController controller(true);
        const auto outcome = controller.Send(L"note", L"", true);
        EXPECT_EQ(outcome.sent, c.sent);
        EXPECT_EQ(QmLogReport::HasCrashDump(), !c.sent);
        if (c.error) {
            EXPECT_EQ(outcome.message.rfind(std::wstring(L"Could not send the report (") + c.error + L").", 0), 0u);
        }
    }
}

// Cancelling deletes the dumps only if the controller was built with true, for a crash offer.
// Built with false, it leaves both of them for a later report.
TEST(ReportBug, CancelDeletesOnlyTheDumpsOfACrashOffer) {
    {
        DialogEnvironment env(2);
        ReportBugController controller(false);
        controller.Cancelled();
        EXPECT_EQ(QmLogReport::ListCrashDumps().size(), 2u);
    }
    {
        DialogEnvironment env(2);
        ReportBugController controller(true);
        controller.Cancelled();
        EXPECT_FALSE(QmLogReport::HasCrashDump());
    }
}

}  // namespace
