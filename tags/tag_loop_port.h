#pragma once

// The window's serial port, shared between the tag reading loop and everything else.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "protocol/forwarding_serial_port.h"

namespace tags {

// Wraps the window's port so that only one thread reads it at a time.
//
// The loop works on the port only through runForLoop(), and only while its keep-going test
// holds. Every other use of the port, from any thread, first takes the port away from the
// loop: a loop read that is waiting is interrupted, and the call waits until the loop has
// let go (milliseconds). Whoever ends the loop (its stop flag) before using the port thereby
// gets the port to itself: the loop's keep-going test fails from then on, so no reply byte
// of theirs can end up in the loop.
//
// Thread rules: every member may be called from any thread. close(), interrupt(),
// clearInterrupt() and the getters go straight to the wrapped port without waiting, so
// closing still ends any blocked read at once.
class TagLoopPort final : public ForwardingSerialPort {
public:
    // Owns `inner` for its lifetime.
    explicit TagLoopPort(std::unique_ptr<SerialPort> inner);

    // Runs `work` on the wrapped port if `mayUse()` holds when tested under the lock with which
    // the other callers take the port; returns whether it ran. Exceptions of `work` reach the
    // caller; the port is let go in every case. The loop's thread only, or a call it waits
    // for on another thread; never nested.
    bool runForLoop(const std::function<bool()>& mayUse,
                    const std::function<void(SerialPort&)>& work);
    // Takes the port from the loop without using it: returns once the loop is out of the port.
    void takeFromLoop();
    // True while the loop is inside runForLoop's work (for tests and diagnostics).
    bool loopHoldsPort() const;

    // Each takes the port from the loop first; the getters, close() and the interrupts do not.
    void setPortName(const std::string& name) override;
    void setBaudRate(int32_t baud) override;
    void setReadTimeout(std::chrono::milliseconds timeout) override;
    void open() override;
    void write(std::span<const uint8_t> bytes) override;
    uint8_t readByte() override;
    void discardInput() override;
    void discardOutput() override;
    void readAndDropPendingInput() override;

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool loopInPort_ = false;
    // An interrupt that takeFromLoop() raised and has not cleared yet.
    bool interruptRaised_ = false;
};

}  // namespace tags
