#pragma once

// A SerialPort that writes every byte each way to a trace, one line per burst (see
// traffic_trace.h for the line), and otherwise does exactly what the port it wraps does.
//
// A burst to the reader is one write(). A burst from it is the bytes read one after another
// until the reply of the command last written is whole, a tag line has ended, the line has
// been quiet for kBurstGap, or the port is used otherwise (a write, a discard, a time-out,
// close). Thread rules as SerialPort: close() and interrupt() from any thread; the trace is
// written under its own lock, never while a read waits.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/serial_port.h"
#include "protocol/traffic_trace.h"

class TracingSerialPort : public SerialPort {
public:
    static constexpr std::chrono::milliseconds kBurstGap{20};

    // Called once, with the text of the first line that could not be written to the trace.
    using FailureReport = std::function<void(const std::string&)>;

    // `traceName` names the trace in the failure's text ("trace file NAME: ...").
    TracingSerialPort(std::unique_ptr<SerialPort> port, std::unique_ptr<std::ostream> trace,
                      std::string traceName = {}, FailureReport report = {});
    ~TracingSerialPort() override;

    // Why the trace is incomplete: the first write that failed, with the system's reason;
    // empty while every line has been written. Lines after a failure are not attempted.
    std::string traceFailure() const;

    void setPortName(const std::string& name) override;
    std::string portName() const override;
    void setBaudRate(int32_t baud) override;
    int32_t baudRate() const override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    std::vector<std::string> openNotes() const override { return port_->openNotes(); }

    void write(std::span<const uint8_t> bytes) override;
    uint8_t readByte(std::chrono::milliseconds timeout) override;
    // Both read what is pending into the trace (marked "dropped") before it goes.
    void discardInput() override;
    void discardOutput() override;
    void readAndDropPendingInput() override;

    void interrupt() override;
    void clearInterrupt() override;
    void setReplyWait(ReplyWait wait) override { port_->setReplyWait(wait); }
    bool waitForLineLoss() override;

private:
    using Clock = std::chrono::steady_clock;

    std::chrono::microseconds sinceOpen(Clock::time_point t) const;
    // Caller holds mutex_.
    void flushReceived(std::string_view note = {});
    void writeLine(const std::string& line);
    void event(const std::string& text);
    void drainPendingIntoTrace();

    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<std::ostream> trace_;
    std::string traceName_;
    FailureReport report_;
    mutable std::mutex mutex_;
    std::string failure_;
    Clock::time_point opened_ = Clock::now();
    std::optional<traffic_trace::CommandFrame> lastCommand_;
    std::vector<uint8_t> received_;
    Clock::time_point receivedStart_{};
    Clock::time_point receivedLast_{};
};

// The port wrapped in a trace written to `path` (created, or emptied when it exists), which
// must be a regular file: it is opened without blocking, so that a FIFO or a device cannot
// hang the program. Throws std::runtime_error naming the file when it cannot be created;
// `report` hears of a later write that fails.
std::unique_ptr<TracingSerialPort> wrapWithTrace(std::unique_ptr<SerialPort> port,
                                                 const std::filesystem::path& path,
                                                 TracingSerialPort::FailureReport report = {});

// The trace file the environment asks for (QUELLMARK_TRACE), or empty.
std::string traceFileFromEnvironment();
