#include "sim/simulated_reader.h"

#include <algorithm>
#include <utility>

namespace sim {

SimulatedReader::SimulatedReader(ReaderScenario scenario) : core_(std::move(scenario)) {}

// The caller must hold mutex_. Raising the counter under the lock is what lets waitFor tell a real
// change from a spurious wake-up.
void SimulatedReader::notifyLocked() {
    ++generation_;
    changed_.notify_all();
}

// Runs under the caller's lock and logs the frames before the output goes back to the host, so
// observers can see a frame before its answer is sent. The frames are copied because the host
// receives them as well.
CoreOutput SimulatedReader::keep(CoreOutput out) {
    if (!out.frames.empty()) {
        frames_.insert(frames_.end(), out.frames.begin(), out.frames.end());
        notifyLocked();
    }
    return out;
}

void SimulatedReader::replay(TraceReplay replay, std::function<void(const std::string&)> report) {
    std::lock_guard lock(mutex_);
    replay_.emplace(std::move(replay));
    replayReport_ = std::move(report);
}

bool SimulatedReader::replaying() const {
    std::lock_guard lock(mutex_);
    return replay_.has_value();
}

std::string SimulatedReader::replayDifference() const {
    std::lock_guard lock(mutex_);
    return replay_ ? replay_->difference() : std::string();
}

std::string SimulatedReader::replaySummary() const {
    std::lock_guard lock(mutex_);
    if (!replay_) return {};
    return std::to_string(replay_->framesAnswered()) + " of " +
           std::to_string(replay_->framesInTrace()) + " frames of the trace answered";
}

CoreOutput SimulatedReader::keepReplayed(CoreOutput out, bool differedBefore) {
    if (!differedBefore && !replay_->difference().empty()) {
        notifyLocked();
        if (replayReport_) replayReport_(replay_->difference());
    }
    return keep(std::move(out));
}

CoreOutput SimulatedReader::receive(std::span<const uint8_t> bytes, int32_t lineBaud) {
    std::lock_guard lock(mutex_);
    if (!onLine_) return {};
    if (replay_) {
        const bool differed = !replay_->difference().empty();
        return keepReplayed(replay_->receive(bytes, lineBaud), differed);
    }
    return keep(core_.receive(bytes));
}

CoreOutput SimulatedReader::lineIdle() {
    std::lock_guard lock(mutex_);
    if (!onLine_) return {};
    if (replay_) {
        const bool differed = !replay_->difference().empty();
        return keepReplayed(replay_->lineIdle(), differed);
    }
    return keep(core_.lineIdle());
}

bool SimulatedReader::hasPendingInput() const {
    std::lock_guard lock(mutex_);
    return onLine_ && (replay_ ? replay_->hasPendingInput() : core_.hasPendingInput());
}

ReaderCore::Mode SimulatedReader::mode() const {
    std::lock_guard lock(mutex_);
    // Off the line nothing reports, and a replay sends only what the trace recorded: neither
    // streams tag lines of its own.
    return onLine_ && !replay_ ? core_.mode() : ReaderCore::Mode::Listening;
}

std::vector<uint8_t> SimulatedReader::nextTagLine() {
    std::lock_guard lock(mutex_);
    if (!onLine_) return {};
    return core_.nextTagLine();
}

void SimulatedReader::takeOff() {
    std::lock_guard lock(mutex_);
    onLine_ = false;
    notifyLocked();
}

void SimulatedReader::putOn(ReaderScenario scenario) {
    std::lock_guard lock(mutex_);
    core_ = ReaderCore(std::move(scenario));
    frames_.clear();
    onLine_ = true;
    notifyLocked();
}

bool SimulatedReader::onLine() const {
    std::lock_guard lock(mutex_);
    return onLine_;
}

HostSettings SimulatedReader::hostSettings() const {
    std::lock_guard lock(mutex_);
    const ReaderScenario& scenario = core_.scenario();
    std::optional<uint64_t> sendLimit;
    if (scenario.hangUpAfterBytesSent) sendLimit = bytesSentBase_ + *scenario.hangUpAfterBytesSent;
    return {scenario.paceBaud, scenario.tags.interval, sendLimit, scenario.latencyTimer};
}

void SimulatedReader::noteBytesSent(size_t count) {
    std::lock_guard lock(mutex_);
    bytesSent_ += count;
    notifyLocked();
}

void SimulatedReader::noteHangUp() {
    std::lock_guard lock(mutex_);
    hungUp_ = true;
    notifyLocked();
}

void SimulatedReader::noteTurnaround(const std::string& command, Turnaround turnaround) {
    std::lock_guard lock(mutex_);
    turnarounds_[command].push_back(turnaround);
}

ReaderScenario SimulatedReader::scenario() const {
    std::lock_guard lock(mutex_);
    return core_.scenario();
}

// The change works on a copy, so if it throws, the running scenario stays as it was. It must not
// call members of this object: the mutex is held and not recursive, so that would deadlock.
void SimulatedReader::configure(const std::function<void(ReaderScenario&)>& change) {
    std::lock_guard lock(mutex_);
    ReaderScenario scenario = core_.scenario();
    change(scenario);
    // The base moves only when the limit itself differs. Setting a fault or a delay therefore does
    // not restart the count of sent bytes.
    if (scenario.hangUpAfterBytesSent != core_.scenario().hangUpAfterBytesSent) {
        bytesSentBase_ = bytesSent_;
    }
    core_.setScenario(std::move(scenario));
    notifyLocked();
}

void SimulatedReader::setNeverSilent(bool on) {
    configure([on](ReaderScenario& s) { s.neverSilent = on; });
}

// Reading, changing and storing happen under one lock in configure, so setters on different
// threads do not undo each other's work.
void SimulatedReader::setFault(const std::string& command, ReplyFault fault) {
    configure([&](ReaderScenario& s) { s.faults[command] = fault; });
}

void SimulatedReader::clearFaults() {
    configure([](ReaderScenario& s) { s.faults.clear(); });
}

void SimulatedReader::setDelay(const std::string& command, std::chrono::milliseconds delay) {
    configure([&](ReaderScenario& s) { s.delays[command] = delay; });
}

void SimulatedReader::setTags(TagPopulation tags) {
    configure([&](ReaderScenario& s) { s.tags = std::move(tags); });
}

void SimulatedReader::writeMemory(uint16_t address, std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    core_.writeMemory(address, bytes);
}

std::vector<uint8_t> SimulatedReader::memory(uint16_t address, size_t count) const {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> bytes;
    // Stops at the top of the 16-bit address space and does not wrap: memory(0xFFFE, 4) returns
    // two bytes.
    for (size_t i = 0; i < count && address + i <= 0xFFFF; ++i) {
        bytes.push_back(core_.memory(static_cast<uint16_t>(address + i)));
    }
    return bytes;
}

std::vector<ReceivedFrame> SimulatedReader::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<std::string> SimulatedReader::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& frame : frames_) names.push_back(frame.command);
    return names;
}

size_t SimulatedReader::frameCount() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

size_t SimulatedReader::countOf(const std::string& command) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(frames_.begin(), frames_.end(),
                                             [&](const auto& f) { return f.command == command; }));
}

// Also restarts frameCount and countOf, and with them the counts that waitForFrames and
// waitForCommand compare against.
void SimulatedReader::clearFrames() {
    std::lock_guard lock(mutex_);
    frames_.clear();
}

FirmwareTransfer SimulatedReader::firmware() const {
    std::lock_guard lock(mutex_);
    return core_.firmware();
}

uint64_t SimulatedReader::matchings() const {
    std::lock_guard lock(mutex_);
    return core_.matchings();
}

uint64_t SimulatedReader::bytesSent() const {
    std::lock_guard lock(mutex_);
    return bytesSent_;
}

bool SimulatedReader::hungUp() const {
    std::lock_guard lock(mutex_);
    return hungUp_;
}

TurnaroundLog SimulatedReader::turnarounds() const {
    std::lock_guard lock(mutex_);
    return turnarounds_;
}

void SimulatedReader::clearTurnarounds() {
    std::lock_guard lock(mutex_);
    turnarounds_.clear();
}

bool SimulatedReader::waitFor(const std::function<bool(const SimulatedReader&)>& condition,
                              std::chrono::milliseconds timeout) const {
    // Fixed once, so that wake-ups by unrelated changes do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        // The condition takes the lock itself, through the public members; a change made
        // while it runs shows in the generation, so no wake-up is lost.
        const uint64_t seen = generation_;
        // Without this unlock the condition's first call to a public member would deadlock.
        lock.unlock();
        const bool holds = condition(*this);
        lock.lock();
        if (holds) return true;
        if (generation_ != seen) continue;
        // On time-out the result is that of the predicate, so a change that arrives right at the
        // deadline still gets one more check of the condition.
        if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) {
            return false;
        }
    }
}

// Compares with >= because one receive can add several frames, and the exact count might never be
// observed.
bool SimulatedReader::waitForFrames(size_t count, std::chrono::milliseconds timeout) const {
    return waitFor([count](const SimulatedReader& r) { return r.frameCount() >= count; }, timeout);
}

// Frames already in the log count too, so this can return at once for a command that came earlier.
bool SimulatedReader::waitForCommand(const std::string& command, std::chrono::milliseconds timeout,
                                     size_t occurrences) const {
    return waitFor([&](const SimulatedReader& r) { return r.countOf(command) >= occurrences; },
                   timeout);
}

// Looks at the current mode only: one that is entered and left between two checks is not noticed.
bool SimulatedReader::waitForMode(ReaderCore::Mode mode, std::chrono::milliseconds timeout) const {
    return waitFor([mode](const SimulatedReader& r) { return r.mode() == mode; }, timeout);
}

}  // namespace sim
