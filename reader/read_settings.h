#pragma once

// Reading the reader's settings: what the settings page shows.

#include <stop_token>

#include "protocol/serial_port.h"
#include "reader/outcome.h"
#include "reader/settings.h"
#include "reader/workflow_events.h"

namespace reader {

struct ReadOptions {
    bool wiegandReport = false;  // Read_472_WG after the record
    bool gen2 = false;           // Read_Gen2 after that
};

// The read hands each part over as it arrives, so that a part the page cannot show ends the
// read before the next command goes out. Returning false ends the read with Aborted and no
// message (the read's silent failure).
class ReadEvents : public WorkflowEvents {
public:
    bool ask(int /*message*/) override { return false; }  // the read asks nothing
    virtual bool parametersRead(const Identity& /*reader*/) { return true; }
    virtual bool wiegandReportRead(const WiegandReport& /*report*/) { return true; }
    virtual bool gen2Read(const Gen2Options& /*options*/) { return true; }
};

// On an open port: the identification for settings (IdentifyFor::Settings: 9, 29, 57), then
// as asked Read_472_WG and Read_Gen2 (29 each), all at the stop probe's read time-out the
// handshake leaves. A port failure is Aborted without a message, with the port's words.
// On success the workflow shows message 28.
Outcome<ReaderSettings> readSettings(SerialPort& port, ReadOptions options, ReadEvents& events,
                                     std::stop_token stop = {});

}  // namespace reader
