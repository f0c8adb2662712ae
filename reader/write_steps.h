#pragma once

// The steps that the write and the matching share. For reader/ only. Command failures come
// back as Failures; port failures, values that cannot be sent and a stop are thrown.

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
};
Outcome<IdentifiedForWrite> identifyForWrite(SerialPort& port, const std::string& areaIni,
                                             WriteEvents& events, const StopWatch& stop);

// The events' values; throws when they cannot be sent.
WriteSettings requireSettings(WriteEvents& events, const Identity& reader);

Outcome<void> writeBasics(SerialPort& port, const WriteSettings& values, const StopWatch& stop);
Outcome<void> writeFrequencyPlan(SerialPort& port, const WriteSettings& values,
                                 const StopWatch& stop);
Outcome<void> writeGroupAreaAndOutput(SerialPort& port, const WriteSettings& values,
                                      const StopWatch& stop);
Outcome<void> writeOldStyleArea(SerialPort& port, const WriteSettings& values,
                                const StopWatch& stop);
// Set_472_WG if given; throws when its times cannot be sent.
Outcome<void> writeReportOptions(SerialPort& port, const WriteSettings& values,
                                 const StopWatch& stop);

}  // namespace reader::detail
