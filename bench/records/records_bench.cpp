// SPDX-License-Identifier: Apache-2.0
// Provisioning figures:
//
//   ProvisionOn16, ProvisionOn64  provision of one job (identify, read, a 99,999-byte image
//                  paced at 115200 baud, apply with read-back, no matching) on N simulated
//                  readers, divided by the same on one reader; goal: Ratio <= 1.05 in each of
//                  five runs (WorstRatio). From the receipts: each step's mean seconds on N
//                  readers and on one (FirmwareSeconds, OneFirmwareSeconds, ...) and the spread
//                  of the runs' starts (StartSpreadSeconds)
//   ReceiptWrite   one receipt written to SQLite in its own transaction (synchronous=FULL);
//                  goal: P99Ms <= 5
//   Forward10000   10,000 waiting receipts sent to a local PostgreSQL; goal: Seconds <= 10
//   IdleStation64  a station on 64 empty slots, 5 receipts waiting for a server that refuses
//                  (the retry loop at work), watched for 40 s: its processor time as a share of
//                  one core; goal: CpuPercent <= 1

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/parameter_set.h"
#include "records/forwarder.h"
#include "records/receipt_store.h"
#include "tests/cli/cli_process.h"
#include "tests/firmware/test_images.h"
#include "tests/records/receipt_samples.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using quellmark::test::SimulatedReaderOnPty;

// Makes a new folder on each call. mkdtemp writes the chosen name over the six X's, so it works on
// the string's own buffer. An empty path means that it failed. The caller owns the folder and
// removes it.
fs::path scratchFolder() {
    std::string dir = (fs::temp_directory_path() / "quellmark-records-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return {};
    return dir;
}

// Each step's mean seconds over the receipts of `file`, and the spread of their starts.
struct StepFigures {
    std::map<std::string, double> meanSeconds;
    double startSpread = 0;
};

StepFigures stepFigures(const fs::path& file) {
    StepFigures figures;
    std::string error;
    auto store = records::ReceiptStore::openFile(file.string(), error);
    if (!store) return figures;
    const auto receipts = store->list({}, error);
    std::map<std::string, int> counts;
    for (const auto& r : receipts) {
        for (const auto& step : r.steps) {
            figures.meanSeconds[step.name] += step.seconds;
            ++counts[step.name];
        }
    }
    for (auto& [name, seconds] : figures.meanSeconds) seconds /= counts[name];
    if (!receipts.empty()) {
        const auto time = [](const std::string& t) {
            return QDateTime::fromString(QString::fromStdString(t), Qt::ISODateWithMs)
                .toMSecsSinceEpoch();
        };
        long long first = time(receipts.front().started);
        long long last = first;
        for (const auto& r : receipts) {
            first = std::min(first, time(r.started));
            last = std::max(last, time(r.started));
        }
        figures.startSpread = static_cast<double>(last - first) / 1000;
    }
    return figures;
}

double provisionSeconds(std::size_t count, const fs::path& folder, const fs::path& job,
                        benchmark::State& state) {
    sim::ReaderScenario paced;
    paced.paceBaud = 115200;
    paced.versionAfterUpdate = 49;
    std::vector<std::unique_ptr<SimulatedReaderOnPty>> readers;
    std::vector<std::string> args{"--baud", "115200"};
    for (std::size_t k = 0; k < count; ++k) {
        readers.push_back(std::make_unique<SimulatedReaderOnPty>(paced));
        args.push_back("--port");
        args.push_back(readers.back()->path());
    }
    const fs::path records = folder / ("records-" + std::to_string(count) + ".sqlite");
    fs::remove(records);
    args.insert(args.end(), {"provision", job.string(), "--records", records.string()});
    const auto start = std::chrono::steady_clock::now();
    const cli_test::CliRun run = cli_test::runCli(args);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.exitCode != 0) state.SkipWithError(("provision failed: " + run.err).c_str());
    return seconds;
}

void provisionOn(benchmark::State& state, std::size_t count) {
    const fs::path folder = scratchFolder();
    parameter_set::save(folder / "set.ini",
                        {26, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"});
    const auto image = firmware_test::makeImage(99'999, 19, 49);
    std::ofstream(folder / "image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    std::ofstream(folder / "job.ini")
        << "[job]\nparameters = set.ini\nfirmware = image.bin\nversion = 49\nbatch = bench\n";
    double one = 0;
    double many = 0;
    double worst = 0;
    StepFigures oneSteps;
    StepFigures manySteps;
    for (auto _ : state) {
        one = provisionSeconds(1, folder, folder / "job.ini", state);
        oneSteps = stepFigures(folder / "records-1.sqlite");
        many = provisionSeconds(count, folder, folder / "job.ini", state);
        manySteps = stepFigures(folder / ("records-" + std::to_string(count) + ".sqlite"));
        worst = std::max(worst, many / one);
        state.SetIterationTime(many);
    }
    state.counters["Seconds"] = many;
    state.counters["OneReaderSeconds"] = one;
    state.counters["Ratio"] = many / one;
    state.counters["WorstRatio"] = worst;
    state.counters["StartSpreadSeconds"] = manySteps.startSpread;
    for (const auto& [name, seconds] : manySteps.meanSeconds) {
        std::string key = name;
        std::replace(key.begin(), key.end(), ' ', '_');
        state.counters[key + "_Seconds"] = seconds;
        state.counters["One_" + key + "_Seconds"] = oneSteps.meanSeconds[name];
    }
    fs::remove_all(folder);
}

void ProvisionOn16(benchmark::State& state) {
    provisionOn(state, 16);
}
void ProvisionOn64(benchmark::State& state) {
    provisionOn(state, 64);
}

// Sorts its own copy, so the caller's order stays. The index is rounded down: for 500 values and p
// = 0.99, 0.99 * 499 = 494.01 picks index 494, which leaves five values above it. values must hold
// at least one element, since size() - 1 is unsigned.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void ReceiptWrite(benchmark::State& state) {
    const fs::path folder = scratchFolder();
    std::string error;
    auto store = records::ReceiptStore::openFile((folder / "r.sqlite").string(), error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> millis;
    for (auto _ : state) {
        // Built before the clock starts, so that only the save is timed.
        const records::Receipt receipt = records_test::sampleReceipt();
        const auto start = std::chrono::steady_clock::now();
        if (!store->save(receipt, error)) state.SkipWithError(error.c_str());
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        millis.push_back(took.count());
        // The library expects seconds, while took counts milliseconds.
        state.SetIterationTime(took.count() / 1000);
    }
    state.counters["MedianMs"] = percentile(millis, 0.5);
    state.counters["P99Ms"] = percentile(millis, 0.99);
    // Destroys the store before its folder is deleted.
    store.reset();
    fs::remove_all(folder);
}

void Forward10000(benchmark::State& state) {
    quellmark::test::PostgresCluster cluster;
    if (!cluster.error().empty()) {
        state.SkipWithError(cluster.error().c_str());
        return;
    }
    std::string error;
    auto server = records::parseServerUrl(cluster.url(), error);
    const fs::path folder = scratchFolder();
    double seconds = 0;
    for (auto _ : state) {
        const fs::path file = folder / "station.sqlite";
        // Each iteration starts without the previous one's receipts, so the number waiting is the
        // number saved below.
        fs::remove(file);
        auto local = records::ReceiptStore::openFile(file.string(), error);
        std::vector<records::Receipt> receipts;
        for (int i = 0; i < 10'000; ++i) {
            // Spreads the receipts over slot-0 to slot-63: 10,000 = 156 * 64 + 16, so the first 16
            // slots get 157 receipts and the others 156.
            receipts.push_back(
                records_test::sampleReceipt("bench", "slot-" + std::to_string(i % 64)));
        }
        local->saveAll(receipts, error);
        const auto start = std::chrono::steady_clock::now();
        const records::PushResult pushed = records::pushOnce(*local, *server, 5);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A partial push counts as a failure, because its time would stand for less work.
        if (pushed.sent != 10'000) state.SkipWithError(("forwarding: " + pushed.error).c_str());
        state.SetIterationTime(seconds);
    }
    state.counters["Seconds"] = seconds;
    fs::remove_all(folder);
}

// The processor time of `pid` so far (user and system), from /proc.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double user = 0;
    double system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) user = std::stod(field);
        if (k == 15) system = std::stod(field);
    }
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A local port where nothing listens: the server refuses at once.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

void IdleStation64(benchmark::State& state) {
    const fs::path folder = scratchFolder();
    parameter_set::save(folder / "set.ini",
                        {26, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"});
    std::ofstream(folder / "job.ini") << "[job]\nparameters = set.ini\nbatch = idle\n";
    const std::string file = (folder / "station.sqlite").string();
    {
        std::string error;
        auto store = records::ReceiptStore::openFile(file, error);
        for (int k = 0; k < 5; ++k) store->save(records_test::sampleReceipt("idle"), error);
    }
    std::vector<std::string> args{"station", (folder / "job.ini").string()};
    for (int k = 0; k < 64; ++k) {
        args.push_back("--slot");
        args.push_back((folder / ("slot-" + std::to_string(k))).string());
    }
    args.push_back("--records");
    args.push_back("postgresql://station@127.0.0.1:" + std::to_string(closedPort()) + "/q");
    ::setenv("QUELLMARK_RECORDS", file.c_str(), 1);
    double percent = 0;
    for (auto _ : state) {
        const cli_test::CliProcess station = cli_test::startCli(args);
        cli_test::CliRun seen;
        // Started, slots listed and the first forwarding failed: from here it only waits.
        cli_test::readUntil(station, seen, "receipts wait", std::chrono::seconds{20});
        const double before = cpuSeconds(station.pid);
        const auto start = std::chrono::steady_clock::now();
        // Long enough for the retries after 10 s and 20 s more.
        cli_test::readUntil(station, seen, "never printed", std::chrono::seconds{40});
        const double used = cpuSeconds(station.pid) - before;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::kill(station.pid, SIGINT);
        cli_test::finishCli(station, seen);
        percent = 100 * used / wall;
        state.SetIterationTime(wall);
    }
    ::unsetenv("QUELLMARK_RECORDS");
    state.counters["CpuPercent"] = percent;
    fs::remove_all(folder);
}

BENCHMARK(ProvisionOn16)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ProvisionOn64)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(ReceiptWrite)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(Forward10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdleStation64)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
