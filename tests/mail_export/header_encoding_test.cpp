#include "mail_export/header_encoding.h"

#include "mail_test_helpers.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

#include <random>

namespace tallowgate {
namespace {

using mail_test::DecodeBase64;
using mail_test::DecodeHeaderValue;
using mail_test::SplitCrlfLines;

std::string Repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The texts carried by the encoded words of a value, in order.
std::vector<std::string> EncodedWordTexts(const std::string& value) {
    std::vector<std::string> out;
    for (const HeaderToken& t : TokenizeHeaderValue(value)) {
        EXPECT_EQ(t.word.rfind("=?UTF-8?B?", 0), 0u) << t.word;
        EXPECT_LE(t.word.size(), 60u);
        out.push_back(DecodeBase64(t.word.substr(10, t.word.size() - 12)));
    }
    return out;
}

TEST(HeaderEncoding, EncodesOnlyWhatNeedsIt) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"", ""},
        {"Plain subject, with: punctuation", "Plain subject, with: punctuation"},
        {"two\r\nlines", "two  lines"},
        {"has =? inside", "=?UTF-8?B?aGFzID0/IGluc2lkZQ==?="},
        {"ends ?=", "=?UTF-8?B?ZW5kcyA/PQ==?="},
        {"caf\xC3\xA9", "=?UTF-8?B?Y2Fmw6k=?="},
        {"tab\there", "=?UTF-8?B?dGFiCWhlcmU=?="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(EncodeHeaderText(c.in), c.out);
    }
    struct Need { std::string text; bool needs; };
    const Need needs[] = {{"", false}, {"plain", false}, {"a=?b", true}, {"a?=b", true}, {"=", false},
                          {"\x7F", true}, {"\x1F", true}, {"~", false}, {"\x80", true}};
    for (const auto& n : needs) EXPECT_EQ(NeedsEncodedWords(n.text), n.needs) << n.text;
}

TEST(HeaderEncoding, EncodedWordsHoldWholeCharacters) {
    // 50 two-byte characters: 36, 36 and 28 bytes.
    const std::string twoByte = Repeat("\xC3\xA9", 50);
    const auto texts = EncodedWordTexts(EncodeHeaderText(twoByte));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].size(), 36u);
    EXPECT_EQ(texts[1].size(), 36u);
    EXPECT_EQ(texts[2].size(), 28u);

    // Three-byte characters never straddle two words (36 is a multiple of
    // 3 only by chance, so start off by one ASCII byte).
    // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
    VT_STRING_WARNINGS_OFF
    const std::string threeByte = "x" + Repeat("\xE2\x82\xAC", 30);
    VT_STRING_WARNINGS_ON
    for (const std::string& t : EncodedWordTexts(EncodeHeaderText(threeByte))) {
        EXPECT_TRUE(mail_test::IsValidUtf8(t));
    }

    // A text ending in the first byte of a three-byte character: that byte
    // becomes a word of its own.
    const auto broken = EncodedWordTexts(EncodeHeaderText("abc\xE2"));
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0], "abc");
    EXPECT_EQ(broken[1], "\xE2");
}

TEST(HeaderEncoding, Utf8CutPointStopsBeforeSequencesThatDoNotFit) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 2 + 3 + 4 bytes
    struct Case { std::size_t start, budget, cut; };
    const Case cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 1}, {0, 3, 3}, {0, 5, 3}, {0, 6, 6},
                          {0, 9, 6}, {0, 10, 10}, {1, 100, 10}, {6, 3, 6}, {2, 100, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "/" << c.budget);
        EXPECT_EQ(Utf8CutPoint(text, c.start, c.budget), c.cut);
    }
    EXPECT_EQ(Utf8CutPoint("ab\xE2\x82", 0, 10), 2u);  // sequence runs past the end
}

TEST(HeaderEncoding, MimeParameterForms) {
    struct Case { std::string name, value, out; };
    const Case cases[] = {
        {"filename", "report 2024.pdf", "filename=\"report 2024.pdf\""},
        {"name", "token", "name=\"token\""},
        {"filename", "caf\xC3\xA9 menu.txt", "filename*=UTF-8''caf%C3%A9%20menu.txt"},
        {"filename", "a\"b\\c", "filename=\"a\\\"b\\\\c\""},
        {" name\r\n", "x\ny", "name=\"x y\""},
        {"filename", "bell\x07", "filename*=UTF-8''bell%07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatMimeParameter(c.name, c.value), c.out);
    }
    EXPECT_EQ(PercentEncodeAttrChars("!#$&+-.^_`|~ *'()%,/:;\x80"),
              "!#$&+-.^_`|~%20%2A%27%28%29%25%2C%2F%3A%3B%80");
}

TEST(HeaderEncoding, LongNonAsciiFileNameIsNeverFoldedInsideItsValue) {
    // 120 CJK characters: 360 bytes, 1,080 once percent-encoded.
    const std::string name = Repeat("\xE6\x97\xA5", 120) + ".pdf";
    const std::string param = FormatMimeParameter("filename", name);
    const std::string line = FormatHeaderLine("Content-Disposition", "attachment; " + param);

    std::string joined;
    for (const std::string& l : SplitCrlfLines(line)) {
        EXPECT_LE(l.size(), kHeaderFoldColumn);
    }
    // Every folded line holds whole sections; joining them in order gives the name.
    const auto tokens = TokenizeHeaderValue(mail_test::Unfold(line));
    unsigned expected = 0;
    for (const HeaderToken& t : tokens) {
        if (t.word.rfind("filename*", 0) != 0) continue;
        std::string w = t.word;
        if (w.back() == ';') w.pop_back();
        const std::string prefix = "filename*" + std::to_string(expected) + "*=";
        ASSERT_EQ(w.rfind(prefix, 0), 0u) << w;
        w = w.substr(prefix.size());
        if (expected == 0) {
            ASSERT_EQ(w.rfind("UTF-8''", 0), 0u);
            w = w.substr(7);
        }
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%') {
                joined += static_cast<char>(std::stoi(w.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                joined += w[i];
            }
        }
        ++expected;
    }
    EXPECT_GT(expected, 1u);
    EXPECT_EQ(joined, name);

    // An ordinary long ASCII name with blanks stays one quoted parameter.
    const std::string ascii = Repeat("word ", 40);
    EXPECT_EQ(FormatMimeParameter("filename", ascii), "filename=\"" + ascii + "\"");
}

TEST(HeaderEncoding, FoldsAtBlanksToSeventyEightColumns) {
    struct Case { std::string name, value, out; };
    const std::string w70 = Repeat("a", 70);  // "To:" + " " + 70 = column 74
    const Case cases[] = {
        {"To", "", "To:"},
        {"To", "   \t ", "To:"},
        {"To", "  two blanks", "To:  two blanks"},
        {"To", w70 + " bcd", "To: " + w70 + " bcd"},                 // ends in column 78
        {"To", w70 + " bcde", "To: " + w70 + "\r\n bcde"},          // would end in 79
        {"To", w70 + "   bcde", "To: " + w70 + "\r\n   bcde"},      // the fold keeps its blanks
        {" X-Name\r\n", "v", "X-Name: v"},
        {"X", Repeat("b", 90) + " c", "X: " + Repeat("b", 90) + "\r\n c"},  // long first word stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatHeaderLine(c.name, c.value), c.out);
    }

    // Three encoded words: the first on the header line, one per continuation line.
    const std::string subject = FormatHeaderLine("Subject", EncodeHeaderText(Repeat("\xC3\xA9", 50)));
    const auto lines = SplitCrlfLines(subject);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Subject: =?UTF-8?B?", 0), 0u);
    EXPECT_EQ(lines[1].rfind(" =?UTF-8?B?", 0), 0u);
    EXPECT_EQ(lines[2].rfind(" =?UTF-8?B?", 0), 0u);
}

TEST(HeaderEncoding, SplitsWordsLongerThanTheHardLimit) {
    struct Case { std::string word; };
    // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
    VT_STRING_WARNINGS_OFF
    const Case cases[] = {
        {"<" + Repeat("r", 2000) + ">"},
        {Repeat("\xE2\x82\xAC", 700)},          // 2,100 bytes of raw UTF-8
        {Repeat("q", 1500) + "\xE2"},           // ends in a broken sequence
    };
    VT_STRING_WARNINGS_ON
    for (const auto& c : cases) {
        const std::string line = FormatHeaderLine("References", c.word);
        const auto lines = SplitCrlfLines(line);
        ASSERT_GT(lines.size(), 1u);
        std::string rebuilt = lines[0].substr(std::string("References: ").size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), kHeaderMaxLine);
            if (i > 0) {
                ASSERT_EQ(lines[i][0], ' ');
                rebuilt += lines[i].substr(1);
            }
        }
        EXPECT_EQ(rebuilt, c.word);
        if (mail_test::IsValidUtf8(c.word)) {
            for (const auto& l : lines) EXPECT_TRUE(mail_test::IsValidUtf8(l));
        }
    }
}

// Random header values over many scripts, long words, blanks and line
// breaks: folding the encoded value loses nothing and keeps the line limits.
TEST(HeaderEncoding, RandomValuesRoundTripThroughEncodingAndFolding) {
    const std::vector<std::string> alphabet = {
        "a", "Z", "7", " ", " ", "  ", "\t", "\r\n", "=", "?", "\"", ",", "(", ")",
        "\xC3\xA9", "\xC3\x9F", "\xD0\x96", "\xD7\x90", "\xD8\xB9", "\xE0\xA4\x95", "\xE0\xB8\x81",
        "\xE3\x81\x82", "\xE6\x97\xA5", "\xEA\xB0\x80", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF0\xA0\x80\x80"};
    std::mt19937 rng(20240205);
    for (int round = 0; round < 400; ++round) {
        std::string value;
        const int pieces = std::uniform_int_distribution<int>(0, 300)(rng);
        const bool asciiOnly = round % 4 == 0;
        for (int i = 0; i < pieces; ++i) {
            std::size_t k = std::uniform_int_distribution<std::size_t>(0, asciiOnly ? 5 : alphabet.size() - 1)(rng);
            // Now and then a long word without blanks.
            if (std::uniform_int_distribution<int>(0, 60)(rng) == 0) {
                value += Repeat(alphabet[k == 3 || k == 4 || k == 5 ? 0 : k], 40);
            } else {
                value += alphabet[k];
            }
        }
        SCOPED_TRACE(value);
        const std::string encoded = EncodeHeaderText(value);
        const std::string line = FormatHeaderLine("Subject", encoded);
        const auto lines = SplitCrlfLines(line);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), kHeaderMaxLine);
            if (i > 0) {
                EXPECT_TRUE(lines[i][0] == ' ' || lines[i][0] == '\t');
            }
            // Only a single word longer than the line may pass 78 columns.
            if (lines[i].size() > kHeaderFoldColumn) {
                EXPECT_EQ(TokenizeHeaderValue(lines[i]).size(), i == 0 ? 2u : 1u) << lines[i];
            }
        }
        // Blanks around a plain value are not part of it once written; an
        // encoded value carries them inside its words.
        std::string expected = ReplaceLineBreaks(value);
        ASSERT_EQ(line.rfind("Subject:", 0), 0u);
        std::string decoded = DecodeHeaderValue(line.substr(8));
        if (NeedsEncodedWords(expected)) {
            ASSERT_EQ(decoded.substr(0, 1), " ");
            decoded.erase(0, 1);
        } else {
            expected = TrimHeaderSpace(expected);
            decoded = TrimHeaderSpace(decoded);
        }
        EXPECT_EQ(decoded, expected);
    }
}

}  // namespace
}  // namespace tallowgate
