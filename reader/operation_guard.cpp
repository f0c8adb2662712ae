#include "reader/operation_guard.h"

#include <condition_variable>
#include <mutex>

namespace reader::detail {

namespace {

// Sleeps like the handshake's pause, but wakes at once when a stop is requested.
void waitUnlessStopped(const std::stop_token& token, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, token, duration, [] { return false; });
}

}  // namespace

StopWatch::StopWatch(SerialPort& port, std::stop_token token)
    : port_(port),
      token_(std::move(token)),
      pause_([this](std::chrono::milliseconds duration) { waitUnlessStopped(token_, duration); }) {
    callback_.emplace(token_, Interrupter{&port_, &raised_});
}

StopWatch::~StopWatch() {
    // Waits for a callback running on another thread, so nothing interrupts after this.
    callback_.reset();
    if (raised_) port_.clearInterrupt();
}

}  // namespace reader::detail
