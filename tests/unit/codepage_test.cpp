// Code page 949 conversions and the lead-byte test.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, ConvertsBothWays) {
    struct Case {
        std::string utf8;
        std::string ansi;
    } cases[] = {
        {"", ""},
        {"Config.ini", "Config.ini"},
        {"가", "\xB0\xA1"},
        {"똠", "\x8C\x63"}, // an extended syllable whose trail byte is the letter 'c'
        {"발도로시스 푸드", "\xB9\xDF\xB5\xB5\xB7\xCE\xBD\xC3\xBD\xBA \xC7\xAA\xB5\xE5"},
        {"€", "\xA2\xE6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
        EXPECT_EQ(win::AnsiToUtf8(c.ansi), c.utf8) << c.utf8;
    }
}

TEST(CodePage, UnconvertibleCharactersBecomeQuestionMarks) {
    EXPECT_EQ(win::Utf8ToAnsi("a\xF0\x9F\x98\x80"
                              "b"),
              "a?b");                                    // an emoji: not in code page 949
    EXPECT_EQ(win::Utf8ToAnsi("x\xE4\xB8\x82y"), "x?y"); // a Han character outside it
    EXPECT_EQ(win::Utf8ToAnsi("\xC3"), "?");             // a cut UTF-8 sequence
    EXPECT_EQ(win::AnsiToUtf8("A\xFF"
                              "B"),
              "A?B");                          // not a code page 949 byte
    EXPECT_EQ(win::AnsiToUtf8("A\xB0"), "A?"); // a lead byte without its trail
}

TEST(CodePage, LeadBytesAreJudgedFromTheStart) {
    EXPECT_FALSE(win::IsDBCSLeadByte('A'));
    EXPECT_FALSE(win::IsDBCSLeadByte(0x80));
    EXPECT_TRUE(win::IsDBCSLeadByte(0x81));
    EXPECT_TRUE(win::IsDBCSLeadByte(0xFE));
    EXPECT_FALSE(win::IsDBCSLeadByte(0xFF));

    const std::string text = "\xB0\xA1\xB3\xAA"
                             "A\x8C\x63"
                             "d"; // 가 나 A 똠 d
    struct Case {
        std::size_t pos;
        bool lead;
    } cases[] = {{0, true}, {1, false}, {2, true},  {3, false}, {4, false},
                 {5, true}, {6, false}, {7, false}, {8, false}};
    for (const auto& c : cases)
        EXPECT_EQ(win::IsLeadByteAt(text, c.pos), c.lead) << c.pos;
    // A trail byte that could start a pair on its own is still a trail byte.
    EXPECT_FALSE(win::IsLeadByteAt("\xB0\xB0\xB0", 1));
    EXPECT_TRUE(win::IsLeadByteAt("\xB0\xB0\xB0", 2));
}

} // namespace
