/*
 * Passes each call on to the wrapped port and records the traffic as time-stamped lines in a
 * trace. Bytes from the reader gather in received_ until a burst ends. Writes, events, discards
 * and the destructor flush that burst first, so lines stay in the order things happened. The
 * burst, the last command and the failure text are shared under mutex_, which is released before
 * the wrapped port reads or writes. wrapWithTrace() builds the whole chain from a path.
 */
#include "protocol/tracing_serial_port.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <streambuf>

#include "data/regular_file.h"

using traffic_trace::Direction;

namespace {

// The trace file's descriptor as a stream without a buffer of its own: every line is flushed
// at once anyway, and a failed write leaves errno as the system set it.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}
    ~DescriptorBuffer() override { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

protected:
    // Carries on after a partial write and retries one broken off by a signal. On a real failure
    // it returns the short count, which makes the stream set its bad state; writeLine() tests for
    // that.
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        std::streamsize done = 0;
        while (done < count) {
            const ssize_t n = ::write(fd_, bytes + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        return done;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    int fd_;
};

class TraceFileStream : public std::ostream {
public:
    // The base is constructed before buffer_, so it starts with no buffer, which marks the stream
    // bad. rdbuf() attaches the buffer and clears that state.
    explicit TraceFileStream(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

private:
    DescriptorBuffer buffer_;
};

}  // namespace

TracingSerialPort::TracingSerialPort(std::unique_ptr<SerialPort> port,
                                     std::unique_ptr<std::ostream> trace, std::string traceName,
                                     FailureReport report)
    : port_(std::move(port)),
      trace_(std::move(trace)),
      traceName_(std::move(traceName)),
      report_(std::move(report)) {}

std::string TracingSerialPort::traceFailure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

// Writes out a burst still being gathered; trace_ is destroyed only after this body has run.
TracingSerialPort::~TracingSerialPort() {
    const std::lock_guard lock(mutex_);
    flushReceived();
}

void TracingSerialPort::setPortName(const std::string& name) {
    port_->setPortName(name);
}
std::string TracingSerialPort::portName() const {
    return port_->portName();
}
void TracingSerialPort::setBaudRate(int32_t baud) {
    port_->setBaudRate(baud);
}
int32_t TracingSerialPort::baudRate() const {
    return port_->baudRate();
}
bool TracingSerialPort::isOpen() const {
    return port_->isOpen();
}
void TracingSerialPort::interrupt() {
    port_->interrupt();
}
void TracingSerialPort::clearInterrupt() {
    port_->clearInterrupt();
}

// Before the first successful open, times count from the construction of this object.
std::chrono::microseconds TracingSerialPort::sinceOpen(Clock::time_point t) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - opened_);
}

// A non-empty failure_ also serves as the switch that stops all later lines, so report_ runs at
// most once. It runs with mutex_ held: it must not call traceFailure() or anything else here that
// locks.
void TracingSerialPort::writeLine(const std::string& line) {
    if (!failure_.empty()) return;
    const std::string text = line + '\n';
    // Cleared so that a stream failing without a system error does not report a reason left over
    // from an earlier call.
    errno = 0;
    // Flushed at once: a trace is most wanted after a crash or a hang.
    trace_->write(text.data(), static_cast<std::streamsize>(text.size()));
    trace_->flush();
    if (*trace_) return;
    const int errorNumber = errno;
    failure_ = "trace file " + traceName_ + ": writing failed" +
               (errorNumber != 0 ? std::string(": ") + std::strerror(errorNumber) : "") +
               "; the trace is incomplete";
    if (report_) report_(failure_);
}

// Takes mutex_ itself, so the caller must not hold it.
void TracingSerialPort::event(const std::string& text) {
    const std::lock_guard lock(mutex_);
    flushReceived();
    writeLine(traffic_trace::eventLine(sinceOpen(Clock::now()), text));
}

// Without a note, a burst that is a whole, correct reply to the last command gets that command's
// name and status, such as "Read_ID status 1". The line carries the time of the burst's first
// byte, not that of the flush.
void TracingSerialPort::flushReceived(std::string_view note) {
    if (received_.empty()) return;
    std::string annotation(note);
    if (annotation.empty() && lastCommand_) {
        if (const auto status = traffic_trace::replyStatus(*lastCommand_, received_)) {
            annotation = std::string(lastCommand_->name) + " status " + std::to_string(*status);
        }
    }
    writeLine(traffic_trace::burstLine(sinceOpen(receivedStart_), Direction::FromReader, received_,
                                       annotation));
    // Cleared even when writeLine() skipped the line after a failure, so the buffer does not grow
    // for the rest of the run.
    received_.clear();
}

void TracingSerialPort::open() {
    try {
        port_->open();
    } catch (const SerialPortError& error) {
        event(std::string("open failed: ") + error.what());
        throw;
    }
    const std::lock_guard lock(mutex_);
    // Resets the state before the first line, so that replies in this session are not matched to a
    // command from the previous one.
    received_.clear();
    lastCommand_.reset();
    opened_ = Clock::now();
    writeLine(traffic_trace::eventLine(
        std::chrono::microseconds{0},
        "open " + port_->portName() + " " + std::to_string(port_->baudRate()) + " baud"));
    for (const std::string& note : port_->openNotes()) {
        writeLine(traffic_trace::eventLine(std::chrono::microseconds{0}, note));
    }
}

void TracingSerialPort::close() {
    // The event comes before the closing, while isOpen() still holds; closing a closed port adds
    // no line.
    if (port_->isOpen()) event("close");
    port_->close();
}

bool TracingSerialPort::waitForLineLoss() {
    try {
        return port_->waitForLineLoss();
    } catch (const SerialInterruptedError&) {
        // An interrupted wait is not a lost line, so it leaves no event.
        throw;
    } catch (const SerialPortError& error) {
        event(std::string("line lost: ") + error.what());
        throw;
    }
}

void TracingSerialPort::write(std::span<const uint8_t> bytes) {
    {
        const std::lock_guard lock(mutex_);
        // Must come before lastCommand_ changes: the waiting bytes are annotated with the command
        // they answered.
        flushReceived();
        lastCommand_ = traffic_trace::decodeCommand(bytes);
        const std::string_view name = lastCommand_ ? lastCommand_->name : std::string_view{};
        // Recorded before sending, so the trace shows the frame even if the write fails or hangs.
        writeLine(
            traffic_trace::burstLine(sinceOpen(Clock::now()), Direction::ToReader, bytes, name));
    }
    try {
        port_->write(bytes);
    } catch (const SerialPortError& error) {
        event(std::string("write failed: ") + error.what());
        throw;
    }
}

uint8_t TracingSerialPort::readByte(std::chrono::milliseconds timeout) {
    uint8_t byte = 0;
    try {
        byte = port_->readByte(timeout);
    } catch (const SerialTimeoutError&) {
        event("no byte within " + std::to_string(timeout.count()) + " ms");
        throw;
    } catch (const SerialInterruptedError&) {
        event("read interrupted");
        throw;
    } catch (const SerialPortError& error) {
        event(std::string("read failed: ") + error.what());
        throw;
    }
    const auto now = Clock::now();
    const std::lock_guard lock(mutex_);
    // A gap is noticed only when the next byte arrives. With the last byte at 100 ms, one at 120
    // ms still joins the burst, and one at 121 ms starts a new line.
    if (!received_.empty() && now - receivedLast_ > kBurstGap) flushReceived();
    if (received_.empty()) receivedStart_ = now;
    receivedLast_ = now;
    received_.push_back(byte);
    // Checked after each single byte, so the size cannot be skipped over: with a replySize of 8,
    // the eighth byte ends the line and a ninth begins another.
    const bool replyWhole =
        lastCommand_ && lastCommand_->replySize > 0 && received_.size() == lastCommand_->replySize;
    const bool lineEnded = lastCommand_ && lastCommand_->tagLines && byte == 0x0A;
    if (replyWhole || lineEnded) flushReceived();
    return byte;
}

void TracingSerialPort::drainPendingIntoTrace() {
    {
        // Bytes the caller has already read get their own line, so they are not marked as dropped.
        const std::lock_guard lock(mutex_);
        flushReceived();
    }
    std::vector<uint8_t> dropped;
    const auto start = Clock::now();
    try {
        // Only an exception leaves this loop; the zero time-out ends it once nothing is waiting.
        // The dropped bytes share one line, stamped with the start of the draining.
        for (;;) dropped.push_back(port_->readByte(std::chrono::milliseconds{0}));
    } catch (const SerialTimeoutError&) {
        // Nothing more pending: what was there is in `dropped`.
    }
    if (dropped.empty()) return;
    const std::lock_guard lock(mutex_);
    writeLine(
        traffic_trace::burstLine(sinceOpen(start), Direction::FromReader, dropped, "dropped"));
}

void TracingSerialPort::discardInput() {
    drainPendingIntoTrace();
    port_->discardInput();
}

void TracingSerialPort::discardOutput() {
    {
        // Pending input is left alone here; only the burst gathered so far is ended.
        const std::lock_guard lock(mutex_);
        flushReceived();
    }
    port_->discardOutput();
}

void TracingSerialPort::readAndDropPendingInput() {
    drainPendingIntoTrace();
    port_->readAndDropPendingInput();
}

std::unique_ptr<TracingSerialPort> wrapWithTrace(std::unique_ptr<SerialPort> port,
                                                 const std::filesystem::path& path,
                                                 TracingSerialPort::FailureReport report) {
    const regular_file::WriteOpening opening = regular_file::openForWriting(path);
    if (opening.status != regular_file::ReadStatus::Ok) {
        // A file of the wrong kind is described by its status; the other failures use the system's
        // error number.
        const std::string reason = opening.status == regular_file::ReadStatus::NotRegular
                                       ? regular_file::describe(opening.status)
                                       : std::strerror(opening.errorNumber);
        throw std::runtime_error("trace file " + path.string() + ": cannot be created: " + reason);
    }
    return std::make_unique<TracingSerialPort>(std::move(port),
                                               std::make_unique<TraceFileStream>(opening.fd),
                                               path.string(), std::move(report));
}

std::string traceFileFromEnvironment() {
    const char* path = std::getenv("QUELLMARK_TRACE");
    // A std::string must not be built from a null pointer, which getenv() returns for an unset
    // variable.
    return path == nullptr ? std::string() : std::string(path);
}
