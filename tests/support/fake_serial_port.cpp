/*
 * Plays a serial line in memory. Reads take bytes one at a time from an input queue, and a write
 * records its frame, moves the next scripted reply into that queue and then runs the handler. One
 * mutex guards all state, and the queries return copies so that a test can inspect them while
 * another thread uses the port. Injected errors are stored as optional messages and cleared as
 * they are thrown; in reads and writes they come after the checks for a closed or hung-up line, so
 * they stay pending until those pass.
 */
#include "tests/support/fake_serial_port.h"

#include <utility>

FakeSerialPort::FakeSerialPort() = default;

void FakeSerialPort::queueInput(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    input_.insert(input_.end(), bytes.begin(), bytes.end());
}

void FakeSerialPort::queueInput(std::initializer_list<uint8_t> bytes) {
    // Takes no lock here, because the overload it calls does and the mutex is not recursive.
    queueInput(std::span<const uint8_t>(bytes.begin(), bytes.size()));
}

void FakeSerialPort::queueTrickle(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // Kept apart from the input queue, so pendingInput() does not count these bytes until a read
    // has moved them over.
    trickle_.insert(trickle_.end(), bytes.begin(), bytes.end());
}

void FakeSerialPort::queueTrickle(std::initializer_list<uint8_t> bytes) {
    queueTrickle(std::span<const uint8_t>(bytes.begin(), bytes.size()));
}

void FakeSerialPort::queueReplyPerWrite(std::vector<uint8_t> reply) {
    std::lock_guard lock(mutex_);
    repliesPerWrite_.push_back(std::move(reply));
}

void FakeSerialPort::setWriteHandler(WriteHandler handler) {
    std::lock_guard lock(mutex_);
    writeHandler_ = std::move(handler);
}

void FakeSerialPort::hangUpAfter(size_t bytes) {
    std::lock_guard lock(mutex_);
    // A count of 0 hangs up at once and drops any earlier countdown. A positive count starts a new
    // countdown and also lifts a hang-up already in force.
    hungUp_ = bytes == 0;
    if (hungUp_) {
        bytesBeforeHangUp_.reset();
    } else {
        bytesBeforeHangUp_ = bytes;
    }
}

void FakeSerialPort::failNextRead(std::string message) {
    std::lock_guard lock(mutex_);
    // Holds a single message: a second call before the next read replaces the first.
    nextReadError_ = std::move(message);
}

void FakeSerialPort::failNextWrite(std::string message) {
    std::lock_guard lock(mutex_);
    nextWriteError_ = std::move(message);
}

void FakeSerialPort::failNextOpen(std::string message) {
    std::lock_guard lock(mutex_);
    nextOpenError_ = std::move(message);
}

std::vector<uint8_t> FakeSerialPort::written() const {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> all;
    // Joins the frames without separators: {01 02} and {03} become 01 02 03.
    for (const auto& frame : writes_) all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

std::vector<std::vector<uint8_t>> FakeSerialPort::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<std::chrono::milliseconds> FakeSerialPort::timeoutsHit() const {
    std::lock_guard lock(mutex_);
    return timeoutsHit_;
}

size_t FakeSerialPort::bytesRead() const {
    std::lock_guard lock(mutex_);
    return bytesRead_;
}

size_t FakeSerialPort::pendingInput() const {
    std::lock_guard lock(mutex_);
    return input_.size();
}

int FakeSerialPort::discardInputCalls() const {
    std::lock_guard lock(mutex_);
    return discardInputCalls_;
}

int FakeSerialPort::discardOutputCalls() const {
    std::lock_guard lock(mutex_);
    return discardOutputCalls_;
}

int FakeSerialPort::readAndDropPendingInputCalls() const {
    std::lock_guard lock(mutex_);
    return readAndDropCalls_;
}

int FakeSerialPort::openCalls() const {
    std::lock_guard lock(mutex_);
    return openCalls_;
}

int FakeSerialPort::closeCalls() const {
    std::lock_guard lock(mutex_);
    return closeCalls_;
}

void FakeSerialPort::clearRecord() {
    std::lock_guard lock(mutex_);
    writes_.clear();
    timeoutsHit_.clear();
    readTimeouts_.clear();
    bytesRead_ = 0;
    discardInputCalls_ = discardOutputCalls_ = readAndDropCalls_ = 0;
    openCalls_ = closeCalls_ = 0;
}

void FakeSerialPort::setPortName(const std::string& name) {
    std::lock_guard lock(mutex_);
    portName_ = name;
}

std::string FakeSerialPort::portName() const {
    std::lock_guard lock(mutex_);
    return portName_;
}

void FakeSerialPort::setBaudRate(int32_t baud) {
    // Any value is stored; it is open() that rejects a rate of 0 or less.
    std::lock_guard lock(mutex_);
    baud_ = baud;
}

int32_t FakeSerialPort::baudRate() const {
    std::lock_guard lock(mutex_);
    return baud_;
}

std::vector<std::chrono::milliseconds> FakeSerialPort::readTimeouts() const {
    std::lock_guard lock(mutex_);
    return readTimeouts_;
}

std::optional<std::chrono::milliseconds> FakeSerialPort::lastReadTimeout() const {
    std::lock_guard lock(mutex_);
    if (readTimeouts_.empty()) return std::nullopt;
    return readTimeouts_.back();
}

void FakeSerialPort::open() {
    std::lock_guard lock(mutex_);
    // Counted before the checks, so failed attempts are included in openCalls().
    ++openCalls_;
    if (nextOpenError_) {
        // The text is moved out first, because reset() destroys the stored string. The failed open
        // also leaves a port closed that was open before.
        std::string message = std::move(*nextOpenError_);
        nextOpenError_.reset();
        open_ = false;
        throw SerialPortError(message);
    }
    if (baud_ <= 0) {
        open_ = false;
        throw SerialPortError(portName_ + ": baud rate " + std::to_string(baud_) +
                              " is not a positive number");
    }
    open_ = true;
    // Reopening lifts a hang-up but not an interrupt: after interrupt(), reads go on throwing
    // until clearInterrupt().
    hungUp_ = false;
}

void FakeSerialPort::close() {
    std::lock_guard lock(mutex_);
    ++closeCalls_;
    // Queued input and trickle are kept, so bytes left over can be read after the next open().
    open_ = false;
}

bool FakeSerialPort::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void FakeSerialPort::write(std::span<const uint8_t> bytes) {
    WriteHandler handler;
    {
        std::lock_guard lock(mutex_);
        // All three checks precede the recording, so a failed write leaves no frame and does not
        // use up a scripted reply.
        if (!open_) throw SerialPortError(portName_ + ": the port is not open");
        if (hungUp_) throw SerialPortError(portName_ + ": the line hung up");
        if (nextWriteError_) {
            std::string message = std::move(*nextWriteError_);
            nextWriteError_.reset();
            throw SerialPortError(message);
        }
        writes_.emplace_back(bytes.begin(), bytes.end());
        // The scripted reply enters the input before the handler runs, so bytes the handler queues
        // are read after it.
        if (!repliesPerWrite_.empty()) {
            const auto& reply = repliesPerWrite_.front();
            input_.insert(input_.end(), reply.begin(), reply.end());
            repliesPerWrite_.pop_front();
        }
        // Copied under the lock and called after the inner block has released it. A handler that
        // calls back into the port would otherwise deadlock, and the copy stays valid if the
        // handler is replaced meanwhile.
        handler = writeHandler_;
    }
    if (handler) handler(*this, bytes);
}

uint8_t FakeSerialPort::readByte(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    // Recorded before any check, so reads that throw are listed too.
    readTimeouts_.push_back(timeout);
    // Tested ahead of the hang-up and the injected error, so a closed or interrupted port reports
    // an interruption even when another fault is also set.
    if (!open_ || interrupted_) throw SerialInterruptedError(portName_ + ": read interrupted");
    if (hungUp_) throw SerialPortError(portName_ + ": the line hung up");
    if (nextReadError_) {
        std::string message = std::move(*nextReadError_);
        nextReadError_.reset();
        throw SerialPortError(message);
    }
    // Moves one byte, and only when nothing else is waiting. With input 01 and trickle 02 03,
    // three reads return 01, 02 and 03, and the input is empty after each of them.
    if (input_.empty() && !trickle_.empty()) {
        input_.push_back(trickle_.front());
        trickle_.pop_front();
    }
    if (input_.empty()) {
        timeoutsHit_.push_back(timeout);
        throw SerialTimeoutError(portName_ + ": no byte within " + std::to_string(timeout.count()) +
                                 " ms");
    }
    const uint8_t byte = input_.front();
    input_.pop_front();
    ++bytesRead_;
    // The byte that ends the countdown is still delivered. With a count of 2, the first read
    // leaves 1, the second reaches 0 and sets the hang-up, and the third throws. A stored count is
    // never 0, so the unsigned decrement cannot wrap.
    if (bytesBeforeHangUp_ && --*bytesBeforeHangUp_ == 0) {
        hungUp_ = true;
        bytesBeforeHangUp_.reset();
    }
    return byte;
}

void FakeSerialPort::discardInput() {
    std::lock_guard lock(mutex_);
    ++discardInputCalls_;
    input_.clear();
}

void FakeSerialPort::discardOutput() {
    std::lock_guard lock(mutex_);
    // Only the call is counted; frames already recorded stay in writes().
    ++discardOutputCalls_;
}

void FakeSerialPort::readAndDropPendingInput() {
    std::lock_guard lock(mutex_);
    // Counted even when the hang-up makes the call throw.
    ++readAndDropCalls_;
    if (hungUp_) throw SerialPortError(portName_ + ": the line hung up");
    input_.clear();
}

void FakeSerialPort::interrupt() {
    std::lock_guard lock(mutex_);
    // Reads do not consume the flag, so each one throws until it is cleared. Writes do not look at
    // it.
    interrupted_ = true;
}

void FakeSerialPort::clearInterrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = false;
}
