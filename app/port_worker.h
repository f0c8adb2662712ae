#pragma once

// The one thread that talks to the window's serial port.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/serial_port.h"

// Runs the operations posted to it one at a time, in the order posted, on its own thread, each
// with the port. Nothing else reads or writes the port while the worker lives; the window's
// thread only posts, asks whether the worker is idle, and interrupts.
//
// An operation's exceptions end that operation only. Every operation starts with the port's
// interrupt cleared, so an interrupt meant for one never ends the next. The destructor drops
// what is queued, interrupts the running operation and waits for it: an operation must end
// once its reads are interrupted.
//
// While nothing is queued and the port is open, the worker watches the line (without reading
// it): a line lost meanwhile closes the port and is told to `lineLost` with the port's words,
// on the worker's thread, before anything posted after it runs.
//
// Thread rules: post() and idle() from any thread; never destroyed by an operation.
class PortWorker {
public:
    using Operation = std::function<void(SerialPort&)>;
    using LineLost = std::function<void(const std::string& reason)>;

    // `port` must outlive the worker.
    explicit PortWorker(SerialPort& port, LineLost lineLost = {});
    ~PortWorker();
    PortWorker(const PortWorker&) = delete;
    PortWorker& operator=(const PortWorker&) = delete;

    void post(Operation operation);
    // True when nothing runs and nothing is queued.
    bool idle() const;

private:
    void serve();
    // Until the line is lost, something is posted, or the port closes; lock is released
    // meanwhile. False when the port cannot watch its line.
    bool watchIdleLine(std::unique_lock<std::mutex>& lock);

    SerialPort& port_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Operation> queue_;
    LineLost lineLost_;
    bool running_ = false;
    bool watching_ = false;
    bool watchable_ = true;  // false once the port said it cannot watch
    bool stopping_ = false;
    std::thread thread_;
};
