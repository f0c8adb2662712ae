#pragma once

// Card numbers of the tags page: what the reader would send on its Wiegand output for the EPC
// or TID just read, and which of the candidate texts textBox8 shows. Pure values, no Qt, no
// state; safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tags {

// Characters per part of a tag line: an EPC or a TID as hexadecimal text.
inline constexpr std::size_t kPartLength = 24;
// Words of the array a reading cycle hands to Read_Tag, which fills the first
// rfid::kTagLineWords of them.
inline constexpr std::size_t kTagLineBufferWords = 100;

// The 96-bit tag number, split as 32 high and 64 low bits.
struct TagNumber {
    uint32_t high = 0;
    uint64_t low = 0;
    friend bool operator==(const TagNumber&, const TagNumber&) = default;
};

// The tag number of one part: position 0 is the most significant digit. Every word counts as
// a digit by the reader's rule (code below 'A': code - 48, otherwise code - 55), also words
// that are no hexadecimal digit: those give a digit below 0 or above 15, and the sum of
// digit x 16^(23 - position) is taken modulo 2^96, so any input gives a defined number
// (a meaningless one). A short line is taken as it lies in the buffer: its CR, LF and the
// zero words after it count as characters 13, 10 and 0.
TagNumber tagNumberFromCharacters(std::span<const uint32_t, kPartLength> characters);
TagNumber tagNumberFromText(std::string_view text24);

// The five candidate texts, in the order SetText3..SetText5 take them:
// 0: 26-bit "WG 5:5" (ddddd:ddddd), 1: 26-bit "ABA" (10 digits),
// 2: 34-bit "WG 5:5",               3: 34-bit "ABA",
// 4: 66-bit, 16 upper-case hexadecimal digits.
using CardNumberTexts = std::array<std::string, 5>;

// Shifts the number right by `offsetBits` (the Wiegand offset; 96 or more leaves 0) and forms
// the five texts from the 24, 32 and 64 lowest bits that remain.
CardNumberTexts cardNumberTexts(TagNumber number, uint32_t offsetBits);

// Which of the three choice tables decides: SetText3 (modes EPC and TID), SetText4 (the EPC of
// mode EPC+TID) and SetText5 (the TID of mode EPC+TID).
enum class CardNumberTable { SinglePart, EpcOfBoth, TidOfBoth };

struct CardNumberShown {
    enum class Kind {
        Text,             // show `text`
        NoNumberMessage,  // show message 23 of the current language
        Unchanged,        // leave textBox8 as it is
    };
    Kind kind = Kind::Unchanged;
    std::string text;
    friend bool operator==(const CardNumberShown&, const CardNumberShown&) = default;
};

// The choice of textBox8 from the display mode (comboBox8), the Wiegand choice (comboBox5) and
// the RS485 choice (comboBox2), compared as exact texts; the first matching row decides.
CardNumberShown cardNumberToShow(CardNumberTable table, const CardNumberTexts& candidates,
                                 std::string_view displayMode, std::string_view wiegand,
                                 std::string_view rs485);

// What one reading cycle reads and shows, from the enabled states of EPCtextBox and TIDtextBox.
enum class ReadingMode { EpcAndTid, Epc, Tid, None };
ReadingMode readingModeFor(bool epcBoxEnabled, bool tidBoxEnabled);

// The read count before a cycle shows its line: 1, 2, ... 10001, then 1 again.
uint32_t nextReadCount(uint32_t count);

// One part of a tag line as the page shows it and its card numbers.
struct TagPart {
    std::string text;  // the part's characters up to the first zero word (codes as Latin-1)
    CardNumberTexts cardNumbers;
};

// The parts of one line that `mode` shows: `first` is the EPC (modes EPC, EPC+TID) or the TID
// (mode TID), `second` the TID of mode EPC+TID. Reads only words 0..47 of `line`; words beyond
// its end count as 0. Mode None gives neither part.
struct TagLineView {
    std::optional<TagPart> first;
    std::optional<TagPart> second;
};
TagLineView viewOfTagLine(ReadingMode mode, std::span<const uint32_t> line, uint32_t offsetBits);

}  // namespace tags
