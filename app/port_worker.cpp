#include "app/port_worker.h"

#include <utility>

PortWorker::PortWorker(SerialPort& port) : port_(port), thread_([this] { serve(); }) {}

PortWorker::~PortWorker() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        queue_.clear();
        if (running_) port_.interrupt();
    }
    wake_.notify_all();
    thread_.join();
}

void PortWorker::post(Operation operation) {
    {
        std::lock_guard guard(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(operation));
    }
    wake_.notify_all();
}

bool PortWorker::idle() const {
    std::lock_guard guard(mutex_);
    return !running_ && queue_.empty();
}

void PortWorker::serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Operation operation = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        port_.clearInterrupt();
        lock.unlock();
        try {
            operation(port_);
        } catch (...) {
            // An operation reports its own failures; whatever escapes ends it alone.
        }
        operation = nullptr;
        lock.lock();
        running_ = false;
    }
}
