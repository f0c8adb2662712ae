/*
 * Checks the rules that turn the texts chosen on a page into what the page then offers, enables,
 * locks or asks. The tests call free functions with plain values and compare what comes back, so
 * they need no window or reader and share no state. Several run a table of cases in a loop and
 * stream the input into the failure message, because one assertion line serves every row. The
 * offset tests chain two rules: offsetRow() yields a row, which bitOffsetCount() narrows by the
 * byte offset chosen.
 */
#include "configuration/page_rules.h"

#include <gtest/gtest.h>

namespace configuration {
namespace {

TEST(OffsetListRuleTest, WiegandFormatDecidesByteOffsetsAndComboBox8) {
    struct Case {
        const char* text;
        std::optional<int> count;
        int highest;
        bool combo8;
    };
    const Case cases[] = {
        {"EPC/WG26", 10, 9, true},
        {"TID/WG26", 10, 9, true},
        {"EPC/WG34", 9, 8, true},
        {"TID/WG34", 9, 8, true},
        {"EPC/WG66", 5, 4, false},
        {"TID/WG66", 5, 4, false},
        {"Not output", std::nullopt, 0, false},
        {"WG26", std::nullopt, 0, false},
        {"WG34", std::nullopt, 0, false},
        {"", std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        const auto row = offsetRow(c.text);
        // Must stop the test on a mismatch: if a row came back for a text that expects none,
        // *c.count below would read an empty optional.
        ASSERT_EQ(row.has_value(), c.count.has_value()) << c.text;
        if (!row) continue;
        EXPECT_EQ(row->byteOffsetCount, *c.count) << c.text;
        EXPECT_EQ(row->highestByteOffset, c.highest) << c.text;
        EXPECT_EQ(row->comboBox8Enabled, c.combo8) << c.text;
    }
}

TEST(OffsetListRuleTest, OnlyTheHighestByteOffsetNarrowsTheBitList) {
    // Byte offsets count from 0, so the ten of WG26 run from 0 to 9. At 9 the bit list shrinks
    // from 8 entries to 1; WG66 does the same at 4.
    const auto wg26 = *offsetRow("EPC/WG26");
    const auto wg66 = *offsetRow("TID/WG66");
    EXPECT_EQ(bitOffsetCount(wg26, "9"), 1);
    EXPECT_EQ(bitOffsetCount(wg26, "8"), 8);
    EXPECT_EQ(bitOffsetCount(wg26, "0"), 8);
    EXPECT_EQ(bitOffsetCount(wg66, "4"), 1);
    EXPECT_EQ(bitOffsetCount(wg66, "3"), 8);
}

TEST(TagPageRuleTest, Rs485ChoiceDecidesTheTagBoxes) {
    const auto none = tagPageState("Not output");
    EXPECT_EQ(none.epcHint, 25);
    EXPECT_EQ(none.tidHint, 26);
    EXPECT_EQ(none.cardHint, 27);
    // One check over four flags: a single enabled one makes the whole expression true and fails
    // it.
    EXPECT_FALSE(none.epcEnabled || none.tidEnabled || none.cardEnabled || none.buttonsEnabled);
    EXPECT_EQ(none.comboBox8Text, "");
    EXPECT_EQ(none.comboBox8Enabled, false);

    const auto epc = tagPageState("EPC");
    EXPECT_EQ(epc.epcHint, 0);
    EXPECT_TRUE(epc.epcEnabled);
    EXPECT_EQ(epc.tidHint, 26);
    EXPECT_FALSE(epc.tidEnabled);
    EXPECT_TRUE(epc.cardEnabled && epc.buttonsEnabled);
    EXPECT_EQ(epc.comboBox8Enabled, true);

    const auto tid = tagPageState("TID");
    EXPECT_EQ(tid.epcHint, 25);
    EXPECT_FALSE(tid.epcEnabled);
    EXPECT_TRUE(tid.tidEnabled);
    EXPECT_EQ(tid.comboBox8Text, "WG 5:5");

    const auto both = tagPageState("EPC+TID");
    EXPECT_TRUE(both.epcEnabled && both.tidEnabled && both.cardEnabled && both.buttonsEnabled);
    EXPECT_EQ(both.comboBox8Text, "WG 5:5");
    // nullopt is a third answer beside true and false: for EPC+TID the rule gives no enabled state
    // for comboBox8, although it does give a text.
    EXPECT_EQ(both.comboBox8Enabled, std::nullopt);
}

// Locked when exactly one side is Europe and unlock is off. The empty name is not symmetric: an
// empty reader region never locks, while an empty page region counts as leaving Europe.
TEST(RegionRuleTest, EuropeIsLockedBothWaysUnlessUnlocked) {
    struct Case {
        const char* reader;
        const char* page;
        bool unlock;
        bool locked;
    };
    const Case cases[] = {
        {"Europe", "Taiwan", false, true},  {"Taiwan", "Europe", false, true},
        {"Europe", "Europe", false, false}, {"Taiwan", "USA", false, false},
        {"", "Europe", false, false},       {"Europe", "", false, true},
        {"Europe", "Taiwan", true, false},  {"Taiwan", "Europe", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regionChangeLocked(c.reader, c.page, c.unlock), c.locked)
            << c.reader << " -> " << c.page;
    }
}

// The lock needs exactly one of the two codes to be 0. So 2 to 20 passes because neither is
// Europe, and 0 to 0 because nothing changes.
TEST(RegionRuleTest, TheCodeLockStopsEveryCodeThatReachesOrLeavesEurope) {
    struct Case {
        int32_t reader;
        int32_t sent;
        bool unlock;
        bool locked;
    };
    // Europe is code 0; a code without a name (20) is no exception, as an unnamed region is
    // for the lock on names.
    const Case cases[] = {
        {0, 5, false, true},   {2, 0, false, true},  {20, 0, false, true},
        {0, 20, false, true},  {0, 0, false, false}, {2, 5, false, false},
        {2, 20, false, false}, {0, 5, true, false},  {2, 0, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regionCodeChangeLocked(c.reader, c.sent, c.unlock), c.locked)
            << c.reader << " -> " << c.sent;
    }
}

// A difference in region or group is enough to ask, and an empty group differs from "A". The last
// flag overrides both: the final case changes region and group and still asks nothing.
TEST(RegionRuleTest, ChangesAreConfirmedExceptForOldStyleReaders) {
    EXPECT_FALSE(changeNeedsConfirmation("Taiwan", "A", "Taiwan", "A", false));
    EXPECT_TRUE(changeNeedsConfirmation("Taiwan", "A", "Taiwan", "B", false));
    EXPECT_TRUE(changeNeedsConfirmation("Taiwan", "A", "USA", "A", false));
    EXPECT_TRUE(changeNeedsConfirmation("Taiwan", "", "Taiwan", "A", false));  // group 255
    EXPECT_FALSE(changeNeedsConfirmation("Taiwan", "", "USA", "A", true));
}

// The limit is 65.535 s, or 65535 ms, the largest unsigned 16-bit number. -0.0009 would truncate
// to 0 ms, so the sign has to be judged before any such conversion; 0.0009 is accepted.
TEST(DelayCheckTest, AcceptsOnlyDelaysThatSetDelayCanCarry) {
    const std::pair<const char*, bool> cases[] = {
        {"2.5", true},      {"0", true},        {"65.535", true}, {"65.536", false},
        {"65535", false},   {"-1", false},      {"abc", false},   {"", false},
        {"-0.0001", false}, {"-0.0009", false}, {"0.0009", true},
    };
    for (const auto& [text, accepted] : cases) EXPECT_EQ(delayTextAccepted(text), accepted) << text;
}

// The rate alone cannot tell a typed 9600 from the fallback; replacementText does, being set only
// for the fallback. 99999999999 falls back because it exceeds 32 bits.
TEST(BaudRateTest, PositiveIntegersAreTakenEverythingElseFallsBackTo9600) {
    struct Case {
        const char* text;
        uint32_t rate;
        std::optional<std::string> replacement;
    };
    const Case cases[] = {
        {"115200", 115200, std::nullopt},
        {"9600", 9600, std::nullopt},
        {"abc", 9600, "9600"},
        {"", 9600, "9600"},
        {"0", 9600, "9600"},
        {"-9600", 9600, "9600"},
        {"99999999999", 9600, "9600"},
    };
    for (const auto& c : cases) {
        const auto choice = baudRateChoice(c.text);
        EXPECT_EQ(choice.rate, c.rate) << c.text;
        EXPECT_EQ(choice.replacementText, c.replacement) << c.text;
    }
}

// Minutes do not carry into hours: 3661 s is 61 * 60 + 1, shown as 00:61:01.
TEST(ElapsedTimeTest, HoursAreAlwaysZeroMinutesAndSecondsPadded) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "00:00:00"},   {1, "00:00:01"},   {75, "00:01:15"},
        {600, "00:10:00"}, {420, "00:07:00"}, {3661, "00:61:01"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(elapsedTimeText(seconds), text);
}

}  // namespace
}  // namespace configuration
