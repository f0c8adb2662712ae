// SPDX-License-Identifier: Apache-2.0
// CPU per Read_Parameter exchange through quellmark-cli against the simulated reader (in this
// process, on a pseudo-terminal): the user + system time of a chain of N `raw Read_Parameter`
// commands less that of a chain of one, over the extra exchanges, so the program's start-up
// drops out. Beside it, alternated run for run, the same chains of a bare C client
// (read_parameter_client: the exchange's system calls and nothing else) and, when
// QUELLMARK_BASELINE_CLI names one, of another build of quellmark-cli (the day's main).
//
//   CliReadParameterCpu        unpaced: CpuPerExchangeUs (median of five), RatioToC (median of
//                              the five pairs' tool ÷ C client; goal <= 1.2), the turnaround
//   CliReadParameterCpuPaced   replies paced at 115200 baud: WireFraction, the CPU per exchange
//                              over its wire time (15 + 19 bytes, 2.95 ms; goal <= 0.01)

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sim/pty_host.h"
#include "sim/simulated_reader.h"
#include "sim/turnaround.h"

extern char** environ;

namespace {

// User + system seconds of one run of `args`, its output to /dev/null; negative when it
// could not be run or failed.
double cpuSeconds(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<std::string> cliChain(const std::string& cli, const std::string& port, int count) {
    std::vector<std::string> args{cli, "--port", port, "raw", "Read_Parameter"};
    for (int k = 1; k < count; ++k) args.insert(args.end(), {"--", "raw", "Read_Parameter"});
    return args;
}

std::vector<std::string> cChain(const std::string& port, int count) {
    return {READ_PARAMETER_CLIENT_PATH, port, std::to_string(count)};
}

// Microseconds of CPU per exchange: chains of `count` and of one.
double perExchangeUs(const std::function<std::vector<std::string>(int)>& chain, int count) {
    const double one = cpuSeconds(chain(1));
    const double many = cpuSeconds(chain(count));
    if (one < 0 || many < 0) return -1;
    return (many - one) * 1e6 / (count - 1);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Five alternated rounds of the tool, the C client and (when named) the baseline build.
void measure(benchmark::State& state, sim::ReaderScenario scenario, int chain) {
    sim::SimulatedReader reader(scenario);
    sim::PtyHost host(reader);
    const std::string port = host.slavePath();
    const char* baseline = std::getenv("QUELLMARK_BASELINE_CLI");
    std::vector<double> tool, client, base, ratios;
    for (auto _ : state) {
        const double t =
            perExchangeUs([&](int n) { return cliChain(QUELLMARK_CLI_PATH, port, n); }, chain);
        const double c = perExchangeUs([&](int n) { return cChain(port, n); }, chain);
        if (t < 0 || c < 0) {
            state.SkipWithError("a chain failed");
            return;
        }
        tool.push_back(t);
        client.push_back(c);
        ratios.push_back(t / c);
        if (baseline != nullptr) {
            base.push_back(perExchangeUs([&](int n) { return cliChain(baseline, port, n); }, chain));
        }
    }
    state.counters["CpuPerExchangeUs"] = median(tool);
    state.counters["CClientUs"] = median(client);
    state.counters["RatioToC"] = median(ratios);
    if (!base.empty()) state.counters["BaselineUs"] = median(base);
    if (scenario.paceBaud > 0) {
        // 15 + 19 bytes of 10 bits each.
        const double wireUs = 34.0 * 10 / scenario.paceBaud * 1e6;
        state.counters["WireFraction"] = median(tool) / wireUs;
        if (!base.empty()) state.counters["BaselineWireFraction"] = median(base) / wireUs;
    }
    const auto log = reader.turnarounds();
    if (const auto found = log.find("Read_Parameter"); found != log.end()) {
        const sim::TurnaroundSummary summary = sim::summarize(found->second);
        const auto micros = [](sim::Turnaround t) {
            return std::chrono::duration<double, std::micro>(t).count();
        };
        state.counters["TurnaroundMedianUs"] = micros(summary.median);
        state.counters["TurnaroundP99Us"] = micros(summary.p99);
    }
}

void CliReadParameterCpu(benchmark::State& state) {
    measure(state, {}, 1001);
}

void CliReadParameterCpuPaced(benchmark::State& state) {
    sim::ReaderScenario paced;
    paced.paceBaud = 115200;
    measure(state, paced, 301);
}

BENCHMARK(CliReadParameterCpu)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CliReadParameterCpuPaced)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
