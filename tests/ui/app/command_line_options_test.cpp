/*
 * Checks how a command line is cut into tokens and how those tokens become options with values. A
 * table of lines goes through Parse, and Collect reads the result back through the accessors for
 * comparison. Other tests call the tokenizer and the option rule directly, and the last one
 * rebuilds a line from separate arguments and parses it again.
 */
#include "ui/command_line_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Values = std::map<std::wstring, std::vector<std::wstring>>;

struct ParseCase {
    const wchar_t* line;
    int tokens;
    Values values;
};

// Looks up just the expected keys, so an unexpected option does not show in the result; the
// comparison of the entry count in the table test catches that.
Values Collect(const CCommandLineOptions& o, const Values& expected) {
    Values got;
    for (const auto& [key, list] : expected) {
        if (!o.Has(key)) continue;
        for (int i = 0; i < o.GetValueCount(key); ++i) got[key].push_back(o.GetValue(key, i));
        // Gives an option without values, such as -aspect, its empty list; it changes nothing when
        // values were added above.
        got.try_emplace(key);
    }
    return got;
}

TEST(CommandLineOptions, OptionTable) {
    // Tokens count every piece, entries count distinct options. In "-w 100 -w 200 300" the word
    // right after the repeated -w is dropped, but 300 joins the first list. The double space in
    // "-w  5" adds a token but no value, and words before the first option belong to no entry.
    const std::vector<ParseCase> cases = {
        {LR"(-in "c:\in\file.jpg" -out "d:\results" -w 1024)", 6,
         {{L"-in", {LR"("c:\in\file.jpg")"}}, {L"-out", {LR"("d:\results")"}}, {L"-w", {L"1024"}}}},
        {LR"(-in a.png -out "d:\my  results")", 4, {{L"-in", {L"a.png"}}, {L"-out", {LR"("d:\my results")"}}}},
        {L"-aspect -w 800", 3, {{L"-aspect", {}}, {L"-w", {L"800"}}}},
        {L"-w 100 -w 200", 4, {{L"-w", {L"100"}}}},
        {L"-w 100 -w 200 300", 5, {{L"-w", {L"100", L"300"}}}},
        {L"-w -5x", 2, {{L"-w", {L"-5x"}}}},
        {L"-a1 x", 2, {{L"-a1", {L"x"}}}},
        {L"stray -h 7", 3, {{L"-h", {L"7"}}}},
        {L"-w  5", 3, {{L"-w", {L"5"}}}},
        {L"-help", 1, {{L"-help", {}}}},
        {L"?", 1, {}},
        {L"", 0, {}},
        {L"word", 1, {}},
        {LR"(" -w 1)", 3, {{L"-w", {L"1"}}}},
        {LR"("/tmp/a b.pst")", 1, {}},
        {L" -x", 1, {{L"-x", {}}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "line: " << std::string(c.line, c.line + std::wcslen(c.line)));
        CCommandLineOptions o;
        const int entries = o.Parse(c.line);
        EXPECT_EQ(o.GetTokenCount(), c.tokens);
        EXPECT_EQ(entries, static_cast<int>(c.values.size()));
        EXPECT_EQ(Collect(o, c.values), c.values);
    }
}

TEST(CommandLineOptions, TokensKeepQuotesAndEmptyPieces) {
    using T = std::vector<std::wstring>;
    EXPECT_EQ(CCommandLineOptions::Tokenize(L"a  b"), (T{L"a", L"", L"b"}));
    // Runs of spaces inside quotes shrink to one, while outside them each extra space yields an
    // empty piece.
    EXPECT_EQ(CCommandLineOptions::Tokenize(LR"(-out "x   y" -w 3)"), (T{L"-out", LR"("x y")", L"-w", L"3"}));
    EXPECT_EQ(CCommandLineOptions::Tokenize(LR"("open ended)"), (T{LR"("open ended)"}));
    EXPECT_EQ(CCommandLineOptions::Tokenize(L"\tone\t"), (T{L"one"}));
    // A tab is trimmed at the ends of the line but does not separate tokens within it.
    EXPECT_EQ(CCommandLineOptions::Tokenize(L"a\tb c"), (T{L"a\tb", L"c"}));
}

TEST(CommandLineOptions, ValueAccessors) {
    CCommandLineOptions o;
    o.Parse(L"-w 10 -aspect");
    EXPECT_EQ(o.GetValueOr(L"-h", 0, L"0"), L"0");
    EXPECT_EQ(o.GetValueOr(L"-aspect", 0, L"0"), L"0");
    EXPECT_EQ(o.GetValueOr(L"-w", 0, L"0"), L"10");
    // -1 means the option is absent, 0 that it is present without values.
    EXPECT_EQ(o.GetValueCount(L"-h"), -1);
    EXPECT_EQ(o.GetValueCount(L"-aspect"), 0);
    // Index 1 is past the single value; GetValue throws an int there, whereas GetValueOr returns
    // its fallback.
    EXPECT_THROW(o.GetValue(L"-w", 1), int);
    EXPECT_FALSE(o.Has(L"-W"));
    // A new parse replaces everything.
    o.Parse(L"-h 3");
    EXPECT_FALSE(o.Has(L"-w"));
    EXPECT_EQ(o.GetTokenCount(), 2);
}

TEST(CommandLineOptions, OptionTokenRule) {
    EXPECT_FALSE(CCommandLineOptions::IsOptionToken(nullptr));
    EXPECT_FALSE(CCommandLineOptions::IsOptionToken(L"-"));
    EXPECT_FALSE(CCommandLineOptions::IsOptionToken(L"-0"));
    // A digit right after the dash makes the token a value, so negative numbers can follow an
    // option. Digits further on, as in "-a9", do not matter.
    EXPECT_FALSE(CCommandLineOptions::IsOptionToken(L"-9abc"));
    EXPECT_FALSE(CCommandLineOptions::IsOptionToken(L"w"));
    EXPECT_TRUE(CCommandLineOptions::IsOptionToken(L"-a9"));
    EXPECT_TRUE(CCommandLineOptions::IsOptionToken(L"--"));
}

TEST(CommandLineOptions, ArgumentsRebuiltWithQuotes) {
    vt_test::TempDir dir;
    const std::string archive = (dir / "mail.pst").string();
    vt_test::WriteFile(archive, "x");
    // Copying char by char into a wide string gives the right text only for an ASCII path.
    EXPECT_EQ(BuildCommandLine({archive}), L"\"" + std::wstring(archive.begin(), archive.end()) + L"\"");
    EXPECT_EQ(BuildCommandLine({"-in", "no such file", "-w", "5"}), L"-in \"no such file\" -w 5");
    EXPECT_EQ(BuildCommandLine({"-help"}), L"-help");
    EXPECT_EQ(BuildCommandLine({}), L"");

    // The rebuilt line parses back into the same options.
    CCommandLineOptions o;
    // The folder name contains a space: without quotes in the rebuilt line, -out would get two
    // values instead of one.
    o.Parse(BuildCommandLine({"-out", dir.path().string() + "/a b", "-w", "640"}));
    EXPECT_EQ(o.GetValue(L"-w", 0), L"640");
    EXPECT_EQ(o.GetValueCount(L"-out"), 1);
}

}  // namespace
