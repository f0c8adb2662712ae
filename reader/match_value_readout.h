#pragma once

// Reading the match values the reader stored when it last matched itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "protocol/serial_port.h"
#include "reader/outcome.h"

namespace reader {

struct MatchValueReadout {
    // The bytes read from the first block on, 20 per block (two records of 10), as many
    // blocks as the reader's region has (match_values::blocksForRegion).
    std::vector<uint8_t> bytes;
    uint32_t region = 0;
};

// Called after each block read: blocks done, blocks in all (the region's).
using BlockProgress = std::function<void(std::size_t done, std::size_t total)>;

// On an open port: Reader_stop, Read_Version, Read_Parameter (1 each), then one
// Read_Reader_data of 20 bytes per block from 0xF400 (9), at the read time-out the handshake
// leaves. Port failures are Aborted with message 1.
Outcome<MatchValueReadout> readMatchValues(SerialPort& port, std::stop_token stop = {},
                                           const BlockProgress& progress = {});

}  // namespace reader
