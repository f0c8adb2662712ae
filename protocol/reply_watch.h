#pragma once

// When a read that waits for a reply sleeps and when it watches the line (ReplyWait::Watch):
// pure timing decisions, kept apart from the port's system calls.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

#include <sched.h>
#include <time.h>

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

// Watching pays only while nothing else wants the processor. When other threads do, a thread
// that keeps looking is put aside for a whole time slice (milliseconds), or it keeps the very
// threads that bring its byte (the other side, the kernel's worker) from running, while one
// that sleeps is favoured on waking. So a watch that is put aside (a look this much later than
// the one before) or that ends without its byte pauses watching: the waits only sleep for a
// while, then watching is tried again. Each pause in a row is twice as long as the one before
// (a busy machine stays busy), up to kLongestPause; a byte caught while watching starts again
// from kShortestPause (one late reply on a quiet machine costs little).
constexpr std::chrono::microseconds kPreemptedGap{100};
constexpr std::chrono::milliseconds kShortestPause{100};
constexpr std::chrono::milliseconds kLongestPause{6400};

class WatchBackoff {
public:
    bool watching(Clock::time_point now) const { return now >= pausedUntil_; }
    // Two looks at the line, at `previous` and `now`: true (and paused) when the watcher was
    // put aside in between.
    bool preemptedBetween(Clock::time_point previous, Clock::time_point now);
    void pause(Clock::time_point now);
    void caught() { nextPause_ = kShortestPause; }
    void clear() { *this = {}; }

private:
    Clock::time_point pausedUntil_{};
    std::chrono::milliseconds nextPause_ = kShortestPause;
};

enum class WatchEnd { Came, Until, PutAside };

// Looks with `look` (true once something came) until `until`, giving the processor to whatever
// else wants it between looks (the kernel's worker that brings the byte may need this core).
// Ends early when put aside between two looks, which pauses `backoff`; a look that finds
// something tells `backoff` so. `untilEndsTheWindow`: `until` is where the byte was due at the
// latest (not some other deadline that came first), so reaching it empty-handed pauses too.
template <class Look>
WatchEnd watchLine(Look look, Clock::time_point until, bool untilEndsTheWindow,
                   WatchBackoff& backoff) {
    auto lookedAt = Clock::now();
    for (;;) {
        if (look()) {
            backoff.caught();
            return WatchEnd::Came;
        }
        sched_yield();
        const auto looked = Clock::now();
        if (looked >= until) {
            if (untilEndsTheWindow) backoff.pause(looked);
            return WatchEnd::Until;
        }
        if (backoff.preemptedBetween(lookedAt, looked)) return WatchEnd::PutAside;
        lookedAt = looked;
    }
}

// A ppoll() time-out of `wait`; one not above zero only looks.
inline timespec pollTimeout(std::chrono::nanoseconds wait) {
    const auto nanos = std::max<std::chrono::nanoseconds::rep>(0, wait.count());
    return {static_cast<time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
}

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

// What a port knows of the replies it watches for: when the last frame was written, whether
// that frame's reply is still to begin, how long the recent replies took and whether watching
// is paused. Not thread-safe: the port guards it as it guards its read-ahead.
class ReplyWatcher {
public:
    // A frame's write ended at `at`; its reply's first byte is awaited.
    void wrote(Clock::time_point at) {
        lastWriteEnd_ = at;
        awaitingReply_ = true;
    }
    bool awaitingReply() const { return awaitingReply_; }
    // The awaited reply began at `at`: its delay teaches the next windows.
    void replyBegan(Clock::time_point at);
    // Where to watch for the awaited reply's first byte: none while no reply is awaited, while
    // watching is paused and where watchWindow() gives none.
    std::optional<WatchWindow> window() const;
    // A copy to watch with, so that two racing readers never share one; the last one given
    // back is kept.
    WatchBackoff backoff() const { return backoff_; }
    void keepBackoff(const WatchBackoff& backoff) { backoff_ = backoff; }
    // Forgets everything: another reader, perhaps, or another line rate.
    void clear() { *this = {}; }

private:
    Clock::time_point lastWriteEnd_{};
    bool awaitingReply_ = false;
    ReplyDelays delays_;
    WatchBackoff backoff_;
};

struct WaitStep {
    bool watch = false;       // look at the line without sleeping until `until`
    Clock::time_point until;  // sleep (or watch) at most until then, then look again
};

// The next stretch of a wait that ends at `deadline`, at `now`: sleep until the window opens,
// watch while it is open, and sleep out the rest once it has closed.
WaitStep nextWaitStep(Clock::time_point now, const std::optional<WatchWindow>& window,
                      Clock::time_point deadline);

// How many ports of this process may watch their replies at once, on `processors`: a
// watching thread keeps its processor, and with more of them than half the processors the
// other threads (the ports' own, everything else) wait for one. provision on 64 lines, each
// watching its firmware blocks' acknowledgements, took 2.02 s for the firmware against 1.85 s
// on one line, and 1.90 s when all slept.
unsigned watchingPortsAllowed(unsigned processors);
// A turn to watch, while fewer than watchingPortsAllowed(this machine's processors) are taken
// in this process; giveWatchTurnBack() once for each turn taken. Any thread.
bool takeWatchTurn();
void giveWatchTurnBack();

}  // namespace reply_watch
