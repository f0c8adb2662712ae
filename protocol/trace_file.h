#pragma once

// Reading a traffic trace back (the lines traffic_trace.h writes): for `quellmark-cli trace
// check` and for the simulator that replays a customer's trace. Pure: text in, values out;
// never throws.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trace_file {

struct Line {
    size_t number = 0;  // from 1, as an editor counts
    std::chrono::microseconds at{0};
    enum class Kind { Event, ToReader, FromReader } kind = Kind::Event;
    std::vector<uint8_t> bytes;  // tx and rx
    std::string text;            // an event's words, or a burst's note
};

// One opening of the port: its open line, baud rate and the lines until the next open.
struct Session {
    size_t openLine = 0;
    std::string port;
    int32_t baud = 0;
    std::vector<Line> lines;
};

struct Trace {
    std::vector<Session> sessions;
};

// A trace, or why not: `line` names the first line that fails (0: the text as a whole).
struct Reading {
    std::optional<Trace> trace;
    size_t line = 0;
    std::string error;
};

// The largest trace read: a firmware transfer's trace is some 2 MB.
inline constexpr size_t kMaxTraceBytes = 64 * 1024 * 1024;

// Reads a whole trace. Refused: no "open PORT BAUD baud" line first; a line that is not a
// trace's line (stamp, then tx/rx with hex bytes or "--"); stamps that go back in time
// within a session; a note that does not fit its bytes (a frame's name, a reply's status:
// what hand-editing leaves behind); a last line without its line end (a truncated file).
Reading read(std::string_view text);

// One exchange: a frame written and the bursts read after it, up to the next frame.
struct Exchange {
    const Line* frame = nullptr;
    std::vector<const Line*> replies;
};
std::vector<Exchange> exchanges(const Session& session);

// What trace check says of an exchange's reply.
struct ReplyCheck {
    std::string name;  // the frame's command ("Read_ID"; "unknown frame" when not in the table)
    std::optional<uint8_t> status;  // of a whole reply with a correct CRC
    // Empty when the frame and its reply are sound; else what is wrong with which.
    std::string fault;
    size_t faultLine = 0;
};
ReplyCheck check(const Exchange& exchange);

}  // namespace trace_file
