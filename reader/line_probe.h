#pragma once

// Watching a line whose adapter stays put: is a reader on it, and is it still there. Each
// call opens the port and closes it again, so that nothing holds the line between probes.

#include <stop_token>

#include <string>
#include "protocol/serial_port.h"

#include "reader/identity.h"

namespace reader {

enum class LineAnswer {
    Reader,   // the connect's identification ended with an identity
    Silent,   // not a byte came back
    Garbage,  // bytes came, but no reader's answer (another device, another baud rate)
    Closed,   // the port could not be opened (its reason in SerialPortError's words)
};

// The connect's identification (IdentifyFor::Connect) on a closed port whose name and baud
// rate are set; closes it again. `portReason` gets the port's words when it could not open.
LineAnswer probeLine(SerialPort& port, std::string& portReason, std::stop_token stop = {});

// A light query for a reader seen on the line: Read_Version at the stop probe's time-out,
// after the stop handshake when `stopFirst` (the reader may be reporting tags). True when it
// answered. Opens and closes the port; a port that cannot be opened has no reader.
bool readerStillAnswers(SerialPort& port, bool stopFirst);

}  // namespace reader
