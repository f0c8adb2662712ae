#pragma once

// Between the reader's settings and a parameter set's nine texts, as the settings page goes
// between them: what read --save writes, what apply sends, and what its readback compares.
// Pure functions.

#include <optional>
#include <string>

#include "configuration/reader_kind.h"
#include "data/parameter_set.h"
#include "reader/settings.h"

namespace cli {

// The region's name as the page shows it: built-in, else from area.ini (UTF-8).
std::string regionName(const std::string& areaIni, uint32_t code);

// The nine texts the page shows after a read of `settings` (its record must be there).
// `areaIni` names regions without a built-in name. A new-style reader's RS485 and Wiegand
// texts are empty for codes the page has no choice for; an old-style reader's offsets are
// the page's fixed "0" and "1" and it has no RS485 choice ("").
parameter_set::SavedValues pageTexts(const reader::ReaderSettings& settings,
                                     const std::string& areaIni);

// The texts as a load of them would give them.
parameter_set::LoadedValues asLoaded(const parameter_set::SavedValues& texts);

// What writing the set sends to a reader of `kind`, plan included; or the one-line reason
// it cannot be sent ("interval \"0.5s\" is not a delay the reader takes"), with nothing sent.
struct SetToWrite {
    std::optional<reader::WriteSettings> settings;
    std::string error;
};
SetToWrite writeSettingsForSet(const parameter_set::LoadedValues& set,
                               configuration::ReaderKind kind, const std::string& areaIni,
                               const std::string& areaBin, std::optional<reader::Gen2Options> gen2,
                               std::optional<reader::WiegandReportWrite> wiegandReport);

// The region and group a set names, as the write compares them with the reader's.
std::string setRegion(const parameter_set::LoadedValues& set);
std::string setGroup(const parameter_set::LoadedValues& set);

}  // namespace cli
