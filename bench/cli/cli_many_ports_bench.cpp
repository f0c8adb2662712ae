// SPDX-License-Identifier: Apache-2.0
// quellmark-cli on many readers at once: the wall time of one call on N simulated readers
// divided by the time of the same call on one reader. Each port runs on its own thread, so
// the fixed waits (the stop handshake's 1.5 s) and the paced replies overlap.
//
//   ApplyOn16       apply of one parameter set, read back included; goal: ratio <= 1.2
//   FirmwareOn4     a 99,999-byte image, replies paced at 115200 baud; goal: ratio <= 1.05
//
// Counters: Seconds (the call on N readers), OneReaderSeconds, Ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/parameter_set.h"
#include "tests/cli/cli_process.h"
#include "tests/firmware/test_images.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using quellmark::test::SimulatedReaderOnPty;

fs::path scratchFile(const std::string& name) {
    return fs::temp_directory_path() / ("quellmark-cli-bench-" + name);
}

// Seconds of one quellmark-cli call with `rest` on `count` fresh readers of `scenario`.
double timedCall(size_t count, const sim::ReaderScenario& scenario,
                 const std::vector<std::string>& rest, benchmark::State& state) {
    std::vector<std::unique_ptr<SimulatedReaderOnPty>> readers;
    std::vector<std::string> args{"--baud", "115200"};
    for (size_t k = 0; k < count; ++k) {
        readers.push_back(std::make_unique<SimulatedReaderOnPty>(scenario));
        args.push_back("--port");
        args.push_back(readers.back()->path());
    }
    args.insert(args.end(), rest.begin(), rest.end());
    const auto start = std::chrono::steady_clock::now();
    const cli_test::CliRun run = cli_test::runCli(args);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.exitCode != 0) state.SkipWithError(("quellmark-cli failed: " + run.err).c_str());
    return seconds;
}

void manyAgainstOne(benchmark::State& state, size_t count, const sim::ReaderScenario& scenario,
                    const std::vector<std::string>& rest) {
    double one = 0;
    double many = 0;
    for (auto _ : state) {
        one = timedCall(1, scenario, rest, state);
        many = timedCall(count, scenario, rest, state);
        state.SetIterationTime(many);
    }
    state.counters["Seconds"] = many;
    state.counters["OneReaderSeconds"] = one;
    state.counters["Ratio"] = many / one;
}

void ApplyOn16(benchmark::State& state) {
    const fs::path set = scratchFile("set.ini");
    parameter_set::save(set, {30, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"});
    manyAgainstOne(state, 16, {}, {"apply", set.string()});
    fs::remove(set);
}

void FirmwareOn4(benchmark::State& state) {
    const fs::path image = scratchFile("image.bin");
    const auto bytes = firmware_test::makeImage(99'999, 19, 49);
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    sim::ReaderScenario paced;
    paced.paceBaud = 115200;
    manyAgainstOne(state, 4, paced, {"firmware", image.string()});
    fs::remove(image);
}

BENCHMARK(ApplyOn16)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(FirmwareOn4)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
