#pragma once

// A simulated reader that may be served and observed from several threads: the host
// thread feeds it, tests and the demo configure and watch it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/reader_core.h"
#include "sim/reader_scenario.h"
#include "sim/trace_replay.h"
#include "sim/turnaround.h"

namespace sim {

// What the host needs of the scenario on every turn of its loop.
struct HostSettings {
    int32_t paceBaud = 0;
    std::chrono::milliseconds tagInterval{0};
    // Total of bytesSent() at which the line is to be hung up.
    std::optional<uint64_t> hangUpAfterBytesSent;
    std::chrono::milliseconds latencyTimer{0};
};

// Every member is thread-safe. Observers see frames as soon as the reader has taken
// them, before it answers.
class SimulatedReader {
public:
    explicit SimulatedReader(ReaderScenario scenario = {});

    // Plays a trace instead of the simulated reader from now on; `report` hears, once, where
    // the client left the trace (called on the host's thread, under the reader's lock).
    void replay(TraceReplay replay, std::function<void(const std::string&)> report = {});
    bool replaying() const;
    // Where the client left the replayed trace; empty while it follows it.
    std::string replayDifference() const;
    // "12 of 40 frames of the trace answered"; empty when not replaying.
    std::string replaySummary() const;

    // --- serving (the host) ---
    // `lineBaud`: the rate the client set on the line, which a replay checks (0: unknown).
    CoreOutput receive(std::span<const uint8_t> bytes, int32_t lineBaud = 0);
    CoreOutput lineIdle();
    bool hasPendingInput() const;
    ReaderCore::Mode mode() const;
    std::vector<uint8_t> nextTagLine();
    HostSettings hostSettings() const;
    // The host reports what it did with the line, for observers.
    void noteBytesSent(size_t count);
    void noteHangUp();
    // The client's next frame, of kind `command`, began `turnaround` after the last reply.
    void noteTurnaround(const std::string& command, Turnaround turnaround);

    // --- configuration (any time, also while serving) ---
    ReaderScenario scenario() const;
    // Runs `change` on the scenario under the lock and applies the result at once.
    void configure(const std::function<void(ReaderScenario&)>& change);
    void setNeverSilent(bool on);
    void setFault(const std::string& command, ReplyFault fault);
    void clearFaults();
    void setDelay(const std::string& command, std::chrono::milliseconds delay);
    void setTags(TagPopulation tags);
    void writeMemory(uint16_t address, std::span<const uint8_t> bytes);

    // --- the line (a bench whose adapter stays) ---
    // Takes the reader off its line: what the line carries reaches no reader, nothing answers.
    void takeOff();
    // Puts a fresh reader on the line in its place: `scenario`'s memory, no frame taken yet
    // (the frames and the firmware transfer seen so far are forgotten).
    void putOn(ReaderScenario scenario);
    bool onLine() const;

    // --- observation ---
    std::vector<uint8_t> memory(uint16_t address, size_t count) const;
    // Copies of everything taken so far, in order.
    std::vector<ReceivedFrame> frames() const;
    // Names of the frames taken so far, in order ("probe", "Read_ID", ...).
    std::vector<std::string> commands() const;
    size_t frameCount() const;
    // Frames taken with this command name.
    size_t countOf(const std::string& command) const;
    void clearFrames();
    FirmwareTransfer firmware() const;
    uint64_t matchings() const;
    uint64_t bytesSent() const;
    bool hungUp() const;
    // Every turnaround measured since the start or the last clearTurnarounds().
    TurnaroundLog turnarounds() const;
    void clearTurnarounds();

    // Wait until a condition holds or the time-out passes; true when it holds. Woken by
    // every frame taken, byte batch sent and hang-up.
    bool waitFor(const std::function<bool(const SimulatedReader&)>& condition,
                 std::chrono::milliseconds timeout) const;
    bool waitForFrames(size_t count, std::chrono::milliseconds timeout) const;
    bool waitForCommand(const std::string& command, std::chrono::milliseconds timeout,
                        size_t occurrences = 1) const;
    bool waitForMode(ReaderCore::Mode mode, std::chrono::milliseconds timeout) const;

private:
    CoreOutput keep(CoreOutput out);
    // Reports the replay's difference when this call made it.
    CoreOutput keepReplayed(CoreOutput out, bool differedBefore);
    void notifyLocked();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ReaderCore core_;
    std::optional<TraceReplay> replay_;
    std::function<void(const std::string&)> replayReport_;
    bool onLine_ = true;
    std::vector<ReceivedFrame> frames_;
    uint64_t bytesSent_ = 0;
    uint64_t bytesSentBase_ = 0;  // bytesSent_ when the send limit was last set
    bool hungUp_ = false;
    TurnaroundLog turnarounds_;
    uint64_t generation_ = 0;  // counts changes, so that waitFor misses none
};

}  // namespace sim
