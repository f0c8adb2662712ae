#pragma once

// The side files quellmark-cli needs, read once before any port's thread starts and shared
// read-only by all of them.

#include <array>
#include <string>

#include "data/area_ini.h"
#include "reader/outcome.h"

namespace cli {

struct SideFiles {
    std::string areaIni;  // bytes as stored (Big5); empty when the file is absent
    std::string areaBin;
    area_ini::MessageTable messages;
    uint32_t language = 0;
    // The messages of `language` as UTF-8, converted once at loading: a port that fails for
    // want of descriptors must still be able to say why, and a conversion needs some.
    std::array<std::string, area_ini::kMessagesPerLanguage> messageTexts;

    // Message `number` of the chosen language as UTF-8; "message N" when area.ini lacks it.
    std::string message(int number) const;
    // What a failed operation says: its message, then the port's words when a port failure
    // ended it; "stopped" for a stop.
    std::string failureText(const reader::Failure& failure) const;
};

// From `dir` when given, else from the window's lookup (working directory, beside the
// program, the install folder).
SideFiles loadSideFiles(const std::string& dir, uint32_t language);

}  // namespace cli
