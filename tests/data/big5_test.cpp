/*
 * Checks the conversion between Big5 and UTF-8 in both directions, and the cutting of Big5 text to
 * a byte limit. Valid text must survive a conversion either way. Invalid input must never vanish:
 * it turns into U+FFFD on the way to UTF-8 and into a question mark on the way to Big5. The same
 * row type serves both directions, so which member is the input depends on the test.
 */
#include "data/big5.h"

#include <gtest/gtest.h>

namespace {

struct Conversion {
    const char* what;
    std::string_view big5;
    std::string_view utf8;
};

// Code page 950 as glibc has it: A3E1 is the euro sign, F9FE U+2593.
const Conversion kValidTexts[] = {
    {"ascii", "EPC+TID 0.5", "EPC+TID 0.5"},
    {"Chinese", "\xA5\x78\xC6\x57", "台灣"},
    {"euro sign", "\xA3\xE1", "€"},
    {"shade block", "\xF9\xFE", "▓"},
    {"key with backslash trail byte", "\xA5\x5C\xB2\x76=", "功率="},
    {"mixed", "RS485\xB3\x5D\xA9\x77", "RS485設定"},
};

// The trail byte 5C is an ASCII backslash and must be taken as the second half of its character,
// not as a character of its own.
TEST(Big5, ValidTextsConvertBothWays) {
    for (const auto& c : kValidTexts) {
        EXPECT_EQ(big5::toUtf8(c.big5), c.utf8) << c.what;
        EXPECT_EQ(big5::fromUtf8(c.utf8), c.big5) << c.what;
    }
}

TEST(Big5, InvalidBytesBecomeReplacementCharactersAndTheRestSurvives) {
    // Only the bad lead byte is replaced, and the byte after it is read again by itself: 81 40
    // gives U+FFFD and then "@", which is 40. Some literals are split because a following "b"
    // would otherwise be read as another digit of the hex escape.
    const Conversion cases[] = {
        {"lead byte cut off at the end", "AB\xA5", "AB\xEF\xBF\xBD"},
        {"lead byte before a space", "\xA5 x", "\xEF\xBF\xBD x"},
        {"byte FF in the middle",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"unmapped pair",
         "\x81\x40"
         "ok",
         "\xEF\xBF\xBD@ok"},
        {"two bad bytes", "\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(big5::toUtf8(c.big5), c.utf8) << c.what;
    }
}

TEST(Big5, CharactersBig5LacksBecomeOneQuestionMarkEach) {
    // The four bytes of the emoji give one question mark, and so do the two bytes of the truncated
    // sequence. The overlong pair C0 AF gives two, as neither byte can begin a character.
    const Conversion cases[] = {
        {"emoji", "a?b",
         "a\xF0\x9F\x98\x80"
         "b"},
        {"lone continuation byte", "a?b",
         "a\x80"
         "b"},
        {"truncated sequence at the end", "\xA5\x78?", "台\xE5\x8F"},
        {"overlong encoding", "??x", "\xC0\xAFx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(big5::fromUtf8(c.utf8), c.big5) << c.what;
    }
}

TEST(Big5, ExactConversionReportsStandIns) {
    std::string bytes;
    EXPECT_TRUE(big5::fromUtf8Exactly("台灣", bytes));
    EXPECT_EQ(bytes, "\xA5\x78\xC6\x57");
    // The result is false, but the text is still filled in with its question mark. It replaces
    // what the earlier call left in the string and is not appended to it.
    EXPECT_FALSE(big5::fromUtf8Exactly("台\xF0\x9F\x98\x80", bytes));
    EXPECT_EQ(bytes, "\xA5\x78?");
}

// The result is a length in bytes, never above the limit or the text's own length. With a limit of
// 3, two double-byte characters are cut to 2 bytes, since the third byte is only half of the
// second character.
TEST(Big5, CutNeverSplitsADoubleByteCharacter) {
    const struct {
        std::string_view text;
        std::size_t max;
        std::size_t expected;
    } cases[] = {
        {"abcdef", 4, 4},
        {"abc", 10, 3},
        {"a\xA5\x78\xC6\x57", 2, 1},  // the cut would fall inside 台
        {"a\xA5\x78\xC6\x57", 3, 3},
        {"\xA5\x78\xC6\x57", 3, 2},
        {"\xA5 x", 1, 1},  // a lead byte without a trail byte is one byte
        {"", 5, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(big5::cutLength(c.text, c.max), c.expected) << c.text << " / " << c.max;
    }
}

TEST(Big5, NoSingleByteIsDroppedSilently) {
    for (int b = 0; b < 256; ++b) {
        // "!" can never be a trail byte, so it always stands alone.
        const std::string text = big5::toUtf8(std::string(1, static_cast<char>(b)) + "!");
        // At least one byte must stand for the tested value in addition to the "!", so a value
        // dropped without a replacement would leave a size of 1.
        ASSERT_GE(text.size(), 2u) << "byte " << b;
        EXPECT_EQ(text.back(), '!') << "byte " << b;
    }
}

}  // namespace
