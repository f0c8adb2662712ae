#include "sim/pty_host.h"

#include "protocol/reply_watch.h"
#include "sim/line_rate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// A frame whose bytes stop coming for this long is settled as it is (see lineIdle).
constexpr std::chrono::milliseconds kFrameGap{60};
// While reporting, no new tag line is started while the client has this much unread.
constexpr int kMaxUnreadBacklog = 200;
// How often the host looks again at a client that has not read its backlog yet.
constexpr std::chrono::milliseconds kBacklogRecheck{5};
// Within kBacklogBusyPeriod of the last tag line started, a full backlog is looked at again
// every kBacklogBusyRecheck: a client that drops what it has not read (the tag loop does after
// every line) so gets its next line at once, and one that has stopped reading costs few
// wake-ups. There is no signal for "the client has read": it must be looked at.
constexpr std::chrono::microseconds kBacklogBusyRecheck{100};
constexpr std::chrono::milliseconds kBacklogBusyPeriod{20};
constexpr std::chrono::milliseconds kLongestSleep{200};
// Paced bytes go out in slices of about this much line time, each when its last byte is
// due: every wake-up may be late on a busy machine, so fewer of them keep the pace.
constexpr std::chrono::milliseconds kPaceSlice{1};
// A reader's UART sees a byte the moment it arrives; a sleeping thread only when it has woken,
// tens of microseconds later and on an idle machine sometimes milliseconds. The host so
// watches the line instead of sleeping for a moment after its output has ended (the client's
// next frame is due, and its turnaround is being measured) and just before a paced slice is
// due, so that its own wake-ups stay out of the client's figures and out of the line's pace.
constexpr std::chrono::microseconds kWatchAfterOutput{1500};
constexpr std::chrono::microseconds kWatchBeforeSlice{200};

// The line time of `count` bytes at `baud`, 10 bits a byte, to the nanosecond.
Clock::duration lineTime(size_t count, int32_t baud) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
        static_cast<int64_t>(count) * 10'000'000'000LL / static_cast<int64_t>(baud)));
}

// The bytes of about kPaceSlice at `baud`; at least one.
size_t sliceBytes(int32_t baud) {
    return std::max<size_t>(1, static_cast<size_t>(baud) * kPaceSlice.count() / 10'000);
}

// How many bytes of a run paced from `start` have ended on the line by `now`.
size_t bytesOnLineBy(Clock::time_point start, Clock::time_point now, int32_t baud) {
    if (now <= start) return 0;
    const double seconds = std::chrono::duration<double>(now - start).count();
    return static_cast<size_t>(seconds * baud / 10.0);
}

[[noreturn]] void throwSystemError(const std::string& what) {
    throw std::runtime_error("simulated reader: " + what + ": " + std::strerror(errno));
}

struct Outgoing {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    std::chrono::milliseconds delay{0};
    bool tagLine = false;
    bool started = false;
    Clock::time_point due{};
    // A reply's line time counts from the read that completed its frame, so the reader's own
    // work on it does not lengthen the paced line; a tag line's from when it is begun.
    std::optional<Clock::time_point> answering;
};

}  // namespace

PtyHost::PtyHost(SimulatedReader& reader) : reader_(reader) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) throwSystemError("posix_openpt");
    char name[128] = {};
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        const int saved = errno;
        ::close(master_);
        errno = saved;
        throwSystemError("preparing the pseudo-terminal");
    }
    slavePath_ = name;
    // Held open for the host's life: a client's close then never hangs up the line, and the
    // line is raw before any client can open it, so nothing is echoed or translated.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) {
        const int saved = errno;
        if (slave_ >= 0) ::close(slave_);
        ::close(master_);
        errno = saved;
        throwSystemError("opening " + slavePath_);
    }
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        const int saved = errno;
        ::close(slave_);
        ::close(master_);
        errno = saved;
        throwSystemError("eventfd");
    }
    thread_ = std::thread([this] { serve(); });
}

PtyHost::~PtyHost() {
    stop();
}

void PtyHost::stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&master_, &slave_, &wake_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// Host thread only: the one place that reads and writes the master side.
void PtyHost::serve() {
    // Paced bytes leave when due; the default slack of 50 us a wake-up would add up.
    prctl(PR_SET_TIMERSLACK, 1UL);
    std::deque<Outgoing> queue;
    auto lastReceived = Clock::now();
    auto nextTag = Clock::now();
    // Paced: byte n (from 0) of the head is due when its 10 bits would have ended on the
    // line, paceStart + lineTime(n + 1), all counted from one start so that late wake-ups do
    // not add up; a slice goes when its last byte is due, with every byte due by then.
    // lineFree: when the last byte sent ended on the line.
    auto paceStart = Clock::now();
    auto lineFree = Clock::now();
    bool waitingForRoom = false;
    auto lastTagLine = Clock::now();
    // Turnaround: set when the last queued byte has been written, so a client that talks
    // before our output is complete is not counted; the measured wait is kept until the
    // reader has decided which frame the bytes that ended it belong to.
    bool outputEnded = false;
    bool endedWithReply = false;  // rather than a tag line, which the client does not answer
    auto outputEndedAt = Clock::now();
    std::optional<Turnaround> unattributed;
    // Watching only while this thread has its processor to itself (see WatchBackoff).
    reply_watch::WatchBackoff watchBackoff;

    const auto enqueue = [&](CoreOutput out, Clock::time_point framesRead) {
        if (unattributed && !out.frames.empty()) {
            reader_.noteTurnaround(out.frames.front().command, *unattributed);
            unattributed.reset();
        } else if (unattributed && !reader_.hasPendingInput()) {
            unattributed.reset();  // skipped as noise: no frame came of those bytes
        }
        if (out.dropWaitingReplies) {
            std::erase_if(queue, [](const Outgoing& o) { return o.sent == 0; });
        }
        for (auto& emission : out.emissions) {
            queue.push_back(
                {std::move(emission.bytes), 0, emission.delay, false, false, {}, framesRead});
        }
        return out.hangUp;
    };
    // Marked before the line goes, so that a client that sees the hang-up sees the mark too.
    const auto hangUp = [&] {
        hungUp_ = true;
        reader_.noteHangUp();
        ::close(master_);
        ::close(slave_);
        master_ = slave_ = -1;
    };
    const auto unread = [&] {
        int count = 0;
        return ioctl(slave_, FIONREAD, &count) == 0 ? count : 0;
    };

    while (true) {
        HostSettings settings = reader_.hostSettings();
        if (settings.paceBaud == kPaceAtLineRate) settings.paceBaud = lineBaudRate(slave_);
        const auto now = Clock::now();
        const bool reporting = reader_.mode() == ReaderCore::Mode::Reporting;

        // A tag line not yet begun is dropped once a probe has silenced the reader; one that
        // is on its way is finished.
        while (!queue.empty() && queue.front().tagLine && queue.front().sent == 0 && !reporting) {
            queue.pop_front();
        }
        bool backlogFull = false;
        if (reporting && queue.empty() && now >= nextTag) {
            backlogFull = unread() >= kMaxUnreadBacklog;
            if (!backlogFull) {
                auto line = reader_.nextTagLine();
                if (!line.empty()) queue.push_back({std::move(line), 0, {}, true, false, {}, {}});
                nextTag = now + settings.tagInterval;
                lastTagLine = now;
            }
        }
        if (!queue.empty() && !queue.front().started) {
            queue.front().started = true;
            queue.front().due = queue.front().answering.value_or(now) + queue.front().delay;
            paceStart = std::max(queue.front().due, lineFree);
        }

        // Send what is due: all of it, or when paced what the line has carried by now.
        const bool paced = settings.paceBaud > 0;
        if (paced && !queue.empty()) {
            // Never more than kLongestSleep behind: a client that did not read for a while
            // gets at most that much at once.
            const auto late = now - kLongestSleep -
                              (paceStart + lineTime(queue.front().sent + 1, settings.paceBaud));
            if (late > Clock::duration::zero()) paceStart += late;
        }
        const auto sliceEnd = [&](const Outgoing& head) {
            const size_t last =
                std::min(head.bytes.size(), head.sent + sliceBytes(settings.paceBaud));
            return paceStart + lineTime(last, settings.paceBaud);
        };
        const auto sendAt = queue.empty() ? Clock::time_point::max()
                            : paced       ? sliceEnd(queue.front())
                                          : queue.front().due;
        bool sentSome = false;
        if (!queue.empty() && now >= sendAt && !waitingForRoom) {
            sentSome = true;
            Outgoing& head = queue.front();
            size_t count = head.bytes.size() - head.sent;
            if (paced) {
                const size_t due = bytesOnLineBy(paceStart, now, settings.paceBaud);
                count = std::clamp<size_t>(due > head.sent ? due - head.sent : 1, 1, count);
            }
            bool limitReached = false;
            if (settings.hangUpAfterBytesSent) {
                const uint64_t sent = reader_.bytesSent();
                const uint64_t room = *settings.hangUpAfterBytesSent > sent
                                          ? *settings.hangUpAfterBytesSent - sent
                                          : 0;
                if (count >= room) {
                    count = static_cast<size_t>(room);
                    limitReached = true;
                }
            }
            // Taken before the write: the client it wakes may run before this thread does
            // again, and a later stamp would hide part of the client's turnaround.
            const auto writeStarted = Clock::now();
            if (count > 0) {
                const ssize_t written = ::write(master_, head.bytes.data() + head.sent, count);
                if (written > 0) {
                    outputEnded = false;
                    head.sent += static_cast<size_t>(written);
                    reader_.noteBytesSent(static_cast<size_t>(written));
                    if (paced) lineFree = paceStart + lineTime(head.sent, settings.paceBaud);
                    if (static_cast<size_t>(written) < count) {
                        limitReached = false;
                        waitingForRoom = true;
                    }
                } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    limitReached = false;
                    waitingForRoom = true;
                }
            }
            if (limitReached) {
                hangUp();
                return;
            }
            if (head.sent == head.bytes.size()) {
                endedWithReply = !head.tagLine;
                queue.pop_front();
                if (queue.empty()) {
                    outputEnded = true;
                    outputEndedAt = writeStarted;
                }
            }
        }

        // Sleep until something is due or the client talks; after sending, only look at the
        // input, so that a client's probe is never kept waiting behind a stream of lines.
        auto wakeAt = now + kLongestSleep;
        if (!queue.empty() && !waitingForRoom) wakeAt = std::min(wakeAt, sendAt);
        if (reporting && queue.empty()) {
            auto recheckAt = now + kBacklogRecheck;
            if (backlogFull && now - lastTagLine < kBacklogBusyPeriod) {
                recheckAt = now + kBacklogBusyRecheck;
            }
            wakeAt = std::min(wakeAt, std::max(nextTag, recheckAt));
        }
        if (reader_.hasPendingInput()) wakeAt = std::min(wakeAt, lastReceived + kFrameGap);
        // The stretch in which the line is watched rather than slept through.
        auto watchFrom = Clock::time_point::max();
        auto watchEnd = Clock::time_point::min();
        bool watchingForClient = false;
        if (outputEnded && endedWithReply) {
            watchFrom = outputEndedAt;
            watchEnd = outputEndedAt + kWatchAfterOutput;
            watchingForClient = true;
        }
        if (paced && !queue.empty() && !waitingForRoom) {
            watchFrom = sendAt - kWatchBeforeSlice;
            watchEnd = sendAt;
            watchingForClient = false;
        }
        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (waitingForRoom ? POLLOUT : 0)), 0},
                         {wake_, POLLIN, 0}};
        int ready = 0;
        if (!sentSome && now >= watchFrom && now < watchEnd && watchBackoff.watching(now)) {
            // Whatever else falls due ends the watch as a wake-up would.
            const auto until = std::min(watchEnd, wakeAt);
            const timespec immediately{0, 0};
            // A client that took longer than the watch is not worth watching for a while.
            reply_watch::watchLine(
                [&] {
                    ready = ::ppoll(fds, 2, &immediately, nullptr);
                    return ready != 0;
                },
                until, watchingForClient && until == watchEnd, watchBackoff);
        } else {
            if (!sentSome && now < watchFrom) wakeAt = std::min(wakeAt, watchFrom);
            const timespec timeout =
                reply_watch::pollTimeout(sentSome ? Clock::duration::zero() : wakeAt - now);
            ready = ::ppoll(fds, 2, &timeout, nullptr);
        }
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
        if (fds[0].revents & POLLOUT) waitingForRoom = false;
        if (fds[0].revents & POLLIN) {
            uint8_t buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got > 0) {
                lastReceived = Clock::now();
                if (outputEnded) {
                    unattributed = lastReceived - outputEndedAt;
                    outputEnded = false;
                }
                if (enqueue(
                        reader_.receive(std::span<const uint8_t>(buffer, static_cast<size_t>(got))),
                        lastReceived)) {
                    hangUp();
                    return;
                }
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
        } else if (reader_.hasPendingInput() && Clock::now() >= lastReceived + kFrameGap) {
            if (enqueue(reader_.lineIdle(), Clock::now())) {
                hangUp();
                return;
            }
        }
    }
}

}  // namespace sim
