// The shared text rules: case without case for ASCII letters only, trimming, and the UTF-16
// length Windows counts a path in.
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, OnlyAsciiLettersHaveCase) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"C:\\Program Files", "c:\\PROGRAM FILES", true},
        {"발도로 Setup", "발도로 SETUP", true},
        {"발도로", "발도루", false},
        {"\xC3\x80", "\xC3\xA0", false}, // À and à: not ASCII, so no case
        {"abc", "abcd", false},
        {"", "", true},
        {"@[`{", "@[`{", true},
        {"@", "`", false}, // neighbours of the letters are no letters
        {"[", "{", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(win::LowerAscii("ValdoroSys 푸드 Z"), "valdorosys 푸드 z");
    EXPECT_EQ(win::UpperAscii("ValdoroSys 푸드 z"), "VALDOROSYS 푸드 Z");
    EXPECT_TRUE(win::EndsWithText("C:\\Setup\\FoodSetup.EXE", ".exe"));
    EXPECT_FALSE(win::EndsWithText("exe", ".exe"));
}

TEST(Text, TrimsOnlyTheBlanksNamed) {
    EXPECT_EQ(win::Trim(" \t a b \t "), "a b");
    EXPECT_EQ(win::TrimLeft(" \t a b \t "), "a b \t ");
    EXPECT_EQ(win::TrimRight(" \t a b \t "), " \t a b");
    EXPECT_EQ(win::Trim(" \t \t"), "");
    EXPECT_EQ(win::TrimLeft(""), "");
    EXPECT_EQ(win::Trim("\r\n x \r\n"), "\r\n x \r\n"); // line ends are not blanks
    EXPECT_EQ(win::Trim("\r\n x \r\n", " \r\n"), "x");
    EXPECT_EQ(win::TrimRight("C:\\Shop\\\\", "\\"), "C:\\Shop");
}

TEST(Text, Utf16LengthCountsUnitsAsWindowsDoes) {
    EXPECT_EQ(win::Utf16Length(""), 0u);
    EXPECT_EQ(win::Utf16Length("C:\\Shop"), 7u);
    EXPECT_EQ(win::Utf16Length("발도로시스"), 5u);          // three bytes a syllable, one unit
    EXPECT_EQ(win::Utf16Length("\xC3\xA9"), 1u);            // two bytes, one unit
    EXPECT_EQ(win::Utf16Length("a\xF0\x9F\x98\x80"), 3u);   // outside the basic plane: a pair
}

} // namespace
