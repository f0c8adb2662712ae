#pragma once

// Reading back what a write sent and comparing it, value by value, then leaving the reader as
// the write left it.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "configuration/reader_kind.h"
#include "protocol/serial_port.h"
#include "reader/outcome.h"
#include "reader/settings.h"

namespace reader {

// A value the reader acknowledged but does not hold: which setting ("power", "frequency 3"),
// the value written and the value read back, as decimal numbers (lists comma-separated).
struct Mismatch {
    std::string setting;
    std::string written;
    std::string readBack;
    friend bool operator==(const Mismatch&, const Mismatch&) = default;
};

// Where Set_Freq puts the frequency plan (3 bytes an entry, address k x 3 for entry k).
inline constexpr uint32_t kFrequencyTableAddress = 0xF900;

// Every value `written` sent to a reader of `kind`, compared with what was read back: the
// parameter record, the Gen2 and Wiegand report options when they were written, and
// `tableReadBack`, the frequencies read from the reader's table at the plan's addresses.
// Empty when all match. Pure.
std::vector<Mismatch> compareWritten(const WriteSettings& written, configuration::ReaderKind kind,
                                     const ReaderSettings& readBack,
                                     const std::vector<uint32_t>& tableReadBack);

// On an open port, after a write of `written`: readSettings() with the options that were
// written, the plan's entries of the frequency table (Read_Reader_data, 29), compared. Then
// Inventory when `leaveReporting` (the write ended with the reader reporting, and the read
// back silenced it). Failures as readSettings; a port failure is Aborted with the port's words.
Outcome<std::vector<Mismatch>> verifyWritten(SerialPort& port, const WriteSettings& written,
                                             configuration::ReaderKind kind, bool leaveReporting,
                                             std::stop_token stop = {});

// Whether a reader holds `written` already, without writing it: `read` is what readSettings()
// just gave on this open port (the options `written` sends among it, the reader stopped), to
// which the plan's entries of the frequency table are read and compared. Failures as
// verifyWritten; the reader is left stopped unless `leaveReporting` (Inventory at the end).
Outcome<std::vector<Mismatch>> compareWithReader(SerialPort& port, const WriteSettings& written,
                                                 configuration::ReaderKind kind,
                                                 const ReaderSettings& read,
                                                 std::stop_token stop = {},
                                                 bool leaveReporting = false);

}  // namespace reader
