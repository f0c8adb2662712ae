#pragma once

// The side files quellmark-cli needs, read once before any port's thread starts and shared
// read-only by all of them.

#include <array>
#include <string>
#include <string_view>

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
    // Why the window would not work with these side files, in one line naming the file and
    // the reason ("cannot read /x/area.bin: not a regular file"); empty when area.ini and
    // area.bin are both readable and not empty, as the connect requires.
    std::string problem;

    // Message `number` of the chosen language as UTF-8, on one line: the comma at which a
    // dialog breaks the text reads ", " here. "message N" when area.ini lacks it.
    std::string message(int number) const;
    // What a failed operation says: the command the reader did not carry out and its status
    // ("Set_Delay refused (status 2): "), its message, then the port's words when a port
    // failure ended it; "stopped" for a stop.
    std::string failureText(const reader::Failure& failure) const;
};

// From `dir` when given, else from the window's lookup (working directory, beside the
// program, the install folder).
SideFiles loadSideFiles(const std::string& dir, uint32_t language);

// A message text as one line: the dialog's break at the first comma becomes ", ".
std::string oneLine(std::string text);

// The language of the message texts for a locale name (LC_ALL, LC_MESSAGES or LANG):
// Traditional Chinese (0) for zh_TW, zh_HK and zh_MO, the other Chinese (2) for any other
// zh locale, English (1) for every other one and for none.
uint32_t languageForLocale(std::string_view locale);
// The locale the environment gives messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string messageLocale();

}  // namespace cli
