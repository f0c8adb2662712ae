#pragma once

// The figures of a 99,999-byte firmware transfer that the window's and the command line's
// benchmarks both form: the wire time of its frames and replies, and the turnarounds the
// simulated reader measured before the blocks (see bench/firmware/README.md).

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/turnaround.h"

namespace firmware_figures {

constexpr int32_t kBaud = 115200;
constexpr double kBitsPerByte = 10.0;
constexpr size_t kImageSize = 99'999;
constexpr size_t kFullBlocks = 399;
constexpr size_t kClosingBlock = 240;
constexpr size_t kReplyBytes = 9;
constexpr size_t kEraseFrameBytes = 15;
constexpr size_t kBlockFrameOverhead = 9;
constexpr size_t kReplies = 1 + kFullBlocks + 1;
constexpr size_t kWireBytes = kEraseFrameBytes + kFullBlocks * (250 + kBlockFrameOverhead) +
                              (kClosingBlock + kBlockFrameOverhead) + kReplies * kReplyBytes;
constexpr size_t kPacedBytes = kReplies * kReplyBytes;

// The line time of `bytes` at `baud`.
constexpr double lineSeconds(size_t bytes, int32_t baud) {
    return static_cast<double>(bytes) * kBitsPerByte / baud;
}

// The calling thread's processor time so far.
inline double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The measured times of a benchmark's transfers and the figures formed from them:
// OverheadSeconds, LineRatio and BestLineRatio (see bench/firmware/README.md).
struct TransferTimes {
    double total = 0;
    double fastest = 0;
    size_t runs = 0;

    void add(double seconds) {
        fastest = runs++ == 0 ? seconds : std::min(fastest, seconds);
        total += seconds;
    }
    double perRun() const { return total / static_cast<double>(runs); }

    void report(benchmark::State& state, double wireSeconds, double pacedSeconds) const {
        const double overhead = perRun() - pacedSeconds;
        state.counters["OverheadSeconds"] = overhead;
        state.counters["LineRatio"] = (wireSeconds + overhead) / wireSeconds;
        state.counters["BestLineRatio"] = (wireSeconds + fastest - pacedSeconds) / wireSeconds;
    }
};

// What the simulator measured of the tool's turnaround before the blocks.
struct BlockTurnarounds {
    std::vector<sim::Turnaround> all;  // of every run
    double secondsPerRun = 0;

    void add(const sim::TurnaroundLog& log, size_t runs) {
        const auto found = log.find("Update_data");
        if (found == log.end()) return;
        all.insert(all.end(), found->second.begin(), found->second.end());
        secondsPerRun = 0;
        for (const auto t : all) secondsPerRun += std::chrono::duration<double>(t).count();
        secondsPerRun /= static_cast<double>(runs);
    }

    void report(benchmark::State& state, double wireSeconds) const {
        const sim::TurnaroundSummary summary = sim::summarize(all);
        const auto micros = [](sim::Turnaround t) {
            return std::chrono::duration<double, std::micro>(t).count();
        };
        state.counters["TurnaroundMedianUs"] = micros(summary.median);
        state.counters["TurnaroundP99Us"] = micros(summary.p99);
        state.counters["TurnaroundMaxUs"] = micros(summary.max);
        state.counters["TurnaroundLineRatio"] = (wireSeconds + secondsPerRun) / wireSeconds;
    }
};

}  // namespace firmware_figures
