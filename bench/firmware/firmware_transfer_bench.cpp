// SPDX-License-Identifier: Apache-2.0
// The firmware transfer of a 99,999-byte image from the window to the simulated reader,
// whose replies are paced at the benchmark's baud rate (115200 or 921600; 0: unpaced, with the
// line figures taken at 115200).
//
// Timed: from progress message 11 (the checks passed) to message 12 (the last block
// acknowledged): the erase, 399 full blocks, the closing block of 240 bytes, and the bar.
//
// The pseudo-terminal carries what the tool writes at once; only the reader's replies are
// paced. So the counters give:
//   WireSeconds       every frame and reply at the baud rate, 10 bits a byte (the line's share)
//   PacedSeconds      the replies alone, which the simulator does pace
//   OverheadSeconds   measured time - PacedSeconds: what the tool adds to the line's time
//   LineRatio         (WireSeconds + OverheadSeconds) / WireSeconds, the figure for a real
//                     line; the goal is at most 1.02
//   MeasuredToWire    measured time / WireSeconds, as measured on the pseudo-terminal
//   BestLineRatio     LineRatio of the fastest run: on a shared machine the others also carry
//                     the time the tool and the simulator waited for a processor
// and from the simulator's own account of the tool's turnaround (the last byte of a block's
// acknowledgement written to the first byte of the next block read, 400 a run):
//   TurnaroundMedianUs, TurnaroundP99Us, TurnaroundMaxUs   over all runs
//   TurnaroundLineRatio  (WireSeconds + the turnarounds of a run) / WireSeconds, the mean
//                        run: what a real line would see, whatever the simulator's pacing
//                        accuracy (a real reader's own reaction not counted)

#include <QApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/my_form.h"
#include "bench/firmware_transfer_figures.h"
#include "protocol/posix_serial_port.h"
#include "protocol/rfid.h"
#include "sim/pty_host.h"
#include "sim/simulated_reader.h"
#include "sim/turnaround.h"
#include "tests/firmware/test_images.h"

namespace {

using namespace firmware_figures;

using Clock = std::chrono::steady_clock;

// Runs the window's events until `done` holds. Looked at every 20 ms, which only lengthens
// the wait after the timed span: a 1-ms look woke the window's thread a thousand times a second
// during the transfer and, alternated, made the turnaround 5 us longer at 921600 baud.
template <typename Condition>
void runUntil(Condition done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(20);
    loop.exec();
}

// Argument: the simulator's pacing (0 = unpaced, where the whole time is overhead).
void FirmwareTransfer99999Bytes(benchmark::State& state) {
    sim::ReaderScenario scenario;
    scenario.paceBaud = static_cast<int32_t>(state.range(0));
    const int32_t baud = scenario.paceBaud > 0 ? scenario.paceBaud : kBaud;
    const double wire = lineSeconds(kWireBytes, baud);
    const double paced = scenario.paceBaud > 0 ? lineSeconds(kPacedBytes, baud) : 0.0;
    sim::SimulatedReader reader(scenario);
    sim::PtyHost host(reader);

    std::string folder = (std::filesystem::temp_directory_path() / "fwbenchXXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path image = std::filesystem::path(folder) / "update.bin";
    firmware_test::writeFile(image,
                             firmware_test::makeImage(kImageSize, scenario.model,
                                                      static_cast<uint8_t>(scenario.version + 1)));

    MyFormOptions options;
    options.skipSystemPorts = true;
    auto form = std::make_unique<MyForm>(std::move(options));
    form->serialPort1->setPortName(host.slavePath());
    form->serialPort1->setBaudRate(baud);
    form->serialPort1->open();

    Clock::time_point started;
    Clock::time_point finished;
    QObject::connect(form.get(), &MyForm::messageShown, form.get(), [&](int number, auto...) {
        if (number == 11) started = Clock::now();
        if (number == 12) {
            finished = Clock::now();
            // Answer the OK dialog once its own event loop runs.
            QTimer::singleShot(0, form->f3.get(), [&] { form->f3->button2->click(); });
        }
    });

    TransferTimes times;
    BlockTurnarounds turnarounds;
    reader.clearTurnarounds();
    for (auto _ : state) {
        form->textBox1->setPlainText(QString::fromStdString(image.string()));
        form->button5->click();
        runUntil([&] { return form->j_value == 1 && form->isEnabled(); });
        if (reader.firmware().image.size() != kImageSize - 9 ||
            form->progressBar1->value() != 237) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
        const double seconds = std::chrono::duration<double>(finished - started).count();
        times.add(seconds);
        state.SetIterationTime(seconds);
        reader.clearFrames();
    }
    turnarounds.add(reader.turnarounds(), static_cast<size_t>(state.iterations()));
    form.reset();
    std::filesystem::remove_all(folder);

    if (times.runs == 0) return;
    state.counters["WireSeconds"] = wire;
    state.counters["PacedSeconds"] = paced;
    state.counters["MeasuredToWire"] = times.perRun() / wire;
    times.report(state, wire, paced);
    turnarounds.report(state, wire);
}
BENCHMARK(FirmwareTransfer99999Bytes)
    ->Arg(kBaud)
    ->Arg(921600)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The same blocks behind a USB adapter's latency timer, as the simulator plays one (each
// acknowledgement held until the timer runs out after its first byte): arguments the pacing
// baud rate and the timer in ms (0: no adapter, today's figure). What the port's low latency
// saves on an FTDI-type adapter is the difference of its 16-ms and 1-ms rows.
void BlocksBehindALatencyTimer(benchmark::State& state) {
    sim::ReaderScenario scenario;
    scenario.paceBaud = static_cast<int32_t>(state.range(0));
    scenario.latencyTimer = std::chrono::milliseconds(state.range(1));
    const int32_t baud = scenario.paceBaud;
    const double wire = lineSeconds(kWireBytes, baud);
    const double paced = lineSeconds(kPacedBytes, baud);
    sim::SimulatedReader reader(scenario);
    sim::PtyHost host(reader);
    PosixSerialPort port(host.slavePath());
    port.setBaudRate(baud);
    port.open();
    port.setReplyWait(ReplyWait::Watch);
    const std::vector<uint8_t> image = firmware_test::makeImage(kImageSize, 19, 49);

    TransferTimes times;
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        int32_t status = 0;
        rfid::write::Update_erase(port, status, image[0], image[1], image[2], image[3]);
        for (size_t k = 0; status == 1 && k <= kFullBlocks; ++k) {
            const uint32_t length = k < kFullBlocks ? 250 : kClosingBlock;
            rfid::write::Update_data(port, status, image.data() + 7 + 250 * k, length);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (status != 1) {
            state.SkipWithError("a block was not acknowledged");
            break;
        }
        times.add(seconds);
        state.SetIterationTime(seconds);
        reader.clearFrames();
    }
    if (times.runs == 0) return;
    times.report(state, wire, paced);
}
BENCHMARK(BlocksBehindALatencyTimer)
    ->Args({kBaud, 0})
    ->Args({kBaud, 1})
    ->Args({kBaud, 16})
    ->Args({921600, 0})
    ->Args({921600, 1})
    ->Args({921600, 16})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The same erase and blocks sent straight through the protocol functions, without the window:
// the share of the overhead that the port, the pseudo-terminal and the simulator account for.
// Arguments: the simulator's pacing (0 = unpaced, where the whole time is overhead), and how
// the port waits for the replies: 1 watches as the transfer does, 0 sleeps. CpuPerBlockUs is
// the sending thread's processor time per exchange: what watching costs.
void BlocksWithoutTheWindow(benchmark::State& state) {
    sim::ReaderScenario scenario;
    scenario.paceBaud = static_cast<int32_t>(state.range(0));
    const bool watching = state.range(1) == 1;
    const int32_t baud = scenario.paceBaud > 0 ? scenario.paceBaud : kBaud;
    const double wire = lineSeconds(kWireBytes, baud);
    const double paced = scenario.paceBaud > 0 ? lineSeconds(kPacedBytes, baud) : 0.0;
    sim::SimulatedReader reader(scenario);
    sim::PtyHost host(reader);
    PosixSerialPort port(host.slavePath());
    port.setBaudRate(baud);
    port.open();
    port.setReplyWait(watching ? ReplyWait::Watch : ReplyWait::Sleep);
    const std::vector<uint8_t> image = firmware_test::makeImage(kImageSize, 19, 49);

    TransferTimes times;
    BlockTurnarounds turnarounds;
    const double cpuBefore = threadCpuSeconds();
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        int32_t status = 0;
        rfid::write::Update_erase(port, status, image[0], image[1], image[2], image[3]);
        for (size_t k = 0; status == 1 && k <= kFullBlocks; ++k) {
            const uint32_t length = k < kFullBlocks ? 250 : kClosingBlock;
            rfid::write::Update_data(port, status, image.data() + 7 + 250 * k, length);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (status != 1) {
            state.SkipWithError("a block was not acknowledged");
            break;
        }
        times.add(seconds);
        state.SetIterationTime(seconds);
        reader.clearFrames();
    }
    if (times.runs == 0) return;
    state.counters["CpuPerBlockUs"] =
        (threadCpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(times.runs * kReplies);
    turnarounds.add(reader.turnarounds(), times.runs);
    times.report(state, wire, paced);
    turnarounds.report(state, wire);
}
BENCHMARK(BlocksWithoutTheWindow)
    ->Args({kBaud, 1})
    ->Args({kBaud, 0})
    ->Args({921600, 1})
    ->Args({921600, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The blocks of BlocksWithoutTheWindow sent from a worker thread while this thread runs the
// window's event loop, with a progress step per block handed to it the way a transfer's bar
// moves: 0 waits for the window's thread to take each step (a blocking hand-over), 1 posts the
// step and goes on, 2 posts the steps gathered at most every 20 ms (and the last at once).
// Paced at 115200. The differences of the turnarounds are what a progress update costs each
// block.
void BlocksWithProgressSteps(benchmark::State& state) {
    const bool posted = state.range(0) >= 1;
    const bool gathered = state.range(0) == 2;
    sim::ReaderScenario scenario;
    scenario.paceBaud = kBaud;
    sim::SimulatedReader reader(scenario);
    sim::PtyHost host(reader);
    PosixSerialPort port(host.slavePath());
    port.setBaudRate(kBaud);
    port.open();
    port.setReplyWait(ReplyWait::Watch);  // as the transfer does
    const std::vector<uint8_t> image = firmware_test::makeImage(kImageSize, 19, 49);
    QProgressBar bar;
    bar.setRange(0, static_cast<int>(kFullBlocks + 1));
    bar.show();
    const auto step = [&bar] { bar.setValue(bar.value() + 1); };

    BlockTurnarounds turnarounds;
    for (auto _ : state) {
        bar.setValue(0);
        QEventLoop loop;
        int32_t status = 0;
        const Clock::time_point started = Clock::now();
        std::thread worker([&] {
            rfid::write::Update_erase(port, status, image[0], image[1], image[2], image[3]);
            int gatheredSteps = 0;
            auto lastPost = Clock::now();
            for (size_t k = 0; status == 1 && k <= kFullBlocks; ++k) {
                const uint32_t length = k < kFullBlocks ? 250 : kClosingBlock;
                rfid::write::Update_data(port, status, image.data() + 7 + 250 * k, length);
                if (gathered) {
                    ++gatheredSteps;
                    if (k < kFullBlocks &&
                        Clock::now() - lastPost < std::chrono::milliseconds(20)) {
                        continue;
                    }
                    lastPost = Clock::now();
                    QMetaObject::invokeMethod(
                        &bar, [&bar, n = gatheredSteps] { bar.setValue(bar.value() + n); },
                        Qt::QueuedConnection);
                    gatheredSteps = 0;
                    continue;
                }
                QMetaObject::invokeMethod(
                    &bar, step, posted ? Qt::QueuedConnection : Qt::BlockingQueuedConnection);
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (status != 1) {
            state.SkipWithError("a block was not acknowledged");
            break;
        }
    }
    turnarounds.add(reader.turnarounds(), static_cast<size_t>(state.iterations()));
    turnarounds.report(state, lineSeconds(kWireBytes, kBaud));
}
BENCHMARK(BlocksWithProgressSteps)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
