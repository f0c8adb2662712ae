// SPDX-License-Identifier: Apache-2.0
// `quellmark-cli firmware` of a 99,999-byte image to the simulated reader, replies paced at
// 115200 or 921600 baud: the same figures as the window's transfer (bench/firmware/README.md),
// timed by the simulator: from taking the erase to taking the closing block, plus the line time
// of its acknowledgement. The identification before the transfer is not in it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/firmware_transfer_figures.h"
#include "tests/cli/cli_process.h"
#include "tests/firmware/test_images.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace firmware_figures;

// Seconds from the erase taken to the closing block's acknowledgement on the line; negative
// when the frames are not all there.
double transferSeconds(const std::vector<sim::ReceivedFrame>& frames, int32_t baud) {
    const auto erase = std::find_if(frames.begin(), frames.end(),
                                    [](const auto& f) { return f.command == "Update_erase"; });
    const auto closing = std::find_if(frames.rbegin(), frames.rend(),
                                      [](const auto& f) { return f.command == "Update_data"; });
    const auto blocks = std::count_if(frames.begin(), frames.end(),
                                      [](const auto& f) { return f.command == "Update_data"; });
    if (erase == frames.end() || closing == frames.rend() ||
        static_cast<size_t>(blocks) != kFullBlocks + 1) {
        return -1;
    }
    return std::chrono::duration<double>(closing->taken - erase->taken).count() +
           lineSeconds(kReplyBytes, baud);
}

void CliFirmwareTransfer(benchmark::State& state) {
    const auto baud = static_cast<int32_t>(state.range(0));
    const fs::path image = fs::temp_directory_path() / "quellmark-cli-firmware-bench.bin";
    const auto bytes = firmware_test::makeImage(kImageSize, 19, 49);
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    sim::ReaderScenario scenario;
    scenario.paceBaud = baud;
    const double wire = lineSeconds(kWireBytes, baud);
    const double paced = lineSeconds(kPacedBytes, baud);

    TransferTimes times;
    BlockTurnarounds turnarounds;
    for (auto _ : state) {
        quellmark::test::SimulatedReaderOnPty reader(scenario);
        const cli_test::CliRun run = cli_test::runCli(
            {"--port", reader.path(), "--baud", std::to_string(baud), "firmware", image.string()});
        const double seconds = transferSeconds(reader.reader().frames(), baud);
        if (run.exitCode != 0 || seconds < 0) {
            state.SkipWithError(("quellmark-cli firmware failed: " + run.err).c_str());
            break;
        }
        state.SetIterationTime(seconds);
        times.add(seconds);
        turnarounds.add(reader.reader().turnarounds(), times.runs);
    }
    fs::remove(image);
    if (times.runs == 0) return;
    times.report(state, wire, paced);
    turnarounds.report(state, wire);
}
BENCHMARK(CliFirmwareTransfer)
    ->Arg(kBaud)
    ->Arg(921600)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
