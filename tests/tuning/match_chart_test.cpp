// SPDX-License-Identifier: Apache-2.0
// The match value chart's pure parts: which records of the readout text are drawn, the axes'
// scales, and where each bar and the band stand.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tuning/match_chart.h"
#include "tuning/match_values.h"

namespace {

std::u16string u16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A readout of `records` records as the reader's memory gives them: byte i = i mod 256.
std::string readout(std::size_t records) {
    std::vector<uint8_t> bytes(records * match_values::kRecordBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    return match_values::readoutText(bytes);
}

// Row r stands at 902250 + 500 x (r - 1) kHz, so record 1 in row 9 gives 902250 + 4000 = 906250.
TEST(MatchChartRecords, AUsaReadoutDrawsAllFiftyTwoChannelsAtTheirExportFrequencies) {
    const auto chart = match_chart::chartRecords(u16(readout(52)));
    ASSERT_EQ(chart.records.size(), 52u);
    EXPECT_EQ(chart.leftOut, 0u);
    // Record 1 goes to row 9 (906.25 MHz), record 50 to row 1 (902.25 MHz), as the CSV.
    EXPECT_EQ(chart.records[0].number, 1u);
    EXPECT_EQ(chart.records[0].frequencyKhz, 906250u);
    // The first five of a record's ten bytes become fields; the last two of them, 3 and 4, form
    // one value, 772.
    EXPECT_EQ(chart.records[0].fields, (match_values::MatchRecord{0, 1, 2, 3 * 256 + 4}));
    EXPECT_EQ(chart.records[49].frequencyKhz, 902250u);
    std::vector<uint32_t> frequencies;
    for (const auto& record : chart.records) frequencies.push_back(record.frequencyKhz);
    std::sort(frequencies.begin(), frequencies.end());
    // Sorted, the frequencies must rise in unbroken 500 kHz steps, so a channel used twice or
    // skipped shows here.
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        EXPECT_EQ(frequencies[k], 902250u + 500u * k);
    }
}

// The parser turns damaged characters into numbers by its digit rule, so the chart has to look at
// the characters itself. A bad record is skipped while the later ones keep their own numbers.
TEST(MatchChartRecords, DamagedTextGivesTheRecordsThatCanBeReadAndNoOthers) {
    const std::string whole = readout(4);  // 01..04, 4 x 28 - 1 characters
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::size_t> drawn;
        std::size_t leftOut;
    };
    std::string edited = whole;
    // Offset 4 lies in the first digit group (3 to 8); the next edit, at offset 11, covers the
    // second group (10 to 13).
    edited[28 + 4] = 'g';  // a field of record 2 is no hexadecimal digit
    std::string lower = whole;
    lower[3 * 28 + 11] = 'a';  // lower case is not how the readout writes it
    // A record's fields end after 14 characters. With 10 characters of record 3 left it counts as
    // one left out; with 14 it is drawn although the rest of its text is gone.
    const std::array<Case, 7> cases{{
        {"whole", whole, {1, 2, 3, 4}, 0},
        {"empty", "", {}, 0},
        {"cut inside record 3's fields", whole.substr(0, 2 * 28 + 10), {1, 2}, 1},
        {"cut after record 3's fields", whole.substr(0, 2 * 28 + 14), {1, 2, 3}, 0},
        {"an edited field", edited, {1, 3, 4}, 1},
        {"a lower-case digit", lower, {1, 2, 3}, 1},
        {"not a readout at all", "hello, world", {}, 1},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chart = match_chart::chartRecords(u16(c.text));
        std::vector<std::size_t> drawn;
        for (const auto& record : chart.records) drawn.push_back(record.number);
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(chart.leftOut, c.leftOut);
    }
}

TEST(MatchChartRecords, RecordsBeyondTheChannelOrderAreLeftOut) {
    std::string text = readout(52);
    // A readout ends without a tab, so one is put back to make record 53 start at 52 x 28. Its
    // position decides its number, not the printed 01.
    text += '\t' + readout(3).substr(0);  // records 53..55 (numbered 01..03 again)
    const auto chart = match_chart::chartRecords(u16(text));
    EXPECT_EQ(chart.records.size(), 52u);
    EXPECT_EQ(chart.leftOut, 3u);
}

TEST(MatchChartAxis, StepsOfOneTwoOrFiveEncloseTheRange) {
    struct Case {
        double low, high;
        int ticks;
        match_chart::Axis axis;
    };
    // For 0 to 772 with 8 ticks the rough step is 96.5, so 10, 20, 50 and 100 are tried. They need
    // 78, 39, 16 and 8 intervals, and 100 is the first that fits.
    const std::array<Case, 8> cases{{
        {0, 772, 8, {0, 800, 100}},
        {0, 65535, 8, {0, 70000, 10000}},
        {901.75, 928.25, 14, {900, 930, 5}},  // 2 would need 15 intervals
        {902, 928, 14, {902, 928, 2}},
        {0, 9, 8, {0, 10, 2}},
        {-300, 500, 8, {-300, 500, 100}},
        {0, 0, 8, {0, 1, 0.2}},  // an empty range: widened to one
        {0, 1, 0, {0, 1, 1}},    // at least one interval
    }};
    for (const Case& c : cases) {
        const auto axis = match_chart::niceAxis(c.low, c.high, c.ticks);
        EXPECT_DOUBLE_EQ(axis.low, c.axis.low) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(axis.high, c.axis.high) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(axis.step, c.axis.step) << c.low << ".." << c.high;
        EXPECT_LE((axis.high - axis.low) / axis.step, std::max(c.ticks, 1) + 1e-9);
    }
}

TEST(MatchChartGeometry, BarsStandOnZeroAtTheirChannelsAndTheBandIsClipped) {
    const std::vector<match_chart::ChartRecord> records{
        {1, 902250, {0, 0, 0, 800}},
        {2, 927750, {0, 0, 0, 400}},
        {3, 915000, {0, 0, 0, 0}},
    };
    // 902 to 928 MHz over 2600 px: 100 px a MHz; 0 to 800 over 400 px.
    const auto g = match_chart::geometry(records, match_chart::Band{902500, 927500}, 2600, 400);
    EXPECT_DOUBLE_EQ(g.frequencyMhz.low, 902);
    EXPECT_DOUBLE_EQ(g.frequencyMhz.high, 928);
    EXPECT_DOUBLE_EQ(g.value.high, 800);
    ASSERT_EQ(g.bars.size(), 3u);
    // A bar is 0.7 x 500 kHz = 0.35 MHz, thus 35 px wide, and starts 17.5 px left of its centre.
    // Value 400 is half the scale: top at 200, height 200. Value 0 keeps its place in the list as
    // a bar of no height on the base line.
    const std::array<match_chart::Rect, 3> expected{{
        {25 - 17.5, 0, 35, 400},
        {2575 - 17.5, 200, 35, 200},
        {1300 - 17.5, 400, 35, 0},
    }};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(g.bars[k].x, expected[k].x, 1e-6) << k;
        EXPECT_NEAR(g.bars[k].y, expected[k].y, 1e-6) << k;
        EXPECT_NEAR(g.bars[k].width, expected[k].width, 1e-6) << k;
        EXPECT_NEAR(g.bars[k].height, expected[k].height, 1e-6) << k;
    }
    ASSERT_TRUE(g.band);
    EXPECT_NEAR(g.band->x, 50, 1e-6);
    EXPECT_NEAR(g.band->width, 2500, 1e-6);

    // A band far from the channels (Europe) is not drawn; one that overlaps is clipped.
    EXPECT_FALSE(match_chart::geometry(records, match_chart::Band{865600, 867600}, 2600, 400).band);
    // 940 MHz would lie at 3800 px; the right edge is cut to the plot's 2600 while the left stays
    // at 1800.
    const auto clipped =
        match_chart::geometry(records, match_chart::Band{920000, 940000}, 2600, 400);
    ASSERT_TRUE(clipped.band);
    EXPECT_NEAR(clipped.band->x + clipped.band->width, 2600, 1e-6);
}

// Without records the value range is 0 to 0, which niceAxis widens so that the scale has a length
// to divide by.
TEST(MatchChartGeometry, NoRecordsStillGiveAxesAndNegativeValuesHangBelowZero) {
    const auto empty = match_chart::geometry({}, std::nullopt, 600, 300);
    EXPECT_TRUE(empty.bars.empty());
    EXPECT_LT(empty.frequencyMhz.low, 902.25);
    EXPECT_GT(empty.frequencyMhz.high, 927.75);
    EXPECT_GT(empty.value.high, empty.value.low);

    // These values give an axis from -200 to 200, so zero lies at 200 px: the first bar reaches
    // from there down to 400, the second from 0 down to 200.
    const auto negative = match_chart::geometry(
        {{1, 910000, {0, 0, 0, -200}}, {2, 911000, {0, 0, 0, 200}}}, std::nullopt, 600, 400);
    const double zero = negative.yOf(0, 400);
    EXPECT_NEAR(negative.bars[0].y, zero, 1e-6);
    EXPECT_GT(negative.bars[0].height, 0);
    EXPECT_NEAR(negative.bars[1].y + negative.bars[1].height, zero, 1e-6);
}

}  // namespace
