/*
 * Switches a serial line to low latency and remembers what it changed so that it can be undone.
 * apply() first asks the driver for the flag, then lowers the adapter's timer file, and records in
 * Saved only the steps that took effect. giveBack() later undoes just those, through the same
 * Calls table apply() used. The table defaults to the kernel wrappers below, which report failure
 * through errno.
 */
#include "protocol/low_latency.h"

// Kernel termios only, as in posix_serial_port.cpp: never <termios.h> here.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace low_latency {
namespace {

int kernelGetSerial(int fd, serial_struct* info) {
    return ::ioctl(fd, TIOCGSERIAL, info);
}

int kernelSetSerial(int fd, const serial_struct* info) {
    return ::ioctl(fd, TIOCSSERIAL, info);
}

int kernelReadTimer(const char* path, int* milliseconds) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    char text[16] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    // close() may overwrite errno, so the read's own value is kept for the caller.
    const int saved = errno;
    ::close(fd);
    if (n <= 0) {
        // An empty read sets no errno, so EINVAL gives the caller a reason.
        errno = n < 0 ? saved : EINVAL;
        return -1;
    }
    int value = 0;
    int digits = 0;
    // Stops at the first non-digit, so "16\n" gives 16. The bound on value ends the loop by six
    // digits, before an int could overflow.
    for (ssize_t k = 0; k < n && text[k] >= '0' && text[k] <= '9' && value < 100000; ++k) {
        value = value * 10 + (text[k] - '0');
        ++digits;
    }
    if (digits == 0) {
        errno = EINVAL;
        return -1;
    }
    *milliseconds = value;
    return 0;
}

// Async-signal-safe: open, write and close on a stack buffer.
int kernelWriteTimer(const char* path, int milliseconds) {
    char text[16];
    int length = 0;
    char reversed[12];
    int value = milliseconds < 0 ? 0 : milliseconds;
    // Digits come out lowest first: 16 is stored as '6', '1' and turned round below. The do-while
    // still writes one digit for 0.
    do {
        reversed[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && length < 11);
    for (int k = 0; k < length; ++k) text[k] = reversed[length - 1 - k];
    text[length++] = '\n';
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    const ssize_t n = ::write(fd, text, static_cast<size_t>(length));
    const int saved = errno;
    ::close(fd);
    // A partial write sets no errno, so it is reported as EIO.
    if (n != length) {
        errno = n < 0 ? saved : EIO;
        return -1;
    }
    return 0;
}

std::string reasonOf(int errorNumber) {
    return std::system_category().message(errorNumber);
}

}  // namespace

const Calls& systemCalls() {
    // Static because Saved keeps a pointer to this table long after apply() has returned.
    static const Calls calls{kernelGetSerial, kernelSetSerial, kernelReadTimer, kernelWriteTimer,
                             "/sys/bus/usb-serial/devices"};
    return calls;
}

std::string timerPathFor(const std::string& portPath, const Calls& calls) {
    std::error_code error;
    // /dev/serial/by-id/... and other links name the tty they lead to.
    std::filesystem::path tty = std::filesystem::canonical(portPath, error);
    if (error) tty = portPath;
    const std::string path =
        std::string(calls.devicesFolder) + "/" + tty.filename().string() + "/latency_timer";
    // Strictly less leaves room for the terminating zero: 255 characters fit, 256 give an empty
    // path. The memcpy in apply() relies on this.
    return path.size() < sizeof(Saved::timerPath) ? path : std::string();
}

std::optional<int> latencyTimer(const std::string& portPath, const Calls& calls) {
    const std::string path = timerPathFor(portPath, calls);
    int value = 0;
    if (path.empty() || calls.readTimer(path.c_str(), &value) != 0) return std::nullopt;
    return value;
}

Outcome apply(int fd, const std::string& portPath, const Calls& calls) {
    Outcome outcome;
    outcome.saved.calls = &calls;

    serial_struct info{};
    bool on = false;
    if (calls.getSerial(fd, &info) == 0) {
        // Already on before us: flagSet stays false, so giveBack() leaves the flag on.
        if ((info.flags & ASYNC_LOW_LATENCY) != 0) {
            on = true;
        } else {
            // Changes a copy, so that info still holds the settings to give back.
            serial_struct wanted = info;
            wanted.flags |= ASYNC_LOW_LATENCY;
            serial_struct check{};
            // A driver may take the call and keep its flags as they were: only what it
            // reports afterwards counts.
            if (calls.setSerial(fd, &wanted) == 0 && calls.getSerial(fd, &check) == 0 &&
                (check.flags & ASYNC_LOW_LATENCY) != 0) {
                on = true;
                outcome.saved.flagSet = true;
                outcome.saved.original = info;
            }
        }
    }
    outcome.notes.push_back(on ? "low latency: on" : "low latency: not offered by this line");

    const std::string path = timerPathFor(portPath, calls);
    int timer = 0;
    if (path.empty() || calls.readTimer(path.c_str(), &timer) != 0) return outcome;
    // Nothing is written, so timerSet stays false and giveBack() does not touch the file.
    if (timer == kLowLatencyTimerMs) {
        outcome.notes.push_back("latency timer: " + std::to_string(timer) + " ms");
        return outcome;
    }
    if (calls.writeTimer(path.c_str(), kLowLatencyTimerMs) != 0) {
        outcome.notes.push_back("latency timer: " + std::to_string(timer) + " ms, cannot be set (" +
                                reasonOf(errno) + "): used as it is");
        return outcome;
    }
    // Set only after the write succeeded; a refused timer is never written back.
    outcome.saved.timerSet = true;
    outcome.saved.timerOriginal = timer;
    std::memcpy(outcome.saved.timerPath, path.c_str(), path.size() + 1);
    outcome.notes.push_back("latency timer: " + std::to_string(kLowLatencyTimerMs) + " ms (was " +
                            std::to_string(timer) + " ms)");
    return outcome;
}

void giveBack(int fd, const Saved& saved) noexcept {
    if (saved.calls == nullptr) return;
    // A signal handler may run this between a system call and the interrupted code's look at
    // errno, which must find its value unchanged.
    const int savedErrno = errno;
    // The flag first: an FTDI-type driver that loses it goes back to its own timer value,
    // which the file then sets as it was.
    if (saved.flagSet) saved.calls->setSerial(fd, &saved.original);
    if (saved.timerSet) saved.calls->writeTimer(saved.timerPath, saved.timerOriginal);
    errno = savedErrno;
}

}  // namespace low_latency
