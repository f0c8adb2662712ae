/*
 * Shares one serial port between a loop, which enters through runForLoop, and other callers, which
 * pass through takeFromLoop before the base class forwards their call. Both sides meet on mutex_
 * and loopInPort_: the loop sets the flag under the lock, works with the lock released, then
 * clears the flag and signals released_. After takeFromLoop returns, what keeps the loop out is
 * its own mayUse test, so that must already fail by then.
 */
#include "tags/tag_loop_port.h"

#include <utility>

namespace tags {

TagLoopPort::TagLoopPort(std::unique_ptr<SerialPort> inner)
    : ForwardingSerialPort(std::move(inner)) {}

bool TagLoopPort::runForLoop(const std::function<bool()>& mayUse,
                             const std::function<void(SerialPort&)>& work) {
    {
        std::lock_guard lock(mutex_);
        // Runs with mutex_ held, so mayUse must not call a member that locks it, such as
        // loopHoldsPort or readByte.
        if (!mayUse()) {
            return false;
        }
        loopInPort_ = true;
    }
    // A destructor, so the flag also falls when work throws; otherwise takeFromLoop would wait
    // forever.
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
    work(inner());
    return true;
}

void TagLoopPort::takeFromLoop() {
    std::unique_lock lock(mutex_);
    if (loopInPort_) {
        // Several callers may wait at once: the first raises the interrupt, and whichever wakes
        // first clears it for them.
        if (!interruptRaised_) {
            inner().interrupt();
            interruptRaised_ = true;
        }
        released_.wait(lock, [this] { return !loopInPort_; });
    }
    // Cleared only once the loop is out, so the loop's read cannot miss it; the caller's own
    // reads must not see it.
    if (interruptRaised_) {
        inner().clearInterrupt();
        interruptRaised_ = false;
    }
}

bool TagLoopPort::loopHoldsPort() const {
    std::lock_guard lock(mutex_);
    return loopInPort_;
}

void TagLoopPort::setPortName(const std::string& name) {
    takeFromLoop();
    ForwardingSerialPort::setPortName(name);
}

void TagLoopPort::setBaudRate(int32_t baud) {
    takeFromLoop();
    ForwardingSerialPort::setBaudRate(baud);
}

void TagLoopPort::setReadTimeout(std::chrono::milliseconds timeout) {
    takeFromLoop();
    ForwardingSerialPort::setReadTimeout(timeout);
}

void TagLoopPort::open() {
    takeFromLoop();
    ForwardingSerialPort::open();
}

void TagLoopPort::write(std::span<const uint8_t> bytes) {
    takeFromLoop();
    ForwardingSerialPort::write(bytes);
}

uint8_t TagLoopPort::readByte() {
    takeFromLoop();
    return ForwardingSerialPort::readByte();
}

void TagLoopPort::discardInput() {
    takeFromLoop();
    ForwardingSerialPort::discardInput();
}

void TagLoopPort::discardOutput() {
    takeFromLoop();
    ForwardingSerialPort::discardOutput();
}

void TagLoopPort::readAndDropPendingInput() {
    takeFromLoop();
    ForwardingSerialPort::readAndDropPendingInput();
}

}  // namespace tags
