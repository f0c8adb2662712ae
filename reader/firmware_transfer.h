#pragma once

// Updating the reader's firmware from an image, and the forced erase.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

#include "protocol/serial_port.h"
#include "reader/outcome.h"
#include "reader/workflow_events.h"

namespace reader {

class FirmwareEvents : public WorkflowEvents {
public:
    // Before the erase is sent (the window makes the page usable for the stop button).
    virtual void transferStarting() {}
    // The reader acknowledged a block: `acknowledged` of `total` (the closing block included).
    // Not called for the full block after which a stop is taken: stopTaken() instead.
    virtual void blockAcknowledged(std::size_t /*acknowledged*/, std::size_t /*total*/) {}
    // Checked once after each acknowledged full block: true ends the transfer after that
    // block, with the closing block made of its first bytes.
    virtual bool stopRequested() { return false; }
    virtual void stopTaken() {}
};

struct FirmwareResult {
    // The user's stop ended the transfer early (message 13), else it is whole (12).
    bool stopped = false;
    // The reader did not answer Read_ID, and the image was loaded without the checks.
    bool recovery = false;
};

// On an open port, with an image of firmware::kMinImageSize .. kMaxImageSize bytes:
//  Reader_stop (1); at the identify time-out (4 s) Read_ID: a time-out starts the recovery
//  transfer at once; else (1) Read_Version (1); the connection rule (57); the image's checks:
//  bad CRC 18, other model 17, older without forceOlder 15 (Command each), the same version
//  asks 14, an older one with forceOlder asks 16 (No: Declined); a newer one shows
//  progress 11. The transfer: Update_erase (the recovery sends it once more when the first
//  times out), the full blocks of 250 bytes, the closing block, each at the transfer
//  time-out (5 s); a failed command is Command 1. Port failures are Aborted with message 1.
// Every failure after an acknowledged erase carries how many blocks were acknowledged.
Outcome<FirmwareResult> updateFirmware(SerialPort& port, std::span<const uint8_t> image,
                                       bool forceOlder, FirmwareEvents& events,
                                       std::stop_token stop = {});

// The forced erase: opens the port (set its name and baud rate first), Reader_stop (1), the
// image's CRC (18), Update_erase with its erase arguments (1). Port failures are Aborted with
// message 1.
Outcome<void> eraseFirmware(SerialPort& port, std::span<const uint8_t> image,
                            std::stop_token stop = {});

// The forced erase and then, without stopping between them, the update's recovery transfer
// (Update_erase, sent once more when the first times out, then the blocks, at the transfer
// time-out): the path for a reader whose program is gone. No identification, so no CRC, model
// or version check after the erase; the erase's own checks (1, 18) come before it. The port is
// opened as eraseFirmware() opens it. Failures as updateFirmware().
Outcome<FirmwareResult> recoverFirmware(SerialPort& port, std::span<const uint8_t> image,
                                        FirmwareEvents& events, std::stop_token stop = {});

}  // namespace reader
