#include "app/port_worker.h"

#include <utility>

PortWorker::PortWorker(SerialPort& port, LineLost lineLost)
    : port_(port), lineLost_(std::move(lineLost)), thread_([this] { serve(); }) {}

PortWorker::~PortWorker() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        queue_.clear();
        if (running_ || watching_) port_.interrupt();
    }
    wake_.notify_all();
    thread_.join();
}

void PortWorker::post(Operation operation) {
    {
        std::lock_guard guard(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(operation));
        if (watching_) port_.interrupt();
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
        while (!stopping_ && queue_.empty() && watchable_ && port_.isOpen()) {
            watchable_ = watchIdleLine(lock);
        }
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

bool PortWorker::watchIdleLine(std::unique_lock<std::mutex>& lock) {
    // Cleared here, under the lock that post() takes: an interrupt meant to end this watch
    // always comes after it.
    port_.clearInterrupt();
    watching_ = true;
    lock.unlock();
    bool watched = true;
    std::string lost;
    try {
        watched = port_.waitForLineLoss();
    } catch (const SerialLineLostError& error) {
        lost = error.what();
    } catch (...) {
        // Interrupted for work, or closed: the loop looks again.
    }
    lock.lock();
    watching_ = false;
    if (!lost.empty() && lineLost_) {
        // Not idle while the window is told.
        running_ = true;
        lock.unlock();
        try {
            lineLost_(lost);
        } catch (...) {
            // As for an operation: whatever escapes ends the report alone.
        }
        lock.lock();
        running_ = false;
    }
    return watched;
}
