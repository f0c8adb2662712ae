// SPDX-License-Identifier: Apache-2.0
// CPU per Read_Parameter exchange through quellmark-cli against the unpaced simulated reader
// (in this process, on a pseudo-terminal): the user + system time of a chain of kLongChain
// `raw Read_Parameter` commands less that of a chain of one, over the extra exchanges, so the
// program's start-up drops out. CpuPerExchangeUs is the median of the pairs; the goal is at
// most 30 µs. The simulator's turnaround before each frame is reported beside it.
//
// A benchmark of `quellmark-cli firmware` (the transfer of bench/firmware) is to join this one
// once the command line has its firmware command.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "sim/pty_host.h"
#include "sim/simulated_reader.h"
#include "sim/turnaround.h"

extern char** environ;

namespace {

constexpr int kLongChain = 1001;

// User + system seconds of one quellmark-cli run with a chain of `count` exchanges; negative
// when it could not be run or failed.
double cliCpuSeconds(const std::string& port, int count) {
    std::vector<std::string> args{QUELLMARK_CLI_PATH, "--port", port, "raw", "Read_Parameter"};
    for (int k = 1; k < count; ++k) args.insert(args.end(), {"--", "raw", "Read_Parameter"});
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

void CliReadParameterCpu(benchmark::State& state) {
    sim::SimulatedReader reader;
    sim::PtyHost host(reader);
    std::vector<double> perExchangeUs;
    for (auto _ : state) {
        const double one = cliCpuSeconds(host.slavePath(), 1);
        const double many = cliCpuSeconds(host.slavePath(), kLongChain);
        if (one < 0 || many < 0) {
            state.SkipWithError("quellmark-cli failed");
            return;
        }
        perExchangeUs.push_back((many - one) * 1e6 / (kLongChain - 1));
    }
    std::sort(perExchangeUs.begin(), perExchangeUs.end());
    state.counters["CpuPerExchangeUs"] = perExchangeUs[perExchangeUs.size() / 2];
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
BENCHMARK(CliReadParameterCpu)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
