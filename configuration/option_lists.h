#pragma once

// The two option lists a parameter set does not hold, as numbers: Set_Gen2's seven and
// Set_472_WG's five. Each number must be one the settings page's boxes can give, so that a
// job file and `apply --gen2` / `--wiegand-report` send nothing the window could not.

#include <cstdint>
#include <span>
#include <string>

namespace configuration {

enum class OptionList {
    Gen2,           // Link_Freq code, Miller, Session, Pilot_tone, Tari, Q, Repeat_time
    WiegandReport,  // En, tag, type, card_time, send_time (the order apply takes them in)
};

// How many numbers the list holds: 7 and 5.
std::size_t optionCount(OptionList list);

// "" when `values` are the list's numbers, each one its box can give; otherwise why not, the
// first fault only: "needs 7 comma-separated numbers", or the field, its value and what it
// takes ("Session 7 is not one of 0 to 3").
std::string optionListRefusal(OptionList list, std::span<const int64_t> values);

}  // namespace configuration
