#pragma once

// quellmark-cli's command line: global options, one subcommand and its options, parsed into a
// plain request. Parsing never touches a port or a file, so it can be called on any words.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_command.h"

namespace cli {

struct GlobalOptions {
    std::vector<std::string> ports;  // --port, in the order given; each runs on its own thread
    int32_t baud = 9600;
    // --timeout: the read time-out for every raw command; otherwise each command's own.
    std::optional<std::chrono::milliseconds> timeout;
    std::string sideFiles;  // empty: the window's side-file lookup
    // Message texts of area.ini: 0 (Traditional Chinese), 1 (English), 2 (Chinese); empty
    // when --lang is not given: the locale decides (cli::languageForLocale).
    std::optional<uint32_t> language;
    bool json = false;
    std::string trace;  // empty: no trace (QUELLMARK_TRACE may still ask for one)
};

struct PortsRequest {};
struct IdentifyRequest {};
struct ReadRequest {
    std::string saveFile;  // empty: print only
};
struct ApplyRequest {
    std::string file;
    bool confirmRegionChange = false;
    // The window's "Unlock_area": a change from or to Europe is allowed.
    bool unlockRegion = false;
    bool noMatch = false;
    bool noVerify = false;
    // Settings a parameter set does not hold; empty: left as the reader has them.
    std::vector<int32_t> gen2;  // link frequency, Miller, session, pilot tone, Tari, Q, repeat
    std::vector<int32_t> wiegandReport;  // enable, tag, type, card time, send time
};
struct FirmwareRequest {
    std::string image;
    bool force = false;
    bool recover = false;
};
struct MatchRequest {
    std::vector<uint8_t> channels;  // empty with no frequency: the full matching
    std::optional<int32_t> frequencyKhz;
};
struct MatchValuesRequest {
    std::string csvFile;  // empty: print only
};
enum class TagFormat { Text, Jsonl, Csv };
struct TagsRequest {
    std::optional<uint64_t> count;
    std::optional<double> durationSeconds;
    TagFormat format = TagFormat::Text;
    // The card number settings of the tags page, one of the page's choices each
    // (kWiegandChoices, kDisplayModes).
    std::string wiegand;
    uint32_t offset = 0;
    std::string display;
};
struct RawRequest {
    std::vector<RawCommand> commands;
};
// trace check: reads a trace file; runs on no port.
struct TraceCheckRequest {
    std::string file;
};

using Action =
    std::variant<PortsRequest, IdentifyRequest, ReadRequest, ApplyRequest, FirmwareRequest,
                 MatchRequest, MatchValuesRequest, TagsRequest, RawRequest, TraceCheckRequest>;

struct Request {
    GlobalOptions global;
    Action action;
};

// Exactly one of: a request to run, a text to print and exit 0 with (--help, --version), or a
// one-line usage error (exit 2).
struct ParseOutcome {
    std::optional<Request> request;
    std::string text;
    std::string error;
};

// `args` are the words after the program name.
ParseOutcome parseCommandLine(const std::vector<std::string>& args);

// The subcommand's name as typed on the command line ("identify", "match-values", ...).
std::string actionName(const Action& action);

}  // namespace cli
