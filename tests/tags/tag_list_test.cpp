// SPDX-License-Identifier: Apache-2.0
// The tag list's pure parts: distinct lines, counts, first and last seen, the 10 s rate on a
// clock handed in, greying, the line text the loop hands over, the columns and the CSV rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tags/tag_list.h"
#include "tags/tag_list_feed.h"
#include "tags/tag_order.h"

namespace {

using namespace std::chrono_literals;
using tags::Millis;

const std::string kEpcA = "E2003412B802011517701234";
const std::string kTidA = "E28011052000745A0D1B0AFE";
// Starts with kEpcA, so a list that compared only prefixes would mix up the two lines. The
// constants above must stay defined first, because globals of one file are initialised in the
// order written.
const std::string kLineA = kEpcA + kTidA;
const std::string kLineB = "300833B2DDD9014000000001E2801105200074560D1B0B01";

struct Read {
    std::string line;
    Millis at;
};

// A line is identified by its whole text: kEpcA alone opens a third row although kLineA begins
// with it. Rows stand in the order of first sighting, so kLineA, seen at 1000, 1200 and 1300 ms,
// stays row 0 with 3 reads.
TEST(TagList, CountsEachDistinctLineWithItsFirstAndLastSighting) {
    const std::vector<Read> reads{{kLineA, 1000ms}, {kLineB, 1100ms}, {kLineA, 1200ms},
                                  {kLineA, 1300ms}, {kEpcA, 1400ms},  {kLineB, 1500ms}};
    tags::TagList list;
    std::vector<bool> fresh;
    for (const Read& read : reads) fresh.push_back(list.add(read.line, read.at).isNew);
    EXPECT_EQ(fresh, (std::vector<bool>{true, true, false, false, true, false}));
    ASSERT_EQ(list.rows().size(), 3u);
    struct Expected {
        std::string line;
        uint64_t reads;
        Millis first;
        Millis last;
    };
    const std::array<Expected, 3> expected{
        {{kLineA, 3, 1000ms, 1300ms}, {kLineB, 2, 1100ms, 1500ms}, {kEpcA, 1, 1400ms, 1400ms}}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& row = list.rows()[k];
        EXPECT_EQ(*row.line, expected[k].line);
        EXPECT_EQ(row.reads, expected[k].reads);
        EXPECT_EQ(row.firstSeen, expected[k].first);
        EXPECT_EQ(row.lastSeen, expected[k].last);
    }
    EXPECT_EQ(list.totalReads(), 6u);
}

TEST(TagList, LinesOfAnyLengthAndCharacterAreKeptAsTheyAre) {
    tags::TagList list;
    // These strings live only until the loop ends and the checks come after it, so the rows must
    // refer to text the list keeps itself. The empty string gets a row like the others.
    for (const std::string& odd :
         {std::string("E200"), std::string("ZZ,\"x\"\xFF"), std::string(100, 'A'), std::string()}) {
        list.add(odd, 0ms);
    }
    ASSERT_EQ(list.rows().size(), 4u);
    EXPECT_EQ(*list.rows()[1].line, "ZZ,\"x\"\xFF");
    EXPECT_EQ(list.rows()[2].line->size(), 100u);
    EXPECT_EQ(*list.rows()[3].line, "");
}

TEST(TagList, KeysStayValidWhileTheListGrowsAndClearEmptiesIt) {
    tags::TagList list;
    for (int k = 0; k < 5000; ++k) list.add("TAG" + std::to_string(k), Millis(k));
    for (int k = 0; k < 5000; k += 499) {
        EXPECT_EQ(*list.rows()[static_cast<std::size_t>(k)].line, "TAG" + std::to_string(k));
    }
    list.clear();
    EXPECT_TRUE(list.rows().empty());
    EXPECT_EQ(list.totalReads(), 0u);
    // The reads came at 0 to 4999 ms, and the window at 10000 ms reaches back to 500 ms. Had
    // clear() kept the recent counts, 4500 reads would give 450 per second here.
    EXPECT_EQ(list.totalPerSecond(10000ms), 0.0);
    EXPECT_TRUE(list.add("TAG1", 20000ms).isNew);
}

TEST(TagList, RateCountsTheReadsOfTheLastTenSeconds) {
    // One read every 100 ms from t = 0 to t = 19.9 s: 10 per second.
    tags::TagList list;
    // Each slot gets 5 reads. At 20000 ms slot 40 has begun and the window covers slots 21 to 40,
    // of which 21 to 39 hold reads: 19 * 5 = 95, or 9.5 per second. At 29499 ms only slot 39 is
    // still inside.
    for (int k = 0; k < 200; ++k) list.add(kLineA, Millis(k * 100));
    struct Case {
        Millis now;
        double perSecond;
    };
    // Slots of 0.5 s: the window ending at `now` holds its slot and the 19 before it.
    const std::array<Case, 6> cases{{
        {19900ms, 10.0},  // the last 10 s are full
        {20000ms, 9.5},   // a slot without reads has begun
        {24999ms, 5.0},   // half the window is empty
        {29499ms, 0.5},   // only the newest slot is left
        {29500ms, 0.0},   // everything lies beyond the window
        {500000ms, 0.0},
    }};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(list.rows()[0].recent.perSecond(c.now), c.perSecond) << c.now.count();
        EXPECT_DOUBLE_EQ(list.totalPerSecond(c.now), c.perSecond) << c.now.count();
    }
}

// The first 50 reads lie in slot 0 and the 3 later ones in slot 120, a whole number of 20-slot
// windows further on. Counters reused without being emptied would add old to new and give 5.3.
TEST(TagList, RateAfterALongSilenceCountsOnlyTheNewReads) {
    tags::TagList list;
    for (int k = 0; k < 50; ++k) list.add(kLineA, Millis(k * 10));
    for (int k = 0; k < 3; ++k) list.add(kLineA, 60000ms + Millis(k));
    EXPECT_DOUBLE_EQ(list.rows()[0].recent.perSecond(60100ms), 0.3);
}

// The read at 99000 ms falls two slots behind the newest. The one at 1000 ms is far outside the
// window, yet it is booked in the newest slot instead of being dropped. lastSeen keeps the highest
// time and does not follow the clock back.
TEST(TagList, AClockThatStepsBackNeitherLosesNorMisplacesReads) {
    tags::TagList list;
    list.add(kLineA, 100000ms);
    list.add(kLineA, 99000ms);  // within the window: counted in its own slot
    list.add(kLineA, 1000ms);   // far back: counted as now
    const auto& row = list.rows()[0];
    EXPECT_EQ(row.reads, 3u);
    EXPECT_EQ(row.lastSeen, 100000ms);
    EXPECT_DOUBLE_EQ(row.recent.perSecond(100000ms), 0.3);
    EXPECT_DOUBLE_EQ(row.recent.perSecond(50000ms), 0.3);  // "now" before the reads
}

// The limit is inclusive: 4999 ms after the last sighting the tag is still present, at 5000 ms it
// is gone.
TEST(TagList, ATagIsGoneFiveSecondsAfterItWasLastSeen) {
    tags::TagList list;
    list.add(kLineA, 10000ms);
    const auto& row = list.rows()[0];
    const std::array<std::pair<Millis, bool>, 4> cases{
        {{10000ms, false}, {14999ms, false}, {15000ms, true}, {60000ms, true}}};
    for (const auto& [now, gone] : cases) EXPECT_EQ(tags::isGone(row, now), gone) << now.count();
    list.add(kLineA, 14000ms);
    EXPECT_FALSE(tags::isGone(list.rows()[0], 15000ms));
}

// All 70000 reads fall in one slot. The row's count for it stops at 65535; a 16-bit count that
// wrapped would leave 4464 and show 446.4 per second. The total is counted wider and still gives
// the full 7000.
TEST(TagList, RecentCountsSaturateInsteadOfWrapping) {
    tags::TagList list;
    for (int k = 0; k < 70000; ++k) list.add(kLineA, 0ms);
    EXPECT_DOUBLE_EQ(list.rows()[0].recent.perSecond(0ms), 65535 / 10.0);
    EXPECT_DOUBLE_EQ(list.totalPerSecond(0ms), 7000.0);
}

TEST(LineText, TakesTheWordsUpToTheLineEndAsLatin1) {
    const auto words = [](const std::string& text) {
        std::vector<uint32_t> w(text.begin(), text.end());
        // Where char is signed, 0xC4 widens to 0xFFFFFFC4; the mask leaves one byte per word.
        for (auto& x : w) x &= 0xFF;
        // The zeros mimic a buffer larger than the line. The longest text here is 50 characters,
        // so resize cuts nothing off.
        w.resize(100, 0);
        return w;
    };
    struct Case {
        std::string sent;
        std::string text;
    };
    const std::array<Case, 6> cases{{
        {kLineA + "\r\n", kLineA},
        {kEpcA + "\r\n", kEpcA},
        {"E2G0-?\r\n", "E2G0-?"},  // not hexadecimal: kept
        {"\xC4\xFF"
         "AB\r\n",
         "\xC4\xFF"
         "AB"},
        {"\n", ""},
        {kEpcA, kEpcA},  // no line end: up to the zero words
    }};
    for (const Case& c : cases) EXPECT_EQ(tags::lineText(words(c.sent)), c.text) << c.sent;
    EXPECT_EQ(tags::lineText(std::vector<uint32_t>{0x141, 0x242}), "AB");  // low bytes only
    EXPECT_EQ(tags::lineText({}), "");
}

// With both parts in the line, the first 24 characters are the EPC and whatever follows is the
// TID, be it nothing, 24 characters or 26. In the other modes the line stays whole: in the TID
// column for Tid, in the EPC column for Epc and None.
TEST(TagColumns, SplitTheLineByTheReadingMode) {
    using tags::ReadingMode;
    struct Case {
        std::string line;
        ReadingMode mode;
        std::string epc;
        std::string tid;
    };
    const std::array<Case, 6> cases{{
        {kLineA, ReadingMode::EpcAndTid, kEpcA, kTidA},
        {kEpcA, ReadingMode::EpcAndTid, kEpcA, ""},
        {kLineA + "12", ReadingMode::EpcAndTid, kEpcA, kTidA + "12"},
        {kEpcA, ReadingMode::Epc, kEpcA, ""},
        {kTidA, ReadingMode::Tid, "", kTidA},
        {"E2", ReadingMode::None, "E2", ""},
    }};
    for (const Case& c : cases) {
        const auto columns = tags::columnsOf(c.line, c.mode);
        EXPECT_EQ(columns.epc, c.epc) << c.line;
        EXPECT_EQ(columns.tid, c.tid) << c.line;
    }
}

TEST(TagListCsv, HeaderThenOneRowPerTagQuotingWhatNeedsIt) {
    const std::vector<std::string> header{"EPC",   "TID",  "Card, number", "Reads",
                                          "First", "Last", "Reads/s"};
    // 2.25 is exact in binary and lies midway between 2.2 and 2.3; the expected 2.2 is the tie
    // going to the even digit.
    const std::vector<tags::TagRowTexts> rows{
        {kEpcA, kTidA, "00461:08502", 12, "2026-12-20 10:00:00.000", "2026-12-20 10:00:05.250",
         2.25},
        {"E2\"X", "", "", 1, "a", "b", 0.1},
        {"A,B", "line\r\nbreak", "卡號", 0, "", "", 0},
    };
    // A field is quoted when it holds a comma, a quote or a line break, and a quote inside is
    // doubled. Each row ends with CR LF, the last one too.
    EXPECT_EQ(tags::csvText(header, rows),
              "EPC,TID,\"Card, number\",Reads,First,Last,Reads/s\r\n" + kEpcA + "," + kTidA +
                  ",00461:08502,12,2026-12-20 10:00:00.000,2026-12-20 10:00:05.250,2.2\r\n"
                  "\"E2\"\"X\",,,1,a,b,0.1\r\n"
                  "\"A,B\",\"line\r\nbreak\",卡號,0,,,0.0\r\n");
    EXPECT_EQ(tags::csvText(header, {}), "EPC,TID,\"Card, number\",Reads,First,Last,Reads/s\r\n");
}

// A refresh redraws a cell only when what it shows changed since the refresh before.
TEST(ShownTagValues, OnlyTheCellsWhoseValuesChangedAreRedrawn) {
    const tags::ShownTagValues drawn{5, 1000ms, false, "0.5"};
    struct Case {
        tags::ShownTagValues now;
        tags::ChangedCells changed;
    };
    // The flags come in the order reads, last seen, rate, greying, while the shown values have
    // greying before the rate; mind this when adding a case.
    const std::vector<Case> cases{
        {{5, 1000ms, false, "0.5"}, {}},
        {{6, 1200ms, false, "0.6"}, {true, true, true, false}},
        {{5, 1000ms, false, "0.4"}, {false, false, true, false}},  // the rate fell, unread
        {{5, 1000ms, true, "0.5"}, {false, false, false, true}},   // greyed
        {{6, 1000ms, false, "0.5"}, {true, false, false, false}},  // a clock stepped back
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tags::changedCells(drawn, c.now), c.changed) << c.now.reads << c.now.rate;
        EXPECT_EQ(tags::changedCells(drawn, c.now).any(), c.changed != tags::ChangedCells{});
    }
    tags::TagList list;
    list.add(kLineA, 1000ms);
    list.add(kLineA, 3000ms);
    // The tag has been unseen for 5500 ms and so is gone, yet both reads are still inside the 10 s
    // window: 2 / 10 gives 0.2.
    const tags::ShownTagValues values = tags::shownValuesOf(list.rows()[0], 8500ms);
    EXPECT_EQ(values.reads, 2u);
    EXPECT_EQ(values.lastSeen, 3000ms);
    EXPECT_TRUE(values.gone);
    EXPECT_EQ(values.rate, "0.2");
}

// Merging the changed rows into the order gives what one stable sort of the whole order gives,
// ties included, whichever rows changed and wherever they were.
TEST(SortChangedRowsIn, GivesTheOrderOfAStableSortOfTheWhole) {
    struct Case {
        const char* name;
        std::vector<int> keysBefore;  // by row
        std::vector<int> keysAfter;   // by row; rows beyond keysBefore are new
        bool descending;
    };
    const std::vector<Case> cases{
        {"nothing changed", {3, 1, 2}, {3, 1, 2}, false},
        {"one row overtakes the others", {1, 2, 3, 4}, {1, 9, 3, 4}, true},
        {"ties keep the order they had", {2, 2, 1, 1}, {2, 2, 2, 2}, true},
        {"new rows after the others", {5, 5}, {5, 5, 5, 1, 9}, false},
        {"every row changed", {1, 2, 3}, {3, 2, 1}, false},
        {"a changed row ties with an unchanged one", {1, 3, 2}, {1, 3, 3}, true},
    };
    std::mt19937 random(7);
    std::vector<Case> all = cases;
    for (int k = 0; k < 50; ++k) {  // counts as reads raise them, a few rows at a time
        Case c{"random", {}, {}, k % 2 == 0};
        // Six possible keys for 40 rows make ties frequent, which is where a merge and a stable
        // sort could differ.
        std::uniform_int_distribution<int> key(0, 5);
        for (int row = 0; row < 40; ++row) c.keysBefore.push_back(key(random));
        c.keysAfter = c.keysBefore;
        for (int read = 0; read < 10; ++read) ++c.keysAfter[random() % c.keysAfter.size()];
        for (int added = 0; added < k % 4; ++added) c.keysAfter.push_back(key(random));
        all.push_back(c);
    }
    for (const Case& c : all) {
        // Takes the order by value, so the one passed to the function under test is not sorted
        // beforehand.
        const auto sorted = [&](const std::vector<int>& keys, std::vector<int> order) {
            std::stable_sort(order.begin(), order.end(), [&](int left, int right) {
                return c.descending ? keys[left] > keys[right] : keys[left] < keys[right];
            });
            return order;
        };
        std::vector<int> arrival(c.keysBefore.size());
        std::iota(arrival.begin(), arrival.end(), 0);
        std::vector<int> order = sorted(c.keysBefore, arrival);
        std::vector<int> changed;
        for (std::size_t row = 0; row < c.keysAfter.size(); ++row) {
            // New rows go to the end of the old order and count as changed. With the keys 5, 5, 5,
            // 1, 9 the order 0, 1, 2, 3, 4, of which 2, 3 and 4 changed, must become 3, 0, 1, 2,
            // 4.
            if (row >= c.keysBefore.size()) {
                order.push_back(static_cast<int>(row));
                changed.push_back(static_cast<int>(row));
            } else if (c.keysAfter[row] != c.keysBefore[row]) {
                changed.insert(changed.begin(), static_cast<int>(row));  // in any order
            }
        }
        // The inverse of order: if row 7 is shown third, positionOf[7] is 2. Built after the new
        // rows were appended, so they have a position too.
        std::vector<int> positionOf(order.size());
        for (std::size_t shown = 0; shown < order.size(); ++shown) {
            positionOf[static_cast<std::size_t>(order[shown])] = static_cast<int>(shown);
        }
        // Must be strict: for equal keys it is false both ways, which leaves the tie to the
        // positions.
        const auto before = [&](int left, int right) {
            return c.descending ? c.keysAfter[left] > c.keysAfter[right]
                                : c.keysAfter[left] < c.keysAfter[right];
        };
        // The expectation sorts the previous order, not the order of arrival, so a tie is settled
        // by where the rows stood before.
        EXPECT_EQ(tags::sortChangedRowsIn(order, positionOf, changed, before),
                  sorted(c.keysAfter, order))
            << c.name;
    }
}

// The words become text on the way: CR and LF are cut from the second line, and the first, without
// a line end, runs to its last word.
TEST(TagListFeed, HandsOverTheLinesInOrderOnce) {
    tags::TagListFeed feed;
    const std::vector<uint32_t> a(kLineA.begin(), kLineA.end());
    const std::vector<uint32_t> b{'4', '2', '\r', '\n'};
    feed.push(a, 5ms);
    feed.push(b, 6ms);
    const auto taken = feed.take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].text, kLineA);
    EXPECT_EQ(taken[0].seen, 5ms);
    EXPECT_EQ(taken[1].text, "42");
    EXPECT_TRUE(feed.take().empty());
}

}  // namespace
