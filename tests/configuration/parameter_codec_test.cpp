/*
 * Pins the conversions between the parameter words of a reader and the texts and list positions on
 * the configuration page. The read mappings go from word to text, the write mappings go back, and
 * several form pairs that must stay inverse, such as splitOffset with wiegandOffset and
 * sensitivityBarValue with sensitivityByte. Input that fits no entry gives an empty optional in
 * some functions and a fixed fallback in others; the tests settle which, so a change to either
 * side shows up here.
 */
#include "configuration/parameter_codec.h"

#include <gtest/gtest.h>

namespace configuration {
namespace {

TEST(NumberTextTest, IntegersAreWholeTextsWithinThirtyTwoBits) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    // Blanks around the number and a single sign are allowed, but the whole text must be used up,
    // which rules out "1.5", "1 2" and "0x10". 2147483648 is one past the largest int32_t and is
    // refused, not wrapped.
    const Case cases[] = {
        {"0", 0},
        {"21", 21},
        {" 7 ", 7},
        {"+5", 5},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
        {"1.5", std::nullopt},
        {"1 2", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseInt32(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReadMappingTest, SensitivityWordIsTheLowByteOfANegativeDbmValue) {
    // 181 is the low byte of -75, since 256 - 181 = 75. The bar holds the positive 75 and the text
    // puts the minus sign back.
    EXPECT_EQ(sensitivityBarValue(181), 75);
    EXPECT_EQ(sensitivityBarValue(200), 56);
    EXPECT_EQ(sensitivityBarValue(100), 156);
    EXPECT_EQ(sensitivityText(75), "-75");
    EXPECT_EQ(sensitivityText(56), "-56");
}

TEST(ReadMappingTest, DelayIsShownInSecondsWithoutTrailingZeros) {
    struct Case {
        uint32_t high, low;
        const char* text;
    };
    // The two words are the high and low byte of a millisecond count: 1 * 256 + 244 = 500 gives
    // "0.5". Zeros are dropped only after the decimal point, so 39 * 256 + 16 = 10000 stays "10".
    const Case cases[] = {
        {1, 244, "0.5"}, {3, 232, "1"},        {0, 0, "0"},       {0, 1, "0.001"},
        {0, 100, "0.1"}, {255, 255, "65.535"}, {0, 123, "0.123"}, {39, 16, "10"},
    };
    for (const auto& c : cases) EXPECT_EQ(delayText(c.high, c.low), c.text);
}

TEST(ReadMappingTest, BuiltInRegionNamesCoverTwelveCodes) {
    // The codes are not contiguous: 0 to 10 and then 15. Codes in the gap and outside the range
    // give no name.
    const std::pair<int32_t, std::optional<std::string>> cases[] = {
        {0, "Europe"},      {1, "Japan"},       {2, "USA"},         {3, "China"},
        {4, "Korea"},       {5, "Taiwan"},      {6, "Indonesia"},   {7, "Malaysia"},
        {8, "Singapore"},   {9, "SouthAfrica"}, {10, "Brav"},       {15, "Quorin"},
        {11, std::nullopt}, {14, std::nullopt}, {16, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(builtInRegionName(code), name) << code;
}

TEST(ReadMappingTest, OutputFormatCodeSplitsIntoRs485AndWiegandChoices) {
    struct Case {
        uint32_t code;
        std::optional<std::string> rs485;
        std::optional<std::string> wiegand;
    };
    // One byte holds both choices: 0x40 for EPC and 0x20 for TID on RS485, the low bits for
    // Wiegand. So 0x67 is 0x60 plus 0x07, EPC+TID with TID/WG34. 0x71 is 0x61 with bit 4 also set,
    // and that one bit leaves both texts empty.
    const Case cases[] = {
        {0x67, "EPC+TID", "TID/WG34"},      {0x46, "EPC", "Not output"},
        {0x61, "EPC+TID", "EPC/WG26"},      {0x25, "TID", "EPC/WG34"},
        {0x09, "Not output", "EPC/WG66"},   {0x0B, "Not output", "TID/WG66"},
        {0x03, "Not output", "TID/WG26"},   {0x47, "EPC", "TID/WG34"},
        {0x0E, "Not output", "Not output"},  // bit 0 clear: whatever bits 1..4 hold
        {0x8D, std::nullopt, std::nullopt},  // 0x80 and bit pattern 0x0C are not listed
        {0x71, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rs485Text(c.code), c.rs485) << c.code;
        EXPECT_EQ(wiegandText(c.code), c.wiegand) << c.code;
    }
    // Old-style readers use a separate code with just two known values, 0 and 255; anything
    // between must not be taken for WG34.
    EXPECT_EQ(oldStyleWiegandText(0), "WG26");
    EXPECT_EQ(oldStyleWiegandText(255), "WG34");
    EXPECT_EQ(oldStyleWiegandText(1), std::nullopt);
}

TEST(ReadMappingTest, OffsetAndGroupWords) {
    // An offset counts bits: 75 = 9 * 8 + 3.
    EXPECT_EQ(splitOffset(75).byteOffset, 9u);
    EXPECT_EQ(splitOffset(75).bitOffset, 3u);
    EXPECT_EQ(splitOffset(21).byteOffset, 2u);
    EXPECT_EQ(splitOffset(21).bitOffset, 5u);
    EXPECT_EQ(groupLetter(255), "A");
    EXPECT_EQ(groupLetter(0), "A");
    EXPECT_EQ(groupLetter(1), "B");
    EXPECT_EQ(groupLetter(11), "L");
    // 65 + 100 is 165, or 0xA5, which takes two bytes in UTF-8.
    EXPECT_EQ(groupLetter(100), "\xC2\xA5");  // U+00A5, not a byte of its own
    // 255 is displayed as "A" just like 0, but compares as empty, so the two can still be told
    // apart when looking for a change.
    EXPECT_EQ(groupForComparison(255), "");
    EXPECT_EQ(groupForComparison(0), "A");
}

TEST(ReadMappingTest, LinkFreqCodesMapToTheSixItems) {
    const std::pair<uint32_t, std::optional<int>> cases[] = {
        {0, 0}, {6, 1}, {8, 2}, {9, 3}, {12, 4}, {15, 5}, {1, std::nullopt}, {255, std::nullopt},
    };
    for (const auto& [code, index] : cases) EXPECT_EQ(linkFreqIndex(code), index) << code;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(linkFreqIndex(static_cast<uint32_t>(linkFreqCode(i))), i);
    // A position outside the list, such as -1 for no selection, falls back to code 0, the same
    // code as the first item.
    EXPECT_EQ(linkFreqCode(-1), 0);
    EXPECT_EQ(linkFreqCode(6), 0);
}

TEST(WriteMappingTest, DelayTextBecomesMillisecondsThatFitSixteenBits) {
    struct Case {
        const char* text;
        std::optional<int32_t> ms;
    };
    // Fractions of a millisecond are cut, not rounded: 0.0015 gives 1, and 65.5359 still fits as
    // 65535. Negative values are refused before the cut, so -1e-9 does not slip through as 0,
    // while "-0" equals zero and is accepted.
    const Case cases[] = {
        {"0.5", 500},
        {"0.0015", 1},
        {"0", 0},
        {"1", 1000},
        {"65.535", 65535},
        {"65.5359", 65535},
        {"65.536", std::nullopt},
        {"65534", std::nullopt},
        {"-1", std::nullopt},
        {"-0.5", std::nullopt},
        {"-0.0001", std::nullopt},
        {"-1e-9", std::nullopt},
        {"-0", 0},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {" 2.5 ", 2500},
        {"1e-3", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(delayMilliseconds(c.text), c.ms) << c.text;
}

TEST(WriteMappingTest, WiegandOffsetNeedsTwoIntegers) {
    // Byte offset times 8 plus bit offset: 2 * 8 + 5 = 21, the reverse of splitOffset.
    EXPECT_EQ(wiegandOffset("2", "5"), 21u);
    EXPECT_EQ(wiegandOffset("0", "0"), 0u);
    EXPECT_EQ(wiegandOffset("9", "3"), 75u);
    EXPECT_EQ(wiegandOffset("x", "1"), std::nullopt);
    EXPECT_EQ(wiegandOffset("1", ""), std::nullopt);
}

TEST(WriteMappingTest, WiegandOffsetMustFitSetOutputsByte) {
    const struct {
        const char* byteText;
        const char* bitText;
        std::optional<uint32_t> offset;
    } cases[] = {
        {"31", "7", 255u},         {"32", "0", std::nullopt}, {"300", "0", std::nullopt},
        {"-1", "0", std::nullopt}, {"0", "-1", std::nullopt}, {"2147483647", "7", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wiegandOffset(c.byteText, c.bitText), c.offset) << c.byteText << "/" << c.bitText;
    }
}

TEST(WriteMappingTest, BuiltInRegionNamesTakePrecedenceOverTheAreaIniCode) {
    // The second argument counts only when the name is not built in: Europe stays 0 despite the 7,
    // while Vietnam takes its 12.
    EXPECT_EQ(regionCode("Europe", 7), 0);
    EXPECT_EQ(regionCode("Taiwan", 0), 5);
    EXPECT_EQ(regionCode("Quorin", 3), 15);
    EXPECT_EQ(regionCode("Vietnam", 12), 12);
    EXPECT_EQ(regionCode("", 0), 0);
}

TEST(WriteMappingTest, GroupIndexIsTheFirstCharacterCodeMinus65) {
    EXPECT_EQ(groupIndex("A"), 0);
    EXPECT_EQ(groupIndex("B"), 1);
    EXPECT_EQ(groupIndex(""), std::nullopt);
    // Only the first character matters: 'L' is 76, and 76 - 65 = 11.
    EXPECT_EQ(groupIndex("Lx"), 11);
}

TEST(WriteMappingTest, OutputCodesAndComboBox8State) {
    EXPECT_EQ(rs485Code("EPC+TID"), 0x60);
    EXPECT_EQ(rs485Code("EPC"), 0x40);
    EXPECT_EQ(rs485Code("TID"), 0x20);
    EXPECT_EQ(rs485Code("Not output"), 0);
    EXPECT_EQ(rs485Code("epc"), 0);
    struct Case {
        const char* text;
        int32_t code;
        Combo8State state;
    };
    // Code 0 alone does not tell a known choice from an unknown text. "Not output" disables the
    // box, whereas "tid/wg34" matches nothing, because case counts, and leaves the box as it was.
    const Case cases[] = {
        {"EPC/WG26", 1, Combo8State::Enabled},    {"EPC/WG34", 5, Combo8State::Enabled},
        {"EPC/WG66", 9, Combo8State::Disabled},   {"TID/WG26", 3, Combo8State::Enabled},
        {"TID/WG34", 7, Combo8State::Enabled},    {"TID/WG66", 11, Combo8State::Disabled},
        {"Not output", 0, Combo8State::Disabled}, {"WG26", 0, Combo8State::Disabled},
        {"WG34", 255, Combo8State::Disabled},     {"tid/wg34", 0, Combo8State::Unchanged},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wiegandCode(c.text).code, c.code) << c.text;
        EXPECT_EQ(wiegandCode(c.text).comboBox8, c.state) << c.text;
    }
    // The two codes use separate bits, so adding them gives the full byte, and 0x47 reads back as
    // the same pair in the read mapping test.
    EXPECT_EQ(rs485Code("EPC") + wiegandCode("TID/WG34").code, 0x47);
}

TEST(WriteMappingTest, SensitivityAndRepeatTime) {
    EXPECT_EQ(sensitivityByte(75), 181);
    EXPECT_EQ(sensitivityByte(85), 171);
    // Text that is no number falls back to 1, but a number outside 0 to 255 gives an empty result,
    // so the caller can tell the two apart.
    EXPECT_EQ(repeatTime("4"), 4);
    EXPECT_EQ(repeatTime("x"), 1);
    EXPECT_EQ(repeatTime(""), 1);
    // Set_Gen2 carries it in one byte: a number beyond it is not sent cut.
    EXPECT_EQ(repeatTime("255"), 255);
    EXPECT_EQ(repeatTime("0"), 0);
    EXPECT_EQ(repeatTime("256"), std::nullopt);
    EXPECT_EQ(repeatTime("300"), std::nullopt);
    EXPECT_EQ(repeatTime("-1"), std::nullopt);
}

}  // namespace
}  // namespace configuration
