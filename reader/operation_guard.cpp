#include "reader/operation_guard.h"

namespace reader::detail {

StopWatch::StopWatch(SerialPort& port, std::stop_token token)
    : port_(port), token_(std::move(token)) {
    callback_.emplace(token_, Interrupter{&port_, &raised_});
}

StopWatch::~StopWatch() {
    // Waits for a callback running on another thread, so nothing interrupts after this.
    callback_.reset();
    if (raised_) port_.clearInterrupt();
}

}  // namespace reader::detail
