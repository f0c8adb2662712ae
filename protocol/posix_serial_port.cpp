#include "protocol/posix_serial_port.h"

#include "protocol/held_lines.h"
#include "protocol/low_latency.h"

// The termios2 interface (any baud rate through BOTHER) comes from the kernel's headers, whose
// struct termios clashes with glibc's: this file must never include <termios.h>, so draining
// and flushing go through their ioctls (TCSBRK, TCFLSH) instead of tcdrain()/tcflush().
#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

std::string reasonOf(int errorNumber) {
    return std::system_category().message(errorNumber);
}

std::string portLabel(std::string_view portName) {
    return "serial port " + std::string(portName);
}

[[noreturn]] void throwHangUp(std::string_view portName) {
    throw SerialLineLostError("the line to " + portLabel(portName) +
                              " was lost (adapter unplugged?); the port is closed now: plug the "
                              "reader back in and connect again");
}

// EIO and ENXIO are how a tty reports a line that went away under an open descriptor.
[[noreturn]] void throwSystemError(std::string_view portName, std::string_view what,
                                   int errorNumber) {
    if (errorNumber == EIO || errorNumber == ENXIO) {
        throwHangUp(portName);
    }
    throw SerialPortError(portLabel(portName) + ": " + std::string(what) +
                          " failed: " + reasonOf(errorNumber));
}

std::string badBaudRateText(std::string_view portName, int32_t baud) {
    return portLabel(portName) + ": baud rate " + std::to_string(baud) +
           " is not possible; enter a positive rate such as 9600 or 115200";
}

// Raw 8N1 at `baud`: no flow control, no translation, no echo, no signals. VMIN 1 makes a
// non-blocking read with nothing queued fail with EAGAIN; with VMIN 0 it would return 0, which
// is how a hung-up line reads.
void makeRaw(termios2& tio, int32_t baud) {
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    tio.c_cflag |= CS8 | CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

void setSpeed(termios2& tio, int32_t baud) {
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
}

void signalEventFd(int fd) {
    const uint64_t one = 1;
    // Cannot fail short of a counter overflow, which a flag that is set once cannot reach.
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void drainEventFd(int fd) {
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd, &value, sizeof value);
}

// Closes a descriptor of a failed open; once the exclusive mode was taken, gives the line back
// as it was found first.
class OpeningFd {
public:
    explicit OpeningFd(int fd) : fd_(fd) {}
    ~OpeningFd() {
        if (fd_ < 0) {
            return;
        }
        if (exclusive_) {
            held_lines::giveBack(heldSlot_, fd_);
        }
        ::close(fd_);
    }
    OpeningFd(const OpeningFd&) = delete;
    OpeningFd& operator=(const OpeningFd&) = delete;

    int get() const { return fd_; }
    void markExclusive(const termios2& original) {
        exclusive_ = true;
        heldSlot_ = held_lines::hold(fd_, original);
    }
    int heldSlot() const { return heldSlot_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
    bool exclusive_ = false;
    int heldSlot_ = -1;
};

enum class Readiness { Ready, TimedOut, HungUp, Woken };

// Waits for `events` on fd or for one of (at most two) wake fds to become readable; no
// time-out waits forever, a zero one only looks. A signal counts as Ready: the caller tries
// again and waits what is left.
Readiness waitFor(int fd, short events, std::initializer_list<int> wakeFds,
                  std::optional<std::chrono::nanoseconds> timeout, std::string_view portName) {
    pollfd fds[3] = {{fd, events, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    for (int wake : wakeFds) {
        fds[count++].fd = wake;
    }
    const timespec limit = reply_watch::pollTimeout(timeout.value_or(std::chrono::nanoseconds{}));
    const int ready = ::ppoll(fds, count, timeout ? &limit : nullptr, nullptr);
    if (ready < 0) {
        if (errno == EINTR) {
            return Readiness::Ready;
        }
        throwSystemError(portName, "waiting", errno);
    }
    if (ready == 0) {
        return Readiness::TimedOut;
    }
    for (nfds_t i = 1; i < count; ++i) {
        if (fds[i].revents != 0) {
            return Readiness::Woken;
        }
    }
    return (fds[0].revents & events) != 0 ? Readiness::Ready : Readiness::HungUp;
}

}  // namespace

// Runs one use of the port; a lost line closes the port before the error goes on, so that
// nobody keeps talking to a line that is gone, and is remembered, so that whoever asks the
// port next hears why it closed. The body's Use has ended by then, so close() does not wait.
template <class Body>
auto PosixSerialPort::closingOnLineLost(Body body) -> decltype(body()) {
    try {
        return body();
    } catch (const SerialLineLostError& lost) {
        close();
        std::lock_guard lock(mutex_);
        lostLine_ = lost.what();
        throw;
    }
}

// Holds one reference on the port's descriptors; close() waits until none is held.
class PosixSerialPort::Use {
public:
    enum class Kind { Read, Other };

    Use(PosixSerialPort& port, Kind kind) : port_(port) {
        std::lock_guard lock(port.mutex_);
        if (kind == Kind::Read && port.interrupted_) {
            throw SerialInterruptedError(portLabel(port.portName_) + ": read interrupted");
        }
        if (port.fd_ < 0 && !port.lostLine_.empty()) {
            throw SerialLineLostError(port.lostLine_);
        }
        if (port.fd_ < 0 || port.closing_) {
            throw SerialPortError(portLabel(port.portName_) + " is not open");
        }
        ++port.users_;
        fd = port.fd_;
        closeWakeFd = port.closeWakeFd_;
        interruptWakeFd = port.interruptWakeFd_;
    }
    ~Use() {
        std::lock_guard lock(port_.mutex_);
        if (--port_.users_ == 0) {
            port_.idle_.notify_all();
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    std::string portName() const { return port_.portName(); }

    int fd = -1;
    int closeWakeFd = -1;
    int interruptWakeFd = -1;

private:
    PosixSerialPort& port_;
};

PosixSerialPort::PosixSerialPort(std::string portName) : portName_(std::move(portName)) {}

PosixSerialPort::PosixSerialPort(std::string portName, const low_latency::Calls& lowLatencyCalls)
    : portName_(std::move(portName)), lowLatencyCalls_(&lowLatencyCalls) {}

PosixSerialPort::~PosixSerialPort() {
    close();
}

void PosixSerialPort::setPortName(const std::string& name) {
    std::lock_guard lock(mutex_);
    portName_ = name;
}

std::string PosixSerialPort::portName() const {
    std::lock_guard lock(mutex_);
    return portName_;
}

void PosixSerialPort::setBaudRate(int32_t baud) {
    closingOnLineLost([this, baud] { applyBaudRate(baud); });
}

void PosixSerialPort::applyBaudRate(int32_t baud) {
    std::lock_guard lock(mutex_);
    baudRate_ = baud;
    if (fd_ < 0 || closing_) {
        return;
    }
    if (baud <= 0) {
        throw SerialPortError(badBaudRateText(portName_, baud));
    }
    termios2 tio{};
    if (::ioctl(fd_, TCGETS2, &tio) != 0) {
        throwSystemError(portName_, "reading the line settings", errno);
    }
    setSpeed(tio, baud);
    if (::ioctl(fd_, TCSETS2, &tio) != 0) {
        throwSystemError(portName_, "setting baud rate " + std::to_string(baud), errno);
    }
}

int32_t PosixSerialPort::baudRate() const {
    std::lock_guard lock(mutex_);
    return baudRate_;
}

void PosixSerialPort::open() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !closing_; });
    if (fd_ >= 0) {
        throw SerialPortError(portLabel(portName_) + " is already open");
    }
    lostLine_.clear();
    if (portName_.empty()) {
        throw SerialPortError("no serial port chosen; choose a port from the list");
    }
    if (baudRate_ <= 0) {
        throw SerialPortError(badBaudRateText(portName_, baudRate_));
    }

    const auto fail = [this](int errorNumber) {
        const bool denied = errorNumber == EACCES || errorNumber == EPERM;
        throw SerialPortError(describeOpenFailure(
            portName_, errorNumber, denied ? deviceGroupName(portName_) : std::string()));
    };

    OpeningFd fd(::open(portName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        fail(errno);
    }
    termios2 tio{};
    if (::ioctl(fd.get(), TCGETS2, &tio) != 0) {
        fail(errno);
    }
    // The flock keeps out other programs that lock (and a second port of ours); the exclusive
    // mode keeps out the rest, but does not bind root, so it is also checked by hand.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        fail(errno == EWOULDBLOCK ? EBUSY : errno);
    }
    int heldExclusively = 0;
    if (::ioctl(fd.get(), TIOCGEXCL, &heldExclusively) == 0 && heldExclusively != 0) {
        fail(EBUSY);
    }
    if (::ioctl(fd.get(), TIOCEXCL) != 0) {
        fail(errno);
    }
    fd.markExclusive(tio);

    makeRaw(tio, baudRate_);
    if (::ioctl(fd.get(), TCSETS2, &tio) != 0) {
        throwSystemError(portName_, "setting baud rate " + std::to_string(baudRate_), errno);
    }
    // Whatever was queued before the line was raw is noise.
    ::ioctl(fd.get(), TCFLSH, TCIOFLUSH);

    // Out of descriptors here is as much a failed open as at the tty's own open.
    const int closeWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (closeWake < 0) {
        fail(errno);
    }
    const int interruptWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (interruptWake < 0) {
        const int errorNumber = errno;
        ::close(closeWake);
        fail(errorNumber);
    }
    if (interrupted_) {
        signalEventFd(interruptWake);
    }
    askForLowLatency(fd.get(), fd.heldSlot());
    heldSlot_ = fd.heldSlot();
    fd_ = fd.release();
    {
        std::lock_guard readAheadLock(readAheadMutex_);
        readAheadPos_ = readAheadEnd_ = 0;
        replyWatcher_.clear();
    }
    closeWakeFd_ = closeWake;
    interruptWakeFd_ = interruptWake;
}

void PosixSerialPort::close() {
    std::unique_lock lock(mutex_);
    lostLine_.clear();
    if (closing_) {
        idle_.wait(lock, [this] { return !closing_; });
        return;
    }
    if (fd_ < 0) {
        return;
    }
    closing_ = true;
    signalEventFd(closeWakeFd_);
    idle_.wait(lock, [this] { return users_ == 0; });
    // A pseudo-terminal whose other side stays open keeps the exclusive mode and the raw
    // settings after close: it would refuse our next open, and a terminal given as the port
    // would stay without echo.
    if (heldSlot_ < 0) low_latency::giveBack(fd_, lowLatency_);
    held_lines::giveBack(heldSlot_, fd_);
    heldSlot_ = -1;
    ::close(fd_);
    ::close(closeWakeFd_);
    ::close(interruptWakeFd_);
    fd_ = -1;
    closeWakeFd_ = -1;
    interruptWakeFd_ = -1;
    {
        std::lock_guard readAheadLock(readAheadMutex_);
        readAheadPos_ = readAheadEnd_ = 0;
    }
    closing_ = false;
    idle_.notify_all();
}

// Last in open(), where nothing can fail any more: a failed open has nothing of it to give back.
// Caller holds mutex_.
void PosixSerialPort::askForLowLatency(int fd, int heldSlot) {
    const low_latency::Calls& calls =
        lowLatencyCalls_ != nullptr ? *lowLatencyCalls_ : low_latency::systemCalls();
    low_latency::Outcome outcome = low_latency::apply(fd, portName_, calls);
    held_lines::holdLowLatency(heldSlot, outcome.saved);
    lowLatency_ = outcome.saved;
    openNotes_ = std::move(outcome.notes);
}

std::vector<std::string> PosixSerialPort::openNotes() const {
    std::lock_guard lock(mutex_);
    return openNotes_;
}

bool PosixSerialPort::isOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0 && !closing_;
}

void PosixSerialPort::throwWoken() const {
    std::lock_guard lock(mutex_);
    if (closing_) {
        throw SerialInterruptedError(portLabel(portName_) + ": closed while in use");
    }
    throw SerialInterruptedError(portLabel(portName_) + ": read interrupted");
}

void PosixSerialPort::write(std::span<const uint8_t> bytes) {
    closingOnLineLost([this, bytes] { writeAll(bytes); });
}

void PosixSerialPort::writeAll(std::span<const uint8_t> bytes) {
    Use use(*this, Use::Kind::Other);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(use.fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            throwSystemError(use.portName(), "writing", errno);
        }
        switch (waitFor(use.fd, POLLOUT, {use.closeWakeFd}, std::nullopt, use.portName())) {
            case Readiness::Ready:
            case Readiness::TimedOut:
                break;
            case Readiness::HungUp:
                throwHangUp(use.portName());
            case Readiness::Woken:
                throwWoken();
        }
    }
    std::lock_guard lock(readAheadMutex_);
    lineEmpty_ = true;
    if (replyWait_.load(std::memory_order_relaxed) == ReplyWait::Watch) {
        replyWatcher_.wrote(std::chrono::steady_clock::now());
    }
}

uint8_t PosixSerialPort::readByte(std::chrono::milliseconds timeout) {
    return closingOnLineLost(
        [this, timeout] { return readOneByte(std::max(timeout, std::chrono::milliseconds{0})); });
}

// What one look for a byte found: the byte, or why there was none (read()'s errno, EAGAIN
// for nothing yet), or the end of the line (read() gave 0).
struct PosixSerialPort::Look {
    std::optional<uint8_t> byte;
    int errorNumber = 0;
    bool lineEnded = false;
};

uint8_t PosixSerialPort::readOneByte(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    Use use(*this, Use::Kind::Read);
    // Set when the first wait begins: a byte already read ahead costs no clock read.
    Clock::time_point deadline{};
    bool hungUp = false;
    // Only while watching and the first byte of a reply is due.
    std::optional<reply_watch::WatchWindow> window;
    for (;;) {
        const Look look =
            lookForByte(use.fd, timeout.count() > 0, deadline == Clock::time_point{}, window);
        if (look.byte) {
            return *look.byte;
        }
        if (look.lineEnded) {
            throwHangUp(use.portName());
        }
        if (look.errorNumber == EINTR) {
            continue;
        }
        if (look.errorNumber != EAGAIN) {
            throwSystemError(use.portName(), "reading", look.errorNumber);
        }
        // A hang-up seen by poll() with nothing left to read: never wait on it again.
        if (hungUp) {
            throwHangUp(use.portName());
        }
        const auto now = Clock::now();
        if (deadline == Clock::time_point{}) {
            deadline = now + timeout;
        }
        if (now >= deadline) {
            throw SerialTimeoutError(portLabel(use.portName()) + ": no byte within " +
                                     std::to_string(timeout.count()) + " ms");
        }
        hungUp = waitForInput(use, reply_watch::nextWaitStep(now, window, deadline), now, window);
    }
}

// Takes the next byte read ahead, or reads what the line holds into the read-ahead. Before
// the first wait (`firstLook`) it also opens the watch window for an awaited reply.
PosixSerialPort::Look PosixSerialPort::lookForByte(
    int fd, bool mayWaitFirst, bool firstLook, std::optional<reply_watch::WatchWindow>& window) {
    std::lock_guard lock(readAheadMutex_);
    if (readAheadPos_ < readAheadEnd_) {
        return {readAhead_[readAheadPos_++]};
    }
    // Just after a write the reply has hardly ever come yet, nor the rest of a reply whose
    // first bytes a read emptied the line of (a paced line brings it in slices): wait first,
    // which saves a read that finds nothing. A read that may not wait looks at once.
    const bool waitFirst = lineEmpty_ && mayWaitFirst;
    lineEmpty_ = false;
    ssize_t n = -1;
    int errorNumber = EAGAIN;
    if (!waitFirst) {
        n = ::read(fd, readAhead_.data(), readAhead_.size());
        errorNumber = n < 0 ? errno : 0;
    }
    if (n > 0) {
        if (replyWatcher_.awaitingReply()) {
            replyWatcher_.replyBegan(std::chrono::steady_clock::now());
        }
        readAheadPos_ = 1;
        readAheadEnd_ = static_cast<size_t>(n);
        lineEmpty_ = readAheadEnd_ < readAhead_.size();
        return {readAhead_[0]};
    }
    if (firstLook) {
        if (auto opened = replyWatcher_.window()) {
            window = opened;
        }
    }
    return {std::nullopt, errorNumber, n == 0};
}

// Waits one step for input: sleeping in poll(), or watching the line, which closes `window`
// when the watch did not end with a byte. True when poll() saw the line hung up.
bool PosixSerialPort::waitForInput(const Use& use, const reply_watch::WaitStep& step,
                                   std::chrono::steady_clock::time_point now,
                                   std::optional<reply_watch::WatchWindow>& window) {
    Readiness readiness = Readiness::TimedOut;
    if (step.watch) {
        reply_watch::WatchBackoff backoff;
        {
            std::lock_guard lock(readAheadMutex_);
            backoff = replyWatcher_.backoff();
        }
        const auto end = reply_watch::watchLine(
            [&] {
                readiness = waitFor(use.fd, POLLIN, {use.closeWakeFd, use.interruptWakeFd},
                                    std::chrono::nanoseconds::zero(), use.portName());
                return readiness != Readiness::TimedOut;
            },
            step.until, step.until == window->until, backoff);
        if (end != reply_watch::WatchEnd::Came) {
            window.reset();  // sleep out the rest of this wait
        }
        std::lock_guard lock(readAheadMutex_);
        replyWatcher_.keepBackoff(backoff);
    } else {
        readiness = waitFor(use.fd, POLLIN, {use.closeWakeFd, use.interruptWakeFd},
                            step.until - now, use.portName());
    }
    switch (readiness) {
        case Readiness::Ready:
        case Readiness::TimedOut:
            return false;
        case Readiness::HungUp:
            return true;
        case Readiness::Woken:
            throwWoken();
    }
    return false;
}

void PosixSerialPort::discardInput() {
    closingOnLineLost([this] {
        Use use(*this, Use::Kind::Other);
        std::lock_guard lock(readAheadMutex_);
        readAheadPos_ = readAheadEnd_ = 0;
        if (::ioctl(use.fd, TCFLSH, TCIFLUSH) != 0) {
            throwSystemError(use.portName(), "discarding input", errno);
        }
    });
}

void PosixSerialPort::discardOutput() {
    closingOnLineLost([this] {
        Use use(*this, Use::Kind::Other);
        // TCSBRK with a nonzero argument is tcdrain(). No TCOFLUSH after it: once drained
        // nothing of ours is queued (one exchange at a time), and on a pseudo-terminal, where
        // draining does not wait for the other side's buffer, a flush cuts the frame just
        // written.
        if (::ioctl(use.fd, TCSBRK, 1) != 0) {
            throwSystemError(use.portName(), "draining output", errno);
        }
    });
}

void PosixSerialPort::readAndDropPendingInput() {
    closingOnLineLost([this] { dropPendingInput(); });
}

void PosixSerialPort::dropPendingInput() {
    Use use(*this, Use::Kind::Other);
    std::lock_guard lock(readAheadMutex_);
    readAheadPos_ = readAheadEnd_ = 0;
    int pending = 0;
    if (::ioctl(use.fd, FIONREAD, &pending) != 0) {
        throwSystemError(use.portName(), "reading pending input", errno);
    }
    std::vector<uint8_t> sink(256);
    while (pending > 0) {
        const ssize_t n = ::read(use.fd, sink.data(),
                                 std::min<size_t>(sink.size(), static_cast<size_t>(pending)));
        if (n > 0) {
            pending -= static_cast<int>(n);
            continue;
        }
        if (n == 0) {
            throwHangUp(use.portName());
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN) {
            return;
        }
        throwSystemError(use.portName(), "reading pending input", errno);
    }
}

void PosixSerialPort::interrupt() {
    std::lock_guard lock(mutex_);
    if (interrupted_) {
        return;
    }
    interrupted_ = true;
    if (interruptWakeFd_ >= 0) {
        signalEventFd(interruptWakeFd_);
    }
}

bool PosixSerialPort::waitForLineLoss() {
    return closingOnLineLost([this]() -> bool {
        Use use(*this, Use::Kind::Read);
        for (;;) {
            // No event asked for: poll() reports a hang-up (and an error) all the same.
            switch (waitFor(use.fd, 0, {use.closeWakeFd, use.interruptWakeFd}, std::nullopt,
                            use.portName())) {
                case Readiness::Ready:  // a signal
                case Readiness::TimedOut:
                    break;
                case Readiness::HungUp:
                    throwHangUp(use.portName());
                case Readiness::Woken:
                    throwWoken();
            }
        }
    });
}

void PosixSerialPort::setReplyWait(ReplyWait wait) {
    replyWait_.store(wait, std::memory_order_relaxed);
}

void PosixSerialPort::clearInterrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = false;
    if (interruptWakeFd_ >= 0) {
        drainEventFd(interruptWakeFd_);
    }
}

std::string describeOpenFailure(std::string_view portName, int errorNumber,
                                std::string_view deviceGroup) {
    std::string text = "Cannot open " + portLabel(portName) + ": " + reasonOf(errorNumber) + ".";
    switch (errorNumber) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return text +
                   " The port is not there: the adapter may be unplugged or the port renamed. "
                   "Check the cable, then choose the port again from a fresh port list.";
        case EBUSY:
            return text + " Another program holds the port; close it there and try again.";
        case EACCES:
        case EPERM: {
            // Joining root's group would be bad advice; the usual owner of serial ports is
            // dialout.
            const bool known = !deviceGroup.empty() && deviceGroup != "root";
            const std::string group = known ? std::string(deviceGroup) : "dialout";
            return text + " Your user may not use this port: join the group that owns it (" +
                   (known ? group : "usually " + group) + "), e.g. sudo usermod -aG " + group +
                   " $USER, then log out and log in again: a new group membership takes effect "
                   "only at a new login.";
        }
        case ENOTTY:
            return text + " This is not a serial port; choose another port.";
        case EMFILE:
        case ENFILE:
            return text +
                   " The program has as many files open as it may: open fewer ports at once, or "
                   "raise the limit (ulimit -n).";
        default:
            return text;
    }
}

std::string deviceGroupName(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    while (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr ? std::string(found->gr_name) : std::string();
}
