#pragma once

// The matching workflow's own rules, as plain values: the channel list of single-match mode,
// its time-out, the single frequency and the power sent. Pure functions, any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuning {

// single_Match takes at most this many channels.
inline constexpr size_t kMaxChannels = 37;

// Whether the add button appends `text` to the channel list: fewer than 37 entries, the text
// a finite number of at least 1.0, and no entry with exactly this text ("3" and "3.0" differ).
bool channelAccepted(const std::vector<std::string>& entries, std::string_view text);

// One byte per entry, in list order: the number minus 1.0, truncated toward zero, low eight
// bits ("1" -> 0, "12" -> 11, "257" -> 0). nullopt when an entry is not a finite number.
std::optional<std::vector<uint8_t>> channelBytes(const std::vector<std::string>& entries);

// The reader answers single_Match when it has gone through every channel: (entries + 1) x 30 s.
std::chrono::milliseconds singleMatchTimeout(size_t entries);

// Set_Freq sends a frequency as three bytes: a larger or negative one would reach the reader
// as another frequency.
inline constexpr int32_t kMaxSendableFrequency = 0xFFFFFF;

// textBox3's frequency for Set_Freq: a whole decimal number from 0 to kMaxSendableFrequency
// (blanks around it allowed); nullopt for anything else, which the workflow reports as a wrong
// frequency.
std::optional<int32_t> singleFrequency(std::string_view text);

// Power of the matching: the bar's value; button13 adds 11 for models 11 and 13.
int32_t matchingPower(int32_t barValue, uint32_t model, bool singleMatchButton);

}  // namespace tuning
