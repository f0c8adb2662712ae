// SPDX-License-Identifier: Apache-2.0
// Connecting and reading the parameters against the unpaced simulated reader, offscreen.
// The stop handshake always costs 1.5 s (500 ms of silence, then the 1000 ms pause after the
// release); the goal is at most 20 ms beyond it for each workflow. The figure reported is the
// manual time: the workflow's time less those 1.5 s.
//
// Measured (RelWithDebInfo, 15-core machine shared with other builds, both option boxes
// ticked for the read), beyond the handshake: connect 6.1 to 11.3 ms and read parameters 7.3
// to 21.2 ms at a load average of 9 to 11; 8.1 to 33 ms for either at a load average of 13 to
// 20. The CPU time stays at 2.3 to 4.7 ms: the rest is waiting for threads to be scheduled.
//
// The write also reports the tool's turnaround before each setting frame, as the simulated
// reader measured it (the last byte of the previous reply to the first byte of the frame):
// SetTurnaroundMedianUs, SetTurnaroundP99Us, SetTurnaroundMaxUs over every Set_ command of all
// runs. The frames after the stop handshake's pauses are not among them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/my_form.h"
#include "bench/window_on_simulator.h"
#include "sim/turnaround.h"
#include "tests/support/dialog_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::duration<double> kStopHandshake{1.5};

using Bench = WindowOnSimulator;

void runTimed(benchmark::State& state, QPushButton* button, int expectedMessage,
              quellmark::test::DialogDriver& driver) {
    for (auto _ : state) {
        driver.clear();
        const auto start = Clock::now();
        driver.press(button);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        if (driver.lastMessage() != expectedMessage) {
            state.SkipWithError("the workflow did not end as expected");
            return;
        }
        state.SetIterationTime((elapsed - kStopHandshake).count());
    }
}

void BM_ConnectBeyondStopHandshake(benchmark::State& state) {
    Bench bench;
    runTimed(state, bench.form->Connectionbutton, 5, bench.driver);
}
BENCHMARK(BM_ConnectBeyondStopHandshake)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

void BM_ReadParametersBeyondStopHandshake(benchmark::State& state) {
    Bench bench;
    bench.driver.press(bench.form->Connectionbutton);
    bench.form->checkBox4->setChecked(true);
    bench.form->checkBox5->setChecked(true);
    runTimed(state, bench.form->Loadbutton, 28, bench.driver);
}
BENCHMARK(BM_ReadParametersBeyondStopHandshake)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// What the page shows at start-up (Taiwan, group A), so the write asks nothing.
sim::ReaderScenario taiwanReader() {
    sim::ReaderScenario scenario;
    scenario.parameterRecord[4] = 5;
    scenario.parameterRecord[9] = 0;
    return scenario;
}

void BM_WriteParametersBeyondStopHandshake(benchmark::State& state) {
    Bench bench(taiwanReader());
    bench.driver.press(bench.form->Connectionbutton);
    bench.sim.reader().clearTurnarounds();
    runTimed(state, bench.form->button3, 36, bench.driver);
    std::vector<sim::Turnaround> settings;
    for (const auto& [kind, samples] : bench.sim.reader().turnarounds()) {
        if (kind.starts_with("Set_"))
            settings.insert(settings.end(), samples.begin(), samples.end());
    }
    const sim::TurnaroundSummary summary = sim::summarize(std::move(settings));
    const auto micros = [](sim::Turnaround t) {
        return std::chrono::duration<double, std::micro>(t).count();
    };
    state.counters["SetFrames"] = static_cast<double>(summary.count);
    state.counters["SetTurnaroundMedianUs"] = micros(summary.median);
    state.counters["SetTurnaroundP99Us"] = micros(summary.p99);
    state.counters["SetTurnaroundMaxUs"] = micros(summary.max);
}
BENCHMARK(BM_WriteParametersBeyondStopHandshake)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    quellmark::test::application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
