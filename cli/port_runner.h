#pragma once

// The same job on every --port at once, one thread per port. A port that fails never stops
// the others; the summary says how each one ended.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "protocol/serial_port.h"

namespace cli {

// What one port's job has to hand: its open port, the output and the stop request.
class PortContext {
public:
    // `runStop`: the whole run's stop (Ctrl-C), which every port's job looks at.
    PortContext(SerialPort& port, Console& console, std::stop_token runStop);

    SerialPort& port() { return port_; }
    const std::string& name() const { return name_; }
    Console& console() { return console_; }
    bool runStopRequested() const { return runStop_.stop_requested(); }
    // Requested by a stop; hand it to the reader operations.
    std::stop_token stopToken() const { return stopSource_.get_token(); }
    void requestStop() { stopSource_.request_stop(); }
    std::chrono::duration<double> elapsed() const;
    void line(std::string_view text) { console_.line(name_, text); }
    void object(std::string_view members) { console_.object(name_, members); }
    void progress(const Progress& progress) { console_.progress(name_, progress, elapsed()); }

private:
    SerialPort& port_;
    std::string name_;
    Console& console_;
    std::stop_token runStop_;
    std::stop_source stopSource_;
    std::chrono::steady_clock::time_point start_;
};

// While it lives, reports once a second how long the port's operation has run: for operations
// that cannot say how far they are (the matching, the readout).
class ElapsedProgress {
public:
    explicit ElapsedProgress(PortContext& context);

private:
    std::jthread ticker_;
};

// How a job ended: success, or a failure with the one-line cause. `unchanged`: a success
// that found the reader already as wanted and wrote nothing.
struct JobResult {
    bool ok = true;
    std::string cause;
    bool unchanged = false;
};

struct PortJob {
    std::function<JobResult(PortContext&)> run;
    // The job opens the port itself (the connect's identification does).
    bool opensPort = false;
    // A stop only sets the context's stop token: the job ends at a point of its choosing.
    // Otherwise a stop also interrupts the port, which ends any read at once.
    bool stopsItself = false;
};
using PortFactory = std::function<std::shared_ptr<SerialPort>(const std::string& name)>;

struct PortOutcome {
    std::string port;
    bool ok = false;
    std::string cause;
    std::chrono::duration<double> elapsed{};
    bool unchanged = false;
};

// Opens each port at `baud` unless the job does (a failure to open is that port's failure,
// with the port's own text), runs the job on it, and closes it. A SerialPortError the job lets
// through fails the port. Causes go to the console's error line. Returns one outcome per port, in
// the order given.
std::vector<PortOutcome> runOnPorts(const std::vector<std::string>& ports, int32_t baud,
                                    const PortFactory& makePort, const PortJob& job,
                                    Console& console, std::stop_token stop);

// The summary table: port, result (ok, unchanged or failed), time.
std::string summaryTable(const std::vector<PortOutcome>& outcomes);
// 0 when every port succeeded, else 1.
int exitCode(const std::vector<PortOutcome>& outcomes);

}  // namespace cli
