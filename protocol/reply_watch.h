#pragma once

// When a read that waits for a reply sleeps and when it watches the line (ReplyWait::Watch):
// pure timing decisions, kept apart from the port's system calls.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace reply_watch {

using Clock = std::chrono::steady_clock;

// The watch starts this long before the reply is expected: about what a sleeping thread
// wakes late on a quiet machine (its timer slack and the way out of an idle processor). More
// costs processor time and, measured, gains nothing.
constexpr std::chrono::microseconds kWakeAllowance{100};
// ... and goes on this long after it, then the wait sleeps again: a reply may come this much
// later than the fastest recent one (the reader's own jitter) without costing a wake-up.
constexpr std::chrono::microseconds kLateAllowance{500};

// Replies that come sooner than this after their frame are slept for: the processor is still
// awake then, a wake-up costs little, and watching (measured) slows the kernel's own
// hand-over of the bytes more than it gains.
constexpr std::chrono::microseconds kShortestWatchedDelay{300};

// The time from a frame's write to the first byte of its reply, for the last few replies.
class ReplyDelays {
public:
    static constexpr std::size_t kRemembered = 8;

    void add(std::chrono::nanoseconds delay);
    // The shortest remembered; none before the first reply.
    std::optional<std::chrono::nanoseconds> shortest() const;
    void clear();

private:
    std::array<std::chrono::nanoseconds, kRemembered> delays_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

struct WatchWindow {
    Clock::time_point from;
    Clock::time_point until;
};

// The window for the reply to a frame written at `written`: from kWakeAllowance before the
// shortest recent delay to kLateAllowance after it. None while no delay is known (the first
// reply is slept for, and teaches the delay) and for replies that come quickly (see
// kShortestWatchedDelay).
std::optional<WatchWindow> watchWindow(Clock::time_point written,
                                       std::optional<std::chrono::nanoseconds> shortestDelay);

struct WaitStep {
    bool watch = false;       // look at the line without sleeping until `until`
    Clock::time_point until;  // sleep (or watch) at most until then, then look again
};

// The next stretch of a wait that ends at `deadline`, at `now`: sleep until the window opens,
// watch while it is open, and sleep out the rest once it has closed.
WaitStep nextWaitStep(Clock::time_point now, const std::optional<WatchWindow>& window,
                      Clock::time_point deadline);

}  // namespace reply_watch
