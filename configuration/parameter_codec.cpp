/*
 * Translates between the numbers in a reader's parameter words and the texts on the settings page,
 * in both directions. Codes become names through tables and switches; page texts become numbers
 * through two strict parsers that accept the whole trimmed text or nothing. Most conversions come
 * in pairs that must stay inverse to each other, so a value read and sent back unchanged keeps its
 * code. Nothing is stored between calls, and values too large for their field are refused rather
 * than cut.
 */
#include "configuration/parameter_codec.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace configuration {

namespace {

constexpr int32_t kMaxDelayMs = 65535;
// Set_Output and Set_Gen2 carry the offset and Repeat_time in one byte each.
constexpr int64_t kMaxByteValue = 255;
constexpr uint32_t kNoGroup = 255;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result points into the caller's characters, so it must not outlive them.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Both builtInRegionName and regionCode search this table, so one entry serves both directions.
// Codes need not be contiguous: 11 to 14 have no name here.
constexpr std::array<std::pair<int32_t, const char*>, 12> kBuiltInRegions{{
    {0, "Europe"},
    {1, "Japan"},
    {2, "USA"},
    {3, "China"},
    {4, "Korea"},
    {5, "Taiwan"},
    {6, "Indonesia"},
    {7, "Malaysia"},
    {8, "Singapore"},
    {9, "SouthAfrica"},
    {10, "Brav"},
    {15, "Quorin"},
}};

// Writes the one- and two-byte UTF-8 forms, which reach 0x7FF. groupLetter needs the second form
// from word 63 up: word 128 gives 193, written as 0xC3 0x81.
std::string utf8(uint32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

}  // namespace

std::optional<int32_t> parseInt32(std::string_view text) {
    text = trimmed(text);
    // std::from_chars takes a minus but no plus, so the plus is removed by hand. Without the check
    // after it, "+-5" would pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so "12a" would yield 12 if
    // the end were not compared. Overflow is reported through ec.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    // This also accepts "inf" and "nan", so a caller that needs a finite number has to test for
    // it, as delayMilliseconds does.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int32_t sensitivityBarValue(uint32_t word) {
    return 256 - static_cast<int32_t>(word);
}

std::string sensitivityText(int32_t barValue) {
    return "-" + std::to_string(barValue);
}

std::string delayText(uint32_t highByte, uint32_t lowByte) {
    // Words 5 and 220 make 5 * 256 + 220 = 1500 ms, shown as "1.5".
    const float seconds = static_cast<float>(highByte * 256 + lowByte) / 1000.0f;
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.7g", static_cast<double>(seconds));
    return buffer.data();
}

std::optional<std::string> builtInRegionName(int32_t code) {
    for (const auto& [regionCode, name] : kBuiltInRegions) {
        if (regionCode == code) return std::string{name};
    }
    return std::nullopt;
}

std::optional<std::string> rs485Text(uint32_t formatCode) {
    // The upper four bits hold the RS485 choice and the lower ones the Wiegand choice: 0x65 reads
    // as "EPC+TID" here and "EPC/WG34" in wiegandText. Bit 4 fits none of the cases, so a code
    // with it set gives nullopt.
    switch (formatCode & 0xF0) {
        case 0x60:
            return "EPC+TID";
        case 0x40:
            return "EPC";
        case 0x20:
            return "TID";
        case 0x00:
            return "Not output";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> wiegandText(uint32_t formatCode) {
    // Bit 0 switches the Wiegand output on and is tested first, so with it clear the source and
    // size bits are ignored. Bit 1 picks the source, bits 2 to 4 the size.
    if ((formatCode & 0x01) == 0) return "Not output";
    const std::string source = (formatCode & 0x02) != 0 ? "TID" : "EPC";
    switch (formatCode & 0x1C) {
        case 0x00:
            return source + "/WG26";
        case 0x04:
            return source + "/WG34";
        case 0x08:
            return source + "/WG66";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> oldStyleWiegandText(uint32_t formatCode) {
    if (formatCode == 0) return "WG26";
    if (formatCode == 255) return "WG34";
    return std::nullopt;
}

Offset splitOffset(uint32_t offsetBits) {
    // 35 bits split into byte 4 and bit 3; wiegandOffset joins them again as 4 * 8 + 3.
    return {offsetBits / 8, offsetBits % 8};
}

std::string groupLetter(uint32_t word) {
    if (word == kNoGroup) return "A";
    return utf8(65 + word);
}

std::string groupForComparison(uint32_t word) {
    // The empty text keeps "no group" distinct from a real group A, which groupLetter would show
    // the same way.
    if (word == kNoGroup) return "";
    return groupLetter(word);
}

std::optional<int> linkFreqIndex(uint32_t code) {
    switch (code) {
        case 0:
            return 0;
        case 6:
            return 1;
        case 8:
            return 2;
        case 9:
            return 3;
        case 12:
            return 4;
        case 15:
            return 5;
        default:
            return std::nullopt;
    }
}

int32_t sensitivityByte(int32_t barValue) {
    // Mirrors sensitivityBarValue, so word 200 becomes 56 and goes back as 200.
    return 256 - barValue;
}

std::optional<int32_t> delayMilliseconds(std::string_view text) {
    const auto seconds = parseDouble(text);
    // The sign is tested before truncating, so that "-0.0001" is refused like any negative.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    const double ms = std::trunc(*seconds * 1000.0);
    // The range is checked while the value is still a double, because converting one that does not
    // fit to int32_t is undefined. "65.5359" is cut to 65535 and passes; "65.536" gives 65536 and
    // is refused.
    if (ms > kMaxDelayMs) return std::nullopt;
    return static_cast<int32_t>(ms);
}

std::optional<uint32_t> wiegandOffset(std::string_view byteText, std::string_view bitText) {
    const auto byteOffset = parseInt32(byteText);
    const auto bitOffset = parseInt32(bitText);
    if (!byteOffset || !bitOffset || *byteOffset < 0 || *bitOffset < 0) return std::nullopt;
    // Computed in 64 bits because a large byte offset times 8 would overflow 32. Byte 31 with bit
    // 7 gives 255, the highest accepted; byte 32 with bit 0 is refused.
    const int64_t offset = int64_t{*byteOffset} * 8 + *bitOffset;
    if (offset > kMaxByteValue) return std::nullopt;
    return static_cast<uint32_t>(offset);
}

int32_t regionCode(std::string_view name, int32_t areaIniCode) {
    for (const auto& [code, builtIn] : kBuiltInRegions) {
        if (name == builtIn) return code;
    }
    return areaIniCode;
}

std::optional<int32_t> groupIndex(std::string_view groupText) {
    if (groupText.empty()) return std::nullopt;
    // The unsigned cast keeps bytes from 0x80 up from turning negative where char is signed. "B"
    // gives 1, but characters below "A" still give negative results: "5" gives -12.
    return static_cast<int32_t>(static_cast<unsigned char>(groupText.front())) - 65;
}

int32_t rs485Code(std::string_view text) {
    if (text == "EPC+TID") return 0x60;
    if (text == "EPC") return 0x40;
    if (text == "TID") return 0x20;
    return 0;
}

WiegandCode wiegandCode(std::string_view text) {
    struct Row {
        const char* text;
        int32_t code;
        Combo8State state;
    };
    // The new-style codes add up from the bits wiegandText tests: TID/WG34 is 1 + 2 + 4 = 7. "Not
    // output" and "WG26" share code 0, so the number alone does not tell them apart.
    static constexpr std::array<Row, 9> kRows{{
        {"EPC/WG26", 1, Combo8State::Enabled},
        {"EPC/WG34", 5, Combo8State::Enabled},
        {"EPC/WG66", 9, Combo8State::Disabled},
        {"TID/WG26", 3, Combo8State::Enabled},
        {"TID/WG34", 7, Combo8State::Enabled},
        {"TID/WG66", 11, Combo8State::Disabled},
        {"Not output", 0, Combo8State::Disabled},
        {"WG26", 0, Combo8State::Disabled},
        {"WG34", 255, Combo8State::Disabled},
    }};
    for (const auto& row : kRows) {
        if (text == row.text) return {row.code, row.state};
    }
    return {0, Combo8State::Unchanged};
}

int32_t linkFreqCode(int index) {
    static constexpr std::array<int32_t, 6> kCodes{0, 6, 8, 9, 12, 15};
    // Also catches -1, which a Qt combo box reports when nothing is selected.
    if (index < 0 || static_cast<size_t>(index) >= kCodes.size()) return 0;
    return kCodes[static_cast<size_t>(index)];
}

std::optional<int32_t> repeatTime(std::string_view text) {
    const auto value = parseInt32(text);
    // An empty text or one beyond 32 bits counts as no integer and gives 1, whereas "300" parses
    // and is refused below.
    if (!value) return 1;
    if (*value < 0 || *value > kMaxByteValue) return std::nullopt;
    return *value;
}

}  // namespace configuration
