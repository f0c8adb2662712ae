#pragma once

// The command line and scenario files of quellmark-sim. Pure: no I/O but reading the files
// that the options name.

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/trace_file.h"
#include "sim/reader_scenario.h"

namespace sim {

// A bad option or scenario line; what() is one line naming it.
class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Scenario and tag files are a few lines; anything larger (or no regular file) is refused.
inline constexpr std::size_t kMaxInputFileBytes = 1024 * 1024;

struct SimOptions {
    ReaderScenario scenario;
    std::string linkPath;  // empty: no symlink
    // When serving ends, the firmware image the reader assembled is written here (empty: not).
    std::string imageOutPath;
    // --replay: the trace whose reader is played instead of the simulated one.
    std::optional<trace_file::Trace> replay;
    bool replayTiming = false;
    // A bench whose adapter stays: the line starts with no reader on it (SIGUSR1 puts one on).
    bool offLine = false;
    // The scenario file each SIGUSR1's fresh reader is read from (empty: the start scenario).
    std::string nextScenarioPath;
    bool help = false;
    bool showVersion = false;  // --version without a number
    // Options taken in an older spelling, one line each, for standard error.
    std::vector<std::string> warnings;
};

// Applies the arguments (program name excluded) in order over `options`. Throws OptionError.
void applyArguments(std::span<const std::string> arguments, SimOptions& options);
// Applies a scenario text: one `key=value` per line, keys as the long options without
// "--" (`model=19`, `tag=E200...`, `fail=Read_ID:noreply`); blank lines and lines starting
// with '#' are ignored. `origin` names the text in errors. Throws OptionError.
void applyScenarioText(std::string_view text, std::string_view origin, SimOptions& options);
// Parses "CMD:noreply", "CMD:short:N", "CMD:badcrc", "CMD:refuse". Throws OptionError.
std::pair<std::string, ReplyFault> parseFault(std::string_view text);

std::string usageText();

// One line on what a firmware transfer delivered: erases (with their arguments), blocks,
// image bytes, and whether a short block ended it. Empty when no erase was received.
std::string firmwareSummary(const FirmwareTransfer& transfer);

}  // namespace sim
