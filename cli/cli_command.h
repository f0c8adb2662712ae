#pragma once

// quellmark-cli: one or more protocol commands on one open port, each answered by one JSON
// line. Parsing and formatting are pure functions; running takes the port from the caller.
//
//   quellmark-cli --port PATH [--baud N] [--timeout MS] raw COMMAND [ARGS...] [-- raw ...]

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/serial_port.h"

namespace cli {

// Exit codes of quellmark-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitPortFailure = 1;
inline constexpr int kExitUsage = 2;

// One `raw` command with its arguments checked against the command's ranges.
struct RawCommand {
    std::string name;                // a builder name of rfid::write, e.g. "Set_Power"
    std::vector<int64_t> numbers{};  // numeric arguments, in the builder's order
    std::vector<uint8_t> bytes{};    // single_Match channels or the Update_data block
    bool operator==(const RawCommand&) const = default;
};

struct Invocation {
    std::string port;
    int32_t baud = 9600;
    // --timeout: the read time-out for every command; otherwise each command's own.
    std::optional<std::chrono::milliseconds> timeout;
    std::vector<RawCommand> commands;
};

// Exactly one of: an invocation, a request for help, or a one-line usage error.
struct ParseResult {
    std::optional<Invocation> invocation;
    bool help = false;
    std::string error;
};

// `args` are the words after the program name. Never touches a port.
ParseResult parseArguments(const std::vector<std::string>& args);
std::string usageText();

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

// Opens the port at the invocation's name and baud rate, runs the commands in order writing
// one JSON line each to `out` (flushed), and closes it. A port failure is written to `err`
// (one line, the port's own text) and ends the run with kExitPortFailure; the lines already
// written stay.
int runInvocation(SerialPort& port, const Invocation& invocation, std::ostream& out,
                  std::ostream& err);

}  // namespace cli
