#include "protocol/reply_watch.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace reply_watch {

void ReplyDelays::add(std::chrono::nanoseconds delay) {
    delays_[next_] = delay;
    // Until the ring is full the filled slots are the first count_, so shortest() can scan from
    // the start.
    next_ = (next_ + 1) % kRemembered;
    count_ = std::min(count_ + 1, kRemembered);
}

std::optional<std::chrono::nanoseconds> ReplyDelays::shortest() const {
    if (count_ == 0) return std::nullopt;
    return *std::min_element(delays_.begin(),
                             delays_.begin() + static_cast<std::ptrdiff_t>(count_));
}

void ReplyDelays::clear() {
    count_ = next_ = 0;
}

bool WatchBackoff::preemptedBetween(Clock::time_point previous, Clock::time_point now) {
    if (now - previous <= kPreemptedGap) return false;
    pause(now);
    return true;
}

void WatchBackoff::pause(Clock::time_point now) {
    pausedUntil_ = now + nextPause_;
    nextPause_ = std::min(nextPause_ * 2, kLongestPause);
}

std::optional<WatchWindow> watchWindow(Clock::time_point written,
                                       std::optional<std::chrono::nanoseconds> shortestDelay) {
    if (!shortestDelay || *shortestDelay < kShortestWatchedDelay) return std::nullopt;
    // A shortest delay of 2 ms gives a window from 1.9 ms to 2.5 ms after the write.
    const auto expected = written + *shortestDelay;
    return WatchWindow{expected - kWakeAllowance, expected + kLateAllowance};
}

WaitStep nextWaitStep(Clock::time_point now, const std::optional<WatchWindow>& window,
                      Clock::time_point deadline) {
    if (window && now < window->from) return {false, std::min(window->from, deadline)};
    if (window && now < window->until) return {true, std::min(window->until, deadline)};
    return {false, deadline};
}

void ReplyWatcher::replyBegan(Clock::time_point at) {
    awaitingReply_ = false;
    delays_.add(at - lastWriteEnd_);
}

std::optional<WatchWindow> ReplyWatcher::window() const {
    // The pause is checked against the write's time, so one that ends mid-wait opens no window for
    // that reply.
    if (!awaitingReply_ || !backoff_.watching(lastWriteEnd_)) return std::nullopt;
    return watchWindow(lastWriteEnd_, delays_.shortest());
}

namespace {
std::atomic<unsigned> watchTurnsTaken{0};
}  // namespace

unsigned watchingPortsAllowed(unsigned processors) {
    return std::max(1U, processors / 2);
}

bool takeWatchTurn() {
    const unsigned allowed = watchingPortsAllowed(std::thread::hardware_concurrency());
    unsigned taken = watchTurnsTaken.load();
    while (taken < allowed) {
        if (watchTurnsTaken.compare_exchange_weak(taken, taken + 1)) return true;
    }
    return false;
}

void giveWatchTurnBack() {
    watchTurnsTaken.fetch_sub(1);
}

}  // namespace reply_watch
