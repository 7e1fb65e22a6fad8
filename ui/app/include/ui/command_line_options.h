#pragma once
// The program's command-line options: a map from option tokens ("-w") to
// their values, in command-line order.

#include <map>
#include <string>
#include <vector>

class CCommandLineOptions {
public:
    /// Replaces the content with the options of `commandLine` (the text
    /// after the program's name); returns the number of distinct options.
    int Parse(const std::wstring& commandLine);

    /// True when the option token (with its "-", case-sensitive) was given.
    bool Has(const std::wstring& option) const;

    /// The value with that index (from 0). Throws the integer 0 when the
    /// option is absent or has no such value.
    std::wstring GetValue(const std::wstring& option, int index) const;

    /// `GetValue`, or `fallback` when it throws.
    std::wstring GetValueOr(const std::wstring& option, int index, const std::wstring& fallback) const;

    /// Number of values of the option; -1 when absent.
    int GetValueCount(const std::wstring& option) const;

    /// Number of tokens the last `Parse` found.
    int GetTokenCount() const { return m_tokenCount; }

    /// Longer than one character, "-" first and no digit second; false for null.
    static bool IsOptionToken(const wchar_t* text);

    /// The tokens of a command line: blanks separate, double quotes keep a
    /// quoted text with its blanks (and its quotes) as one token.
    static std::vector<std::wstring> Tokenize(const std::wstring& commandLine);

private:
    std::map<std::wstring, std::vector<std::wstring>> m_values;
    int m_tokenCount = 0;
};

/// Rebuilds the command-line text from the arguments after the program's
/// name (argv[1..]), as a shell on the original platform would have passed
/// it: the arguments joined by single blanks, each one that holds a blank or
/// names an existing file or folder enclosed in double quotes. So a path
/// given alone becomes `"path"`, the form the hand-over to a running copy
/// and the opening of an archive named on the command line look for.
std::wstring BuildCommandLine(const std::vector<std::string>& args);
