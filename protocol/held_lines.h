#pragma once

// The lines this process holds open, each with the terminal settings it found on opening, so
// that every way out can give a line back as it was: a close, and a signal that ends the
// program at once, whose handler may not take a lock or allocate.

struct termios2;

namespace low_latency {
struct Saved;
}

namespace held_lines {

// Notes `fd`, just put in exclusive mode, with `original` as the settings to give back.
// Returns the slot to pass to giveBack(); -1 when every slot is taken (the line then works,
// but its settings are not given back).
int hold(int fd, const termios2& original);

// Notes what the line's low latency was before open() asked for it, to give back with the
// settings. Does nothing for a slot of -1.
void holdLowLatency(int slot, const low_latency::Saved& saved);

// Before `fd` is closed: its low latency and original settings back (when `slot` holds them),
// its exclusive mode ended, the slot free again. Fails harmlessly on a line that is gone.
void giveBack(int slot, int fd);

// Gives every held line its low latency and original settings back and ends its exclusive mode.
// Safe in a signal handler: system calls on the noted descriptors only, no lock, no allocation.
void releaseAll() noexcept;

// Installs a handler for SIGINT, SIGTERM and SIGHUP that releases every held line, then ends
// the program as the signal would have: for programs that take no signal themselves.
void releaseOnFatalSignals();

}  // namespace held_lines
