#pragma once

// A scripted SerialPort for protocol and workflow tests. Nothing waits: a read that finds no
// byte throws SerialTimeoutError at once. Each read's time-out is recorded.
//
// What the reader sends comes from three sources, all optional:
//   - input queued now (queueInput): bytes already received;
//   - trickled bytes (queueTrickle): one enters the input each time a read finds it empty,
//     like a reply arriving byte by byte while the reader waits;
//   - replies to writes: queueReplyPerWrite() gives the next write() its reply, and a write
//     handler runs after every write() and may queue anything.
// Every write() is recorded as one frame. Errors can be injected for the next read, write or
// open, and the line can hang up after a number of delivered bytes.
//
// Thread rules: every member may be called from any thread; the write handler runs on the
// writing thread without the port's lock held, so it may call back into the port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/serial_port.h"

class FakeSerialPort : public SerialPort {
public:
    using WriteHandler = std::function<void(FakeSerialPort& port, std::span<const uint8_t> frame)>;

    // Starts open, as the protocol functions expect their port; port name "fake", 9600 baud.
    FakeSerialPort();

    // --- What the reader sends
    void queueInput(std::span<const uint8_t> bytes);
    void queueInput(std::initializer_list<uint8_t> bytes);
    void queueTrickle(std::span<const uint8_t> bytes);
    void queueTrickle(std::initializer_list<uint8_t> bytes);
    // Replies are handed out in order, one per write(); writes after the last get none.
    void queueReplyPerWrite(std::vector<uint8_t> reply);
    // Replaces the handler; an empty function removes it.
    void setWriteHandler(WriteHandler handler);

    // --- Faults
    // After `bytes` more bytes have been read (0: now), every read and write throws
    // SerialPortError until the next open(). A count set before open() survives it.
    void hangUpAfter(size_t bytes);
    // The next readByte() / write() / open() throws SerialPortError(message), once.
    void failNextRead(std::string message);
    void failNextWrite(std::string message);
    void failNextOpen(std::string message);

    // --- What happened
    // Every byte written, in order, and each write() call as one frame.
    std::vector<uint8_t> written() const;
    std::vector<std::vector<uint8_t>> writes() const;
    // The time-out of each read that threw SerialTimeoutError, in order.
    std::vector<std::chrono::milliseconds> timeoutsHit() const;
    // The time-out each readByte() call was given, in order; the last one, if any.
    std::vector<std::chrono::milliseconds> readTimeouts() const;
    std::optional<std::chrono::milliseconds> lastReadTimeout() const;
    size_t bytesRead() const;
    size_t pendingInput() const;
    int discardInputCalls() const;
    int discardOutputCalls() const;
    int readAndDropPendingInputCalls() const;
    int openCalls() const;
    int closeCalls() const;
    // Forgets the recorded writes, time-outs and counters; the script and the faults stay.
    void clearRecord();

    // --- SerialPort
    void setPortName(const std::string& name) override;
    std::string portName() const override;
    void setBaudRate(int32_t baud) override;
    int32_t baudRate() const override;
    // Refuses a baud rate of 0 or less like the real port.
    void open() override;
    void close() override;
    bool isOpen() const override;
    // A closed or hung-up port throws SerialPortError; nothing is recorded then.
    void write(std::span<const uint8_t> bytes) override;
    // Closed or interrupted: SerialInterruptedError. Empty input: SerialTimeoutError at once.
    uint8_t readByte(std::chrono::milliseconds timeout) override;
    // Drops the queued input (not the trickle, which has not arrived yet).
    void discardInput() override;
    void discardOutput() override;
    // A hung-up line throws SerialPortError, as the real port finds it.
    void readAndDropPendingInput() override;
    void interrupt() override;
    void clearInterrupt() override;

private:
    mutable std::mutex mutex_;
    std::string portName_ = "fake";
    int32_t baud_ = 9600;
    bool open_ = true;
    bool interrupted_ = false;
    std::deque<uint8_t> input_;
    std::deque<uint8_t> trickle_;
    std::deque<std::vector<uint8_t>> repliesPerWrite_;
    WriteHandler writeHandler_;
    std::optional<size_t> bytesBeforeHangUp_;
    bool hungUp_ = false;
    std::optional<std::string> nextReadError_;
    std::optional<std::string> nextWriteError_;
    std::optional<std::string> nextOpenError_;
    std::vector<std::vector<uint8_t>> writes_;
    std::vector<std::chrono::milliseconds> timeoutsHit_;
    std::vector<std::chrono::milliseconds> readTimeouts_;
    size_t bytesRead_ = 0;
    int discardInputCalls_ = 0;
    int discardOutputCalls_ = 0;
    int readAndDropCalls_ = 0;
    int openCalls_ = 0;
    int closeCalls_ = 0;
};
