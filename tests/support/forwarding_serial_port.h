#pragma once

// A SerialPort that passes every call on to another one: the base of the wrappers that change
// a few of its calls (test ports that cap time-outs or watch reads).

#include <memory>
#include <utility>

#include "protocol/serial_port.h"

// Owns `inner` and forwards each call to it unchanged; the thread rules are the inner port's.
class ForwardingSerialPort : public SerialPort {
public:
    explicit ForwardingSerialPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}

    // The wrapped port, for callers that need its own type.
    SerialPort& inner() { return *inner_; }

    void setPortName(const std::string& name) override { inner_->setPortName(name); }
    std::string portName() const override { return inner_->portName(); }
    void setBaudRate(int32_t baud) override { inner_->setBaudRate(baud); }
    int32_t baudRate() const override { return inner_->baudRate(); }
    void open() override { inner_->open(); }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    void write(std::span<const uint8_t> bytes) override { inner_->write(bytes); }
    uint8_t readByte(std::chrono::milliseconds timeout) override {
        return inner_->readByte(timeout);
    }
    void discardInput() override { inner_->discardInput(); }
    void discardOutput() override { inner_->discardOutput(); }
    void readAndDropPendingInput() override { inner_->readAndDropPendingInput(); }
    void interrupt() override { inner_->interrupt(); }
    void clearInterrupt() override { inner_->clearInterrupt(); }
    void setReplyWait(ReplyWait wait) override { inner_->setReplyWait(wait); }
    bool waitForLineLoss() override { return inner_->waitForLineLoss(); }

private:
    std::unique_ptr<SerialPort> inner_;
};
