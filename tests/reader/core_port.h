#pragma once

// The simulated reader's core behind the scripted fake port: every write is fed to the core
// and its replies are queued as received at once, so an operation runs its whole exchange
// without waiting (the stop handshake's pause is recorded, not slept). What went over the
// line is observed as the core decoded it, with the read time-out in force at each write.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/rfid.h"
#include "sim/reader_core.h"
#include "tests/support/fake_serial_port.h"

namespace reader_test {

using Names = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

class CorePort {
public:
    explicit CorePort(sim::ReaderScenario scenario = {});
    ~CorePort();
    CorePort(const CorePort&) = delete;
    CorePort& operator=(const CorePort&) = delete;

    FakeSerialPort& port() { return port_; }
    sim::ReaderCore& core() { return core_; }

    // The commands the reader took, in order ("probe" and "release" included).
    Names commands() const;
    // Every frame the tool wrote, as written.
    std::vector<Bytes> frames() const { return port_.writes(); }
    // For each frame written, the time-out its reply was read with; a frame whose reply was
    // not read (the stop release, Inventory) shows the one before it, as the time-out in
    // force around it.
    std::vector<std::chrono::milliseconds> timeoutsAtWrite() const;
    // Hang up the line once this many more frames have been written: the last one is not
    // answered, or with `answerLast` the line goes once its answer has been read.
    void hangUpAfterFrames(size_t frames, bool answerLast = false);

private:
    void onWrite(FakeSerialPort& port, std::span<const uint8_t> frame);

    FakeSerialPort port_;
    sim::ReaderCore core_;
    mutable std::mutex mutex_;
    Names commands_;
    // How many reads the port had seen when each frame was written.
    std::vector<size_t> readsAtWrite_;
    std::optional<size_t> framesBeforeHangUp_;
    bool answerLast_ = false;
};

// The pauses of the stop handshake, recorded instead of slept, for the life of the object.
class RecordedPauses {
public:
    RecordedPauses();
    ~RecordedPauses();
    static std::vector<std::chrono::milliseconds> taken();
};

}  // namespace reader_test
