/*
 * Condenses measured turnaround times into count, median, 99th percentile and maximum, and prints
 * them as one text line per kind of command. turnaroundReport runs summarize on each kind's
 * samples and formats the result.
 */
#include "sim/turnaround.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// The sample at nearest rank `percent` of sorted `samples` (not empty).
Turnaround rank(const std::vector<Turnaround>& sorted, int percent) {
    // Adding 99 rounds up: for 4 samples the median is (200 + 99) / 100 = 2, the second sample.
    // Below 100 samples, p99 is the maximum.
    const size_t index = (sorted.size() * static_cast<size_t>(percent) + 99) / 100;
    // Ranks start at 1; the max keeps rank 0 from wrapping.
    return sorted[std::max<size_t>(index, 1) - 1];
}

// Whole microseconds below 10 ms, tenths of a millisecond above.
std::string readable(Turnaround value) {
    const double micros = std::chrono::duration<double, std::micro>(value).count();
    char text[32];
    if (micros < 10'000) {
        std::snprintf(text, sizeof text, "%.0f us", micros);
    } else {
        std::snprintf(text, sizeof text, "%.1f ms", micros / 1000);
    }
    return text;
}

}  // namespace

// Sorts its own copy, so the caller's order survives.
TurnaroundSummary summarize(std::vector<Turnaround> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples.size(), rank(samples, 50), rank(samples, 99), samples.back()};
}

std::string turnaroundReport(const TurnaroundLog& log, std::string_view linePrefix) {
    std::string text;
    for (const auto& [kind, samples] : log) {
        // A kind without samples gets no line.
        if (samples.empty()) continue;
        const TurnaroundSummary summary = summarize(samples);
        text += std::string(linePrefix) + "turnaround before " + kind + ": " +
                std::to_string(summary.count) + (summary.count == 1 ? " exchange" : " exchanges") +
                ", median " + readable(summary.median) + ", p99 " + readable(summary.p99) +
                ", max " + readable(summary.max) + "\n";
    }
    return text;
}

}  // namespace sim
