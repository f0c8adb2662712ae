#pragma once

// The settings page's values and the reader's parameter words, both ways. Pure functions:
// texts in, numbers out and back. A text that is not a number gives std::nullopt; the
// workflows decide what that means.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace configuration {

// The Wiegand choices of comboBox5: a new-style reader's seven, an old-style reader's two, and
// every one the tags page may be given; the display modes of comboBox8.
inline constexpr std::array<std::string_view, 7> kNewStyleWiegandChoices{
    "EPC/WG26", "EPC/WG34", "EPC/WG66", "TID/WG26", "TID/WG34", "TID/WG66", "Not output"};
inline constexpr std::array<std::string_view, 2> kOldStyleWiegandChoices{"WG26", "WG34"};
inline constexpr std::array<std::string_view, 9> kWiegandChoices{
    "EPC/WG26", "EPC/WG34",   "EPC/WG66", "TID/WG26", "TID/WG34",
    "TID/WG66", "Not output", "WG26",     "WG34"};
inline constexpr std::array<std::string_view, 2> kDisplayModes{"WG 5:5", "ABA"};

// ---- Text to number, as the page's boxes are read -------------------------------------

// A whole text as a signed 32-bit integer: optional blanks, optional sign, decimal digits,
// optional blanks. Anything else, or a value beyond 32 bits, gives nullopt.
std::optional<int32_t> parseInt32(std::string_view text);
// A whole text as a floating-point number (blanks around it allowed, "1e3" and "+0.5" too).
std::optional<double> parseDouble(std::string_view text);

// ---- Reader's words to the page -------------------------------------------------------

// Sensitivity word (low byte of a negative dBm value) to the bar value: 181 -> 75.
int32_t sensitivityBarValue(uint32_t word);
// "-" followed by the bar value: 75 -> "-75".
std::string sensitivityText(int32_t barValue);
// Delay words (milliseconds, high and low byte) to seconds, single precision, at most seven
// significant digits and no trailing zeros: 500 ms -> "0.5", 1 ms -> "0.001".
std::string delayText(uint32_t highByte, uint32_t lowByte);

// Built-in region names; nullopt for a code without one.
std::optional<std::string> builtInRegionName(int32_t code);

// RS485 choice of a new-style output format code (bits 4..7); nullopt for other values.
std::optional<std::string> rs485Text(uint32_t formatCode);
// Wiegand choice of a new-style output format code; nullopt for an unknown bit size.
std::optional<std::string> wiegandText(uint32_t formatCode);
// Old-style reader: 0 -> "WG26", 255 -> "WG34", else nullopt.
std::optional<std::string> oldStyleWiegandText(uint32_t formatCode);

struct Offset {
    uint32_t byteOffset;
    uint32_t bitOffset;
};
Offset splitOffset(uint32_t offsetBits);

// Group word to its letter, UTF-8: 255 -> "A" (no group), else the character 65 + word.
std::string groupLetter(uint32_t word);
// The reader's group as the write compares it: "" for 255, else the letter.
std::string groupForComparison(uint32_t word);

// Link_Freq code to comboBox13's index: 0, 6, 8, 9, 12, 15 -> 0..5; nullopt otherwise.
std::optional<int> linkFreqIndex(uint32_t code);

// ---- Page to the values sent ----------------------------------------------------------

// 256 - bar value: 75 -> 181.
int32_t sensitivityByte(int32_t barValue);
// The delay box's seconds as milliseconds, truncated toward zero. nullopt when the text is
// not a number, is negative (however little) or the result does not fit Set_Delay's 16 bits
// (0..65535 ms).
std::optional<int32_t> delayMilliseconds(std::string_view text);
// Byte offset x 8 + bit offset; nullopt when either text is not an integer or is negative, or
// the offset does not fit the one byte Set_Output carries (0..255).
std::optional<uint32_t> wiegandOffset(std::string_view byteText, std::string_view bitText);
// Built-in region names first, else the code that the area.ini name lookup found.
int32_t regionCode(std::string_view name, int32_t areaIniCode);
// Code of the group text's first character minus 65; nullopt for an empty text.
std::optional<int32_t> groupIndex(std::string_view groupText);

// RS485 choice to its code: "EPC+TID" 0x60, "EPC" 0x40, "TID" 0x20, anything else 0.
int32_t rs485Code(std::string_view text);

enum class Combo8State { Enabled, Disabled, Unchanged };
struct WiegandCode {
    int32_t code;
    Combo8State comboBox8;
};
// New-style choices give the Wiegand bits of the output format code; "WG26"/"WG34" give the
// old-style code (0 / 255).
WiegandCode wiegandCode(std::string_view text);

// comboBox13's index to the Link_Freq code: 0..5 -> 0, 6, 8, 9, 12, 15; any other -> 0.
int32_t linkFreqCode(int index);
// Repeat_time from comboBox19: the text as an integer, 1 when it is not one; nullopt for a
// number outside the one byte Set_Gen2 carries (0..255).
std::optional<int32_t> repeatTime(std::string_view text);

}  // namespace configuration
