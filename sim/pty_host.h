#pragma once

// Serves a SimulatedReader on a pseudo-terminal, on a thread of its own.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sim/simulated_reader.h"

namespace sim {

// The construction opens the pseudo-terminal (its slave side raw from the start, and held
// open by the host so that clients may close and reopen it freely) and starts serving;
// destruction stops serving and closes both sides. Throws std::runtime_error when no
// pseudo-terminal can be had. The reader must outlive the host.
//
// The host sends what the reader answers (paced when the scenario asks), streams tag lines
// while the reader reports, keeping at most a few hundred bytes unread by the client, and
// closes its side of the line when the reader hangs up. It measures the client's turnaround
// (see sim/turnaround.h) and hands it to the reader: the time from writing the last byte of
// what was queued to reading the first byte after it, kept under the kind of the frame those
// bytes begin. Output that was still going when the client spoke is not counted. Thread rules: the
// constructor, stop() and the destructor from one owning thread; the rest from any thread.
class PtyHost {
public:
    explicit PtyHost(SimulatedReader& reader);
    ~PtyHost();
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    // Path of the slave side, e.g. /dev/pts/7: what a client opens.
    const std::string& slavePath() const { return slavePath_; }
    // Stops serving and closes the line; idempotent, returns within a few milliseconds.
    void stop();
    // The line has been closed by a hang-up fault.
    bool hungUp() const { return hungUp_; }

private:
    void serve();

    SimulatedReader& reader_;
    int master_ = -1;
    int slave_ = -1;
    int wake_ = -1;
    std::string slavePath_;
    std::atomic<bool> hungUp_{false};
    std::thread thread_;
};

}  // namespace sim
