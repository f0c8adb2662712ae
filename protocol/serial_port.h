#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/reply_watch.h"

// Every failure of a serial port except a read time-out: opening, a lost line,
// a closed port, an operating-system error. The text names the port and the cause.
class SerialPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The line went away under an open port: the adapter was unplugged or the other side hung
// up. The port has closed itself by the time this is thrown, so isOpen() is false from then
// on; the text says what happened and what the user can do.
class SerialLineLostError : public SerialPortError {
public:
    using SerialPortError::SerialPortError;
};

// A one-byte read saw no byte within the time-out it was given. Deliberately not a
// SerialPortError: callers treat a silent reader differently from a broken port.
class SerialTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A blocked (or the next) read was ended by interrupt() or by close() from another thread.
class SerialInterruptedError : public SerialPortError {
public:
    using SerialPortError::SerialPortError;
};

// How a read waits for a byte that has not come yet. Sleeping costs no processor time but a
// wake-up when the byte comes: tens of microseconds, on an idle machine now and then
// milliseconds, all of it added to the exchange. Watching sleeps only until shortly before the
// reply is due (judged from the replies before it) and then looks at the line without sleeping:
// some microseconds more processor time a reply, no wake-up's delay. It sleeps after all for
// quick replies and, for a while, on a machine too busy for it (protocol/reply_watch.h). For
// exchanges that follow each other as fast as the reader answers (firmware blocks).
enum class ReplyWait { Sleep, Watch };

// One serial line to a reader. Used by the window's thread and by worker threads, one
// exchange at a time; close() and interrupt() may be called from any thread at any time.
// A read is given its time-out with each call: the port keeps none, so no exchange inherits
// the time-out of the one before it.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual void setPortName(const std::string& name) = 0;
    virtual std::string portName() const = 0;
    // Stored as given; open() refuses a rate of 0 or less. Applied at once when open.
    virtual void setBaudRate(int32_t baud) = 0;
    virtual int32_t baudRate() const = 0;

    // Throws SerialPortError (port named, cause given) and leaves the port closed on failure.
    virtual void open() = 0;
    // Ends a read blocked in another thread; closing a closed port does nothing.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // What the last open() found worth a line of the trace ("low latency: on"); none by default.
    virtual std::vector<std::string> openNotes() const { return {}; }

    // Writes all bytes or throws SerialPortError.
    virtual void write(std::span<const uint8_t> bytes) = 0;
    // Waits at most `timeout` for one byte (one not above zero takes only a byte already
    // received): SerialTimeoutError when none came, SerialInterruptedError after
    // interrupt()/close(), SerialPortError otherwise.
    virtual uint8_t readByte(std::chrono::milliseconds timeout) = 0;
    // Drops what has been received and not yet read.
    virtual void discardInput() = 0;
    // Waits until what was written is on the line, then drops anything still queued:
    // a frame whose write() has returned is never cut.
    virtual void discardOutput() = 0;
    // Reads and drops everything pending now, without waiting for more.
    virtual void readAndDropPendingInput() = 0;

    // Makes the read in progress, and every read after it, throw SerialInterruptedError
    // until clearInterrupt(). Sticky so that a read that starts just after the call is
    // interrupted too.
    virtual void interrupt() = 0;
    virtual void clearInterrupt() = 0;
    // Sleep until told otherwise; a port that cannot watch keeps sleeping.
    virtual void setReplyWait(ReplyWait) {}

    // For a port nobody talks to: waits until its line is lost (SerialLineLostError, the port
    // closed as for any lost line), interrupt() or close() (SerialInterruptedError). Reads
    // nothing. False, at once, from a port that cannot tell a lost line without using it.
    virtual bool waitForLineLoss() { return false; }
};

// Watches the port's replies for the life of the scope, then sleeps again; the port sleeps
// throughout when as many ports as reply_watch::watchingPortsAllowed() watch already.
class ReplyWatchScope {
public:
    explicit ReplyWatchScope(SerialPort& port)
        : port_(port), watching_(reply_watch::takeWatchTurn()) {
        if (watching_) port_.setReplyWait(ReplyWait::Watch);
    }
    ~ReplyWatchScope() {
        if (!watching_) return;
        port_.setReplyWait(ReplyWait::Sleep);
        reply_watch::giveWatchTurnBack();
    }
    ReplyWatchScope(const ReplyWatchScope&) = delete;
    ReplyWatchScope& operator=(const ReplyWatchScope&) = delete;

    bool watching() const { return watching_; }

private:
    SerialPort& port_;
    bool watching_;
};
