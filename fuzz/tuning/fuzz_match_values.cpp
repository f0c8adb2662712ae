// SPDX-License-Identifier: Apache-2.0
// Arbitrary textBox2 text through the record reader and the CSV rows, and arbitrary memory
// bytes through the readout text and back. The text is read as UTF-16 code units, as the box
// holds it, so surrogates and code units beyond Latin-1 are covered too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tuning/match_chart.h"
#include "tuning/match_values.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t k = 0; k + 1 < size; k += 2) {
        text.push_back(static_cast<char16_t>(data[k] | (data[k + 1] << 8)));
    }
    const auto parsed = match_values::recordsFromText(text);
    require(parsed.records.size() <= (text.size() + 27) / 28);
    const auto rows = match_values::csvRows(parsed.records);
    require(count(rows.text, "\r\n") == match_values::kCsvRows);
    require(rows.recordsLeftOut == (parsed.records.size() > 52 ? parsed.records.size() - 52 : 0));

    // The chart draws only records whose fields the readout could have written: 16-bit values
    // on the export's channels, each record of the text drawn or counted as left out.
    const auto chart = match_chart::chartRecords(text);
    require(chart.records.size() + chart.leftOut ==
            parsed.records.size() + (parsed.truncated ? 1 : 0));
    for (const auto& record : chart.records) {
        require(record.fields.b3b4 >= 0 && record.fields.b3b4 <= 0xFFFF);
        require(record.frequencyKhz >= 902250 && record.frequencyKhz <= 927750);
    }
    const auto geometry = match_chart::geometry(chart.records, std::nullopt, 800, 400);
    require(geometry.bars.size() == chart.records.size());
    for (const auto& bar : geometry.bars) {
        require(bar.x >= 0 && bar.x + bar.width <= 800 + 1e-6 && bar.y >= -1e-6 &&
                bar.y + bar.height <= 400 + 1e-6);
    }

    // Memory bytes, at most the largest region's 26 blocks: the text the readout shows reads
    // back to the same fields.
    size = std::min(size, 26 * match_values::kBlockBytes);
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string shown = match_values::readoutText(bytes);
    const auto back = match_values::recordsFromText(std::u16string(shown.begin(), shown.end()));
    const size_t records = size / match_values::kRecordBytes;
    require(!back.truncated && back.records.size() == records);
    for (size_t m = 0; m < records; ++m) {
        const uint8_t* b = data + m * match_values::kRecordBytes;
        require(back.records[m] ==
                match_values::MatchRecord{b[0], b[1], b[2], int64_t{b[3]} * 256 + b[4]});
    }
    return 0;
}
