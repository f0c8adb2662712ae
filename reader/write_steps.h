#pragma once

// The steps that the write and the matching share. For reader/ only. Command failures come
// back as Failures; port failures, values that cannot be sent and a stop are thrown.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "reader/operation_guard.h"
#include "reader/write_settings.h"

namespace reader::detail {

// Identification, then the region lock. The reader's region and group as the write compares
// them come back with it.
struct IdentifiedForWrite {
    Identity reader;
    std::string readerRegion;
    std::string readerGroup;
    RegionChoice choice;
    std::optional<int32_t> regionCode;  // the events' regionCodeToSend()
};
Outcome<IdentifiedForWrite> identifyForWrite(SerialPort& port, const std::string& areaIni,
                                             WriteEvents& events, const StopWatch& stop);

// The events' values; throws when they cannot be sent.
WriteSettings requireSettings(WriteEvents& events, const Identity& reader);

// The one way a setting is sent: after a stop check, `send` fills the status; a status other
// than 1 is Command 29 naming `command` and the status.
Outcome<void> sendChecked(const StopWatch& stop, const char* command,
                          const std::function<void(int32_t& status)>& send);

// Where the region goes: the frequency plan of area.bin with Set_Group_Area and Set_Output (new
// style) or Set_Area_29 and Set_Output_29 (old style), nothing for a reader of neither kind;
// or, for the single-frequency matching, one frequency at address 0 with Set_Group_Area and
// Set_Output whatever the kind.
struct RegionWrite {
    bool singleFrequencyMode = false;
    // Empty in that mode when the typed frequency cannot be sent: the stage's failure.
    std::optional<int32_t> singleFrequency;
};

// The write sequence, once for the write and the matching: Set_Power, Set_Sensitivity,
// Set_Delay, Set_Gen2 if given, the region part (`singleFrequencyStage` wraps the single
// frequency's part, so that the matching reports its failures its own way), Set_472_WG if
// given.
using Stage = std::function<Outcome<void>(const std::function<Outcome<void>()>&)>;
Outcome<void> writeSequence(SerialPort& port, const WriteSettings& values,
                            configuration::ReaderKind kind, const RegionWrite& region,
                            const StopWatch& stop, const Stage& singleFrequencyStage = {});

}  // namespace reader::detail
