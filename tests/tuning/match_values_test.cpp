/*
 * Pins down how the reader's stored bytes become text, records and CSV rows. A region code gives
 * the number of 20-byte blocks, readoutText writes ten bytes as one numbered record,
 * recordsFromText turns the first five of them back into fields, and csvRows places the records by
 * the order that rowForRecord holds. Most input is counting bytes or small literals, so an
 * expected number can be worked out from its position. The tests share no state.
 */
#include "tuning/match_values.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

namespace {

using match_values::MatchRecord;

std::vector<uint8_t> countingBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    // The uint8_t counter wraps after 255, so byte i is i mod 256 in the 520-byte readouts.
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

std::u16string utf16(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

TEST(MatchValueBlocks, FollowTheRegionTable) {
    // A code outside the table's regions gives no blocks. 0x100 shows that the code is compared
    // whole: cut to its low byte it would be 0 and give 2 blocks.
    const std::vector<std::pair<uint32_t, size_t>> table{
        {0, 2}, {1, 2},  {2, 26}, {3, 8},  {4, 3},  {5, 6},  {6, 2},   {7, 4},     {8, 5},
        {9, 5}, {10, 4}, {11, 0}, {14, 0}, {15, 4}, {16, 0}, {255, 0}, {0x100, 0}, {0xFFFFFFFF, 0}};
    for (const auto& [code, blocks] : table) {
        EXPECT_EQ(match_values::blocksForRegion(code), blocks) << "region " << code;
    }
}

TEST(MatchValueBlocks, LieTwentyBytesApartFromF400) {
    EXPECT_EQ(match_values::blockAddress(0), 0xF400u);
    EXPECT_EQ(match_values::blockAddress(1), 0xF414u);
    // The last block of the 26-block region: 25 x 20 = 500 = 0x1F4 above 0xF400.
    EXPECT_EQ(match_values::blockAddress(25), 0xF5F4u);
}

TEST(RecordText, FirstBlockOfCountingBytesReadsAsTheLayoutShows) {
    EXPECT_EQ(match_values::readoutText(countingBytes(20)),
              "01.000102 0304:\t050607 0809\t02.0A0B0C 0D0E:\t0F1011 1213");
}

// The third argument drops the closing tab of the last record, so joined records start 28
// characters apart and nothing trails the text.
TEST(RecordText, IsTwentyEightCharactersAndTheLastTwentySeven) {
    const std::array<uint8_t, 10> bytes{0xFF, 0xAB, 0x00, 0x9C, 0x10, 1, 2, 3, 4, 0xE5};
    const std::string inner = match_values::recordText(7, bytes, false);
    const std::string last = match_values::recordText(52, bytes, true);
    EXPECT_EQ(inner, "07.FFAB00 9C10:\t010203 04E5\t");
    EXPECT_EQ(inner.size(), 28u);
    EXPECT_EQ(last, "52.FFAB00 9C10:\t010203 04E5");
    EXPECT_EQ(last.size(), 27u);
}

TEST(RecordText, UsaReadoutNumbersFiftyTwoRecordsWithoutTrailingTab) {
    const std::string text = match_values::readoutText(countingBytes(26 * 20));
    EXPECT_EQ(text.size(), 52 * 28 - 1);
    EXPECT_EQ(text.substr(0, 3), "01.");
    EXPECT_EQ(text.substr(51 * 28, 3), "52.");
    EXPECT_NE(text.back(), '\t');
}

// 15 bytes hold one record and half of another. The five spare bytes are dropped, and the record
// before them, now the last, ends without a tab.
TEST(RecordText, EmptyReadoutAndShortTailGiveNoPartialRecord) {
    EXPECT_EQ(match_values::readoutText({}), "");
    EXPECT_EQ(match_values::readoutText(countingBytes(15)), "01.000102 0304:\t050607 0809");
}

// b0 to b4 come back; the five bytes after the colon stand in the text but have no place in
// MatchRecord.
TEST(RecordsFromText, ReadBackWhatTheReadoutWrote) {
    const auto bytes = countingBytes(26 * 20);
    const auto parsed = match_values::recordsFromText(utf16(match_values::readoutText(bytes)));
    ASSERT_EQ(parsed.records.size(), 52u);
    EXPECT_FALSE(parsed.truncated);
    for (size_t m = 0; m < 52; ++m) {
        const uint8_t* b = &bytes[m * 10];
        EXPECT_EQ(parsed.records[m], (MatchRecord{b[0], b[1], b[2], b[3] * 256 + b[4]})) << m;
    }
}

TEST(RecordsFromText, FirstRecordOfCountingBytesGivesZeroOneTwoAnd772) {
    const auto parsed = match_values::recordsFromText(u"01.000102 0304:\t050607 0809");
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0], (MatchRecord{0, 1, 2, 772}));
}

// Edited text: whatever the characters give under the digit rule, never a read past the end.
TEST(RecordsFromText, EditedTextFollowsTheDigitRuleAndStopsAtItsEnd) {
    struct Case {
        std::u16string text;
        std::vector<MatchRecord> records;
        bool truncated;
    };
    // Two digits combine as high x 16 + low even when out of range: f is 102 - 55 = 47, so ff
    // gives 47 x 16 + 47 = 799. A step with fewer than 14 characters sets truncated and adds no
    // record, while empty text has no step and is not truncated.
    const std::vector<Case> cases{
        {u"", {}, false},
        // lower case a..f count as their code minus 55
        {u"01.ff0a0B 00c0", {{47 * 16 + 47, 42, 11, 44 * 16}}, false},
        // a blank is 32 - 48 = -16
        {u"01.  0000 0000", {{-16 * 16 - 16, 0, 0, 0}}, false},
        // a step of 13 characters cannot hold b3b4
        {u"01.000102 030", {}, true},
        {u"x", {}, true},
        // the second step starts within the text but is too short
        {u"01.000102 0304:\t050607 0809\t02.0A", {{0, 1, 2, 772}}, true},
        // exactly the 14 characters the fields need
        {u"01.000102 0304", {{0, 1, 2, 772}}, false},
        // a character beyond Latin-1 counts as its code minus 55
        {u"01.\u4E2D00000 0000", {{(0x4E2D - 55) * 16 + 0, 0, 0, 0}}, false},
    };
    for (const auto& c : cases) {
        const auto parsed = match_values::recordsFromText(c.text);
        EXPECT_EQ(parsed.records, c.records) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(parsed.truncated, c.truncated);
    }
}

TEST(RowForRecord, IsAPermutationOfTheFiftyTwoRows) {
    std::set<size_t> rows;
    // 52 different rows with lowest 1 and highest 52 leave no gap; value() throws if a record has
    // no row.
    for (size_t m = 1; m <= 52; ++m) rows.insert(match_values::rowForRecord(m).value());
    EXPECT_EQ(rows.size(), 52u);
    EXPECT_EQ(*rows.begin(), 1u);
    EXPECT_EQ(*rows.rbegin(), 52u);
    EXPECT_EQ(match_values::rowForRecord(0), std::nullopt);
    EXPECT_EQ(match_values::rowForRecord(53), std::nullopt);
}

TEST(RowForRecord, FollowsTheReaderChannelOrder) {
    const std::vector<std::pair<size_t, size_t>> table{
        {1, 9},  {2, 43},  {13, 48}, {14, 3}, {17, 50}, {26, 19}, {27, 25},
        {35, 8}, {39, 31}, {40, 37}, {49, 2}, {50, 1},  {51, 52}, {52, 51}};
    for (const auto& [m, row] : table) EXPECT_EQ(match_values::rowForRecord(m), row) << m;
}

// Splits at CR LF and drops the line ends. start ends up just past the last one found, so it
// equals the size only if no text follows. Empty text gives no lines and passes.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        out.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text does not end with CR LF";
    return out;
}

TEST(CsvRows, UsaReadoutPutsRecordOneInRowNineAndRecordFiftyInRowOne) {
    const auto bytes = countingBytes(26 * 20);
    const auto parsed = match_values::recordsFromText(utf16(match_values::readoutText(bytes)));
    const auto rows = match_values::csvRows(parsed.records);
    EXPECT_EQ(rows.recordsLeftOut, 0u);
    const auto row = lines(rows.text);
    ASSERT_EQ(row.size(), 52u);
    EXPECT_EQ(row[8], "906250,0,1,2,772");
    // record 50: bytes 490..499 = 0xEA, 0xEB, 0xEC, then 0xED 0xEE
    EXPECT_EQ(row[0], "902250,234,235,236," + std::to_string(0xED * 256 + 0xEE));
    EXPECT_EQ(row[51].substr(0, 7), "927750,");
    for (size_t r = 0; r < 52; ++r) {
        EXPECT_EQ(row[r].substr(0, 6), std::to_string(902250 + 500 * r)) << r;
        EXPECT_EQ(std::count(row[r].begin(), row[r].end(), ','), 4) << r;
    }
}

TEST(CsvRows, RowsWithoutARecordKeepTheirFrequencyAndLineEnd) {
    // The records go to rows 9, 43, 12 and 46. The fourth is all zeros and still writes them,
    // which keeps it apart from a row without a record, where the line ends after the frequency's
    // comma.
    const std::vector<MatchRecord> europe{
        {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0, 0, 0, 0}};
    const auto row = lines(match_values::csvRows(europe).text);
    ASSERT_EQ(row.size(), 52u);
    EXPECT_EQ(row[8], "906250,1,2,3,4");   // R(1) = 9
    EXPECT_EQ(row[42], "923250,5,6,7,8");  // R(2) = 43
    EXPECT_EQ(row[11], "907750,9,10,11,12");
    EXPECT_EQ(row[45], "924750,0,0,0,0");
    EXPECT_EQ(row[0], "902250,");
    EXPECT_EQ(lines(match_values::csvRows({}).text).size(), 52u);
}

TEST(CsvRows, RecordsBeyondTheFiftySecondAreCountedNotPlaced) {
    std::vector<MatchRecord> records(55);
    // Index 52 is record 53, the first without a row, so its nines must not turn up in the text.
    records[52] = {9, 9, 9, 9};
    const auto rows = match_values::csvRows(records);
    EXPECT_EQ(rows.recordsLeftOut, 3u);
    EXPECT_EQ(lines(rows.text).size(), 52u);
    EXPECT_EQ(rows.text.find("9,9,9,9"), std::string::npos);
}

TEST(CsvRows, NegativeFieldsOfEditedTextAreWrittenAsSuch) {
    // -272 is what two blanks parse to: -16 x 16 - 16.
    const auto row = lines(match_values::csvRows(std::vector<MatchRecord>{{-272, 0, 0, 1}}).text);
    EXPECT_EQ(row[8], "906250,-272,0,0,1");
}

TEST(CsvFileName, IsTheLocalTimeWithLeadingZeros) {
    EXPECT_EQ(match_values::csvFileName({2026, 1, 2, 3, 4, 5}), "20260102030405.csv");
    EXPECT_EQ(match_values::csvFileName({2026, 12, 31, 23, 59, 59}), "20261231235959.csv");
    // A year below 1000 is padded to four digits, so the name keeps its 14 digits.
    EXPECT_EQ(match_values::csvFileName({999, 10, 10, 10, 10, 10}), "09991010101010.csv");
}

}  // namespace
