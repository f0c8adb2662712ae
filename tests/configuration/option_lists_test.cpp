/*
 * Pins which number lists optionListRefusal accepts and the exact words it refuses others with. An
 * empty string means accepted; otherwise the text names the first field out of range, or the count
 * needed when the length is wrong. Values are matched to fields purely by position, so reordering
 * fields breaks both tables.
 */
#include "configuration/option_lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace configuration {
namespace {

TEST(OptionLists, TakeEveryValueTheSettingsPagesBoxesGive) {
    // Link_Freq takes each of its six values once, and the rows for 8 and 9 bring the other fields
    // to their upper limits, such as Tari 2, Q 15 and Repeat_time 255.
    const std::vector<std::vector<int64_t>> gen2{{0, 0, 0, 0, 0, 0, 0},  {6, 1, 1, 1, 1, 1, 1},
                                                 {8, 2, 2, 0, 2, 4, 3},  {9, 3, 3, 1, 0, 15, 255},
                                                 {12, 0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0, 0}};
    for (const auto& values : gen2) {
        EXPECT_EQ(optionListRefusal(OptionList::Gen2, values), "") << values[0];
    }
    const std::vector<std::vector<int64_t>> report{
        {0, 0, 0, 1, 0}, {1, 1, 2, 5, 300}, {1, 0, 1, 3, 50}, {0, 1, 0, 2, 250}};
    for (const auto& values : report) {
        EXPECT_EQ(optionListRefusal(OptionList::WiegandReport, values), "") << values[4];
    }
}

TEST(OptionLists, RefuseTheFirstValueNoBoxGivesNamingItsField) {
    struct Case {
        OptionList list;
        std::vector<int64_t> values;
        std::string refusal;
    };
    // The first row is wrong in all seven fields, yet only Link_Freq is reported. For send_time,
    // 75 lies within 0 to 300 but off the step of 50, while -50 is on the step but below the
    // range. The lists of wrong length hold otherwise acceptable leading values, so the count
    // alone causes the refusal.
    const Case cases[] = {
        {OptionList::Gen2,
         {-1, -1, -1, -1, -1, -1, -1},
         "Link_Freq -1 is not one of 0, 6, 8, 9, 12, 15"},
        {OptionList::Gen2, {7, 0, 0, 0, 0, 0, 0}, "Link_Freq 7 is not one of 0, 6, 8, 9, 12, 15"},
        {OptionList::Gen2, {6, 4, 0, 0, 0, 0, 0}, "Miller 4 is not one of 0 to 3"},
        {OptionList::Gen2, {6, 0, 4, 0, 0, 0, 0}, "Session 4 is not one of 0 to 3"},
        {OptionList::Gen2, {6, 0, 0, 2, 0, 0, 0}, "Pilot_tone 2 is not one of 0 to 1"},
        {OptionList::Gen2, {6, 0, 0, 0, 3, 0, 0}, "Tari 3 is not one of 0 to 2"},
        {OptionList::Gen2, {6, 0, 0, 0, 0, 16, 0}, "Q 16 is not one of 0 to 15"},
        {OptionList::Gen2, {6, 0, 0, 0, 0, 0, 256}, "Repeat_time 256 is not one of 0 to 255"},
        {OptionList::Gen2, {6, 0, 0}, "needs 7 comma-separated numbers"},
        {OptionList::WiegandReport, {2, 0, 0, 1, 0}, "En 2 is not one of 0 to 1"},
        {OptionList::WiegandReport, {1, 2, 0, 1, 0}, "tag 2 is not one of 0 to 1"},
        {OptionList::WiegandReport, {1, 0, 3, 1, 0}, "type 3 is not one of 0 to 2"},
        {OptionList::WiegandReport, {1, 0, 0, 0, 0}, "card_time 0 is not one of 1 to 5"},
        {OptionList::WiegandReport, {1, 0, 0, 6, 0}, "card_time 6 is not one of 1 to 5"},
        {OptionList::WiegandReport,
         {1, 0, 0, 1, 99999},
         "send_time 99999 is not one of 0 to 300 in steps of 50"},
        {OptionList::WiegandReport,
         {1, 0, 0, 1, 75},
         "send_time 75 is not one of 0 to 300 in steps of 50"},
        {OptionList::WiegandReport,
         {1, 0, 0, 1, -50},
         "send_time -50 is not one of 0 to 300 in steps of 50"},
        {OptionList::WiegandReport, {1, 0, 0, 1, 0, 0}, "needs 5 comma-separated numbers"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(optionListRefusal(c.list, c.values), c.refusal);
    }
    // These counts must agree with the lengths quoted in the two "needs" messages above.
    EXPECT_EQ(optionCount(OptionList::Gen2), 7u);
    EXPECT_EQ(optionCount(OptionList::WiegandReport), 5u);
}

}  // namespace
}  // namespace configuration
