#pragma once

// The simulated reader's firmware without any I/O: bytes in, bytes out. Not thread-safe;
// SimulatedReader serialises access to it.

#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sim/reader_scenario.h"

namespace sim {

// Bytes to send once `delay` has passed after the previous emission went out.
struct Emission {
    std::chrono::milliseconds delay{0};
    std::vector<uint8_t> bytes;
};

struct CoreOutput {
    std::vector<Emission> emissions;
    std::vector<ReceivedFrame> frames;  // frames decided by this call, in order
    bool hangUp = false;                // a hang-up limit was reached: close the line now
    // A stop probe was taken: replies still waiting to be sent (a matching under way) are
    // abandoned; a reply already on its way is finished. Emissions of this output that
    // precede the probe have been dropped already.
    bool dropWaitingReplies = false;
};

// Frame boundaries: a frame starts at FA F8 (command) or F8 FA (verb) with a frame code
// whose high byte is 00; its size follows from the length field, except for the frames
// whose length field overstates what follows (00 09, 00 12, the "read" verb), where the
// size the reader's kind expects is tried first and the CRC confirms it. Bytes before a
// start pair are skipped (a lone FA is a probe, F8 a release). A frame with a bad CRC is
// recorded (crcOk false), not applied and not answered; the tool then times out (code 5).
// A well-formed frame the reader does not know, or one of a size its command never has, is
// recorded as "unknown" and not answered.
//
// Frame code 00 00 is shared: Set_Power (12 bytes, FF 01 01), Update_erase (15 bytes,
// FF 16 01) and Update_data. After an erase the reader is in update mode, where every
// 00 00 frame is a data block of length field - 3 bytes, except an erase repeated before the
// first block; a block shorter than 250 bytes ends the transfer. A block outside update
// mode is refused (status 2).
//
// Stop handshake: while reporting, 0xFA silences the reader and 0xF8 then makes it listen;
// while listening the stop bytes are not answered. With neverSilent every 0xFA is answered
// with one byte and the reporting never stops.
class ReaderCore {
public:
    enum class Mode {
        Listening,  // takes frames
        Reporting,  // sends tag lines; a probe silences it
        Silenced,   // stopped by a probe, waits for the release
    };

    explicit ReaderCore(ReaderScenario scenario);

    // Takes received bytes. Incomplete frames stay buffered for the next call.
    CoreOutput receive(std::span<const uint8_t> bytes);
    // The line has been quiet for a while: an incomplete buffered frame is settled (a
    // shorter candidate size is tried, else its bytes are skipped).
    CoreOutput lineIdle();
    // True while bytes are buffered that may still become a frame.
    bool hasPendingInput() const { return !pending_.empty(); }

    Mode mode() const { return mode_; }
    // The next tag line (line end included); empty when the population is empty.
    std::vector<uint8_t> nextTagLine();

    const ReaderScenario& scenario() const { return scenario_; }
    // Changes the scenario while running; identity, faults, tags and timings take effect at
    // once. The memory map is not reset (use writeMemory).
    void setScenario(ReaderScenario scenario);

    uint8_t memory(uint16_t address) const { return memory_[address]; }
    // Writes bytes from `address` on; bytes beyond 0xFFFF are dropped.
    void writeMemory(uint16_t address, std::span<const uint8_t> bytes);
    const FirmwareTransfer& firmware() const { return firmware_; }
    uint64_t matchings() const { return matchings_; }

    // True for the old-style reader (model 3, version byte 41).
    bool oldStyle() const;

private:
    void takeByteSingly(uint8_t byte, CoreOutput& out);
    void skipPendingByte(CoreOutput& out);
    std::vector<size_t> candidateSizes() const;
    void parsePending(CoreOutput& out, bool idle);
    std::string decode(std::span<const uint8_t> frame) const;
    void handleFrame(const std::string& command, std::span<const uint8_t> frame, CoreOutput& out);
    void reply(const std::string& command, std::span<const uint8_t> request,
               std::span<const uint8_t> data, CoreOutput& out,
               std::chrono::milliseconds work = std::chrono::milliseconds{0}, uint8_t status = 1);
    void record(const std::string& command, std::span<const uint8_t> bytes, bool crcOk,
                CoreOutput& out);
    void hangUp(CoreOutput& out);
    void finishMatching();

    ReaderScenario scenario_;
    std::array<uint8_t, 65536> memory_{};
    std::vector<uint8_t> pending_;
    Mode mode_ = Mode::Listening;
    bool updateMode_ = false;
    FirmwareTransfer firmware_;
    uint64_t framesReceived_ = 0;
    uint64_t bytesReceived_ = 0;
    bool hungUp_ = false;
    uint64_t matchings_ = 0;
    size_t nextTag_ = 0;
    std::mt19937 random_;
};

}  // namespace sim
