#pragma once

// The reader's stored match values: how many blocks a region has, the text textBox2 shows for
// them, and the CSV rows made from that text. Pure functions, no state, any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace match_values {

// One record of 10 bytes per frequency channel; a block of two records per memory read.
inline constexpr size_t kRecordBytes = 10;
inline constexpr size_t kBlockBytes = 20;
inline constexpr uint32_t kFirstBlockAddress = 0xF400;
// A record's text: 28 characters, the last record of a readout 27 (no trailing tab).
inline constexpr size_t kRecordTextLength = 28;
// The CSV covers the 52 channels from 902.25 MHz to 927.75 MHz, 500 kHz apart.
inline constexpr size_t kCsvRows = 52;
inline constexpr uint32_t kFirstRowFrequencyKhz = 902250;
inline constexpr uint32_t kRowStepKhz = 500;

// Blocks of the reader's region code: 0 for a code without an entry.
size_t blocksForRegion(uint32_t regionCode);
// Reader memory address of block k (from 0).
uint32_t blockAddress(size_t block);

// The text of record `number` (from 1, shown with two digits at least): "NN.b0b1b2 b3b4:\t
// b5b6b7 b8b9" in upper-case hexadecimal, followed by a tab unless it is the readout's last.
std::string recordText(size_t number, std::span<const uint8_t, kRecordBytes> bytes, bool last);
// The whole readout text of the bytes read from the first block on, one record per 10 bytes
// (a tail shorter than a record is left out). Empty bytes give an empty text. Records keep
// their 28 characters up to number 99; the largest region has 52.
std::string readoutText(std::span<const uint8_t> bytes);

// The four exported fields of a record: b0, b1, b2 and b3 x 256 + b4. Read from text that may
// have been edited, so a field is whatever its characters give under the digit rule (a
// character whose code minus 48 is at most 9 counts as that difference, any other as its code
// minus 55), negative values included.
struct MatchRecord {
    int64_t b0 = 0;
    int64_t b1 = 0;
    int64_t b2 = 0;
    int64_t b3b4 = 0;
    bool operator==(const MatchRecord&) const = default;
};

// The records of textBox2's text (UTF-16 code units, as the box holds them), one per step of
// 28 characters whose start lies within the text. A step too short to hold its fields is not
// read past the text's end: it ends the walk and sets `truncated`.
struct ParsedRecords {
    std::vector<MatchRecord> records;
    bool truncated = false;
};
ParsedRecords recordsFromText(std::u16string_view text);

// CSV row (from 1) of the m-th record of the text (from 1); nullopt beyond the 52 the
// channel order covers.
std::optional<size_t> rowForRecord(size_t m);

// The 52 rows in frequency order, each "frequency," then its record's fields joined by ","
// (nothing for a row without a record), ending in CR LF. Records beyond the 52th are not
// placed and counted in `recordsLeftOut`.
struct CsvRows {
    std::string text;
    size_t recordsLeftOut = 0;
};
CsvRows csvRows(std::span<const MatchRecord> records);

// "YYYYMMDDhhmmss.csv" from local date and time fields (year as in full, month 1..12).
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
std::string csvFileName(const LocalTime& time);

}  // namespace match_values
