/*
 * Answers the fake port's writes from a simulated reader. Each frame goes through onWrite() into
 * the core, whose replies are queued on the port, and the commands and read counts noted there are
 * what commands() and timeoutsAtWrite() report later. The recorded pauses are kept at file level
 * because recordPause() is a free function, so RecordedPauses objects share one list.
 */
#include "tests/reader/core_port.h"

namespace reader_test {
namespace {

std::mutex pauseMutex;
std::vector<std::chrono::milliseconds> pauses;

void recordPause(std::chrono::milliseconds duration) {
    std::lock_guard lock(pauseMutex);
    pauses.push_back(duration);
}

}  // namespace

CorePort::CorePort(sim::ReaderScenario scenario) : core_(std::move(scenario)) {
    port_.setWriteHandler(
        [this](FakeSerialPort& port, std::span<const uint8_t> frame) { onWrite(port, frame); });
}

CorePort::~CorePort() {
    // `core_` is destroyed before `port_`, so the handler that uses it is removed first.
    port_.setWriteHandler({});
}

void CorePort::onWrite(FakeSerialPort& port, std::span<const uint8_t> frame) {
    sim::CoreOutput out = core_.receive(frame);
    if (core_.hasPendingInput()) {
        // A frame is written whole: what is still buffered is all the reader will get.
        sim::CoreOutput idle = core_.lineIdle();
        out.emissions.insert(out.emissions.end(), idle.emissions.begin(), idle.emissions.end());
        out.frames.insert(out.frames.end(), idle.frames.begin(), idle.frames.end());
        out.hangUp = out.hangUp || idle.hangUp;
    }
    bool hangUp = out.hangUp;
    {
        std::lock_guard lock(mutex_);
        for (const auto& received : out.frames) commands_.push_back(received.command);
        readsAtWrite_.push_back(port.readTimeouts().size());
        // Set to 2, the first write leaves 1 and the second reaches 0 and hangs up; the counter is
        // then cleared.
        if (framesBeforeHangUp_ && --*framesBeforeHangUp_ == 0) {
            framesBeforeHangUp_.reset();
            hangUp = true;
        }
    }
    size_t answered = 0;
    if (!hangUp || answerLast_) {
        for (const auto& emission : out.emissions) {
            port.queueInput(emission.bytes);
            answered += emission.bytes.size();
        }
    }
    if (hangUp) port.hangUpAfter(answerLast_ ? answered : 0);
}

Names CorePort::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<std::chrono::milliseconds> CorePort::timeoutsAtWrite() const {
    const auto reads = port_.readTimeouts();
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> timeouts;
    std::chrono::milliseconds inForce{0};
    for (size_t i = 0; i < readsAtWrite_.size(); ++i) {
        const size_t firstRead = readsAtWrite_[i];
        const size_t nextWrite = i + 1 < readsAtWrite_.size() ? readsAtWrite_[i + 1] : reads.size();
        // With write marks {0, 1, 1} and reads of 500 and 4000 ms, the second write has no read
        // before the third, so it repeats 500; the third gets 4000.
        if (firstRead < nextWrite) inForce = reads[firstRead];
        timeouts.push_back(inForce);
    }
    return timeouts;
}

void CorePort::hangUpAfterFrames(size_t frames, bool answerLast) {
    std::lock_guard lock(mutex_);
    framesBeforeHangUp_ = frames;
    answerLast_ = answerLast;
}

RecordedPauses::RecordedPauses() {
    std::lock_guard lock(pauseMutex);
    pauses.clear();
    rfid::setPauseFunction(&recordPause);
}

RecordedPauses::~RecordedPauses() {
    rfid::setPauseFunction(nullptr);
}

std::vector<std::chrono::milliseconds> RecordedPauses::taken() {
    std::lock_guard lock(pauseMutex);
    return pauses;
}

}  // namespace reader_test
