// SPDX-License-Identifier: Apache-2.0
// The station on both kinds of bench, 64 readers one after another:
//
//   FixedLineAgainstPlugIns  64 readers put on one line whose adapter stays, each taken off
//                  once the station says PASSED, the next put on once it says unplugged;
//                  against the same 64 readers each on its own plug-in (the slot's link made
//                  and removed). Counters: seconds per reader each way, the job's own seconds
//                  (the receipts' started..ended), and Ratio = fixed ÷ plug-ins per reader
//                  beyond the job; goal: Ratio <= 1.10
//   Idle64Slots    the station's processor time while 64 slots wait (lines with no reader on
//                  them), as a share of one core over 30 s; goal: <= 1 %

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDateTime>

#include "data/parameter_set.h"
#include "records/receipt_store.h"
#include "tests/cli/live_cli.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using quellmark::test::SimulatedReaderOnPty;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Runs a live station process against simulated readers on pseudo-terminals and steers it by what
// it prints: each step waits for the station's message before the next is taken. The two ways of
// changing readers write receipts to separate files, from which the job's own time is read back
// and subtracted, leaving the cost of the change itself. The idle measurement sends no reader at
// all and compares two readings of the process's processor time. In each of them the simulated
// lines are created before the station and so outlive it.
constexpr std::size_t kReaders = 64;

// Gives an empty path if mkdtemp can't make the folder; otherwise the caller removes it at the
// end.
fs::path scratchFolder() {
    std::string dir = (fs::temp_directory_path() / "quellmark-station-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return {};
    return dir;
}

// The job names its parameter file without a folder, so both are written side by side. The stream
// is a temporary that closes with its statement, so the job file is complete before a station
// reads it.
fs::path writeJob(const fs::path& folder) {
    parameter_set::save(folder / "set.ini",
                        {26, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"});
    std::ofstream(folder / "job.ini") << "[job]\nparameters = set.ini\nbatch = bench\n";
    return folder / "job.ini";
}

// --baud stands in front of the `station` command, the rest behind it. Each slot adds two words,
// so 64 slots make 6 + 128 = 134 arguments.
std::vector<std::string> stationArgs(const fs::path& job, const fs::path& records,
                                     const std::vector<std::string>& slotPaths) {
    std::vector<std::string> args{"--baud",     "115200",    "station",
                                  job.string(), "--records", records.string()};
    for (const auto& slot : slotPaths) {
        args.push_back("--slot");
        args.push_back(slot);
    }
    return args;
}

// The mean of the receipts' started..ended: the job itself, the same on both benches.
double meanJobSeconds(const fs::path& records) {
    std::string error;
    auto store = records::ReceiptStore::openFile(records.string(), error);
    // A file that can't be opened counts as 0 seconds, as does one without receipts, which also
    // avoids dividing by zero below.
    if (!store) return 0;
    const auto receipts = store->list({}, error);
    double total = 0;
    for (const auto& r : receipts) {
        const auto started =
            QDateTime::fromString(QString::fromStdString(r.started), Qt::ISODateWithMs);
        const auto ended =
            QDateTime::fromString(QString::fromStdString(r.ended), Qt::ISODateWithMs);
        // The times are parsed with their milliseconds, so a receipt from 00:00:00.000 to
        // 00:00:09.000 adds 9.0.
        total += static_cast<double>(started.msecsTo(ended)) / 1000.0;
    }
    return receipts.empty() ? 0 : total / static_cast<double>(receipts.size());
}

// `return {}` in the functions below gives ok = false, which is how a wait that ran out is
// reported. The times are valid only when ok is true.
struct BenchRun {
    double perReader = 0;
    double job = 0;
    bool ok = false;
};

BenchRun fixedLine(const fs::path& folder, const fs::path& job) {
    SimulatedReaderOnPty line;
    // The reader is taken off before the station starts, so it first meets a line with nobody on
    // it and the first putOn() is a change like all the later ones.
    line.reader().takeOff();
    const fs::path slot = folder / "jig";
    fs::create_symlink(line.path(), slot);
    const fs::path records = folder / "fixed.sqlite";
    cli_test::LiveStation station(stationArgs(job, records, {slot.string()}));
    const auto start = Clock::now();
    for (std::size_t k = 1; k <= kReaders; ++k) {
        line.reader().putOn({});
        // k rises with each reader, so the wait is for the k-th message of this text; with a fixed
        // 1 the first reader's message would satisfy all later waits. The same goes for the
        // unplugged message.
        if (!station.waitForOutput("PASSED; unplug the reader", k, seconds{60})) return {};
        line.reader().takeOff();
        if (!station.waitForOutput("unplugged; waiting for the next reader", k, seconds{60})) {
            return {};
        }
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    // The station is stopped before the receipts are read, so its file is no longer being written.
    station.stop();
    return {total / kReaders, meanJobSeconds(records), true};
}

BenchRun plugIns(const fs::path& folder, const fs::path& job) {
    std::vector<std::unique_ptr<SimulatedReaderOnPty>> readers;
    for (std::size_t k = 0; k < kReaders; ++k) {
        // All 64 readers are made before the clock starts and kept until the end, so creating
        // pseudo-terminals is not charged to the plug-ins.
        readers.push_back(std::make_unique<SimulatedReaderOnPty>());
    }
    const fs::path slot = folder / "socket";
    const fs::path records = folder / "plugins.sqlite";
    cli_test::LiveStation station(stationArgs(job, records, {slot.string()}));
    // Shows that the station is up and has found the slot empty. The clock starts after that, so
    // its start-up is not counted.
    if (!station.waitForOutput("not there yet", 1, seconds{10})) return {};
    const auto start = Clock::now();
    for (std::size_t k = 1; k <= kReaders; ++k) {
        // Plugging in means making the link and unplugging means removing it; the pseudo-terminal
        // behind it stays open. k starts at 1 for the message count, hence the k - 1.
        fs::create_symlink(readers[k - 1]->path(), slot);
        if (!station.waitForOutput("PASSED; unplug the reader", k, seconds{60})) return {};
        fs::remove(slot);
        if (!station.waitForOutput("unplugged; waiting for the next reader", k, seconds{60})) {
            return {};
        }
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    station.stop();
    return {total / kReaders, meanJobSeconds(records), true};
}

void FixedLineAgainstPlugIns(benchmark::State& state) {
    const fs::path folder = scratchFolder();
    const fs::path job = writeJob(folder);
    BenchRun fixed;
    BenchRun plugged;
    for (auto _ : state) {
        // Receipts left from an earlier iteration would be included in the mean job time, so both
        // files start anew.
        fs::remove_all(folder / "fixed.sqlite");
        fs::remove_all(folder / "plugins.sqlite");
        fixed = fixedLine(folder, job);
        plugged = plugIns(folder, job);
        if (!fixed.ok || !plugged.ok) state.SkipWithError("a reader was not provisioned");
        // Turns the mean back into the total of the fixed-line run.
        state.SetIterationTime(fixed.perReader * kReaders);
        // fixedLine() leaves its link in place, and creating it again would throw in a further
        // iteration. plugIns() removes its own link after each reader.
        fs::remove(folder / "jig");
    }
    state.counters["FixedSecondsPerReader"] = fixed.perReader;
    state.counters["PlugInSecondsPerReader"] = plugged.perReader;
    state.counters["JobSeconds"] = (fixed.job + plugged.job) / 2;
    state.counters["TotalRatio"] = fixed.perReader / plugged.perReader;
    // With a job of 9 s, 10.5 s on the fixed line and 10.6 s by plug-in give 1.5 / 1.6, about
    // 0.94. TotalRatio would show 0.99 for the same figures, since the job hides the difference.
    state.counters["Ratio"] = (fixed.perReader - fixed.job) / (plugged.perReader - plugged.job);
    fs::remove_all(folder);
}

// utime + stime of a process, in seconds.
double processorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the command name in parentheses and may hold spaces or parentheses
    // itself, so counting starts behind the last one. Skipping ") " leads to field 3, where the
    // loop's k begins.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14 || k == 15) ticks += std::stod(field);
    }
    // The kernel counts in clock ticks: at 100 a second, 150 ticks are 1.5 s.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void Idle64Slots(benchmark::State& state) {
    const fs::path folder = scratchFolder();
    const fs::path job = writeJob(folder);
    std::vector<std::unique_ptr<SimulatedReaderOnPty>> lines;
    std::vector<std::string> slotPaths;
    for (std::size_t k = 0; k < kReaders; ++k) {
        lines.push_back(std::make_unique<SimulatedReaderOnPty>());
        // Each line stays open with its reader taken off, so the station has a slot to watch but
        // no answer on it.
        lines.back()->reader().takeOff();
        slotPaths.push_back(lines.back()->path());
    }
    double share = 0;
    for (auto _ : state) {
        cli_test::LiveStation station(stationArgs(job, folder / "idle.sqlite", slotPaths));
        // Settled: every slot probed at least once.
        std::this_thread::sleep_for(seconds{5});
        // Two readings are subtracted, so what start-up and the first probes cost is left out.
        const double before = processorSeconds(station.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(seconds{30});
        const double used = processorSeconds(station.pid()) - before;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        // 0.3 s used in 30 s gives 0.01, shown as 1 percent of one core. The wall time is measured
        // because a sleep may last longer than asked.
        share = used / wall;
        state.SetIterationTime(wall);
        station.stop();
    }
    state.counters["CorePercent"] = share * 100;
    fs::remove_all(folder);
}

}  // namespace

BENCHMARK(FixedLineAgainstPlugIns)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Idle64Slots)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
