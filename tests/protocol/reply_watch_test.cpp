// SPDX-License-Identifier: Apache-2.0
// When a read waiting for a reply sleeps and when it watches the line.

#include "protocol/reply_watch.h"
#include "protocol/serial_port.h"
#include "tests/support/fake_serial_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using reply_watch::Clock;
using reply_watch::kLateAllowance;
using reply_watch::kWakeAllowance;
using reply_watch::WatchWindow;

const Clock::time_point kWritten = Clock::time_point{} + 10s;

TEST(ReplyDelays, ShortestOfTheLastFewCountsAndOlderOnesAreForgotten) {
    reply_watch::ReplyDelays delays;
    EXPECT_EQ(delays.shortest(), std::nullopt);
    delays.add(900us);
    delays.add(2ms);
    EXPECT_EQ(delays.shortest(), 900us);
    // A fast reply long ago stops counting once kRemembered later ones came.
    for (std::size_t k = 0; k < reply_watch::ReplyDelays::kRemembered - 1; ++k) {
        EXPECT_EQ(delays.shortest(), 900us);
        delays.add(1200us);
    }
    EXPECT_EQ(delays.shortest(), 1200us);
    delays.clear();
    EXPECT_EQ(delays.shortest(), std::nullopt);
}

struct WindowCase {
    const char* name;
    std::optional<std::chrono::nanoseconds> shortest;
    std::optional<WatchWindow> expected;
};

TEST(WatchWindow, OpensShortlyBeforeTheExpectedReplyOnlyForRepliesWorthWatching) {
    const std::vector<WindowCase> cases = {
        {"no reply timed yet: sleep", std::nullopt, std::nullopt},
        {"a quick reply: sleep", 150us, std::nullopt},
        {"just below the shortest watched", reply_watch::kShortestWatchedDelay - 1ns, std::nullopt},
        {"a reply at line speed", 900us,
         WatchWindow{kWritten + 900us - kWakeAllowance, kWritten + 900us + kLateAllowance}},
        {"a slow line", 25ms,
         WatchWindow{kWritten + 25ms - kWakeAllowance, kWritten + 25ms + kLateAllowance}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = reply_watch::watchWindow(kWritten, c.shortest);
        ASSERT_EQ(window.has_value(), c.expected.has_value());
        if (window) {
            EXPECT_EQ(window->from, c.expected->from);
            EXPECT_EQ(window->until, c.expected->until);
        }
    }
}

struct StepCase {
    const char* name;
    Clock::duration now;       // after kWritten
    Clock::duration deadline;  // after kWritten
    bool watch;
    Clock::duration until;  // after kWritten
};

TEST(NextWaitStep, SleepsUntilTheWindowWatchesInItAndSleepsOutTheRestWithinTheDeadline) {
    const WatchWindow window{kWritten + 1ms, kWritten + 2ms};
    const std::vector<StepCase> cases = {
        {"before the window", 10us, 500ms, false, 1ms},
        {"before the window, deadline first", 10us, 400us, false, 400us},
        {"window opens now", 1ms, 500ms, true, 2ms},
        {"inside the window", 1500us, 500ms, true, 2ms},
        {"inside, deadline first", 1500us, 1800us, true, 1800us},
        {"window closed", 2ms, 500ms, false, 500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto step =
            reply_watch::nextWaitStep(kWritten + c.now, window, kWritten + c.deadline);
        EXPECT_EQ(step.watch, c.watch);
        EXPECT_EQ(step.until, kWritten + c.until);
    }
    const auto noWindow = reply_watch::nextWaitStep(kWritten, std::nullopt, kWritten + 3s);
    EXPECT_FALSE(noWindow.watch);
    EXPECT_EQ(noWindow.until, kWritten + 3s);
}

TEST(WatchBackoff, PausesWatchingWhenAWatchFailsLongerEachTimeInARowUntilAByteIsCaught) {
    using reply_watch::kLongestPause;
    using reply_watch::kPreemptedGap;
    using reply_watch::kShortestPause;
    reply_watch::WatchBackoff backoff;
    Clock::time_point t = kWritten;
    EXPECT_TRUE(backoff.watching(t));

    // Looks close together: still watching.
    EXPECT_FALSE(backoff.preemptedBetween(t, t + kPreemptedGap));
    EXPECT_TRUE(backoff.watching(t + kPreemptedGap));

    // Put aside between two looks: paused for the shortest pause.
    t += 1s;
    EXPECT_TRUE(backoff.preemptedBetween(t - kPreemptedGap - 1us, t));
    EXPECT_FALSE(backoff.watching(t + kShortestPause - 1us));
    EXPECT_TRUE(backoff.watching(t + kShortestPause));

    // Failing again and again: each pause twice the last, up to the longest.
    std::vector<Clock::duration> pauses;
    for (int k = 0; k < 8; ++k) {
        t += 10s;
        backoff.pause(t);
        auto length = Clock::duration::zero();
        while (!backoff.watching(t + length)) length += 100ms;
        pauses.push_back(length);
    }
    EXPECT_EQ(pauses, (std::vector<Clock::duration>{200ms, 400ms, 800ms, 1600ms, 3200ms, 6400ms,
                                                    6400ms, 6400ms}));
    static_assert(kLongestPause == 6400ms);

    // A byte caught while watching: the next failure pauses briefly again.
    backoff.caught();
    t += 10s;
    backoff.pause(t);
    EXPECT_TRUE(backoff.watching(t + kShortestPause));
}

struct WatchCase {
    const char* name;
    int lookThatFinds;  // 1 for the first look; 0: none does
    std::chrono::microseconds lookTakes;
    std::chrono::microseconds untilAfterStart;
    bool untilEndsTheWindow;
    reply_watch::WatchEnd end;
    bool stillWatching;
};

// Each case ends at its first look or its first check after it, or is put aside on purpose: a
// busy machine may put any watcher aside between two looks.
TEST(WatchLine, EndsWithTheByteAtItsEndOrWhenPutAsideAndPausesWatchingWhenThatDidNotPay) {
    using reply_watch::WatchEnd;
    const std::vector<WatchCase> cases = {
        {"the first look finds the byte", 1, 0us, 1s, true, WatchEnd::Came, true},
        {"the window's end without the byte", 0, 0us, 0us, true, WatchEnd::Until, false},
        {"another deadline first", 0, 0us, 0us, false, WatchEnd::Until, true},
        {"put aside between two looks", 0, 2 * reply_watch::kPreemptedGap, 1s, true,
         WatchEnd::PutAside, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply_watch::WatchBackoff backoff;
        int looks = 0;
        const auto end = reply_watch::watchLine(
            [&] {
                std::this_thread::sleep_for(c.lookTakes);
                return ++looks == c.lookThatFinds;
            },
            Clock::now() + c.untilAfterStart, c.untilEndsTheWindow, backoff);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(backoff.watching(Clock::now()), c.stillWatching);
    }
}

// The watcher learns from the first byte of each awaited reply and opens a window only for a
// reply still awaited, while watching is not paused.
TEST(ReplyWatcher, WatchesForAnAwaitedReplyAtTheDelayItLearntUnlessPaused) {
    reply_watch::ReplyWatcher watcher;
    EXPECT_FALSE(watcher.awaitingReply());
    EXPECT_EQ(watcher.window(), std::nullopt) << "nothing written";

    watcher.wrote(kWritten);
    EXPECT_TRUE(watcher.awaitingReply());
    EXPECT_EQ(watcher.window(), std::nullopt)
        << "no delay learnt yet: the first reply is slept for";
    watcher.replyBegan(kWritten + 3ms);
    EXPECT_FALSE(watcher.awaitingReply());
    EXPECT_EQ(watcher.window(), std::nullopt) << "the reply has begun";

    const auto next = kWritten + 1s;
    watcher.wrote(next);
    const auto window = watcher.window();
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->from, next + 3ms - kWakeAllowance);
    EXPECT_EQ(window->until, next + 3ms + kLateAllowance);
    watcher.replyBegan(next + 2ms);
    watcher.wrote(next + 1s);
    ASSERT_TRUE(watcher.window().has_value());
    EXPECT_EQ(watcher.window()->until, next + 1s + 2ms + kLateAllowance) << "the shortest counts";

    // A paused backoff kept by the watcher stops the watching of the next reply.
    auto backoff = watcher.backoff();
    backoff.pause(next + 1s);
    watcher.keepBackoff(backoff);
    EXPECT_EQ(watcher.window(), std::nullopt);
    watcher.wrote(next + 1s + reply_watch::kShortestPause);
    EXPECT_TRUE(watcher.window().has_value()) << "the pause is over";

    watcher.clear();
    EXPECT_FALSE(watcher.awaitingReply());
    watcher.wrote(next + 10s);
    EXPECT_EQ(watcher.window(), std::nullopt) << "cleared: the delays are forgotten";
}

// Replies quicker than the shortest watched delay are never watched for.
TEST(ReplyWatcher, SleepsForQuickReplies) {
    reply_watch::ReplyWatcher watcher;
    watcher.wrote(kWritten);
    watcher.replyBegan(kWritten + reply_watch::kShortestWatchedDelay - 1us);
    watcher.wrote(kWritten + 1s);
    EXPECT_EQ(watcher.window(), std::nullopt);
}

}  // namespace

namespace {

// A fake port that remembers how it was told to wait for replies.
class WaitRecordingPort : public FakeSerialPort {
public:
    void setReplyWait(ReplyWait wait) override { wait_ = wait; }
    ReplyWait wait() const { return wait_; }

private:
    ReplyWait wait_ = ReplyWait::Sleep;
};

TEST(WatchingPortsAllowed, IsHalfTheProcessorsAndAlwaysOne) {
    const std::vector<std::pair<unsigned, unsigned>> cases{
        {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 7}, {64, 32}};
    for (const auto& [processors, allowed] : cases) {
        EXPECT_EQ(reply_watch::watchingPortsAllowed(processors), allowed) << processors;
    }
}

// Beyond the allowed number, a port sleeps for its replies; a turn given back goes to the next.
TEST(ReplyWatchScope, WatchesOnlyAsManyPortsAtOnceAsAllowedAndGivesTheTurnBack) {
    const unsigned allowed =
        reply_watch::watchingPortsAllowed(std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<WaitRecordingPort>> ports;
    std::vector<std::unique_ptr<ReplyWatchScope>> scopes;
    for (unsigned k = 0; k <= allowed; ++k) {
        ports.push_back(std::make_unique<WaitRecordingPort>());
        scopes.push_back(std::make_unique<ReplyWatchScope>(*ports.back()));
    }
    for (unsigned k = 0; k < allowed; ++k) {
        EXPECT_EQ(ports[k]->wait(), ReplyWait::Watch) << k;
        EXPECT_TRUE(scopes[k]->watching());
    }
    EXPECT_EQ(ports[allowed]->wait(), ReplyWait::Sleep);
    EXPECT_FALSE(scopes[allowed]->watching());
    scopes[0].reset();
    EXPECT_EQ(ports[0]->wait(), ReplyWait::Sleep);
    WaitRecordingPort next;
    {
        const ReplyWatchScope nextScope(next);
        EXPECT_EQ(next.wait(), ReplyWait::Watch);
    }
    EXPECT_EQ(next.wait(), ReplyWait::Sleep);
}

}  // namespace
