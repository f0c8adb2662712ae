#pragma once

// The stop handshake and the identification of the reader, once for every workflow. Each
// workflow identifies its own way (which commands, which read time-out, which message when a
// step fails); the way is chosen by name, so every caller keeps its exact frames.

#include <stop_token>

#include "protocol/serial_port.h"
#include "reader/identity.h"
#include "reader/outcome.h"
#include "reader/workflow_events.h"

namespace reader {

enum class IdentifyFor {
    // The connect: opens the port (set its name and baud rate first), Reader_stop, then at
    // the connect's read time-out Read_ID, Read_Status, Read_Version, Read_Parameter; every
    // step's failure is message 9 (the connect's catch-all too). No support check: the connect
    // applies its own rule (configuration::connectionAllowed) after its side-file checks.
    Connect,
    // The read, write and matching: Reader_stop (9), then at the stop probe's time-out left by
    // the handshake Read_ID, Read_Version (29 each), the support check (57), Read_Parameter
    // (29).
    Settings,
    // The firmware update: Reader_stop, then at the firmware's identify time-out Read_ID and
    // Read_Version (1 each step). A Read_ID time-out is NoProgram (message 1): the update turns it
    // into the recovery transfer. No support check (the update has its own).
    Firmware,
    // The match value readout: Reader_stop, Read_Version, Read_Parameter (1 each step), at the
    // handshake's time-out.
    MatchValues,
};

// Runs the identification on an open port (Connect opens it). Calls events.versionRead()
// once Read_Version has answered. A port failure ends with Aborted, `catchAllMessage` and the
// port's words; a stop (token, interrupt(), close()) with Interrupted. Leaves the port open
// (also after a failure: closing it is the workflow's ending) with the read time-out of the
// last command.
Outcome<Identity> identify(SerialPort& port, IdentifyFor way, int catchAllMessage,
                           WorkflowEvents& events, std::stop_token stop = {});

}  // namespace reader
