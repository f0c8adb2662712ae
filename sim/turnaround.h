#pragma once

// The tool's turnaround as the reader sees it: from the last byte of a reply (or tag line)
// leaving the reader to the first byte of the client's next frame arriving. Pure values and
// their summaries; SimulatedReader keeps them, PtyHost measures them.

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Turnaround = std::chrono::nanoseconds;

// Samples per kind of the frame that ended the wait ("Update_data", "probe", ...).
using TurnaroundLog = std::map<std::string, std::vector<Turnaround>>;

struct TurnaroundSummary {
    size_t count = 0;
    Turnaround median{0};
    Turnaround p99{0};
    Turnaround max{0};
};

// Nearest-rank percentiles of `samples` (in any order); all zero when there are none.
TurnaroundSummary summarize(std::vector<Turnaround> samples);

// One line a kind, each after `linePrefix`, e.g. "turnaround before Update_data: 400
// exchanges, median 85 us, p99 310 us, max 12.4 ms"; empty when nothing was measured.
std::string turnaroundReport(const TurnaroundLog& log, std::string_view linePrefix = {});

}  // namespace sim
