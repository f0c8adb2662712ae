/*
 * Turns raw match-value bytes into readout text, and that text into CSV rows. readoutText cuts the
 * bytes into 10-byte records, which recordText lays out at fixed columns. recordsFromText relies
 * on those columns alone and checks neither separators nor record numbers, so a layout change must
 * be made on both sides. csvRows then moves each record from its stored position to its frequency
 * row.
 */
#include "tuning/match_values.h"

#include <cstdio>

namespace match_values {
namespace {

// Blocks per region code 0..15; codes 11..14 and everything above 15 have none.
constexpr std::array<size_t, 16> kBlocksByRegion{2, 2, 26, 8, 3, 6, 2, 4, 5, 5, 4, 0, 0, 0, 0, 4};

// Row of the m-th record (index m - 1): the order in which the reader stores the channels.
constexpr std::array<size_t, kCsvRows> kRowOfRecord{
    9,  43, 12, 46, 4,  38, 15, 6,  47, 5,  11, 7,  48, 3,  34, 10, 50, 13,
    14, 22, 16, 17, 41, 18, 29, 19, 25, 20, 45, 21, 33, 23, 24, 26, 8,  28,
    27, 30, 31, 37, 32, 35, 39, 36, 40, 42, 49, 44, 2,  1,  52, 51};

// Offsets of the exported fields within a record's text.
constexpr size_t kB0At = 3;
constexpr size_t kB1At = 5;
constexpr size_t kB2At = 7;
// Column 9 holds the space after b2, so this field starts at 10 instead of 9.
constexpr size_t kB3B4At = 10;
constexpr size_t kFieldsEnd = kB3B4At + 4;

void appendHex(std::string& out, uint8_t byte) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

int64_t digitValue(char16_t c) {
    const int64_t code = c;
    // Signed arithmetic lets characters below '0' go negative: 'A' (65) gives 10, 'a' (97) gives
    // 42, a space (32) gives -16.
    return code - 48 <= 9 ? code - 48 : code - 55;
}

int64_t hexField(std::u16string_view text, size_t at, size_t digits) {
    int64_t value = 0;
    // Most significant digit first: "01F4" runs through 0, 1, 31 and 500.
    for (size_t k = 0; k < digits; ++k) value = value * 16 + digitValue(text[at + k]);
    return value;
}

}  // namespace

size_t blocksForRegion(uint32_t regionCode) {
    return regionCode < kBlocksByRegion.size() ? kBlocksByRegion[regionCode] : 0;
}

uint32_t blockAddress(size_t block) {
    return kFirstBlockAddress + static_cast<uint32_t>(kBlockBytes * block);
}

std::string recordText(size_t number, std::span<const uint8_t, kRecordBytes> bytes, bool last) {
    // The leading zero keeps b0 at column 3 for records 1 to 9, where the parser expects it.
    std::string out = number < 10 ? "0" + std::to_string(number) : std::to_string(number);
    out += '.';
    for (size_t k = 0; k < 3; ++k) appendHex(out, bytes[k]);
    out += ' ';
    appendHex(out, bytes[3]);
    appendHex(out, bytes[4]);
    out += ":\t";
    for (size_t k = 5; k < 8; ++k) appendHex(out, bytes[k]);
    out += ' ';
    appendHex(out, bytes[8]);
    appendHex(out, bytes[9]);
    if (!last) out += '\t';
    return out;
}

std::string readoutText(std::span<const uint8_t> bytes) {
    const size_t count = bytes.size() / kRecordBytes;
    std::string out;
    out.reserve(count * kRecordTextLength);
    for (size_t k = 0; k < count; ++k) {
        out += recordText(k + 1, bytes.subspan(k * kRecordBytes).first<kRecordBytes>(),
                          k + 1 == count);
    }
    return out;
}

ParsedRecords recordsFromText(std::u16string_view text) {
    ParsedRecords parsed;
    for (size_t s = 0; s < text.size(); s += kRecordTextLength) {
        // The loop condition keeps s below the size, so the subtraction cannot wrap. With 41
        // characters the second step starts at 28 and has 13 left, one short of 14: the first
        // record is kept and the walk ends.
        if (text.size() - s < kFieldsEnd) {
            parsed.truncated = true;
            break;
        }
        parsed.records.push_back({hexField(text, s + kB0At, 2), hexField(text, s + kB1At, 2),
                                  hexField(text, s + kB2At, 2), hexField(text, s + kB3B4At, 4)});
    }
    return parsed;
}

std::optional<size_t> rowForRecord(size_t m) {
    if (m < 1 || m > kRowOfRecord.size()) return std::nullopt;
    return kRowOfRecord[m - 1];
}

CsvRows csvRows(std::span<const MatchRecord> records) {
    // Collected by row first, because records arrive out of frequency order; a row no record
    // reaches keeps an empty string.
    std::array<std::string, kCsvRows> fields;
    CsvRows rows;
    for (size_t m = 1; m <= records.size(); ++m) {
        const auto row = rowForRecord(m);
        if (!row) {
            ++rows.recordsLeftOut;
            continue;
        }
        const MatchRecord& r = records[m - 1];
        // Rows count from 1, the array from 0: record 1 has row 9, lands in fields[8] and is
        // printed at 902250 + 8 x 500 = 906250 kHz.
        fields[*row - 1] = std::to_string(r.b0) + ',' + std::to_string(r.b1) + ',' +
                           std::to_string(r.b2) + ',' + std::to_string(r.b3b4);
    }
    for (size_t r = 0; r < kCsvRows; ++r) {
        rows.text += std::to_string(kFirstRowFrequencyKhz + kRowStepKhz * r);
        rows.text += ',';
        rows.text += fields[r];
        rows.text += "\r\n";
    }
    return rows;
}

std::string csvFileName(const LocalTime& time) {
    char name[64];
    // Zero padding gives each part a fixed width, so names with four-digit years sort by time.
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.csv", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return name;
}

}  // namespace match_values
