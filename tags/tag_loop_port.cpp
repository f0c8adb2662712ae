#include "tags/tag_loop_port.h"

#include <utility>

namespace tags {

TagLoopPort::TagLoopPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}

bool TagLoopPort::runForLoop(const std::function<bool()>& mayUse,
                             const std::function<void(SerialPort&)>& work) {
    {
        std::lock_guard lock(mutex_);
        if (!mayUse()) {
            return false;
        }
        loopInPort_ = true;
    }
    struct LetGo {
        TagLoopPort& port;
        ~LetGo() {
            {
                std::lock_guard lock(port.mutex_);
                port.loopInPort_ = false;
            }
            port.released_.notify_all();
        }
    } letGo{*this};
    work(*inner_);
    return true;
}

void TagLoopPort::takeFromLoop() {
    std::unique_lock lock(mutex_);
    if (loopInPort_) {
        if (!interruptRaised_) {
            inner_->interrupt();
            interruptRaised_ = true;
        }
        released_.wait(lock, [this] { return !loopInPort_; });
    }
    // Cleared only once the loop is out, so the loop's read cannot miss it; the caller's own
    // reads must not see it.
    if (interruptRaised_) {
        inner_->clearInterrupt();
        interruptRaised_ = false;
    }
}

bool TagLoopPort::loopHoldsPort() const {
    std::lock_guard lock(mutex_);
    return loopInPort_;
}

void TagLoopPort::setPortName(const std::string& name) {
    takeFromLoop();
    inner_->setPortName(name);
}

std::string TagLoopPort::portName() const {
    return inner_->portName();
}

void TagLoopPort::setBaudRate(int32_t baud) {
    takeFromLoop();
    inner_->setBaudRate(baud);
}

int32_t TagLoopPort::baudRate() const {
    return inner_->baudRate();
}

void TagLoopPort::setReadTimeout(std::chrono::milliseconds timeout) {
    takeFromLoop();
    inner_->setReadTimeout(timeout);
}

std::chrono::milliseconds TagLoopPort::readTimeout() const {
    return inner_->readTimeout();
}

void TagLoopPort::open() {
    takeFromLoop();
    inner_->open();
}

void TagLoopPort::close() {
    inner_->close();
}

bool TagLoopPort::isOpen() const {
    return inner_->isOpen();
}

void TagLoopPort::write(std::span<const uint8_t> bytes) {
    takeFromLoop();
    inner_->write(bytes);
}

uint8_t TagLoopPort::readByte() {
    takeFromLoop();
    return inner_->readByte();
}

void TagLoopPort::discardInput() {
    takeFromLoop();
    inner_->discardInput();
}

void TagLoopPort::discardOutput() {
    takeFromLoop();
    inner_->discardOutput();
}

void TagLoopPort::readAndDropPendingInput() {
    takeFromLoop();
    inner_->readAndDropPendingInput();
}

void TagLoopPort::interrupt() {
    inner_->interrupt();
}

void TagLoopPort::clearInterrupt() {
    inner_->clearInterrupt();
}

}  // namespace tags
