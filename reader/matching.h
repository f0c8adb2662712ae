#pragma once

// The environment matching: the settings the mode needs, then the reader matches itself.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "protocol/serial_port.h"
#include "reader/outcome.h"
#include "reader/write_settings.h"

namespace reader {

enum class MatchMode {
    // The whole settings and plan are written; then awaitMatching().
    Full,
    // single_Match over a channel list; the reader answers when it has been through them all.
    SingleChannel,
    // The settings with one frequency in place of the plan; then awaitMatching().
    SingleFrequency,
};

struct MatchRequest {
    MatchMode mode = MatchMode::Full;
    // SingleChannel: one byte per channel (tuning::channelBytes); empty when the list cannot
    // be sent.
    std::optional<std::vector<uint8_t>> channels;
    // SingleFrequency: the frequency for Set_Freq at address 0 (tuning::singleFrequency);
    // empty when it cannot be sent.
    std::optional<int32_t> singleFrequency;
};

// On an open port, after the workflow's own question 38:
//  - the identification and region lock of writeSettings (9, 29, 57; LeftStopped 33), no
//    confirmation; then events.settings() (the matching's power is the caller's to set);
//  - SingleChannel: at a read time-out of (channels + 1) x 30 s, single_Match (29), then
//    Inventory; the matching is then finished (message 39). Nothing else is written.
//  - Full: Set_Power, Set_Sensitivity, Set_Delay, Set_Gen2 if given, then by kind the plan,
//    Set_Group_Area and Set_Output (new style) or Set_Area_29 and Set_Output_29 (old style),
//    then Set_472_WG if given; the same failures as writeSettings.
//  - SingleFrequency: the first four as Full, Set_Freq at address 0 (29), Set_Group_Area and
//    Set_Output whatever the kind, Set_472_WG if given.
// A channel list or frequency that cannot be sent, and any failure while sending either
// (port failures with their words), are WrongFrequency. Other port failures and values that
// cannot be sent are Aborted with message 40. Full and SingleFrequency end with the settings
// written and events.settingsWritten() called: run awaitMatching() next.
Outcome<void> startMatching(SerialPort& port, const std::string& areaIni,
                            const MatchRequest& request, WriteEvents& events,
                            std::stop_token stop = {});

// The matching itself: Set_Match at the matching's read time-out (420 s), answered once the
// reader has finished; then Inventory (a port lost after the answer does not matter: the
// reader has matched). A stop (token or close(), as the supervision's Cancel does) is
// Interrupted; a lost line is Aborted with message 29 and the port's words; any other failure
// is Command 29.
Outcome<void> awaitMatching(SerialPort& port, std::stop_token stop = {});

}  // namespace reader
