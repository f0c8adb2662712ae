// SPDX-License-Identifier: Apache-2.0
// How long the window's thread is kept from its event loop while a workflow runs against the
// unpaced simulated reader, offscreen: a 10-ms timer on the window's thread ticks throughout,
// and the figure reported is the largest gap between two ticks during the workflow (goal:
// at most 50 ms for each workflow). A workflow that ran on the window's thread would show its
// whole length here (at least the 1.5 s of the stop handshake).

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/my_form.h"
#include "bench/window_on_simulator.h"
#include "tests/support/dialog_driver.h"

namespace {

using quellmark::test::Answer;

constexpr int kHeartbeatMs = 10;

// Shown, so that the heartbeat runs beside a painted window.
struct Bench : WindowOnSimulator {
    Bench() { form->show(); }
};

// Presses `button` with a heartbeat running; the largest gap between ticks, in seconds, or a
// negative value when the workflow did not end with `expectedMessage`.
double largestGap(Bench& bench, QPushButton* button, int expectedMessage) {
    QElapsedTimer sinceTick;
    qint64 largest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(kHeartbeatMs);
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        largest = std::max(largest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    bench.driver.clear();
    sinceTick.start();
    heartbeat.start();
    const bool ended = bench.driver.press(button);
    largest = std::max(largest, sinceTick.nsecsElapsed());
    heartbeat.stop();
    if (!ended || bench.driver.lastMessage() != expectedMessage) return -1;
    return static_cast<double>(largest) / 1e9;
}

void runHeartbeat(
    benchmark::State& state, Bench& bench, QPushButton* button, int expectedMessage,
    const std::function<void()>& prepare = [] {}) {
    double worst = 0;
    for (auto _ : state) {
        prepare();
        const double gap = largestGap(bench, button, expectedMessage);
        if (gap < 0) {
            state.SkipWithError("the workflow did not end as expected");
            return;
        }
        worst = std::max(worst, gap);
        state.SetIterationTime(gap);
    }
    state.counters["worst_gap_ms"] = worst * 1000;
}

void BM_HeartbeatDuringConnect(benchmark::State& state) {
    Bench bench;
    runHeartbeat(state, bench, bench.form->Connectionbutton, 5);
}

void BM_HeartbeatDuringRead(benchmark::State& state) {
    Bench bench;
    bench.driver.press(bench.form->Connectionbutton);
    bench.form->checkBox4->setChecked(true);
    bench.form->checkBox5->setChecked(true);
    runHeartbeat(state, bench, bench.form->Loadbutton, 28);
}

void BM_HeartbeatDuringWrite(benchmark::State& state) {
    Bench bench;
    bench.driver.press(bench.form->Connectionbutton);
    // The page then holds the reader's region and group: the write asks nothing.
    bench.driver.press(bench.form->Loadbutton);
    runHeartbeat(state, bench, bench.form->button3, 36);
}

void BM_HeartbeatDuringThreeChannelSingleMatch(benchmark::State& state) {
    Bench bench;
    for (int k = 0; k < 5; ++k) bench.form->label11_Click();
    bench.driver.press(bench.form->Connectionbutton);
    bench.form->radioButton1->setChecked(true);
    // The matching empties the channel list: each run fills it again.
    runHeartbeat(state, bench, bench.form->button9, 39, [&bench] {
        for (const char* channel : {"1", "5", "10"}) {
            bench.form->comboBox4->setEditText(QString::fromLatin1(channel));
            bench.form->button14->click();
        }
        bench.driver.answer({Answer::Yes});
    });
}

}  // namespace

BENCHMARK(BM_HeartbeatDuringConnect)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeartbeatDuringRead)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeartbeatDuringWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeartbeatDuringThreeChannelSingleMatch)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    quellmark::test::application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
