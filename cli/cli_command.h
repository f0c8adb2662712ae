#pragma once

// quellmark-cli raw: protocol commands on one open port, each answered by one JSON line.
// Parsing and formatting are pure functions; running takes the port from the caller.

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/serial_port.h"

namespace cli {

// Exit codes of quellmark-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// One `raw` command with its arguments checked against the command's ranges.
struct RawCommand {
    std::string name;                // a builder name of rfid::write, e.g. "Set_Power"
    std::vector<int64_t> numbers{};  // numeric arguments, in the builder's order
    std::vector<uint8_t> bytes{};    // single_Match channels or the Update_data block
    bool operator==(const RawCommand&) const = default;
};

// Decimal with an optional sign, or hexadecimal after 0x; nullopt for anything else.
std::optional<int64_t> parseNumber(std::string_view text);

// The words after the first "raw": COMMAND [ARGS...] [-- raw COMMAND [ARGS...]]... Appends
// the checked commands to `commands`; an empty string when all are good, else a one-line error.
std::string parseRawChain(const std::vector<std::string>& words, std::vector<RawCommand>& commands);

// The raw commands with their argument names, one per line, each line indented.
std::string rawCommandList();

// The read time-out the command's workflow uses: 1000 ms for the connection queries, 500 ms
// for the other queries and the settings, (channels + 1) x 30 s for single_Match, 7 minutes
// for Set_Match, 5000 ms for Read_Tag and the firmware transfer. Reader_stop, Update_erase
// and Update_data set their own whatever is set before them.
std::chrono::milliseconds defaultTimeout(const RawCommand& command);

// What one command gave: its result code and, for the queries and Read_Tag, the words it
// filled in the order it filled them. Inventory has no result code: 1 once its frame is sent.
struct Outcome {
    std::string command;
    int32_t status = 0;
    std::optional<std::vector<uint32_t>> words;
    bool operator==(const Outcome&) const = default;
};

// {"command": "Read_ID", "status": 1, "words": [3]} on one line, without a line end.
std::string toJson(const Outcome& outcome);

// Sets the read time-out (`timeout` or the command's own) and runs the command once. A
// Read_Tag time-out gives status 5 and no words; every other port failure propagates.
Outcome runCommand(SerialPort& port, const RawCommand& command,
                   std::optional<std::chrono::milliseconds> timeout);

}  // namespace cli
