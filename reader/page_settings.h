#pragma once

// Between the settings page's values (a parameter set holds the same nine texts), the reader's
// parameter record and what a write sends, one way each, for the window and the command line
// alike. Pure functions.

#include <cstdint>
#include <optional>
#include <string>

#include "configuration/reader_kind.h"
#include "data/parameter_set.h"
#include "reader/settings.h"

namespace reader {

// The region's name as the page shows it: built-in, else from area.ini (UTF-8).
std::string regionName(const std::string& areaIni, uint32_t code);

// The code a write sends for the page's region name: a built-in name's, else the one area.ini's
// name lookup finds (0 when none).
int32_t regionCodeOf(const std::string& areaIni, const std::string& name);

// The page's values a parameter record gives a reader of `kind`, as the read shows them. An
// empty text leaves its box as it is: the offsets and RS485 choice of a reader of neither kind,
// an RS485 or Wiegand code the page has no choice for. An old-style reader's offsets are the
// page's fixed "0" and "1" and it has no RS485 choice.
struct RecordTexts {
    int power = 0;
    int sensitivity = 0;  // the bar's value
    std::string interval;
    std::string region;
    std::string group;
    std::optional<std::string> byteOffset;
    std::optional<std::string> bitOffset;
    std::optional<std::string> rs485;
    std::optional<std::string> wiegand;
};
RecordTexts recordTexts(const ParameterRecord& record, configuration::ReaderKind kind,
                        const std::string& areaIni);

// The nine texts of a parameter set for the page a read of `settings` shows (its record must be
// there); a box the read leaves alone is "".
parameter_set::SavedValues pageTexts(const ReaderSettings& settings, const std::string& areaIni);

// The texts as a load of them would give them.
parameter_set::LoadedValues asLoaded(const parameter_set::SavedValues& texts);

// What a write of the page's values (or a parameter set's) sends to a reader of `kind`, the
// frequency plan of area.bin included for a new-style reader; or the one-line reason it cannot
// be sent ("interval \"0.5s\" is not a delay the reader takes"), with nothing sent.
struct SettingsToWrite {
    std::optional<WriteSettings> settings;
    std::string error;
};
SettingsToWrite settingsToWrite(const parameter_set::LoadedValues& page,
                                configuration::ReaderKind kind, const std::string& areaIni,
                                const std::string& areaBin, std::optional<Gen2Options> gen2,
                                std::optional<WiegandReportWrite> wiegandReport);

}  // namespace reader
