/*
 * Runs one job on the given serial ports and turns the outcomes into a table and an exit code.
 * runOnPorts calls runOnePort directly for a single port, otherwise on one thread per port, held
 * behind a latch until all the threads exist. runOnePort makes the port, gives the job a
 * PortContext and folds the job's result or a thrown error into a PortOutcome. The threads share
 * the job, the factory, the console and the stop token.
 */
#include "cli/port_runner.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <latch>
#include <thread>

#include "cli/cli_command.h"

namespace cli {

PortContext::PortContext(SerialPort& port, Console& console, std::stop_token runStop)
    : port_(port),
      name_(port.portName()),
      console_(console),
      runStop_(std::move(runStop)),
      start_(std::chrono::steady_clock::now()) {}

std::chrono::duration<double> PortContext::elapsed() const {
    return std::chrono::steady_clock::now() - start_;
}

// The thread keeps a reference to `context`, which must outlive this object. Destruction requests
// a stop, which wakes the wait, and then joins the thread.
ElapsedProgress::ElapsedProgress(PortContext& context)
    : ticker_([&context](std::stop_token stop) {
          const auto start = std::chrono::steady_clock::now();
          std::mutex mutex;
          std::condition_variable_any tick;
          std::unique_lock lock(mutex);
          // The predicate is constantly false, so wait_for returns false after a second and on a
          // stop alike; the second test is what ends the loop.
          while (!tick.wait_for(lock, stop, std::chrono::seconds{1}, [] { return false; }) &&
                 !stop.stop_requested()) {
              const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::steady_clock::now() - start);
              context.progress({static_cast<uint64_t>(seconds.count()), 0, std::string(kSeconds)});
          }
      }) {}

namespace {

PortOutcome runOnePort(const std::string& name, int32_t baud, const PortFactory& makePort,
                       const PortJob& job, Console& console, const std::stop_token& stop) {
    const auto start = std::chrono::steady_clock::now();
    PortOutcome outcome{name, false, {}, {}};
    try {
        const std::shared_ptr<SerialPort> port = makePort(name);
        port->setPortName(name);
        port->setBaudRate(baud);
        // Serial errors are caught in this inner block so that close() below still runs after
        // them.
        try {
            if (!job.opensPort) port->open();
            // Declared before the stop callback and so destroyed after it: the callback's
            // destructor waits for a call in progress, which uses the context and the port.
            PortContext context(*port, console, stop);
            // Runs at once when the run was stopped before this port began.
            const std::stop_callback onStop(stop, [&port, &context, &job] {
                // The token is set before the interrupt, so a job woken from a read already finds
                // the stop requested.
                context.requestStop();
                if (!job.stopsItself) port->interrupt();
            });
            const JobResult result = job.run(context);
            outcome.ok = result.ok;
            outcome.cause = result.cause;
            outcome.unchanged = result.ok && result.unchanged;
        } catch (const SerialInterruptedError&) {
            outcome.cause = stop.stop_requested() ? "stopped" : "interrupted";
        } catch (const SerialPortError& error) {
            outcome.cause = error.what();
        }
        port->close();
    } catch (const std::exception& error) {
        outcome.ok = false;
        outcome.cause = error.what();
    }
    if (!outcome.ok) console.error(name, outcome.cause);
    outcome.elapsed = std::chrono::steady_clock::now() - start;
    return outcome;
}

}  // namespace

std::vector<PortOutcome> runOnPorts(const std::vector<std::string>& ports, int32_t baud,
                                    const PortFactory& makePort, const PortJob& job,
                                    Console& console, std::stop_token stop) {
    std::vector<PortOutcome> outcomes(ports.size());
    if (ports.size() == 1) {
        outcomes[0] = runOnePort(ports[0], baud, makePort, job, console, stop);
        return outcomes;
    }
    // Every port's thread is made first and all begin together: a thread that began at once
    // kept the processors from the one making the others, and on 64 ports the last began
    // 0.26 s after the first (receipts' start times), which is the whole run's end.
    std::latch begin(1);
    // Declared after the latch, so the threads are joined before the latch they wait on is
    // destroyed.
    std::vector<std::jthread> threads;
    threads.reserve(ports.size());
    try {
        for (size_t i = 0; i < ports.size(); ++i) {
            threads.emplace_back([&, i] {
                begin.wait();
                // Each thread writes only its own element and the vector is not resized meanwhile,
                // so no lock is needed.
                outcomes[i] = runOnePort(ports[i], baud, makePort, job, console, stop);
            });
        }
    } catch (...) {
        begin.count_down();  // the threads made so far run and are joined
        throw;
    }
    begin.count_down();
    // Destroying the jthreads joins them, so the outcomes are complete before they are returned.
    threads.clear();
    return outcomes;
}

std::string summaryTable(const std::vector<PortOutcome>& outcomes) {
    // The widths start at the lengths of the headings "port" and "result"; a port "/dev/ttyUSB0"
    // widens the first column to 12.
    size_t width = 4;
    size_t resultWidth = 6;
    for (const auto& o : outcomes) {
        width = std::max(width, o.port.size());
        if (o.unchanged) resultWidth = 9;
    }
    auto padded = [](std::string text, size_t to) {
        text.resize(std::max(to, text.size()), ' ');
        return text;
    };
    std::string table = padded("port", width) + "  " + padded("result", resultWidth) + "  time";
    for (const auto& o : outcomes) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s", o.elapsed.count());
        const std::string result = o.unchanged ? "unchanged" : o.ok ? "ok" : "failed";
        table += "\n" + padded(o.port, width) + "  " + padded(result, resultWidth) + "  " + seconds;
        if (!o.ok) table += "  " + o.cause;
    }
    return table;
}

int exitCode(const std::vector<PortOutcome>& outcomes) {
    // all_of is true for an empty list, so no outcomes at all count as success.
    const bool allOk =
        std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.ok; });
    return allOk ? kExitOk : kExitFailure;
}

}  // namespace cli
