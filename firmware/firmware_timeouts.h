#pragma once

#include <chrono>

#include "protocol/rfid.h"

// Read time-outs of the firmware update and the forced erase. Update_erase and
// Update_data set kTransferTimeout themselves; the workflows set it before their own use.
namespace firmware {

// Read_ID and Read_Version before an update; a silent Read_ID starts the recovery transfer.
inline constexpr std::chrono::milliseconds kIdentifyTimeout = rfid::kFirmwareIdentifyTimeout;
// From the erase on, and for the forced erase once the port is opened.
inline constexpr std::chrono::milliseconds kTransferTimeout = rfid::kTransferTimeout;

}  // namespace firmware
