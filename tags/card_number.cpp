/*
 * Reads tag characters as one 96-bit number, writes that number in five card formats and picks the
 * one to display from tables of allowed settings. For a whole line, viewOfTagLine cuts out one or
 * two parts, and partOf sends each through tagNumberFromCharacters and cardNumberTexts. The choice
 * is a separate step: cardNumberToShow takes the finished texts and finds one by the index its
 * matching row holds. Nothing is kept between calls, so the results depend on the arguments alone.
 */
#include "tags/card_number.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace tags {
namespace {

using Uint128 = unsigned __int128;

// 24 digits of 4 bits each; the mask cuts off whatever the 128-bit arithmetic leaves above them.
constexpr unsigned kTagNumberBits = 96;
constexpr Uint128 kTagNumberMask = (Uint128{1} << kTagNumberBits) - 1;

// The reader's digit rule; signed, so that a character below '0' lowers the number.
int64_t digitValue(uint32_t code) {
    // '7' (55) gives 7 and 'F' (70) gives 15, but 'a' (97) gives 42 and a zero word gives -48.
    // Widening to 64 bits first keeps the subtraction from wrapping for any 32-bit code.
    const auto value = static_cast<int64_t>(code);
    return value < 65 ? value - 48 : value - 55;
}

Uint128 toWide(TagNumber number) {
    return (Uint128{number.high} << 64) | number.low;
}

// Bits 64 to 95 go to `high`, the rest to `low`. Masking first makes numbers that agree modulo
// 2^96 compare equal.
TagNumber fromWide(Uint128 value) {
    value &= kTagNumberMask;
    return {static_cast<uint32_t>(value >> 64), static_cast<uint64_t>(value)};
}

// Upper and lower 16 bits as two decimal numbers: 0x123456 gives 0x12 = 18 and 0x3456 = 13398, so
// "00018:13398". Each half is at most 65535, so the text is 11 characters long and fits.
std::string splitText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%05" PRIu32 ":%05" PRIu32, value >> 16, value & 0xFFFFu);
    return text;
}

// The same value as one decimal number: 0x123456 gives "0001193046". The largest 32-bit value has
// exactly 10 digits.
std::string abaText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%010" PRIu32, value);
    return text;
}

std::string hexText(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIX64, value);
    return text;
}

// One allowed combination of settings. `text` is an index into CardNumberTexts and must stay
// within 0 to 4, as cardNumberToShow uses it unchecked.
struct ChoiceRow {
    std::string_view displayMode;  // empty: any display mode
    std::string_view wiegand;
    std::string_view rs485;
    int text;
};

// SetText3: the Wiegand number must come from the part that the RS485 output delivers.
constexpr ChoiceRow kSinglePartRows[] = {
    {"WG 5:5", "EPC/WG26", "EPC", 0},     {"WG 5:5", "TID/WG26", "TID", 0},
    {"WG 5:5", "TID/WG26", "EPC+TID", 0}, {"WG 5:5", "EPC/WG26", "EPC+TID", 0},
    {"ABA", "EPC/WG26", "EPC", 1},        {"ABA", "TID/WG26", "TID", 1},
    {"ABA", "TID/WG26", "EPC+TID", 1},    {"ABA", "EPC/WG26", "EPC+TID", 1},
    {"WG 5:5", "EPC/WG34", "EPC", 2},     {"WG 5:5", "TID/WG34", "TID", 2},
    {"WG 5:5", "TID/WG34", "EPC+TID", 2}, {"WG 5:5", "EPC/WG34", "EPC+TID", 2},
    {"ABA", "EPC/WG34", "EPC", 3},        {"ABA", "TID/WG34", "TID", 3},
    {"ABA", "TID/WG34", "EPC+TID", 3},    {"ABA", "EPC/WG34", "EPC+TID", 3},
    {"", "EPC/WG66", "EPC", 4},           {"", "TID/WG66", "TID", 4},
    {"", "TID/WG66", "EPC+TID", 4},       {"", "EPC/WG66", "EPC+TID", 4},
};

// SetText4 and SetText5 share the old-style rows ("WG26", "WG34"); the loop calls SetText5
// last, so with those the TID's number is the one that stays.
constexpr ChoiceRow kEpcOfBothRows[] = {
    {"WG 5:5", "EPC/WG26", "EPC+TID", 0}, {"ABA", "EPC/WG26", "EPC+TID", 1},
    {"WG 5:5", "EPC/WG34", "EPC+TID", 2}, {"ABA", "EPC/WG34", "EPC+TID", 3},
    {"", "EPC/WG66", "EPC+TID", 4},       {"WG 5:5", "WG26", "EPC+TID", 0},
    {"ABA", "WG26", "EPC+TID", 1},        {"WG 5:5", "WG34", "EPC+TID", 2},
    {"ABA", "WG34", "EPC+TID", 3},
};

constexpr ChoiceRow kTidOfBothRows[] = {
    {"WG 5:5", "TID/WG26", "EPC+TID", 0}, {"ABA", "TID/WG26", "EPC+TID", 1},
    {"WG 5:5", "TID/WG34", "EPC+TID", 2}, {"ABA", "TID/WG34", "EPC+TID", 3},
    {"", "TID/WG66", "EPC+TID", 4},       {"WG 5:5", "WG26", "EPC+TID", 0},
    {"ABA", "WG26", "EPC+TID", 1},        {"WG 5:5", "WG34", "EPC+TID", 2},
    {"ABA", "WG34", "EPC+TID", 3},
};

std::span<const ChoiceRow> rowsOf(CardNumberTable table) {
    switch (table) {
        case CardNumberTable::SinglePart:
            return kSinglePartRows;
        case CardNumberTable::EpcOfBoth:
            return kEpcOfBothRows;
        case CardNumberTable::TidOfBoth:
            return kTidOfBothRows;
    }
    // Reached only with a value outside the enum; the empty span then matches no row.
    return {};
}

// Copies the 24 words from `start` into a zero-filled array, so a line that ends early, or before
// `start`, is never read past its end.
TagPart partOf(std::span<const uint32_t> line, std::size_t start, uint32_t offsetBits) {
    std::array<uint32_t, kPartLength> characters{};
    if (start < line.size()) {
        const auto available = std::min(kPartLength, line.size() - start);
        std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(start), available,
                    characters.begin());
    }
    TagPart part;
    // The text ends at the first zero word, while the card numbers below use all 24 words. A part
    // with no characters thus has an empty text but not the number 0, since each zero word counts
    // as -48.
    for (const auto character : characters) {
        if (character == 0) {
            break;
        }
        part.text.push_back(static_cast<char>(static_cast<uint8_t>(character)));
    }
    part.cardNumbers = cardNumberTexts(tagNumberFromCharacters(characters), offsetBits);
    return part;
}

}  // namespace

TagNumber tagNumberFromCharacters(std::span<const uint32_t, kPartLength> characters) {
    Uint128 value = 0;
    // Each step moves the digits so far up by one place: '1' then 'F' gives 1, then 16 + 15 = 31.
    for (const auto character : characters) {
        // Two's complement wrap-around keeps the sum right modulo 2^96 for negative digits.
        value = (value << 4) + static_cast<Uint128>(digitValue(character));
    }
    return fromWide(value);
}

TagNumber tagNumberFromText(std::string_view text24) {
    std::array<uint32_t, kPartLength> characters{};
    const auto length = std::min(kPartLength, text24.size());
    for (std::size_t k = 0; k < length; ++k) {
        // Going through uint8_t keeps a character above 127 from becoming a huge word where char
        // is signed. Text beyond 24 characters is ignored; places missing at the end stay zero
        // words.
        characters[k] = static_cast<uint8_t>(text24[k]);
    }
    return tagNumberFromCharacters(characters);
}

CardNumberTexts cardNumberTexts(TagNumber number, uint32_t offsetBits) {
    // Shifting a 128-bit value by 128 or more is undefined; every such offset leaves nothing.
    const Uint128 data = offsetBits >= kTagNumberBits ? 0 : toWide(number) >> offsetBits;
    // With offset 8, the number 0x12345678 becomes 0x123456 before the lowest bits are taken. The
    // order of the five texts returned is the one the `text` indexes of the choice rows rely on.
    const auto x24 = static_cast<uint32_t>(data & 0xFFFFFFu);
    const auto x32 = static_cast<uint32_t>(data);
    const auto x64 = static_cast<uint64_t>(data);
    return {splitText(x24), abaText(x24), splitText(x32), abaText(x32), hexText(x64)};
}

CardNumberShown cardNumberToShow(CardNumberTable table, const CardNumberTexts& candidates,
                                 std::string_view displayMode, std::string_view wiegand,
                                 std::string_view rs485) {
    for (const auto& row : rowsOf(table)) {
        if ((row.displayMode.empty() || row.displayMode == displayMode) && row.wiegand == wiegand &&
            row.rs485 == rs485) {
            return {CardNumberShown::Kind::Text, candidates[static_cast<std::size_t>(row.text)]};
        }
    }
    // Only the single-part table reports a miss. In mode EPC+TID two tables decide about the same
    // box, so a miss in one must not replace the number the other gave.
    if (table == CardNumberTable::SinglePart) {
        return {CardNumberShown::Kind::NoNumberMessage, {}};
    }
    return {CardNumberShown::Kind::Unchanged, {}};
}

ReadingMode readingModeFor(bool epcBoxEnabled, bool tidBoxEnabled) {
    if (epcBoxEnabled) {
        return tidBoxEnabled ? ReadingMode::EpcAndTid : ReadingMode::Epc;
    }
    return tidBoxEnabled ? ReadingMode::Tid : ReadingMode::None;
}

uint32_t nextReadCount(uint32_t count) {
    return count > 10000 ? 1 : count + 1;
}

TagLineView viewOfTagLine(ReadingMode mode, std::span<const uint32_t> line, uint32_t offsetBits) {
    TagLineView view;
    if (mode == ReadingMode::None) {
        return view;
    }
    // In modes EPC and TID the only part begins at word 0; a TID begins at word 24 only when an
    // EPC precedes it.
    view.first = partOf(line, 0, offsetBits);
    if (mode == ReadingMode::EpcAndTid) {
        view.second = partOf(line, kPartLength, offsetBits);
    }
    return view;
}

}  // namespace tags
