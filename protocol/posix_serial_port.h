#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/low_latency.h"
#include "protocol/reply_watch.h"
#include "protocol/serial_port.h"

// A serial line on a POSIX tty (real UART, USB adapter or pseudo-terminal): raw 8N1, no flow
// control, no character translation, any positive baud rate.
//
// Thread rules: one exchange at a time (one reader/writer thread at a time); close(),
// interrupt(), clearInterrupt(), isOpen() and the setters may be called from any thread at any
// time. close() never releases the descriptor while another thread is inside a call that uses
// it: it wakes that thread and waits for it to leave first.
//
// Ownership: owns the tty descriptor and a wake-up eventfd while open; both are released by
// close() and by the destructor. While open the line is held exclusively (an advisory flock and
// the tty's exclusive mode), so a second opener is told the port is busy. close() gives the line
// back with the terminal settings it had before open(); a program that ends on a signal does so
// through held_lines::releaseAll().
class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort() = default;
    explicit PosixSerialPort(std::string portName);
    // Low latency asked for through `lowLatencyCalls` (which must outlive every line this port
    // opens, signal handlers included) instead of the kernel's own.
    PosixSerialPort(std::string portName, const low_latency::Calls& lowLatencyCalls);
    ~PosixSerialPort() override;

    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    void setPortName(const std::string& name) override;
    std::string portName() const override;
    // While open, a positive rate is applied at once (SerialPortError if the driver refuses it);
    // a rate of 0 or less is stored and throws SerialPortError, the line keeps its old rate.
    void setBaudRate(int32_t baud) override;
    int32_t baudRate() const override;

    // Opens the port named by portName() at baudRate(). A rate of 0 or less is refused before
    // anything is opened. On failure throws SerialPortError whose text names the port, the
    // system's reason and what the user can do; the port stays closed. Opening an open port
    // throws SerialPortError and leaves it open as it was.
    void open() override;
    void close() override;
    bool isOpen() const override;
    // Whether the last open() got low latency, and the adapter's latency timer where it has one
    // (see low_latency.h); close() gives both back as they were, as a fatal signal does.
    std::vector<std::string> openNotes() const override;

    // Waits as long as needed for room on the line (there is no write time-out); only close()
    // ends a write that waits (SerialInterruptedError). interrupt() is for reads only.
    void write(std::span<const uint8_t> bytes) override;
    // A time-out below zero counts as zero: the read then takes only a byte already received.
    uint8_t readByte(std::chrono::milliseconds timeout) override;
    void discardInput() override;
    // Waits for the output to drain and drops nothing: draining leaves nothing queued, while
    // a flush could cut a frame that a driver still holds after the drain returned.
    void discardOutput() override;
    // Reads at most what is queued when it is called, so a talking reader cannot keep it busy.
    void readAndDropPendingInput() override;

    void interrupt() override;
    void clearInterrupt() override;
    // Watching times the replies from the end of each write; open() forgets what it learnt.
    void setReplyWait(ReplyWait wait) override;
    // Waits on the line for a hang-up, which a tty reports without being read.
    bool waitForLineLoss() override;

    // A line that went away (a hang-up, EIO or ENXIO: the other side gone, the adapter
    // unplugged) in any of the calls above closes the port and throws SerialLineLostError;
    // until the next open() or close(), every call that needs the line throws it again.

private:
    // Holds a reference on the open descriptors for the duration of one call (see close()).
    class Use;

    [[noreturn]] void throwWoken() const;
    template <class Body>
    auto closingOnLineLost(Body body) -> decltype(body());
    // The work of the public calls of the same purpose, which close the port on a lost line.
    void applyBaudRate(int32_t baud);
    void writeAll(std::span<const uint8_t> bytes);
    uint8_t readOneByte(std::chrono::milliseconds timeout);
    // The steps of readOneByte(): one look for a byte (read ahead, or from the line), and one
    // stretch of waiting for the line's next bytes.
    struct Look;
    Look lookForByte(int fd, bool mayWaitFirst, bool firstLook,
                     std::optional<reply_watch::WatchWindow>& window);
    bool waitForInput(const Use& use, const reply_watch::WaitStep& step,
                      std::chrono::steady_clock::time_point now,
                      std::optional<reply_watch::WatchWindow>& window);
    void dropPendingInput();
    void askForLowLatency(int fd, int heldSlot);

    mutable std::mutex mutex_;
    std::condition_variable idle_;  // signalled when users_ drops to 0 and when a close ends
    std::string portName_;
    int32_t baudRate_ = 9600;
    int fd_ = -1;               // the tty; >= 0 exactly while open
    int heldSlot_ = -1;         // its slot in held_lines, with the settings found on opening
    int closeWakeFd_ = -1;      // eventfd, readable from the start of a close until its end
    int interruptWakeFd_ = -1;  // eventfd, readable exactly while interrupted_ (when open)
    int users_ = 0;             // calls currently using the three descriptors
    bool closing_ = false;
    bool interrupted_ = false;
    std::string lostLine_;  // the words of the lost line that closed the port, until reopened
    const low_latency::Calls* lowLatencyCalls_ = nullptr;  // nullptr: the kernel's
    low_latency::Saved lowLatency_;       // given back by close() when held_lines has no slot
    std::vector<std::string> openNotes_;  // of the last open()

    // Read-ahead, so that a reply costs one system call rather than one per byte. Guarded by
    // readAheadMutex_ (taken after mutex_ where both are held, never held across a wait), so
    // that even two readers racing each other take every byte exactly once. Emptied by open(),
    // close(), discardInput() and readAndDropPendingInput().
    std::mutex readAheadMutex_;
    std::array<uint8_t, 64> readAhead_{};
    size_t readAheadPos_ = 0;
    size_t readAheadEnd_ = 0;
    // Nothing read since the last write, or the last read took all the line held: the next
    // byte has hardly ever come yet.
    bool lineEmpty_ = false;

    // Reply watching (see ReplyWait); the watcher is guarded by readAheadMutex_ like the
    // read-ahead.
    std::atomic<ReplyWait> replyWait_{ReplyWait::Sleep};
    reply_watch::ReplyWatcher replyWatcher_;
};

// The text of a failed open of `portName` with errno `errorNumber`: names the port and the
// system's reason and says what to do. `deviceGroup` is the group owning the device node
// (empty when unknown); it names the group to join when permission was denied.
std::string describeOpenFailure(std::string_view portName, int errorNumber,
                                std::string_view deviceGroup);

// The name of the group that owns the file at `path`; empty when it cannot be found.
std::string deviceGroupName(const std::string& path);
