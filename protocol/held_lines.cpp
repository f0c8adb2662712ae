#include "protocol/held_lines.h"

#include "protocol/low_latency.h"

// Kernel termios2, as in posix_serial_port.cpp: never <termios.h> here.
#include <asm/termbits.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <array>
#include <atomic>

namespace held_lines {
namespace {

// More than the ports one run opens at once (64 and more have been asked for).
constexpr int kSlots = 512;

enum State : int { Free, Filling, Held };

struct Slot {
    std::atomic<int> state{Free};
    int fd = -1;
    termios2 original{};
    // Set after `lowLatency` is filled, so that a handler never reads it half written.
    std::atomic<bool> lowLatencyHeld{false};
    low_latency::Saved lowLatency{};
};

void giveBackLowLatency(Slot& slot) {
    if (slot.lowLatencyHeld.load(std::memory_order_acquire)) {
        low_latency::giveBack(slot.fd, slot.lowLatency);
    }
}

std::array<Slot, kSlots> slots;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may not take a lock");

void releaseAndReraise(int signal) {
    releaseAll();
    // The handler was reset on entry (SA_RESETHAND): the signal now ends the program.
    ::raise(signal);
}

}  // namespace

int hold(int fd, const termios2& original) {
    for (int k = 0; k < kSlots; ++k) {
        int expected = Free;
        if (slots[k].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire)) {
            slots[k].fd = fd;
            slots[k].original = original;
            slots[k].state.store(Held, std::memory_order_release);
            return k;
        }
    }
    return -1;
}

void holdLowLatency(int slot, const low_latency::Saved& saved) {
    if (slot < 0 || slot >= kSlots) return;
    slots[slot].lowLatency = saved;
    slots[slot].lowLatencyHeld.store(true, std::memory_order_release);
}

void giveBack(int slot, int fd) {
    const bool noted = slot >= 0 && slot < kSlots;
    if (noted) {
        giveBackLowLatency(slots[slot]);
        slots[slot].lowLatencyHeld.store(false, std::memory_order_release);
        ::ioctl(fd, TCSETS2, &slots[slot].original);
    }
    ::ioctl(fd, TIOCNXCL);
    if (noted) slots[slot].state.store(Free, std::memory_order_release);
}

void releaseAll() noexcept {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) != Held) continue;
        giveBackLowLatency(slot);
        ::ioctl(slot.fd, TCSETS2, &slot.original);
        ::ioctl(slot.fd, TIOCNXCL);
    }
}

void releaseOnFatalSignals() {
    struct sigaction action {};
    action.sa_handler = releaseAndReraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace held_lines
