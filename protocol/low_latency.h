#pragma once

// Low latency on a USB serial adapter: the driver's ASYNC_LOW_LATENCY flag (FTDI-type
// drivers then pass short replies on after 1 ms instead of their 16-ms latency timer) and,
// where the system shows it, the adapter's latency timer file. Asked for when a line is
// opened, given back as it was when the line is given back. A line that refuses is used as
// it is: nothing here is ever an error.

#include <linux/serial.h>

#include <optional>
#include <string>
#include <vector>

namespace low_latency {

// The system calls this takes, a seam so that tests can play a driver that accepts, refuses
// or fails. Each returns 0 or -1 with errno set, as the system calls do. The functions are
// called from signal handlers too (giveBack): they must be async-signal-safe.
struct Calls {
    int (*getSerial)(int fd, serial_struct* info);
    int (*setSerial)(int fd, const serial_struct* info);
    // The timer file's value in ms / a new one; `path` is a timer file of `devicesFolder`.
    int (*readTimer)(const char* path, int* milliseconds);
    int (*writeTimer)(const char* path, int milliseconds);
    // Where the usb-serial devices are listed, one folder per tty, each with `latency_timer`.
    const char* devicesFolder;
};

// The kernel's own: ioctls and /sys/bus/usb-serial/devices.
const Calls& systemCalls();

// The value the timer is set to.
inline constexpr int kLowLatencyTimerMs = 1;

// What was changed on a line and must be given back. Plain data, read by signal handlers.
struct Saved {
    const Calls* calls = nullptr;
    bool flagSet = false;  // ASYNC_LOW_LATENCY was off and we set it: `original` goes back
    serial_struct original{};
    bool timerSet = false;  // we wrote the timer: `timerOriginal` goes back into `timerPath`
    int timerOriginal = 0;
    char timerPath[256]{};
};

// What open() found, for the trace: one line each.
struct Outcome {
    Saved saved;
    std::vector<std::string> notes;
};

// The timer file of the tty `portPath` names (links followed), e.g.
// "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"; empty when the name is too long.
std::string timerPathFor(const std::string& portPath, const Calls& calls);

// The adapter's latency timer in ms, or nullopt when the line has none (not a usb-serial
// adapter, or the file cannot be read).
std::optional<int> latencyTimer(const std::string& portPath, const Calls& calls = systemCalls());

// Asks the open line `fd` (the tty `portPath`) for low latency and sets the timer to
// kLowLatencyTimerMs where it can be written. Never throws for what the line refuses.
Outcome apply(int fd, const std::string& portPath, const Calls& calls = systemCalls());

// Gives back what `saved` says was changed; harmless on a line that is gone.
// Async-signal-safe: no allocation, no lock.
void giveBack(int fd, const Saved& saved) noexcept;

}  // namespace low_latency
