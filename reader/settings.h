#pragma once

// The reader's settings as typed values: what a read gives and what a write sends. Numbers
// as the reader holds them; turning them into the page's texts and back is the page's
// business (configuration/parameter_codec.h).

#include <cstdint>
#include <optional>
#include <vector>

#include "data/frequency_plan.h"
#include "reader/identity.h"

namespace reader {

// Read_Gen2 / Set_Gen2, in frame order.
struct Gen2Options {
    int32_t linkFreq = 0;  // the code sent (0, 6, 8, 9, 12, 15), not comboBox13's index
    int32_t miller = 0;
    int32_t session = 0;
    int32_t pilotTone = 0;
    int32_t tari = 0;
    int32_t q = 0;
    int32_t repeatTime = 0;
    friend bool operator==(const Gen2Options&, const Gen2Options&) = default;
};

// Read_472_WG: the Wiegand report options.
struct WiegandReport {
    bool enabled = false;
    int32_t tag = 0;
    int32_t type = 0;
    int32_t cardTime = 0;
    int32_t sendTime = 0;  // the two bytes as one number
    friend bool operator==(const WiegandReport&, const WiegandReport&) = default;
};

// Everything the settings page shows from the reader.
struct ReaderSettings {
    Identity reader;                             // its record is the parameter record
    std::optional<WiegandReport> wiegandReport;  // read only when asked for
    std::optional<Gen2Options> gen2;
    friend bool operator==(const ReaderSettings&, const ReaderSettings&) = default;
};

// Set_472_WG's values. The two times are empty when the page's box holds no number: the
// write then ends where Set_472_WG would be sent, after everything before it was written.
struct WiegandReportWrite {
    bool enabled = false;
    int32_t tag = 0;
    int32_t type = 0;
    std::optional<int32_t> cardTime;
    std::optional<int32_t> sendTime;
};

// What a write sends, each value as it goes on the wire (the low byte of it where the frame
// has one byte).
struct WriteSettings {
    int32_t power = 0;
    int32_t sensitivity = 0;  // 256 - the bar's value
    int32_t delay = 0;        // milliseconds
    int32_t regionCode = 0;
    int32_t groupIndex = 0;
    // New style: Set_Output's format code and offset; old style: Set_Output_29's Wiegand code.
    int32_t outputCode = 0;
    int32_t wiegandOffset = 0;
    int32_t oldStyleWiegandCode = 0;
    // Empty: Set_Gen2 / Set_472_WG are not sent.
    std::optional<Gen2Options> gen2;
    std::optional<WiegandReportWrite> wiegandReport;
    // The region's and group's frequency plan, as data/frequency_plan reads it from area.bin.
    std::vector<frequency_plan::PlanFrequency> plan;
};

}  // namespace reader
