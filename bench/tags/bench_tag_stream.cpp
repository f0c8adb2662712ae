// SPDX-License-Identifier: Apache-2.0
// The tags page streaming from a simulated reader, offscreen.
//
// LinesShownUnpacedSim: quellmark-sim, unpaced, streaming 48-digit lines (mode EPC+TID).
// LinesShownFloodedLine: a pseudo-terminal kept full by a writer that never pauses: a reader
//   sending faster than any line could, so the figure is the loop's own capacity.
// LinesShownPaced115200: quellmark-sim paced at 115200 baud, the real reader's pace.
// Counters: LinesPerSecond (goal at least 2,300 on a stream that can deliver it), the window
// thread's latency for a queued call posted every 10 ms from another thread (QueuedCallMaxMs,
// QueuedCallP99Ms; goal: within 50 ms), and ProgramCpuPercent (user + system time of this
// process over wall time; the reader runs in another process or thread it does not count
// against, see each source).
// The loop's turnaround per shown line, timed at the port: from the line end handed to the
// loop to the discard of what came meanwhile (ToDiscard: the hand-over to the window's thread
// and the view updates) and to the first read of the next cycle (ToNextRead: plus the way
// back to the loop's thread), median and p99 in microseconds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/my_form.h"
#include "protocol/posix_serial_port.h"
#include "sim/turnaround.h"
#include "tests/support/forwarding_serial_port.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr auto kMeasureTime = 4s;
constexpr auto kWarmUp = 500ms;
constexpr auto kProbeInterval = 10ms;
const char* const kLine = "E2801160600002089A1B2C3DE2003412013AF8000A1B2C3D";

// quellmark-sim in a child process; its slave path is the first line it prints.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> extra) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args{QUELLMARK_SIM_PATH, "--tag", kLine, "--tag-interval-ms", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (failed != 0) throw std::runtime_error("cannot start quellmark-sim");
        FILE* stream = fdopen(out[0], "r");
        char line[512] = {};
        if (stream == nullptr || fgets(line, sizeof line, stream) == nullptr) {
            throw std::runtime_error("quellmark-sim printed no path");
        }
        path_ = line;
        while (!path_.empty() && (path_.back() == '\n' || path_.back() == '\r')) path_.pop_back();
        output_ = stream;
    }
    ~SimProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        if (output_ != nullptr) fclose(output_);
    }
    const std::string& path() const { return path_; }

private:
    pid_t pid_ = -1;
    std::string path_;
    FILE* output_ = nullptr;
};

// A pseudo-terminal whose master side a thread keeps writing tag lines into, as fast as the
// line takes them. The thread's CPU time is subtracted from the program's figures.
class FloodedLine {
public:
    FloodedLine() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        path_ = ptsname(master_);
        slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        writer_ = std::thread([this] {
            timespec start{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            const std::string line = std::string(kLine) + "\r\n";
            uint8_t sink[256];
            while (running_) {
                pollfd fd{master_, POLLOUT | POLLIN, 0};
                if (poll(&fd, 1, 10) <= 0) continue;
                if (fd.revents & POLLIN) {
                    [[maybe_unused]] const auto got = read(master_, sink, sizeof sink);
                }
                if (fd.revents & POLLOUT) {
                    [[maybe_unused]] const auto put = write(master_, line.data(), line.size());
                }
                timespec now{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                cpuSeconds_ = static_cast<double>(now.tv_sec - start.tv_sec) +
                              static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
            }
        });
    }
    ~FloodedLine() {
        running_ = false;
        writer_.join();
        close(slave_);
        close(master_);
    }
    const std::string& path() const { return path_; }
    double writerCpuSeconds() const { return cpuSeconds_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> running_{true};
    std::atomic<double> cpuSeconds_{0};
    std::thread writer_;
};

// The window's port, timing each shown line's turnaround: the last line end before a discard,
// the discard, the next read. Thread-safe: the discard runs on the window's thread.
class TurnaroundTimingPort final : public ForwardingSerialPort {
public:
    using ForwardingSerialPort::ForwardingSerialPort;

    struct Samples {
        std::vector<sim::Turnaround> toDiscard;
        std::vector<sim::Turnaround> toNextRead;
    };
    Samples takeSamples() {
        std::lock_guard lock(mutex_);
        return std::exchange(samples_, {});
    }

    uint8_t readByte(std::chrono::milliseconds timeout) override {
        {
            std::lock_guard lock(mutex_);
            if (lineEnd_ && discarded_) {
                samples_.toNextRead.push_back(Clock::now() - *lineEnd_);
                lineEnd_.reset();
                discarded_ = false;
            }
        }
        const uint8_t byte = ForwardingSerialPort::readByte(timeout);
        if (byte == '\n') {
            std::lock_guard lock(mutex_);
            lineEnd_ = Clock::now();
        }
        return byte;
    }
    void discardInput() override {
        {
            std::lock_guard lock(mutex_);
            if (lineEnd_ && !discarded_) {
                samples_.toDiscard.push_back(Clock::now() - *lineEnd_);
                discarded_ = true;
            }
        }
        ForwardingSerialPort::discardInput();
    }

private:
    using Clock = std::chrono::steady_clock;
    std::mutex mutex_;
    std::optional<Clock::time_point> lineEnd_;
    bool discarded_ = false;
    Samples samples_;
};

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the window's event loop for `duration` without spinning.
void runEvents(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(duration.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

struct StreamFigures {
    double linesPerSecond = 0;
    double cpuPercent = 0;
    double queuedCallMaxMs = 0;
    double queuedCallP99Ms = 0;
    sim::TurnaroundSummary toDiscard;
    sim::TurnaroundSummary toNextRead;
};

// `otherCpu` gives the CPU seconds spent so far by a feeder inside this process.
StreamFigures measureStream(const std::string& path, const std::function<double()>& otherCpu) {
    auto port = std::make_unique<TurnaroundTimingPort>(std::make_unique<PosixSerialPort>(path));
    port->setBaudRate(115200);
    port->open();
    TurnaroundTimingPort& timing = *port;
    MyFormOptions options;
    options.skipSystemPorts = true;
    options.port = std::move(port);
    MyForm form(std::move(options));
    form.Start->click();
    runEvents(std::chrono::duration_cast<std::chrono::milliseconds>(kWarmUp));

    std::vector<double> latenciesMs;
    std::atomic<bool> probing{true};
    std::thread prober([&] {
        while (probing) {
            const auto posted = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(
                &form,
                [&latenciesMs, posted] {
                    latenciesMs.push_back(std::chrono::duration<double, std::milli>(
                                              std::chrono::steady_clock::now() - posted)
                                              .count());
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(kProbeInterval);
        }
    });

    QElapsedTimer wall;
    wall.start();
    timing.takeSamples();
    const double cpuBefore = processCpuSeconds() - otherCpu();
    runEvents(std::chrono::duration_cast<std::chrono::milliseconds>(kMeasureTime));
    const double cpu = processCpuSeconds() - otherCpu() - cpuBefore;
    const double seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
    auto turnarounds = timing.takeSamples();
    probing = false;
    prober.join();
    form.Stopbutton->click();
    runEvents(50ms);  // serve the probes still queued before the window goes

    StreamFigures figures;
    // Lines shown: the hand-over that shows a line drops what came meanwhile, once a line (the
    // boxes themselves are set only when the tag changes).
    figures.linesPerSecond = static_cast<double>(turnarounds.toDiscard.size()) / seconds;
    figures.cpuPercent = 100.0 * cpu / seconds;
    figures.toDiscard = sim::summarize(std::move(turnarounds.toDiscard));
    figures.toNextRead = sim::summarize(std::move(turnarounds.toNextRead));
    if (!latenciesMs.empty()) {
        std::sort(latenciesMs.begin(), latenciesMs.end());
        figures.queuedCallMaxMs = latenciesMs.back();
        figures.queuedCallP99Ms = latenciesMs[latenciesMs.size() * 99 / 100];
    }
    return figures;
}

void report(benchmark::State& state, const StreamFigures& figures) {
    state.counters["LinesPerSecond"] = figures.linesPerSecond;
    state.counters["ProgramCpuPercent"] = figures.cpuPercent;
    state.counters["QueuedCallMaxMs"] = figures.queuedCallMaxMs;
    state.counters["QueuedCallP99Ms"] = figures.queuedCallP99Ms;
    const auto micros = [](sim::Turnaround t) {
        return std::chrono::duration<double, std::micro>(t).count();
    };
    state.counters["ToDiscardMedianUs"] = micros(figures.toDiscard.median);
    state.counters["ToDiscardP99Us"] = micros(figures.toDiscard.p99);
    state.counters["ToNextReadMedianUs"] = micros(figures.toNextRead.median);
    state.counters["ToNextReadP99Us"] = micros(figures.toNextRead.p99);
}

const auto kNoFeederCpu = [] { return 0.0; };

void LinesShownUnpacedSim(benchmark::State& state) {
    for (auto _ : state) {
        SimProcess sim({});
        report(state, measureStream(sim.path(), kNoFeederCpu));
    }
}
BENCHMARK(LinesShownUnpacedSim)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void LinesShownFloodedLine(benchmark::State& state) {
    for (auto _ : state) {
        FloodedLine line;
        report(state, measureStream(line.path(), [&line] { return line.writerCpuSeconds(); }));
    }
}
BENCHMARK(LinesShownFloodedLine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void LinesShownPaced115200(benchmark::State& state) {
    for (auto _ : state) {
        SimProcess sim({"--baud-pace", "115200"});
        report(state, measureStream(sim.path(), kNoFeederCpu));
    }
}
BENCHMARK(LinesShownPaced115200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
