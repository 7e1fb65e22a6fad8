/*
 * Pins down how mail text is decoded, from transfer encoding through charset name and code page to
 * UTF-8. The cases are mostly damaged or unusual input, where the functions are expected to return
 * something usable instead of failing. Each test calls free functions on literals and shares no
 * state with the others.
 */
#include "mail_export/charset_decoding.h"

#include <gtest/gtest.h>

using namespace tallowgate;

namespace {

TEST(CharsetDecoding, TransferDecoders) {
    EXPECT_EQ(DecodeBase64Lenient("SGV s\r\nbG8="), "Hello");
    // Decoding ends at the first padding sign: SGVs gives Hel and the rest is ignored.
    EXPECT_EQ(DecodeBase64Lenient("SGVs=bG8="), "Hel");
    EXPECT_EQ(DecodeBase64Lenient("SGVsbG8hQ"), "Hello!");  // a stray last character is dropped
    EXPECT_EQ(EncodeBase64("a"), "YQ==");
    EXPECT_EQ(EncodeBase64("ab"), "YWI=");
    EXPECT_EQ(EncodeBase64(""), "");
    // Split so that the two question marks and the equals sign do not form a trigraph.
    EXPECT_EQ(EncodeWordUtf8B(""), "=?UTF-8?B?" "?=");
    for (const std::string s : {"", "x", "xy", "xyz", "\xFF\x00\x80zz"}) EXPECT_EQ(DecodeBase64Lenient(EncodeBase64(s)), s);
    // An equals sign before CRLF, LF or CR is a soft line break and vanishes. Without two hex
    // digits after it, it stays as text. Underscores stay too, unlike in the Q encoding of header
    // words.
    const struct {
        const char* in;
        const char* out;
    } qp[] = {{"a=3Db=3dc", "a=b=c"}, {"ab=\r\ncd", "abcd"}, {"ab=\ncd", "abcd"}, {"ab=\rcd", "abcd"},
              {"end=", "end="},    {"end=4", "end=4"}, {"x=ZZy", "x=ZZy"}, {"a_b ", "a_b "}};
    for (const auto& c : qp) EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
}

TEST(CharsetDecoding, CharsetNamesToCodePages) {
    // Names are matched without regard to case or outer blanks. ISO 8859 parts map to 28590 plus
    // the part number, so part 15 gives 28605; empty, unknown or out-of-range names fall back to
    // 65001, which is UTF-8.
    const struct {
        const char* name;
        int cp;
    } cases[] = {{" UTF-8 ", 65001},    {"", 65001},          {"Windows-1251", 1251}, {"cp1252", 1252},
                 {"cp437", 437},        {"windows-1", 65001}, {"iso-8859-1", 28591},  {"iso-8859-15", 28605},
                 {"iso-8859-8-i", 28598}, {"iso-8859-17", 65001}, {"koi8-u", 21866}, {"x-unknown", 65001},
                 // East Asian charsets keep their own code pages.
                 {"Shift_JIS", 932},    {"gb2312", 936},      {"big5", 950},          {"euc-kr", 51949},
                 {"iso-2022-jp", 50220}};
    for (const auto& c : cases) EXPECT_EQ(CodePageFromCharset(c.name), c.cp) << c.name;
}

TEST(CharsetDecoding, ConversionToUtf8) {
    EXPECT_EQ(CharsetToUtf8("\xC3\xA9t\xC3\xA9", "utf-8"), "\xC3\xA9t\xC3\xA9");
    // A lone E9 is not valid UTF-8, so the label is overruled and the byte is read as a
    // single-byte character.
    EXPECT_EQ(CharsetToUtf8("\xE9", "utf-8"), "\xC3\xA9");
    EXPECT_EQ(CharsetToUtf8("\xCF\xF0\xE8", "windows-1251"), "\xD0\x9F\xD1\x80\xD0\xB8");
    EXPECT_EQ(CharsetToUtf8("\x93\xFA\x96\x7B", "shift_jis"), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(CharsetToUtf8("\xC4\xE3\xBA\xC3", "GB2312"), "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(CharsetToUtf8("\x1B$B$\"\x1B(B", "iso-2022-jp"), "\xE3\x81\x82");
    EXPECT_EQ(CodePageToUtf8("abc", 12345), "abc");  // a code page the system lacks
    EXPECT_EQ(EnsureUtf8("plain"), "plain");
    // Byte 80 becomes the euro sign, as in Windows-1252; Latin-1 would give a control character.
    EXPECT_EQ(EnsureUtf8("\x80"), "\xE2\x82\xAC");
    for (const std::string s : {"\xE9\xFF\x81", "a\xC3", "\xF0\x9F\x98"}) EXPECT_TRUE(IsValidUtf8(EnsureUtf8(s)));
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("\xF5\x80\x80\x80"));  // structural test only
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\x80"));
}

TEST(CharsetDecoding, AsciiHelpers) {
    EXPECT_FALSE(StartsWithNoCase("ab", "abc"));
    EXPECT_TRUE(StartsWithNoCase("CoNtEnT-TyPe: x", "content-type:"));
    EXPECT_EQ(TrimWhitespace("   "), "");
    EXPECT_EQ(TrimWhitespace("\t\v\f x \r\n"), "x");
    // Only ASCII blanks are trimmed. A0 may be the tail of a UTF-8 sequence, which cutting it
    // would break.
    EXPECT_EQ(TrimWhitespace("\xA0x\xA0"), "\xA0x\xA0");
    EXPECT_EQ(ToLowerAscii("AbC\xC4"), "abc\xC4");
    EXPECT_TRUE(IsAllAscii(""));
    EXPECT_FALSE(IsAllAscii("a\x80"));
}

}  // namespace
