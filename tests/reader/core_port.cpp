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
        timeouts_.push_back(port.readTimeout());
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
    std::lock_guard lock(mutex_);
    return timeouts_;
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
