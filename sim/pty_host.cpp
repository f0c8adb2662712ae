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

namespace {

// One cycle of the host after another: take on a tag line when one is due, send what is due,
// wait for the client or the next due time, take what the client sent. Host thread only: the
// one place that reads and writes the master side.
class ServeLoop {
public:
    ServeLoop(SimulatedReader& reader, int master, int slave, int wake)
        : reader_(reader), master_(master), slave_(slave), wake_(wake) {}

    enum class Ending { Stopped, HungUp };
    Ending run();

private:
    // What one cycle saw of the reader and the clock.
    struct Cycle {
        HostSettings settings;
        Clock::time_point now;
        bool reporting = false;
        bool paced = false;
        bool backlogFull = false;
        bool sentSome = false;
        Clock::time_point sendAt = Clock::time_point::max();
    };
    enum class Step { Go, Stop, HangUp };

    void dropSilencedTagLines(const Cycle& cycle);
    void startTagLineIfDue(Cycle& cycle);
    void startHead(const Cycle& cycle);
    void keepPaceWithinReach(const Cycle& cycle);
    Clock::time_point sliceEnd(const Outgoing& head, const Cycle& cycle) const;
    Clock::time_point sendTime(const Cycle& cycle) const;
    Step sendDue(Cycle& cycle);
    // The line's bytes into the client's side: at once, or through the played adapter.
    // `firstOnLine`: when the first of the bytes ended on the line, where the adapter's timer
    // starts.
    ssize_t hand(const uint8_t* bytes, size_t count, const Cycle& cycle,
                 Clock::time_point firstOnLine);
    // Hands over what the adapter holds once its packet is full or its timer has run out.
    void flushHeld(const Cycle& cycle, bool timerOnly);
    Clock::time_point wakeTime(const Cycle& cycle) const;
    int waitForLine(const Cycle& cycle, pollfd (&fds)[2]);
    Step takeInput(const pollfd (&fds)[2]);
    // Queues the reader's answer; true when the reader hangs up.
    bool enqueue(CoreOutput out, Clock::time_point framesRead);
    int unread() const {
        int count = 0;
        return ioctl(slave_, FIONREAD, &count) == 0 ? count : 0;
    }

    SimulatedReader& reader_;
    const int master_;
    const int slave_;
    const int wake_;

    std::deque<Outgoing> queue_;
    Clock::time_point lastReceived_ = Clock::now();
    Clock::time_point nextTag_ = Clock::now();
    Clock::time_point lastTagLine_ = Clock::now();

    // Paced: byte n (from 0) of the head is due when its 10 bits would have ended on the line,
    // paceStart_ + lineTime(n + 1), all counted from one start so that late wake-ups do not add
    // up; a slice goes when its last byte is due, with every byte due by then. lineFree_: when
    // the last byte sent ended on the line.
    Clock::time_point paceStart_ = Clock::now();
    Clock::time_point lineFree_ = Clock::now();
    bool waitingForRoom_ = false;

    // The played adapter (HostSettings::latencyTimer): bytes that have crossed the line and
    // wait in it, since heldSince_; the end of the output is marked once they are handed over.
    std::vector<uint8_t> held_;
    Clock::time_point heldSince_{};
    bool outputEndHeld_ = false;

    // Turnaround: set when the last queued byte has been written, so a client that talks
    // before our output is complete is not counted; the measured wait is kept until the
    // reader has decided which frame the bytes that ended it belong to.
    bool outputEnded_ = false;
    bool endedWithReply_ = false;  // rather than a tag line, which the client does not answer
    Clock::time_point outputEndedAt_ = Clock::now();
    std::optional<Turnaround> unattributed_;
    // Watching only while this thread has its processor to itself (see WatchBackoff).
    reply_watch::WatchBackoff watchBackoff_;
};

ServeLoop::Ending ServeLoop::run() {
    while (true) {
        Cycle cycle;
        cycle.settings = reader_.hostSettings();
        if (cycle.settings.paceBaud == kPaceAtLineRate) {
            cycle.settings.paceBaud = lineBaudRate(slave_);
        }
        cycle.now = Clock::now();
        cycle.reporting = reader_.mode() == ReaderCore::Mode::Reporting;
        cycle.paced = cycle.settings.paceBaud > 0;

        dropSilencedTagLines(cycle);
        startTagLineIfDue(cycle);
        startHead(cycle);
        keepPaceWithinReach(cycle);
        cycle.sendAt = sendTime(cycle);
        if (sendDue(cycle) == Step::HangUp) return Ending::HungUp;
        flushHeld(cycle, true);

        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (waitingForRoom_ ? POLLOUT : 0)), 0},
                         {wake_, POLLIN, 0}};
        const int ready = waitForLine(cycle, fds);
        if (ready < 0 && errno != EINTR) return Ending::Stopped;
        if (fds[1].revents & POLLIN) return Ending::Stopped;
        if (fds[0].revents & POLLOUT) waitingForRoom_ = false;
        switch (takeInput(fds)) {
            case Step::Go:
                break;
            case Step::Stop:
                return Ending::Stopped;
            case Step::HangUp:
                return Ending::HungUp;
        }
    }
}

// A tag line not yet begun is dropped once a probe has silenced the reader; one that is on
// its way is finished.
void ServeLoop::dropSilencedTagLines(const Cycle& cycle) {
    while (!queue_.empty() && queue_.front().tagLine && queue_.front().sent == 0 &&
           !cycle.reporting) {
        queue_.pop_front();
    }
}

void ServeLoop::startTagLineIfDue(Cycle& cycle) {
    if (!cycle.reporting || !queue_.empty() || cycle.now < nextTag_) return;
    cycle.backlogFull = unread() >= kMaxUnreadBacklog;
    if (cycle.backlogFull) return;
    auto line = reader_.nextTagLine();
    if (!line.empty()) queue_.push_back({std::move(line), 0, {}, true, false, {}, {}});
    nextTag_ = cycle.now + cycle.settings.tagInterval;
    lastTagLine_ = cycle.now;
}

void ServeLoop::startHead(const Cycle& cycle) {
    if (queue_.empty() || queue_.front().started) return;
    Outgoing& head = queue_.front();
    head.started = true;
    head.due = head.answering.value_or(cycle.now) + head.delay;
    paceStart_ = std::max(head.due, lineFree_);
}

// Never more than kLongestSleep behind: a client that did not read for a while gets at most
// that much at once.
void ServeLoop::keepPaceWithinReach(const Cycle& cycle) {
    if (!cycle.paced || queue_.empty()) return;
    const auto late = cycle.now - kLongestSleep -
                      (paceStart_ + lineTime(queue_.front().sent + 1, cycle.settings.paceBaud));
    if (late > Clock::duration::zero()) paceStart_ += late;
}

Clock::time_point ServeLoop::sliceEnd(const Outgoing& head, const Cycle& cycle) const {
    const size_t last =
        std::min(head.bytes.size(), head.sent + sliceBytes(cycle.settings.paceBaud));
    return paceStart_ + lineTime(last, cycle.settings.paceBaud);
}

Clock::time_point ServeLoop::sendTime(const Cycle& cycle) const {
    if (queue_.empty()) return Clock::time_point::max();
    return cycle.paced ? sliceEnd(queue_.front(), cycle) : queue_.front().due;
}

// Sends what is due: all of it, or when paced what the line has carried by now.
ServeLoop::Step ServeLoop::sendDue(Cycle& cycle) {
    if (queue_.empty() || cycle.now < cycle.sendAt || waitingForRoom_) return Step::Go;
    cycle.sentSome = true;
    Outgoing& head = queue_.front();
    size_t count = head.bytes.size() - head.sent;
    if (cycle.paced) {
        const size_t due = bytesOnLineBy(paceStart_, cycle.now, cycle.settings.paceBaud);
        count = std::clamp<size_t>(due > head.sent ? due - head.sent : 1, 1, count);
    }
    bool limitReached = false;
    if (cycle.settings.hangUpAfterBytesSent) {
        const uint64_t sent = reader_.bytesSent();
        const uint64_t room = *cycle.settings.hangUpAfterBytesSent > sent
                                  ? *cycle.settings.hangUpAfterBytesSent - sent
                                  : 0;
        if (count >= room) {
            count = static_cast<size_t>(room);
            limitReached = true;
        }
    }
    // Taken before the write: the client it wakes may run before this thread does again, and
    // a later stamp would hide part of the client's turnaround.
    const auto writeStarted = Clock::now();
    if (count > 0) {
        // A paced slice goes when its last byte is due; its first ended on the line earlier.
        const auto firstOnLine =
            cycle.paced ? paceStart_ + lineTime(head.sent + 1, cycle.settings.paceBaud)
                        : writeStarted;
        const ssize_t written =
            hand(head.bytes.data() + head.sent, count, cycle, std::min(firstOnLine, writeStarted));
        if (written > 0) {
            outputEnded_ = false;
            head.sent += static_cast<size_t>(written);
            reader_.noteBytesSent(static_cast<size_t>(written));
            if (cycle.paced) lineFree_ = paceStart_ + lineTime(head.sent, cycle.settings.paceBaud);
            if (static_cast<size_t>(written) < count) {
                limitReached = false;
                waitingForRoom_ = true;
            }
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            limitReached = false;
            waitingForRoom_ = true;
        }
    }
    if (limitReached) return Step::HangUp;
    if (head.sent == head.bytes.size()) {
        endedWithReply_ = !head.tagLine;
        queue_.pop_front();
        if (queue_.empty() && !held_.empty()) {
            outputEndHeld_ = true;
        } else if (queue_.empty()) {
            outputEnded_ = true;
            outputEndedAt_ = writeStarted;
        }
    }
    return Step::Go;
}

ssize_t ServeLoop::hand(const uint8_t* bytes, size_t count, const Cycle& cycle,
                        Clock::time_point firstOnLine) {
    if (cycle.settings.latencyTimer.count() <= 0 && held_.empty()) {
        return ::write(master_, bytes, count);
    }
    if (held_.empty()) heldSince_ = firstOnLine;
    held_.insert(held_.end(), bytes, bytes + count);
    flushHeld(cycle, false);
    return static_cast<ssize_t>(count);
}

void ServeLoop::flushHeld(const Cycle& cycle, bool timerOnly) {
    if (held_.empty()) return;
    const auto now = Clock::now();
    const bool timerRanOut = now >= heldSince_ + cycle.settings.latencyTimer;
    // A full packet goes at once; the rest when the timer runs out.
    size_t count =
        timerRanOut ? held_.size() : held_.size() / kAdapterPacketBytes * kAdapterPacketBytes;
    if (timerOnly && !timerRanOut) count = 0;
    if (count == 0) return;
    const auto writeStarted = Clock::now();
    const ssize_t written = ::write(master_, held_.data(), count);
    if (written <= 0) return;  // no room: tried again on the next turn
    held_.erase(held_.begin(), held_.begin() + written);
    heldSince_ = now;
    if (held_.empty() && outputEndHeld_) {
        outputEndHeld_ = false;
        outputEnded_ = queue_.empty();
        outputEndedAt_ = writeStarted;
    }
}

// When the host must look again even if the client says nothing.
Clock::time_point ServeLoop::wakeTime(const Cycle& cycle) const {
    auto wakeAt = cycle.now + kLongestSleep;
    if (!queue_.empty() && !waitingForRoom_) wakeAt = std::min(wakeAt, cycle.sendAt);
    if (cycle.reporting && queue_.empty()) {
        auto recheckAt = cycle.now + kBacklogRecheck;
        if (cycle.backlogFull && cycle.now - lastTagLine_ < kBacklogBusyPeriod) {
            recheckAt = cycle.now + kBacklogBusyRecheck;
        }
        wakeAt = std::min(wakeAt, std::max(nextTag_, recheckAt));
    }
    if (reader_.hasPendingInput()) wakeAt = std::min(wakeAt, lastReceived_ + kFrameGap);
    if (!held_.empty()) wakeAt = std::min(wakeAt, heldSince_ + cycle.settings.latencyTimer);
    return wakeAt;
}

// Sleeps until something is due or the client talks, or watches the line where the client's
// answer or a paced slice is due; after sending, only looks at the input, so that a client's
// probe is never kept waiting behind a stream of lines.
int ServeLoop::waitForLine(const Cycle& cycle, pollfd (&fds)[2]) {
    auto wakeAt = wakeTime(cycle);
    // The stretch in which the line is watched rather than slept through.
    auto watchFrom = Clock::time_point::max();
    auto watchEnd = Clock::time_point::min();
    bool watchingForClient = false;
    if (outputEnded_ && endedWithReply_) {
        watchFrom = outputEndedAt_;
        watchEnd = outputEndedAt_ + kWatchAfterOutput;
        watchingForClient = true;
    }
    if (cycle.paced && !queue_.empty() && !waitingForRoom_) {
        watchFrom = cycle.sendAt - kWatchBeforeSlice;
        watchEnd = cycle.sendAt;
        watchingForClient = false;
    }
    int ready = 0;
    if (!cycle.sentSome && cycle.now >= watchFrom && cycle.now < watchEnd &&
        watchBackoff_.watching(cycle.now)) {
        // Whatever else falls due ends the watch as a wake-up would.
        const auto until = std::min(watchEnd, wakeAt);
        const timespec immediately{0, 0};
        // A client that took longer than the watch is not worth watching for a while.
        reply_watch::watchLine(
            [&] {
                ready = ::ppoll(fds, 2, &immediately, nullptr);
                return ready != 0;
            },
            until, watchingForClient && until == watchEnd, watchBackoff_);
    } else {
        if (!cycle.sentSome && cycle.now < watchFrom) wakeAt = std::min(wakeAt, watchFrom);
        const timespec timeout =
            reply_watch::pollTimeout(cycle.sentSome ? Clock::duration::zero() : wakeAt - cycle.now);
        ready = ::ppoll(fds, 2, &timeout, nullptr);
    }
    return ready;
}

// Hands what the client sent to the reader, or settles a frame whose bytes stopped coming.
ServeLoop::Step ServeLoop::takeInput(const pollfd (&fds)[2]) {
    if (fds[0].revents & POLLIN) {
        uint8_t buffer[4096];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got > 0) {
            lastReceived_ = Clock::now();
            if (outputEnded_) {
                unattributed_ = lastReceived_ - outputEndedAt_;
                outputEnded_ = false;
            }
            // Only a replay checks the rate; the look costs a system call.
            const int32_t baud = reader_.replaying() ? lineBaudRate(slave_) : 0;
            auto answer =
                reader_.receive(std::span<const uint8_t>(buffer, static_cast<size_t>(got)), baud);
            return enqueue(std::move(answer), lastReceived_) ? Step::HangUp : Step::Go;
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR) return Step::Stop;
        return Step::Go;
    }
    if (reader_.hasPendingInput() && Clock::now() >= lastReceived_ + kFrameGap) {
        return enqueue(reader_.lineIdle(), Clock::now()) ? Step::HangUp : Step::Go;
    }
    return Step::Go;
}

bool ServeLoop::enqueue(CoreOutput out, Clock::time_point framesRead) {
    if (unattributed_ && !out.frames.empty()) {
        reader_.noteTurnaround(out.frames.front().command, *unattributed_);
        unattributed_.reset();
    } else if (unattributed_ && !reader_.hasPendingInput()) {
        unattributed_.reset();  // skipped as noise: no frame came of those bytes
    }
    if (out.dropWaitingReplies) {
        std::erase_if(queue_, [](const Outgoing& o) { return o.sent == 0; });
    }
    for (auto& emission : out.emissions) {
        queue_.push_back(
            {std::move(emission.bytes), 0, emission.delay, false, false, {}, framesRead});
    }
    return out.hangUp;
}

}  // namespace

void PtyHost::serve() {
    // Paced bytes leave when due; the default slack of 50 us a wake-up would add up.
    prctl(PR_SET_TIMERSLACK, 1UL);
    ServeLoop loop(reader_, master_, slave_, wake_);
    if (loop.run() == ServeLoop::Ending::HungUp) {
        // Marked before the line goes, so that a client that sees the hang-up sees the mark too.
        hungUp_ = true;
        reader_.noteHangUp();
        ::close(master_);
        ::close(slave_);
        master_ = slave_ = -1;
    }
}

}  // namespace sim
