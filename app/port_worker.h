#pragma once

// The one thread that talks to the window's serial port.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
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
// Thread rules: post() and idle() from any thread; never destroyed by an operation.
class PortWorker {
public:
    using Operation = std::function<void(SerialPort&)>;

    // `port` must outlive the worker.
    explicit PortWorker(SerialPort& port);
    ~PortWorker();
    PortWorker(const PortWorker&) = delete;
    PortWorker& operator=(const PortWorker&) = delete;

    void post(Operation operation);
    // True when nothing runs and nothing is queued.
    bool idle() const;

private:
    void serve();

    SerialPort& port_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Operation> queue_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
