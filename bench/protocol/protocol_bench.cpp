// SPDX-License-Identifier: Apache-2.0
// Protocol costs on the tool's side.
//
// Crc16: rfid::crc16 throughput over frame-sized and larger buffers.
// ReadParameterExchange: CPU time the calling thread spends on one Read_Parameter exchange
// (frame out, 19-byte reply read one byte per call) through PosixSerialPort against the
// simulated reader on a pseudo-terminal, unpaced. The counter CpuToWireRatio divides it by the
// exchange's wire time at 115200 baud; the goal is at most 0.02.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <numeric>
#include <vector>

#include "protocol/posix_serial_port.h"
#include "protocol/rfid.h"
#include "sim/pty_host.h"
#include "sim/simulated_reader.h"

namespace {

constexpr int32_t kBaud = 115200;
constexpr int kFrameBytes = 15;  // Read_Parameter
constexpr int kReplyBytes = 19;
constexpr double kBitsPerByte = 10.0;  // 8N1: start bit, eight data bits, stop bit
constexpr double kWireSeconds = (kFrameBytes + kReplyBytes) * kBitsPerByte / kBaud;  // 2.95 ms
constexpr std::chrono::milliseconds kReplyTimeout{1000};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Crc16(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    std::iota(buffer.begin(), buffer.end(), uint8_t{0});
    for (auto _ : state) {
        benchmark::DoNotOptimize(rfid::crc16(buffer.data(), static_cast<int32_t>(buffer.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Crc16)->Arg(15)->Arg(19)->Arg(259)->Arg(4096)->Arg(65536);

void ReadParameterExchange(benchmark::State& state) {
    sim::SimulatedReader reader;  // paceBaud 0: the reply comes as fast as the pty carries it
    sim::PtyHost host(reader);
    PosixSerialPort port(host.slavePath());
    port.setBaudRate(kBaud);
    port.open();

    std::vector<uint32_t> data(30);
    double cpuSeconds = 0;
    int64_t exchanges = 0;
    for (auto _ : state) {
        int32_t check_flag = 0;
        const double before = threadCpuSeconds();
        rfid::write::Read_Parameter(port, check_flag, data, kReplyTimeout);
        cpuSeconds += threadCpuSeconds() - before;
        ++exchanges;
        if (check_flag != 1) {
            state.SkipWithError("Read_Parameter did not succeed");
            break;
        }
        if (exchanges % 1024 == 0) {
            state.PauseTiming();
            reader.clearFrames();
            state.ResumeTiming();
        }
    }
    if (exchanges > 0) {
        const double cpuPerExchange = cpuSeconds / static_cast<double>(exchanges);
        state.counters["CpuPerExchangeUs"] = cpuPerExchange * 1e6;
        state.counters["WireTimeUs"] = kWireSeconds * 1e6;
        state.counters["CpuToWireRatio"] = cpuPerExchange / kWireSeconds;
    }
}
BENCHMARK(ReadParameterExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
