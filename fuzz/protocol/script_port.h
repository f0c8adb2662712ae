#pragma once

// The reader side of a fuzz run: the input bytes are what the reader sends, one per read, and
// the end of the input is a silent reader. Writes are dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/serial_port.h"

// A script port never waits: any reply time-out reads the same.
inline constexpr std::chrono::milliseconds kScriptReplyTimeout{0};

class ScriptPort : public SerialPort {
public:
    explicit ScriptPort(std::span<const uint8_t> input) : input_(input) {}

    void setPortName(const std::string&) override {}
    std::string portName() const override { return "fuzz"; }
    void setBaudRate(int32_t) override {}
    int32_t baudRate() const override { return 9600; }
    void open() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    void write(std::span<const uint8_t>) override {}
    uint8_t readByte(std::chrono::milliseconds) override {
        if (next_ == input_.size()) throw SerialTimeoutError("fuzz: end of input");
        return input_[next_++];
    }
    void discardInput() override {}
    void discardOutput() override {}
    void readAndDropPendingInput() override {}
    void interrupt() override {}
    void clearInterrupt() override {}

    size_t consumed() const { return next_; }

private:
    std::span<const uint8_t> input_;
    size_t next_ = 0;
};
