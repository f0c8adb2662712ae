#pragma once

// The reader of a customer's trace, played back: each frame the client sends that is the
// trace's next frame is answered with what the trace recorded after it; at the first frame
// that differs the replay says where and answers no more. Bytes in, bytes out, no I/O, like
// ReaderCore; not thread-safe (SimulatedReader serialises access).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/trace_file.h"
#include "sim/reader_core.h"

namespace sim {

class TraceReplay {
public:
    // `timing`: each recorded burst is sent as long after the frame as it was read after it
    // in the trace; otherwise at once.
    TraceReplay(const trace_file::Trace& trace, bool timing);

    // Takes what the client sent on a line set to `lineBaud` (0: unknown, not checked).
    CoreOutput receive(std::span<const uint8_t> bytes, int32_t lineBaud);
    // The line has been quiet: a frame begun and not finished is a difference too.
    CoreOutput lineIdle();
    bool hasPendingInput() const { return !stopped_ && !pending_.empty(); }

    // Empty while the client has followed the trace; else the one line that says where it
    // left it. Set once: from then on nothing is answered.
    const std::string& difference() const { return difference_; }
    size_t framesAnswered() const { return next_; }
    size_t framesInTrace() const { return steps_.size(); }

private:
    struct Step {
        size_t line = 0;
        std::vector<uint8_t> frame;
        std::vector<Emission> replies;
        int32_t baud = 0;
        size_t openLine = 0;
        // The rate is checked at a session's first frame only: the client sets it before that
        // frame, and gives the line back at another rate when it closes, perhaps before its
        // last frame has been read here.
        bool opensSession = false;
    };
    void differ(std::string text);

    std::vector<Step> steps_;
    size_t lastLine_ = 0;
    size_t next_ = 0;
    std::vector<uint8_t> pending_;
    std::string difference_;
    bool stopped_ = false;
};

}  // namespace sim
