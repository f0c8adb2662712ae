#pragma once

// The lines of a traffic trace: which command of the protocol's table a written frame is, the
// status of the reply read for it, and how one burst of bytes is written down. Pure functions
// over bytes; they keep no state and never throw.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace traffic_trace {

// A frame written to the reader, recognised by its start bytes, frame code, command bytes,
// size and CRC.
struct CommandFrame {
    std::string_view name;  // the builder's name, e.g. "Read_Parameter"
    size_t replySize = 0;   // bytes of its reply; 0 when none follows (Inventory, Reader_stop)
    bool tagLines = false;  // text lines follow (Inventory)
    friend bool operator==(const CommandFrame&, const CommandFrame&) = default;
};

// The command `frame` is, or nullopt when no row of the table fits it whole (CRC included).
// The single bytes of the stop handshake (FA, F8) are Reader_stop.
std::optional<CommandFrame> decodeCommand(std::span<const uint8_t> frame);

// The reply status byte (1 done, 2 refused, others damaged) when `reply` is a whole reply of
// `command` with a correct CRC; nullopt otherwise.
std::optional<uint8_t> replyStatus(const CommandFrame& command, std::span<const uint8_t> reply);

enum class Direction { ToReader, FromReader };

// "      1234 tx FA F8 00 13  Read_Parameter": microseconds since the port opened (right
// aligned in ten places), "tx" or "rx", the bytes in upper-case hex, and the note if any.
std::string burstLine(std::chrono::microseconds sinceOpen, Direction direction,
                      std::span<const uint8_t> bytes, std::string_view note);

// A line for what happened on the port besides bytes ("open /dev/ttyUSB0 115200 baud").
std::string eventLine(std::chrono::microseconds sinceOpen, std::string_view event);

// The trace file of one of several ports: the port's name (without "/dev/", "/" as "-")
// before the extension: "trace.log" and "/dev/ttyUSB0" give "trace.ttyUSB0.log".
std::string tracePathForPort(std::string_view path, std::string_view portName);

// The trace files of `portNames` in order: `path` itself for one port, else each port's as
// tracePathForPort() names it, with a number added to a name that an earlier port took
// ("/dev/pts/1" and "pts/1": "trace.pts-1.log" and "trace.pts-1.2.log"), so that no two
// ports share a file.
std::vector<std::string> tracePathsForPorts(std::string_view path,
                                            const std::vector<std::string>& portNames);

}  // namespace traffic_trace
