/*
 * Checks the rules for what a matching is run with: which texts the channel list takes, the bytes
 * made from that list, the time allowed for it, the range of a single frequency and the power. The
 * functions are called with plain values, and the tests keep nothing between them.
 */
#include "tuning/matching_rules.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::string>;

TEST(ChannelAccepted, FollowsTheAddRules) {
    struct Case {
        Entries entries;
        std::string text;
        bool accepted;
    };
    // The text must read as a finite number of at least 1. Duplicates are compared as text, so 3
    // and 3.0 may stand side by side.
    const std::vector<Case> cases{
        {{}, "1", true},     {{}, "1.0", true},    {{}, "12.7", true},   {{}, " 5 ", true},
        {{}, "0.5", false},  {{}, "0.99", false},  {{}, "-3", false},    {{}, "abc", false},
        {{}, "", false},     {{}, "3x", false},    {{}, "inf", false},   {{}, "nan", false},
        {{"3"}, "3", false}, {{"3"}, "3.0", true}, {{"3.0"}, "3", true}, {{"1", "2"}, "2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tuning::channelAccepted(c.entries, c.text), c.accepted) << '"' << c.text << '"';
    }
}

TEST(ChannelAccepted, RefusesTheThirtyEighthEntry) {
    Entries entries;
    for (int k = 1; k <= 36; ++k) entries.push_back(std::to_string(k));
    EXPECT_TRUE(tuning::channelAccepted(entries, "37"));
    // 37 entries are the limit; 38 is not in the list yet, so only the length can refuse it.
    entries.push_back("37");
    EXPECT_FALSE(tuning::channelAccepted(entries, "38"));
}

TEST(ChannelBytes, AreTheNumbersMinusOneTruncatedToTheirLowByte) {
    struct Case {
        Entries entries;
        std::optional<std::vector<uint8_t>> bytes;
    };
    // 257 - 1 = 256 has the low byte 0; 1e12 is a multiple of 256, so one less ends in 255. One
    // unusable entry voids the whole list, whereas an empty list is valid and gives no bytes.
    const std::vector<Case> cases{
        {{"1", "5", "10"}, std::vector<uint8_t>{0, 4, 9}},
        {{"12"}, std::vector<uint8_t>{11}},
        {{"1.9", "2.999"}, std::vector<uint8_t>{0, 1}},
        {{"257", "256", "1e12"}, std::vector<uint8_t>{0, 255, 255}},
        {{}, std::vector<uint8_t>{}},
        {{"5", "abc"}, std::nullopt},
        {{"inf"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tuning::channelBytes(c.entries), c.bytes);
}

TEST(SingleMatchTimeout, IsThirtySecondsPerEntryPlusOne) {
    EXPECT_EQ(tuning::singleMatchTimeout(0), std::chrono::milliseconds(30000));
    EXPECT_EQ(tuning::singleMatchTimeout(3), std::chrono::milliseconds(120000));
    // The longest list allowed: (37 + 1) x 30 s = 1140 s.
    EXPECT_EQ(tuning::singleMatchTimeout(37), std::chrono::milliseconds(1140000));
}

TEST(SingleFrequency, IsAWholeNumberThatFitsTheThreeBytesSetFreqSends) {
    // Numbers past 32 bits are refused, not wrapped: 4295870046 is 2^32 + 902750 and would
    // otherwise come out as 902750.
    const std::vector<std::pair<std::string, std::optional<int32_t>>> table{
        {"902750", 902750},
        {" 902750\n", 902750},
        {"0", 0},
        {"16777215", 16777215},
        // 2^24 + 902750 would reach the reader as 902750, -1 as 255
        {"17679966", std::nullopt},
        {"16777216", std::nullopt},
        {"-1", std::nullopt},
        {"2147483647", std::nullopt},
        {"2147483648", std::nullopt},
        {"4295870046", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"902.75", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt}};
    for (const auto& [text, frequency] : table) {
        EXPECT_EQ(tuning::singleFrequency(text), frequency) << '"' << text << '"';
    }
}

TEST(MatchingPower, AddsElevenOnlyForButton13AndModels11And13) {
    struct Case {
        uint32_t model;
        bool button13;
        int32_t power;
    };
    // Both conditions must hold: models 11 and 13 get 20 + 11 = 31 with the button and stay at 20
    // without it.
    const std::vector<Case> cases{{13, true, 31},  {11, true, 31},  {19, true, 20}, {3, true, 20},
                                  {170, true, 20}, {13, false, 20}, {11, false, 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(tuning::matchingPower(20, c.model, c.button13), c.power) << c.model;
    }
}

}  // namespace
